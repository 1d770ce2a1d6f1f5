#include "selection.h"

#include "p_back_dot.h"

#include <algorithm>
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

namespace {

// Selecting one address of the grid cell at index i: the entry keeps the
// port entry and vertex as they were, the cell and the port entry are
// marked, and the vertex turns white at the cell's position.
void select_address(project_document& doc, size_t i, const Tcontroll_pix& a)
{
    tcontroller_cc* port = port_of(doc, a);
    if (!port)
        return;
    const auto k = static_cast<size_t>(a.pix);
    doc.select_dot.push_back({port->dot_cs[k], port->dot[k]});
    z_back_Tcontroller& cell = doc.z_pbackdot->z_back_dot.dot_cs[i];
    cell.sel_bool = true;
    // The entry takes the cell's mark and position and keeps what a save
    // writes of it: selecting a dot must not change the project. A cell
    // with several addresses names its newest one; the entry keeps its own.
    const z_back_Tcontroller own = port->dot_cs[k];
    port->dot_cs[k] = cell;
    port->dot_cs[k].t_array = a;
    port->dot_cs[k].display = own.display;
    port->dot_cs[k].layer = own.layer;
    port->dot_cs[k].d_size = own.d_size;
    port->dot_cs[k].Invalid = own.Invalid;
    port->dot_cs[k].has_cir = own.has_cir;
    port->dot_cs[k].dot_t = own.dot_t;
    port->dot[k].color = white;
    port->dot[k].pix = cell.pix;
}

} // namespace

bool highlight_controller(project_document& doc, int controller)
{
    if (controller < 0 || static_cast<size_t>(controller) >= doc.Tcontroller.size() || !doc.z_pbackdot)
        return false;
    auto& ports = doc.Tcontroller[static_cast<size_t>(controller)].portlist;
    for (size_t p = 0; p < ports.size(); ++p) {
        const size_t n = std::min(ports[p].dot_cs.size(), ports[p].dot.size());
        for (size_t k = 0; k < n; ++k) {
            const int64_t i = grid_index(doc, ports[p].dot_cs[k]);
            if (i < 0)
                continue;
            // The port entry keeps the colour it was drawn with.
            const gl_color drawn = ports[p].dot[k].color;
            select_address(doc, static_cast<size_t>(i),
                           {controller, static_cast<int32_t>(p), static_cast<int32_t>(k)});
            ports[p].dot_cs[k].d_color = drawn;
        }
    }
    return true;
}

void select_clear(project_document& doc, tool_state& tools)
{
    tcontroller_cc* grid = doc.z_pbackdot ? &doc.z_pbackdot->z_back_dot : nullptr;
    for (g_tclass& e : doc.select_dot) {
        const Tcontroll_pix a = e.dot_cs.t_array;
        tcontroller_cc* port = port_of(doc, a);
        if (!port)
            continue;
        const auto k = static_cast<size_t>(a.pix);
        port->dot[k].color = e.dot.color;
        port->dot_cs[k].d_color = white;
        port->dot_cs[k].sel_bool = false;

        // Only the marks go: the cell keeps whatever was placed in it or
        // moved through it while the selection was open.
        const int64_t i = grid_index(doc, port->dot_cs[k]);
        if (i < 0 || !grid)
            continue;
        z_back_Tcontroller& cell = grid->dot_cs[static_cast<size_t>(i)];
        cell.sel_bool = false;
        cell.d_color = port->color;
        if (static_cast<size_t>(i) < grid->dot.size())
            grid->dot[static_cast<size_t>(i)].color = port->color;
    }
    doc.select_dot.clear();
    tools.mouse_state[0].key_count = 0;
    mouse_state_class left = tools.p_state.get_mouse(1);
    if (left.key != 0) {
        left.key_count = 0;
        tools.p_state.set_mouse(left);
    }
}

