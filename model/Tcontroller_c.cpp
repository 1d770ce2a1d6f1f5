#include "Tcontroller_c.h"

#include "project_document.h"
#include "view_copies.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

gl_color port_palette_color(int32_t controller_index)
{
    static constexpr gl_color palette[4] = {
        {0.5f, 0.0f, 0.0f, 0.5f}, // red
        {0.0f, 0.5f, 0.0f, 0.5f}, // green
        {0.0f, 0.0f, 0.5f, 0.5f}, // blue
        {0.5f, 0.5f, 0.0f, 0.5f}, // yellow
    };
    int32_t i = controller_index % 4;
    if (i < 0)
        i += 4;
    return palette[i];
}

TController_Class::TController_Class(int64_t pn, int64_t pn_max, int64_t pn_max_t, std::string t)
    : port_n(pn), port_nmax(pn_max), port_nmax_t(pn_max_t), t_name(std::move(t))
{
    if (pn < 1 || pn > max_ports_per_controller)
        throw std::invalid_argument("a controller has 1 to 8 ports, not " + std::to_string(pn));
    if (pn_max_t < 1)
        throw std::invalid_argument("a port must hold at least one pixel, not " +
                                    std::to_string(pn_max_t));
    portlist.resize(static_cast<size_t>(pn));
}

void TController_Class::append(int port, int32_t pixel, const z_back_Tcontroller& rec)
{
    const int32_t c = now_port_fix.tcontoller_n;
    const gl_color colour = pixel == 0 ? port_magenta : port_palette_color(c);
    const Tcontroll_pix address{c, port, pixel};

    // The grid cell's address list was extended by its caller; its newest
    // entry is this dot.
    if (rec.t_array_dot && !rec.t_array_dot->empty())
        rec.t_array_dot->back() = address;

    tcontroller_cc& p = portlist[static_cast<size_t>(port)];
    p.color = colour;
    p.dot_cs.push_back(rec);
    p.dot_cs.back().t_array = address;
    p.dot.push_back(z_back_array_class{rec.pix, colour});

    now_port_fix.port_n = port;
    now_port_fix.pix = pixel + 1;
    port_count[static_cast<size_t>(port)] = pixel + 1;
}

bool TController_Class::item(const z_back_Tcontroller& rec)
{
    int32_t p = now_port_fix.port_n < 0 ? 0 : now_port_fix.port_n;
    for (;;) {
        if (p > port_n - 1)
            return false;
        // The next pixel of a port is always its dot count, so that a dot's
        // pixel index is its position in the port even after a stale cursor.
        const auto n = static_cast<int64_t>(portlist[static_cast<size_t>(p)].dot_cs.size());
        if (n <= port_nmax_t - 1) {
            append(p, static_cast<int32_t>(n), rec);
            return true;
        }
        if (p + 1 > port_n - 1)
            return false;
        ++p; // a full port is skipped, a partly filled one continued at its end
    }
}

z_back_Tcontroller null_item()
{
    z_back_Tcontroller r;
    r.pix = {-1.0f, -1.0f, -1.0f};
    r.d_color = {0.0f, 0.0f, 0.0f, 0.0f};
    r.dot_t = {-1.0f, -1.0f, -1.0f};
    r.t_array = {0, 0, 0};
    r.layer = 0;
    return r;
}

z_back_Tcontroller TController_Class::get_item(int port, int64_t w) const
{
    if (port < 0 || static_cast<size_t>(port) >= portlist.size())
        throw std::out_of_range("port " + std::to_string(port) + " of a controller with " +
                                std::to_string(portlist.size()) + " ports");
    const auto& cells = portlist[static_cast<size_t>(port)].dot_cs;
    if (w < 0 || static_cast<size_t>(w) >= cells.size())
        return null_item();
    return cells[static_cast<size_t>(w)];
}

int64_t TController_Class::get_dot_count(int port) const
{
    if (port < 0 || static_cast<size_t>(port) >= portlist.size())
        throw std::out_of_range("port " + std::to_string(port) + " of a controller with " +
                                std::to_string(portlist.size()) + " ports");
    return static_cast<int64_t>(portlist[static_cast<size_t>(port)].dot.size());
}

bool TController_Class::add_port(bool)
{
    now_port_fix.pix = 0;
    if (now_port_fix.port_n + 1 > port_n - 1)
        return false;
    ++now_port_fix.port_n;
    port_count[static_cast<size_t>(now_port_fix.port_n)] = 0;
    return true;
}

bool TController_Class::set_port(int p)
{
    if (now_port_fix.port_n + 1 > port_n - 1)
        return false;
    if (p < 0 || p > port_n - 1)
        return false;
    now_port_fix.port_n = p;
    now_port_fix.pix = static_cast<int32_t>(portlist[static_cast<size_t>(p)].dot_cs.size());
    return true;
}

void TController_Class::set_now(int32_t controller, int32_t port, int32_t pixel)
{
    now_port_fix = {controller, port, pixel};
}

