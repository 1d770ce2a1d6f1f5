#include "canvas.h"

#include "selection.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Extents and a fresh grid, frame and (for a plain grid) background quad.
void rebuild_grid(project_document& doc, const rgb_bitmap* bitmap)
{
    if (!doc.z_pbackdot)
        throw std::logic_error("no grid store");
    Tp_back_dot& store = *doc.z_pbackdot;
    store.dot_Clear();
    store.line_Clear();
    store.text_Clear();
    z_canvas_class& c = doc.p_canvas;
    c.layer_max = 0;
    c.can_w = static_cast<int32_t>(std::trunc(c.w * static_cast<double>(c.jiange)));
    c.can_h = static_cast<int32_t>(std::trunc(c.h * static_cast<double>(c.jiange)));
    store.set_p_zcanvas(c);
    if (bitmap)
        store.create_dot(c, *bitmap);
    else
        store.create_dot(c);
    store.create_line(c);
    if (!bitmap)
        store.create_text_pos(c);
}

} // namespace

void reset_project(project_document& doc, dot_store_view* view)
{
    if (doc.z_pbackdot) {
        doc.z_pbackdot->dot_Clear();
        doc.z_pbackdot->line_Clear();
        doc.z_pbackdot->text_Clear();
    }
    FormDestroy(doc);
    chs(doc);
    doc.z_pbackdot = std::make_shared<Tp_back_dot>(view);
    doc.z_pbackdot->set_p_zcanvas(doc.p_canvas);
    // A zoom or pan during a move refreshes the moving copies.
    doc.z_pbackdot->move_hook = tcontroller_select_array;
}

void build_canvas(project_document& doc, const rgb_bitmap* bitmap)
{
    if (doc.p_canvas.h < 0 || doc.p_canvas.w < 0)
        throw std::invalid_argument("a canvas of " + std::to_string(doc.p_canvas.h) + " x " +
                                    std::to_string(doc.p_canvas.w) + " nodes");
    set_juzhong(doc.p_canvas);
    rebuild_grid(doc, bitmap);
    if (bitmap)
        doc.bmp_dat = doc.z_pbackdot->z_back_dot.dot;

    const tcontrooler_type& t = doc.Tcontroller_t;
    doc.Tcontroller.clear();
    doc.Tcontroller.emplace_back(t.port_n, t.port_nmax, t.port_nmax_t, t.t_name);
}

bool new_canvas(project_document& doc, dot_store_view* view, const rgb_bitmap* bitmap,
                message_sink& messages)
{
    try {
        reset_project(doc, view);
        build_canvas(doc, bitmap);
        return true;
    } catch (const std::exception&) {
        messages.show(failure_message(doc.lg,
                                      bitmap ? failure_point::new_canvas_from_bitmap
                                             : failure_point::new_canvas_or_rebuild,
                                      doc.support_address));
        return false;
    }
}

namespace {

// The dot that lies outside the canvas, described, or empty when every
// dot of every port lies on the grid.
std::string dot_outside_canvas(const project_document& doc)
{
    const int32_t w = doc.p_canvas.w;
    const int32_t h = doc.p_canvas.h;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const auto& ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p) {
            const size_t n = std::min(ports[p].dot_cs.size(), ports[p].dot.size());
            for (size_t k = 0; k < n; ++k) {
                const m_Tpoint& at = ports[p].dot_cs[k].dot_t;
                const double col = std::trunc(at.x);
                const double row = std::trunc(at.y);
                if (!(col >= 0 && col < w && row >= 0 && row < h))
                    return "controller " + std::to_string(c + 1) + ", port " + std::to_string(p + 1) +
                           ", pixel " + std::to_string(k + 1) + " lies at column " + std::to_string(at.x) +
                           ", row " + std::to_string(at.y) + ", outside the " + std::to_string(h) + " x " +
                           std::to_string(w) + " canvas";
            }
        }
    }
    return {};
}

} // namespace

void tcontroller_to_z_pbackdot(project_document& doc, message_sink& messages)
{
    // Without controllers there is nothing to address, but a grid that
    // exists must lose the addresses it held.
    if (doc.Tcontroller.empty() && !doc.z_pbackdot)
        return;
    try {
        rebuild_grid(doc, nullptr);
    } catch (const std::exception&) {
        messages.show(failure_message(doc.lg, failure_point::new_canvas_or_rebuild, doc.support_address));
    }
    if (!doc.z_pbackdot)
        return;

    auto& cells = doc.z_pbackdot->z_back_dot.dot_cs;
    const int32_t w = doc.p_canvas.w;
    const int32_t h = doc.p_canvas.h;
    int layer_max = 0;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        auto& ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p) {
            tcontroller_cc& port = ports[p];
            const size_t n = std::min(port.dot_cs.size(), port.dot.size());
            for (size_t k = 0; k < n; ++k) {
                z_back_Tcontroller& dot = port.dot_cs[k];
                const Tcontroll_pix address{static_cast<int32_t>(c), static_cast<int32_t>(p),
                                            static_cast<int32_t>(k)};
                dot.t_array = address;
                if (k == 0) {
                    dot.d_color.r = 1.0f, dot.d_color.g = 0.0f, dot.d_color.b = 1.0f;
                    gl_color& drawn = port.dot[k].color;
                    drawn.r = 1.0f, drawn.g = 0.0f, drawn.b = 1.0f;
                }
                const double col = std::trunc(dot.dot_t.x);
                const double row = std::trunc(dot.dot_t.y);
                if (!(col >= 0 && col < w && row >= 0 && row < h))
                    throw std::out_of_range(dot_outside_canvas(doc));
                const auto i = static_cast<size_t>(std::trunc(dot.dot_t.y * static_cast<double>(w) + dot.dot_t.x));
                if (i >= cells.size())
                    throw std::out_of_range("the grid is smaller than its canvas");
                z_back_Tcontroller& cell = cells[i];
                cell.t_array = address;
                cell.has_cir = true;
                if (!cell.t_array_dot)
                    cell.t_array_dot = std::make_shared<address_list>();
                cell.t_array_dot->push_back(address);
                cell.layer = static_cast<int32_t>(cell.t_array_dot->size());
                dot.layer = cell.layer;
                dot.t_array_dot = cell.t_array_dot;
                layer_max = std::max(layer_max, cell.layer);
            }
        }
    }
    // The highest layer count is what the layer tools offer; a rebuild
    // knows it exactly.
    doc.p_canvas.layer_max = static_cast<uint8_t>(std::min(layer_max, 255));
}

