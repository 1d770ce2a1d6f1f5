#include "selection.h"

#include "p_back_dot.h"

#include <cmath>

namespace {

constexpr gl_color white{1.0f, 1.0f, 1.0f, 1.0f};

// The port list and index an address names, or null.
tcontroller_cc* port_of(project_document& doc, const Tcontroll_pix& a)
{
    if (a.tcontoller_n < 0 || static_cast<size_t>(a.tcontoller_n) >= doc.Tcontroller.size())
        return nullptr;
    auto& ports = doc.Tcontroller[static_cast<size_t>(a.tcontoller_n)].portlist;
    if (a.port_n < 0 || static_cast<size_t>(a.port_n) >= ports.size())
        return nullptr;
    tcontroller_cc& port = ports[static_cast<size_t>(a.port_n)];
    if (a.pix < 0 || static_cast<size_t>(a.pix) >= port.dot_cs.size() ||
        static_cast<size_t>(a.pix) >= port.dot.size())
        return nullptr;
    return &port;
}

// Grid index of the node a dot occupies, or -1 outside the grid.
int64_t grid_index(const project_document& doc, const z_back_Tcontroller& dot)
{
    const auto& c = doc.p_canvas;
    const double col = std::trunc(dot.dot_t.x), row = std::trunc(dot.dot_t.y);
    if (!(col >= 0 && col < c.w && row >= 0 && row < c.h) || !doc.z_pbackdot)
        return -1;
    const auto i = static_cast<int64_t>(std::trunc(dot.dot_t.y * static_cast<double>(c.w) + dot.dot_t.x));
    if (static_cast<size_t>(i) >= doc.z_pbackdot->z_back_dot.dot_cs.size())
        return -1;
    return i;
}

} // namespace

bool highlight_controller(project_document& doc, int controller)
{
    if (controller < 0 || static_cast<size_t>(controller) >= doc.Tcontroller.size() || !doc.z_pbackdot)
        return false;
    auto& grid = doc.z_pbackdot->z_back_dot;
    for (tcontroller_cc& port : doc.Tcontroller[static_cast<size_t>(controller)].portlist) {
        const size_t n = std::min(port.dot_cs.size(), port.dot.size());
        for (size_t k = 0; k < n; ++k) {
            const int64_t i = grid_index(doc, port.dot_cs[k]);
            if (i < 0)
                continue;
            doc.select_dot.push_back({port.dot_cs[k], port.dot[k]});
            z_back_Tcontroller& cell = grid.dot_cs[static_cast<size_t>(i)];
            cell.sel_bool = true;
            const gl_color drawn = port.dot[k].color;
            port.dot_cs[k] = cell;
            port.dot_cs[k].d_color = drawn;
            port.dot[k].color = white;
            port.dot[k].pix = cell.pix;
        }
    }
    return true;
}

void select_clear(project_document& doc)
{
    for (g_tclass& e : doc.select_dot) {
        const Tcontroll_pix a = e.dot_cs.t_array;
        tcontroller_cc* port = port_of(doc, a);
        if (!port)
            continue;
        const auto k = static_cast<size_t>(a.pix);
        z_back_Tcontroller saved = e.dot_cs;
        e.dot_cs.pix = port->dot_cs[k].pix;
        e.dot.pix = port->dot[k].pix;
        port->dot[k].color = e.dot.color;
        port->dot_cs[k].d_color = white;

        saved.d_color = port->color;
        saved.sel_bool = false;
        const int64_t i = grid_index(doc, saved);
        if (i < 0)
            continue;
        auto& grid = doc.z_pbackdot->z_back_dot;
        // The cell keeps its current position: the saved copy may be from
        // before a zoom or pan.
        saved.pix = grid.dot_cs[static_cast<size_t>(i)].pix;
        grid.dot_cs[static_cast<size_t>(i)] = saved;
        if (static_cast<size_t>(i) < grid.dot.size())
            grid.dot[static_cast<size_t>(i)].color = port->color;
    }
    doc.select_dot.clear();
    doc.mouse_state[0].key_count = 0;
    mouse_state_class left = doc.p_state.get_mouse(1);
    if (left.key != 0) {
        left.key_count = 0;
        doc.p_state.set_mouse(left);
    }
}
