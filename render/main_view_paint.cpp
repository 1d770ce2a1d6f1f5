#include "main_view_paint.h"

#include "p_back_dot.h"

#include <algorithm>
#include <string>

namespace {

// Labels are drawn only this far inside the panel, and only when the cells
// are wide enough to hold them.
constexpr float label_margin = 40.0f;
constexpr float label_min_spacing = 64.0f;

int count_of(size_t n)
{
    return static_cast<int>(std::min<size_t>(n, INT32_MAX));
}

// The drawing records of port p. A controller whose port count exceeds its
// port list is a damaged project: get_dot_count raises, and the paint
// reports it instead of drawing half of it.
const std::vector<z_back_array_class>& port_dots(const TController_Class& controller, int p)
{
    controller.get_dot_count(p);
    return controller.portlist[static_cast<size_t>(p)].dot;
}

// The wired dots of `controllers` drawn from the view's kept copy: only
// what changed since the last paint is copied and uploaded.
const wired_dot_cache& draw_wired_dots(const std::vector<TController_Class>& controllers,
                                       wired_dot_cache::source from, const project_document& doc, M_opengl& gl)
{
    wired_dot_cache& cache = gl.wired_dots();
    cache.sync(controllers, from);
    if (cache.drawn() > 0) {
        gl.sync_vabo_cir();
        gl.Draw_wired_dots(doc.p_canvas.cir_size);
    }
    return cache;
}

void draw_labels(const project_document& doc, M_opengl& gl, const paint_state& s)
{
    if (!(doc.p_canvas.jiange > label_min_spacing))
        return;
    const float right = static_cast<float>(s.panel_width) - label_margin;
    const float bottom = static_cast<float>(s.panel_height) - label_margin;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const TController_Class& controller = doc.Tcontroller[c];
        for (int p = 0; p < controller.port_n; ++p) {
            const auto& dots = port_dots(controller, p);
            for (size_t k = 0; k < dots.size(); ++k) {
                const float x = dots[k].pix.x;
                const float y = dots[k].pix.y;
                if (!(label_margin < x && x < right && label_margin < y && y < bottom))
                    continue;
                if (k == 0)
                    gl.TextOut(x - 32.0f, y, "C" + std::to_string(c + 1) + "P" + std::to_string(p + 1));
                else
                    gl.TextOut(x - 20.0f, y, std::to_string(k + 1));
            }
        }
    }
}

void draw_frame(const Tp_back_dot& store, M_opengl& gl)
{
    if (!store.z_back_line.empty())
        gl.Draw_line(count_of(store.z_back_line.size()));
}

void draw_rubber_band(const Tp_back_dot& store, M_opengl& gl)
{
    if (!store.select_line.empty())
        gl.Draw_sectline(count_of(store.select_line.size()));
}

void paint_design(const project_document& doc, const tool_state& tools, const Tp_back_dot& store, M_opengl& gl,
                  const paint_state& s)
{
    if (!doc.Tcontroller.empty()) {
        const wired_dot_cache& wired = draw_wired_dots(doc.Tcontroller, wired_dot_cache::source::design, doc, gl);
        if (wired.drawn() > 0)
            draw_labels(doc, gl, s);

        if (!tools.gl_MKdot.empty()) {
            gl.creat_vabo_MK_cir_vao();
            gl.creat_vabo_MK_cir(tools.gl_MKdot);
            gl.Draw_MK_cir(count_of(tools.gl_MKdot.size()), doc.p_canvas.cir_size);
            gl.creat_vabo_MK_cir_vao_del();
        }

        // The lines join consecutive dots of each port.
        if (wired.drawn() >= 2)
            gl.Draw_wired_lines();
    }

    // Grid points only where they stay apart from the dots; over a
    // background picture they show its colours.
    const auto& grid = store.z_back_dot.dot;
    if (!grid.empty() && doc.p_canvas.cir_size > 2) {
        const bool background = !doc.bmp_dat.empty() || doc.TextBmp.has_value();
        gl.Draw_dot(count_of(grid.size()), background ? 1 : 0, 1);
    }
    draw_frame(store, gl);
    draw_rubber_band(store, gl);
}

void paint_edit(const project_document& doc, const Tp_back_dot& store, M_opengl& gl, const paint_state& s)
{
    const auto& grid = store.z_back_dot.dot;
    if (!grid.empty()) {
        gl.Draw_dot(count_of(grid.size()), 1, doc.p_canvas.cir_size);
        // A mark on every cell, left out while a region blinks so the blink
        // reads clearly.
        if (!s.blinking)
            gl.Draw_dot(count_of(grid.size()), 2, 1);
    }
    draw_frame(store, gl);
    draw_rubber_band(store, gl);
}

void paint_general(const project_document& doc, view_copies& copies, const Tp_back_dot& store, M_opengl& gl,
                   const paint_state& s)
{
    if (!doc.Tcontroller.empty()) {
        // During playback the colour copy carries the playing frame; it is
        // moved with the view here, not on every zoom or pan step.
        if (s.playing)
            tcontroller_color_in_view(doc, copies);
        const auto& controllers = s.playing ? copies.Tcontroller_color : doc.Tcontroller;
        draw_wired_dots(controllers, wired_dot_cache::source::general, doc, gl);
    }
    draw_frame(store, gl);
}

} // namespace

bool FormPaint(const project_document& doc, const tool_state& tools, view_copies& copies, M_opengl& gl,
               const paint_state& s, message_sink& messages)
{
    try {
        copies.gl_dot.clear();
        copies.gl_line.clear();
        gl.setView(s.panel_width, s.panel_height);
        gl.clear();
        if (const Tp_back_dot* store = doc.z_pbackdot.get()) {
            switch (s.page) {
            case 0: paint_design(doc, tools, *store, gl, s); break;
            case 1: paint_edit(doc, *store, gl, s); break;
            case 2: paint_general(doc, copies, *store, gl, s); break;
            default: break;
            }
        }
        gl.swapbuffer();
        return true;
    } catch (...) {
        copies.gl_dot.clear();
        copies.gl_line.clear();
        gl.clear_labels();
        messages.show(failure_message(doc.lg, failure_point::main_view_paint, doc.support_address));
        return false;
    }
}