namespace {

const rgb_bitmap* picture_of(const project_document& doc)
{
    return doc.TextBmp ? &*doc.TextBmp : nullptr;
}

bool wired(const z_back_Tcontroller& cell)
{
    return cell.t_array.tcontoller_n != -1 && cell.t_array.port_n != -1 && cell.t_array.pix != -1;
}

void select_top_address(project_document& doc, int row, int column)
{
    const Tp_back_dot& store = *doc.z_pbackdot;
    const size_t i = store.cell_index(row, column);
    select_address(doc, i, store.z_back_dot.dot_cs[i].t_array);
}

// The grid placed for the current view before a select click reads it. A
// move under way has its copies refreshed from the placed dots, so the pass
// runs then even when the grid is in step.
void place_for_click(project_document& doc, tool_state& tools)
{
    Tp_back_dot& store = *doc.z_pbackdot;
    if (move_under_way(tools))
        store.rsize(doc.p_canvas, doc, picture_of(doc));
    else
        store.rsize_if_needed(doc.p_canvas, doc, picture_of(doc));
    tcontroller_select_array(doc, tools);
}

void close_left_gesture(tool_state& tools)
{
    tools.mouse_state[0].key_count = 0;
}

// The dots of a move that could not be dropped go back to their cells at
// once, rather than at the next zoom or pan.
void return_to_cells(project_document& doc)
{
    const auto& cells = doc.z_pbackdot->z_back_dot.dot_cs;
    bool all = true;
    for (const g_tclass& e : doc.select_dot) {
        tcontroller_cc* port = port_of(doc, e.dot_cs.t_array);
        const int64_t i = grid_index(doc, e.dot_cs);
        if (!port || i < 0) {
            all = false;
            continue;
        }
        const auto k = static_cast<size_t>(e.dot_cs.t_array.pix);
        port->dot_cs[k].pix = cells[static_cast<size_t>(i)].pix;
        port->dot[k].pix = cells[static_cast<size_t>(i)].pix;
    }
    if (all)
        doc.z_pbackdot->dots_off_nodes(false);
}

} // namespace

void key_left_selectcir(project_document& doc, tool_state& tools, float x, float y)
{
    if (!doc.z_pbackdot)
        return;
    Tp_back_dot& store = *doc.z_pbackdot;
    place_for_click(doc, tools);
    const TPoint n = store.get_mouse_info(x, y, doc.p_canvas);
    tools.m_info_e = {n.x, n.y};
    mouse_state_class& left = tools.mouse_state[0];

    if (n.x == -1 || n.y == -1) {
        if (!doc.select_dot.empty()) {
            select_clear(doc, tools);
        } else if (x != off_grid || y != off_grid) {
            // The point that callers use only to end a selection starts no
            // rubber band far outside the panel.
            store.add_secline(x, y);
            left.key_type = 2;
        }
        return;
    }
    const size_t i = store.cell_index(n.y - 1, n.x - 1);
    if (i >= store.z_back_dot.dot_cs.size())
        return;
    const z_back_Tcontroller cell = store.z_back_dot.dot_cs[i];
    const float reach = static_cast<float>(doc.p_canvas.cir_size) / 2.0f;
    const bool near = std::fabs(x - cell.pix.x) < reach && std::fabs(y - cell.pix.y) < reach;

    if (doc.select_dot.empty()) {
        if (wired(cell) && near) {
            select_address(doc, i, cell.t_array);
            close_left_gesture(tools);
        } else {
            store.add_secline(x, y);
            left.key_type = 2;
        }
    } else if (!wired(cell)) {
        select_clear(doc, tools);
        store.add_secline(x, y);
        left.key_type = 2;
    } else if (!cell.sel_bool) {
        select_clear(doc, tools);
        if (near) {
            select_address(doc, i, store.z_back_dot.dot_cs[i].t_array);
            close_left_gesture(tools);
        }
    } else {
        left.key_type = 1;
        left.key_count = 1;
        tcontroller_select_array(doc, tools);
    }
}

void set_select_cir(project_document& doc, tool_state& tools, TPoint s, TPoint e)
{
    if (e.x == -1 || e.y == -1 || !doc.z_pbackdot)
        return;
    Tp_back_dot& store = *doc.z_pbackdot;
    place_for_click(doc, tools);
    select_clear(doc, tools);
    const int type = doc.p_canvas.select_type;
    if (type == 0)
        return;
    const int r1 = std::max(std::min(s.y, e.y), 0), r2 = std::min(std::max(s.y, e.y), doc.p_canvas.h);
    const int c1 = std::max(std::min(s.x, e.x), 0), c2 = std::min(std::max(s.x, e.x), doc.p_canvas.w);
    for (int r = r1; r < r2; ++r) {
        for (int c = c1; c < c2; ++c) {
            const size_t i = store.cell_index(r, c);
            const z_back_Tcontroller& cell = store.z_back_dot.dot_cs[i];
            if (!wired(cell))
                continue;
            if (type == 1 && doc.p_canvas.m_layer_down && cell.t_array_dot) {
                const address_list every = *cell.t_array_dot;
                for (const Tcontroll_pix& a : every)
                    select_address(doc, i, a);
            } else {
                select_top_address(doc, r, c);
            }
        }
    }
}