bool delete_selection(project_document& doc, message_sink& messages)
{
    if (doc.select_dot.empty())
        return false;
    // A damaged layout is refused before anything changes, so that the
    // rebuild at the end cannot fail half-way through the deletion.
    if (!doc.z_pbackdot) {
        messages.show(bilingual_message(doc.lg, "没有画布，无法删除", "There is no canvas to delete from"));
        return false;
    }
    if (const std::string outside = dot_outside_canvas(doc); !outside.empty()) {
        messages.show(bilingual_message(doc.lg, "布局数据有误：" + outside, "The layout is damaged: " + outside));
        return false;
    }

    // Exactly the selected addresses go: the selection is the record of
    // what the user chose, whatever marks the entries carry.
    std::vector<std::vector<std::vector<bool>>> chosen(doc.Tcontroller.size());
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const auto& ports = doc.Tcontroller[c].portlist;
        chosen[c].resize(ports.size());
        for (size_t p = 0; p < ports.size(); ++p)
            chosen[c][p].assign(std::min(ports[p].dot_cs.size(), ports[p].dot.size()), false);
    }
    for (const g_tclass& e : doc.select_dot) {
        const Tcontroll_pix& a = e.dot_cs.t_array;
        if (a.tcontoller_n < 0 || static_cast<size_t>(a.tcontoller_n) >= chosen.size())
            continue;
        auto& ports = chosen[static_cast<size_t>(a.tcontoller_n)];
        if (a.port_n < 0 || static_cast<size_t>(a.port_n) >= ports.size())
            continue;
        auto& dots = ports[static_cast<size_t>(a.port_n)];
        if (a.pix >= 0 && static_cast<size_t>(a.pix) < dots.size())
            dots[static_cast<size_t>(a.pix)] = true;
    }

    // Selected dots leave their ports in one pass per port, keeping order.
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        auto& ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p) {
            tcontroller_cc& port = ports[p];
            const std::vector<bool>& gone = chosen[c][p];
            const size_t n = gone.size();
            size_t kept = 0;
            for (size_t k = 0; k < n; ++k) {
                if (gone[k])
                    continue;
                if (kept != k) {
                    port.dot_cs[kept] = std::move(port.dot_cs[k]);
                    port.dot[kept] = port.dot[k];
                }
                port.dot_cs[kept].sel_bool = false;
                ++kept;
            }
            port.dot_cs.resize(kept);
            port.dot.resize(kept);
            port.dot_cs.shrink_to_fit();
            port.dot.shrink_to_fit();
        }
    }
    auto cursor_to_last_port = [&doc] {
        tcontrooler_type& t = doc.Tcontroller_t;
        if (doc.Tcontroller.empty()) {
            t.d_point = 0, t.d_port = 0, t.pix = 0;
            return;
        }
        TController_Class& last = doc.Tcontroller.back();
        t.d_point = static_cast<int32_t>(doc.Tcontroller.size()) - 1;
        t.d_port = static_cast<int32_t>(last.portlist.size()) - 1;
        t.pix = static_cast<int32_t>(last.get_dot_count(t.d_port));
        last.set_now(t.d_point, t.d_port, t.pix);
    };
    cursor_to_last_port();
    delselect(doc);
    doc.select_dot.clear();

    // Controllers left without dots go; the rest are renumbered.
    std::erase_if(doc.Tcontroller, [](const TController_Class& c) {
        return std::all_of(c.portlist.begin(), c.portlist.end(),
                           [](const tcontroller_cc& p) { return p.dot.empty(); });
    });
    for (size_t i = 0; i < doc.Tcontroller.size(); ++i)
        doc.Tcontroller[i].now_port_fix.tcontoller_n = static_cast<int32_t>(i);
    cursor_to_last_port();

    // Also when no controller is left: the grid must forget every address.
    tcontroller_to_z_pbackdot(doc, messages);
    doc.z_pbackdot->rsize(doc.p_canvas, doc, doc.TextBmp ? &*doc.TextBmp : nullptr);
    doc.Tcontroller_t.d_point = std::max(static_cast<int32_t>(doc.Tcontroller.size()) - 1, 0);
    doc.tree_chang_bool = true;
    ++doc.layout_revision;
    return true;
}