void TController_Class::trim()
{
    for (auto& p : portlist) {
        p.dot_cs.shrink_to_fit();
        p.dot.shrink_to_fit();
    }
}

void tcontroller_to_color(const project_document& doc, view_copies& copies)
{
    copies.Tcontroller_color.clear();
    copies.Tcontroller_color.reserve(doc.Tcontroller.size());
    const tcontrooler_type& t = doc.Tcontroller_t;
    for (const TController_Class& source : doc.Tcontroller) {
        // The copy is made with the project's model values; a controller read
        // from a damaged file may disagree, so take at least the source's
        // ports to keep every dot.
        const int64_t ports = std::max<int64_t>(t.port_n, source.port_n);
        TController_Class copy(ports, t.port_nmax, std::max<int64_t>(t.port_nmax_t, 1), t.t_name);
        copy.now_port_fix = source.now_port_fix;
        for (size_t p = 0; p < source.portlist.size(); ++p) {
            const tcontroller_cc& from = source.portlist[p];
            if (from.dot.empty())
                continue;
            // Only the drawing records: the general page recolours and draws
            // them, and takes each dot's grid cell from the source's own
            // record, so a copy of the cell records would be dead weight
            // (80 bytes a dot).
            copy.portlist[p].dot = from.dot;
        }
        copies.Tcontroller_color.push_back(std::move(copy));
    }
    copies.Tcontroller_color_view = doc.p_canvas;
}

bool tcontroller_color_in_shape(const project_document& doc, const view_copies& copies)
{
    if (copies.Tcontroller_color.size() != doc.Tcontroller.size())
        return false;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const auto& from = doc.Tcontroller[c].portlist;
        const auto& to = copies.Tcontroller_color[c].portlist;
        if (to.size() < from.size())
            return false;
        for (size_t p = 0; p < to.size(); ++p) {
            const bool has = p < from.size() && !from[p].dot.empty();
            if (has ? to[p].dot.size() != from[p].dot.size() : !to[p].dot.empty())
                return false;
        }
    }
    return true;
}

bool tcontroller_color_in_view(const project_document& doc, view_copies& copies)
{
    // The copy has the source's shape unless the wiring changed since it was
    // made; only then is a whole rebuild needed.
    if (!tcontroller_color_in_shape(doc, copies)) {
        tcontroller_to_color(doc, copies);
        return true;
    }
    const z_canvas_class& was = copies.Tcontroller_color_view;
    const z_canvas_class& now = doc.p_canvas;
    if (was.left_top.x == now.left_top.x && was.left_top.y == now.left_top.y && was.jiange == now.jiange &&
        was.w == now.w && was.h == now.h)
        return false;
    // A zoom or pan moved the dots and a rebuild would take the source's
    // colours, so the drawing records are copied whole.
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const auto& from = doc.Tcontroller[c].portlist;
        auto& to = copies.Tcontroller_color[c].portlist;
        for (size_t p = 0; p < from.size(); ++p)
            std::copy(from[p].dot.begin(), from[p].dot.end(), to[p].dot.begin());
    }
    copies.Tcontroller_color_view = now;
    return true;
}

std::vector<tree_node_text> controller_tree_full(const std::vector<TController_Class>& controllers)
{
    std::vector<tree_node_text> tree;
    tree.reserve(controllers.size());
    for (size_t i = 0; i < controllers.size(); ++i) {
        const TController_Class& c = controllers[i];
        // Numbered as in the short form: several controllers of one model
        // must be told apart.
        tree_node_text node{c.t_name + "[" + std::to_string(i + 1) + "]", {}};
        for (size_t p = 0; p < c.portlist.size(); ++p)
            node.children.push_back("P" + std::to_string(p + 1) + ":" +
                                    std::to_string(c.portlist[p].dot.size()));
        tree.push_back(std::move(node));
    }
    return tree;
}

std::vector<tree_node_text> controller_tree_short(const std::vector<TController_Class>& controllers)
{
    std::vector<tree_node_text> tree;
    tree.reserve(controllers.size());
    for (size_t i = 0; i < controllers.size(); ++i)
        tree.push_back({controllers[i].t_name + "[" + std::to_string(i + 1) + "]", {}});
    return tree;
}

std::vector<std::string> controller_port_children(const TController_Class& controller)
{
    std::vector<std::string> children;
    for (const tcontroller_cc& p : controller.portlist)
        children.push_back("P:" + std::to_string(p.dot.size()));
    return children;
}

bool select_port_node(project_document& doc, int controller, int port)
{
    if (controller < 0 || static_cast<size_t>(controller) >= doc.Tcontroller.size())
        return false;
    TController_Class& c = doc.Tcontroller[static_cast<size_t>(controller)];
    if (port < 0 || static_cast<size_t>(port) >= c.portlist.size())
        return false;
    doc.Tcontroller_t.d_point = controller;
    doc.Tcontroller_t.d_port = port;
    const auto count = static_cast<int32_t>(c.get_dot_count(port));
    c.set_now(controller, port, count);
    doc.Tcontroller_t.pix = count;
    return true;
}