bool move_under_way(const tool_state& tools)
{
    return tools.p_state.get_key_value() == k_select && tools.mouse_state[0].key_type == 1;
}

void tcontroller_select_array(project_document& doc, tool_state& tools)
{
    if (!move_under_way(tools) || !doc.z_pbackdot)
        return;
    for (g_tclass& e : doc.select_dot) {
        tcontroller_cc* port = port_of(doc, e.dot_cs.t_array);
        if (!port)
            continue;
        const auto k = static_cast<size_t>(e.dot_cs.t_array.pix);
        e.dot_cs.pix = port->dot_cs[k].pix;
        e.dot.pix = port->dot[k].pix;
    }
    const int row = tools.m_info_s.y - 1, column = tools.m_info_s.x - 1;
    if (row >= 0 && column >= 0 && row < doc.p_canvas.h && column < doc.p_canvas.w) {
        const m_Tpoint anchor = node_position(doc.p_canvas, row, column);
        tools.pp1 = {static_cast<int32_t>(anchor.x), static_cast<int32_t>(anchor.y)};
    }
}

void selec_move(project_document& doc, tool_state& tools, float x, float y)
{
    if (doc.z_pbackdot)
        doc.z_pbackdot->dots_off_nodes(true); // until the drop puts them on nodes again
    const float dx = x - static_cast<float>(tools.pp1.x);
    const float dy = y - static_cast<float>(tools.pp1.y);
    for (const g_tclass& e : doc.select_dot) {
        tcontroller_cc* port = port_of(doc, e.dot_cs.t_array);
        if (!port)
            continue;
        const auto k = static_cast<size_t>(e.dot_cs.t_array.pix);
        const m_Tpoint q{e.dot_cs.pix.x + dx, e.dot_cs.pix.y + dy, e.dot_cs.pix.z};
        port->dot_cs[k].d_color = white;
        port->dot_cs[k].pix = q;
        port->dot[k].pix = q;
    }
}

void refuse_move(project_document& doc)
{
    if (doc.z_pbackdot && !doc.select_dot.empty())
        return_to_cells(doc);
}

bool select_movecir_ok(project_document& doc, tool_state& tools, float x, float y)
{
    if (!doc.z_pbackdot || doc.select_dot.empty())
        return false;
    Tp_back_dot& store = *doc.z_pbackdot;
    auto& cells = store.z_back_dot.dot_cs;

    // Targets first: one outside the grid refuses the whole drop.
    std::vector<size_t> targets;
    targets.reserve(doc.select_dot.size());
    for (const g_tclass& e : doc.select_dot) {
        const TPoint n = store.get_mouse_info(std::trunc(e.dot_cs.pix.x + x - static_cast<float>(tools.pp1.x)),
                                              std::trunc(e.dot_cs.pix.y + y - static_cast<float>(tools.pp1.y)),
                                              doc.p_canvas);
        if (n.x == -1 || n.y == -1 || !port_of(doc, e.dot_cs.t_array)) {
            return_to_cells(doc);
            return false;
        }
        targets.push_back(store.cell_index(n.y - 1, n.x - 1));
    }
    auto old_index = [&](const g_tclass& e) { return grid_index(doc, e.dot_cs); };

    // The old cells as they were, to put back on a conflict.
    struct saved_cell {
        size_t index;
        z_back_Tcontroller cell;
        address_list addresses;
    };
    std::vector<saved_cell> before;
    for (const g_tclass& e : doc.select_dot) {
        const int64_t o = old_index(e);
        if (o < 0)
            continue;
        const auto i = static_cast<size_t>(o);
        if (std::any_of(before.begin(), before.end(), [i](const saved_cell& b) { return b.index == i; }))
            continue;
        before.push_back({i, cells[i], cells[i].t_array_dot ? *cells[i].t_array_dot : address_list{}});
    }

    // Lift every dot before placing any, so a move over its own cells is no
    // conflict. Each dot takes exactly its own address out of its cell: in a
    // cell of several layers it need not be the newest one.
    for (const g_tclass& e : doc.select_dot) {
        const int64_t o = old_index(e);
        if (o < 0)
            continue;
        z_back_Tcontroller& cell = cells[static_cast<size_t>(o)];
        if (cell.t_array_dot) {
            auto& list = *cell.t_array_dot;
            const auto found = std::find(list.rbegin(), list.rend(), e.dot_cs.t_array);
            if (found != list.rend())
                list.erase(std::next(found).base());
        }
        cell.layer = cell.t_array_dot ? static_cast<int32_t>(cell.t_array_dot->size()) : 0;
        if (cell.layer == 0) {
            cell.t_array = no_address;
            cell.has_cir = false;
        } else {
            cell.t_array = cell.t_array_dot->back();
        }
        cell.sel_bool = false;
    }

    bool conflict = false;
    if (!doc.p_canvas.m_layer_down)
        for (size_t t : targets)
            conflict = conflict || cells[t].layer > 0;
    if (conflict) {
        for (saved_cell& b : before) {
            z_back_Tcontroller& cell = cells[b.index];
            const std::shared_ptr<address_list> list = cell.t_array_dot;
            cell = b.cell;
            // The list object is shared with the port entries: refill it
            // rather than replace it.
            if (list) {
                *list = std::move(b.addresses);
                cell.t_array_dot = list;
            }
        }
        return_to_cells(doc);
        tcontroller_select_array(doc, tools);
        return false;
    }

    for (size_t j = 0; j < doc.select_dot.size(); ++j) {
        g_tclass& e = doc.select_dot[j];
        const Tcontroll_pix a = e.dot_cs.t_array;
        z_back_Tcontroller& target = cells[targets[j]];
        target.layer += 1;
        target.t_array = a;
        target.has_cir = true;
        target.sel_bool = true;
        if (!target.t_array_dot)
            target.t_array_dot = std::make_shared<address_list>();
        target.t_array_dot->push_back(a);
        doc.p_canvas.layer_max = static_cast<uint8_t>(std::min(std::max<int>(doc.p_canvas.layer_max, target.layer), 255));
        tcontroller_cc* port = port_of(doc, a);
        const auto k = static_cast<size_t>(a.pix);
        port->dot_cs[k] = target;
        port->dot[k].pix = target.pix;
        e.dot_cs = target;
        e.dot.pix = target.pix;
    }
    store.dots_off_nodes(false);
    ++doc.layout_revision;
    return true;
}

void delselect(project_document& doc)
{
    if (!doc.z_pbackdot)
        return;
    auto& cells = doc.z_pbackdot->z_back_dot.dot_cs;
    for (const g_tclass& e : doc.select_dot) {
        const int64_t i = grid_index(doc, e.dot_cs);
        if (i < 0)
            continue;
        // Every selected address leaves its cell, and only those: a cell
        // of several layers keeps the addresses that were not selected.
        z_back_Tcontroller& cell = cells[static_cast<size_t>(i)];
        if (cell.t_array_dot) {
            auto& list = *cell.t_array_dot;
            const auto found = std::find(list.begin(), list.end(), e.dot_cs.t_array);
            if (found != list.end())
                list.erase(found);
        }
        cell.sel_bool = false;
        cell.layer = cell.t_array_dot ? static_cast<int32_t>(cell.t_array_dot->size()) : 0;
        if (cell.layer > 0) {
            cell.t_array = cell.t_array_dot->back();
        } else {
            cell.has_cir = false;
            cell.d_size = 1;
            cell.t_array = no_address;
        }
    }
}

void quyu(project_document& doc, tool_state& tools)
{
    if (!doc.z_pbackdot)
        return;
    Tp_back_dot& store = *doc.z_pbackdot;
    store.out_of_step();
    auto& vertices = store.z_back_dot.dot;
    const gl_color grey{0.3f, 0.3f, 0.3f, 0.3f};
    for (auto& v : vertices)
        v.color = grey;
    const gl_color mark = tools.dir ? gl_color{0.0f, 0.8f, 0.8f, 0.0f} : grey;
    const int r2 = std::min(tools.m_info_e_mov.y, doc.p_canvas.h);
    const int c2 = std::min(tools.m_info_e_mov.x, doc.p_canvas.w);
    for (int r = std::max(tools.m_info_s.y, 0); r < r2; ++r)
        for (int c = std::max(tools.m_info_s.x, 0); c < c2; ++c)
            if (store.cell_index(r, c) < vertices.size())
                vertices[store.cell_index(r, c)].color = mark;
    tools.dir = !tools.dir;
    if (store.view())
        store.view()->updat_vabo_dot(vertices);
}

void quyu_cancl(project_document& doc)
{
    if (!doc.z_pbackdot || doc.z_pbackdot->z_back_dot.dot.empty())
        return;
    Tp_back_dot& store = *doc.z_pbackdot;
    store.out_of_step();
    for (auto& v : store.z_back_dot.dot)
        v.color = white;
    if (store.view())
        store.view()->updat_vabo_dot(store.z_back_dot.dot);
}
