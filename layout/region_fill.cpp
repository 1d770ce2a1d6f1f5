#include "region_fill.h"

#include "huge_pages.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

bool inside(const project_document& doc, int row, int column)
{
    return row >= 0 && column >= 0 && row < doc.p_canvas.h && column < doc.p_canvas.w;
}

// The current controller, created when the project has none, and brought
// back in range when the cursor names none (a damaged project).
TController_Class& current_controller(project_document& doc)
{
    if (doc.Tcontroller.empty())
        doc.z_pbackdot->add_tcontroller(doc);
    tcontrooler_type& t = doc.Tcontroller_t;
    if (t.d_point < 0 || static_cast<size_t>(t.d_point) >= doc.Tcontroller.size())
        t.d_point = static_cast<int32_t>(doc.Tcontroller.size()) - 1;
    return doc.Tcontroller[static_cast<size_t>(t.d_point)];
}

void raise_layer_max(project_document& doc, int32_t layer)
{
    doc.p_canvas.layer_max = static_cast<uint8_t>(std::clamp<int32_t>(
        std::max<int32_t>(doc.p_canvas.layer_max, layer), 0, 255));
}

// One line of a walk: `count` positions from `first` in steps of `step`.
struct line_range {
    int first;
    int step;
    int count;
    int at(int i) const { return first + i * step; }
};

line_range ascending(int lo, int hi) { return {lo, 1, std::max(hi - lo, 0)}; }
line_range descending(int lo, int hi) { return {hi - 1, -1, std::max(hi - lo, 0)}; }

// Walks a rectangle of columns [x0, x1) and rows [y0, y1) from a corner, by
// rows (pattern 1, 3) or columns (2, 4), serpentine (1, 2) or comb (3, 4).
template <typename Visit>
void walk(int pattern, int corner, int x0, int x1, int y0, int y1, Visit visit)
{
    const bool right = corner == 2 || corner == 4;
    const bool bottom = corner == 3 || corner == 4;
    const line_range columns = right ? descending(x0, x1) : ascending(x0, x1);
    const line_range rows = bottom ? descending(y0, y1) : ascending(y0, y1);
    const bool by_rows = pattern == 1 || pattern == 3;
    const bool serpentine = pattern == 1 || pattern == 2;
    const line_range& outer = by_rows ? rows : columns;
    const line_range& inner = by_rows ? columns : rows;
    for (int i = 0; i < outer.count; ++i) {
        const bool reversed = serpentine && i % 2 == 1;
        for (int k = 0; k < inner.count; ++k) {
            const int j = inner.at(reversed ? inner.count - 1 - k : k);
            if (by_rows)
                visit(outer.at(i), j);
            else
                visit(j, outer.at(i));
        }
    }
}

void trim_current_port(project_document& doc)
{
    const tcontrooler_type& t = doc.Tcontroller_t;
    if (t.d_point < 0 || static_cast<size_t>(t.d_point) >= doc.Tcontroller.size())
        return;
    auto& ports = doc.Tcontroller[static_cast<size_t>(t.d_point)].portlist;
    if (t.d_port < 0 || static_cast<size_t>(t.d_port) >= ports.size())
        return;
    ports[static_cast<size_t>(t.d_port)].dot_cs.shrink_to_fit();
    ports[static_cast<size_t>(t.d_port)].dot.shrink_to_fit();
}

void check_numbers(int pattern, int corner)
{
    if (pattern < 1 || pattern > pattern_count || corner < 1 || corner > corner_count)
        throw std::invalid_argument("wiring pattern " + std::to_string(pattern) + ", corner " +
                                    std::to_string(corner));
}

} // namespace

namespace {

// What a region or module walk hands to each node: fresh address lists
// taken from one shared block (one allocation for the whole walk instead of
// a control block per cell), and how many nodes are still to come, so that a
// port's lists grow once to what the walk will put there.
struct walk_supply {
    std::shared_ptr<std::vector<address_list>> lists;
    size_t next_list = 0;
    size_t remaining = 0;

    std::shared_ptr<address_list> new_list()
    {
        if (lists && next_list < lists->size())
            return std::shared_ptr<address_list>(lists, &(*lists)[next_list++]);
        return std::make_shared<address_list>();
    }
};

// Grows the port the next dot goes to, when it is full, to hold the rest of
// the walk (at most the port's capacity).
void reserve_for_walk(TController_Class& controller, size_t remaining)
{
    const int32_t p = controller.now_port_fix.port_n < 0 ? 0 : controller.now_port_fix.port_n;
    if (static_cast<size_t>(p) >= controller.portlist.size())
        return;
    tcontroller_cc& port = controller.portlist[static_cast<size_t>(p)];
    const size_t size = port.dot_cs.size();
    if (size != port.dot_cs.capacity() || static_cast<int64_t>(size) >= controller.port_nmax_t)
        return;
    const size_t room = static_cast<size_t>(controller.port_nmax_t) - size;
    // At least doubling, so that many small walks into one long port do not
    // regrow it every time.
    const size_t want = size + std::min(room, std::max(remaining, size));
    port.dot_cs.reserve(want);
    port.dot.reserve(want);
}

bool place_node(project_document& doc, int row, int column, walk_supply* supply)
{
    if (!doc.z_pbackdot || !inside(doc, row, column))
        return false;
    Tp_back_dot& store = *doc.z_pbackdot;
    // A node the store's own grid does not hold reads as an empty cell and
    // cannot be written back.
    const bool in_store = row < store.p_zcanvas.h && column < store.p_zcanvas.w &&
                          store.cell_index(row, column) < store.z_back_dot.dot_cs.size();
    if (!in_store) {
        // Read as the store reads it; a node it cannot write back is refused
        // before any controller takes the dot.
        const z_back_Tcontroller seen = store.get_arrayback_dot_cs(row, column, null_item());
        if (seen.has_cir && !doc.p_canvas.m_layer_down)
            return false;
        current_controller(doc);
        store.set_item(row, column, seen); // std::out_of_range: no cell to write
        return false;
    }
    z_back_Tcontroller& grid_cell = store.z_back_dot.dot_cs[store.cell_index(row, column)];
    if (grid_cell.has_cir && !doc.p_canvas.m_layer_down)
        return false;

    tcontrooler_type& t = doc.Tcontroller_t;
    TController_Class* controller = &current_controller(doc);

    // The dot is built apart from the grid, which takes it only once a
    // controller has accepted it. A dot placed over a selected cell is not
    // part of the selection; the cell stays marked for the dots that are.
    z_back_Tcontroller cell = grid_cell;
    const bool cell_selected = cell.sel_bool;
    cell.sel_bool = false;

    const int32_t p = controller->get_now().pix;
    cell.t_array = {t.d_point, t.d_port, p};
    cell.has_cir = true;
    cell.display = true;
    cell.dot_t = {static_cast<float>(column), static_cast<float>(row), cell.dot_t.z};
    cell.layer += 1;
    raise_layer_max(doc, cell.layer);
    controller->set_now(t.d_point, t.d_port, p);
    // A fresh list for a cell's first address; later ones share it with the
    // port entries already placed in the cell.
    if (!cell.t_array_dot)
        cell.t_array_dot = supply ? supply->new_list() : std::make_shared<address_list>();
    cell.t_array_dot->push_back(cell.t_array);

    // A full controller hands the dot on to the next one, creating one when
    // none follows; a controller of the project can always take a dot in the
    // end, so this stops.
    if (supply)
        reserve_for_walk(*controller, supply->remaining);
    while (!controller->item(cell)) {
        store.add_tcontroller(doc);
        cell.t_array = {t.d_point, t.d_port, t.pix};
        controller = &doc.Tcontroller[static_cast<size_t>(t.d_point)];
        controller->set_now(t.d_point, t.d_port, t.pix);
        if (supply)
            reserve_for_walk(*controller, supply->remaining);
    }

    // item stored the dot as the last entry of its port, with its final
    // address; the grid cell is that entry and the cursor names it.
    const Tcontroll_pix now = controller->get_now();
    const z_back_Tcontroller& placed =
        controller->portlist[static_cast<size_t>(now.port_n)].dot_cs[static_cast<size_t>(std::max(now.pix - 1, 0))];
    cell.t_array = placed.t_array;
    t.d_point = cell.t_array.tcontoller_n;
    t.d_port = cell.t_array.port_n;
    t.pix = cell.t_array.pix;
    cell.sel_bool = cell_selected;
    store.out_of_step();
    grid_cell = std::move(cell);
    ++doc.layout_revision;
    return true;
}

// Runs `walk_nodes` (which walks the nodes through the visitor it is given)
// with a supply sized for the nodes of the walk that will take a dot.
template <typename Walk>
void walk_with_supply(project_document& doc, size_t nodes, size_t fresh_cells, Walk walk_nodes)
{
    walk_supply supply;
    supply.remaining = nodes;
    if (fresh_cells > 1) {
        // The port records, cells and address lists of the new dots.
        prepare_heap_for(fresh_cells * 256);
        supply.lists = std::make_shared<std::vector<address_list>>();
        reserve_with_huge_pages(*supply.lists, fresh_cells);
        supply.lists->resize(fresh_cells);
    }
    walk_nodes([&](int row, int column) {
        if (place_node(doc, row, column, &supply) && supply.remaining > 0)
            --supply.remaining;
    });
}

// Nodes of columns [x0, x1) and rows [y0, y1) inside the grid: how many will
// take a dot, and how many of those need a new address list.
std::pair<size_t, size_t> count_takers(const project_document& doc, int x0, int x1, int y0, int y1)
{
    const Tp_back_dot& store = *doc.z_pbackdot;
    size_t nodes = 0, fresh = 0;
    const int r0 = std::max(y0, 0), r1 = std::min({y1, doc.p_canvas.h, store.p_zcanvas.h});
    const int c0 = std::max(x0, 0), c1 = std::min({x1, doc.p_canvas.w, store.p_zcanvas.w});
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            const size_t i = store.cell_index(r, c);
            if (i >= store.z_back_dot.dot_cs.size())
                continue;
            const z_back_Tcontroller& cell = store.z_back_dot.dot_cs[i];
            if (cell.has_cir && !doc.p_canvas.m_layer_down)
                continue;
            ++nodes;
            if (!cell.t_array_dot)
                ++fresh;
        }
    return {nodes, fresh};
}

} // namespace

bool process_node(project_document& doc, int row, int column)
{
    return place_node(doc, row, column, nullptr);
}

void fill_region(project_document& doc, tool_state& tools, int pattern, int corner, TPoint s, TPoint e)
{
    check_numbers(pattern, corner);
    if (e.x == -1 || e.y == -1 || !doc.z_pbackdot)
        return;
    current_controller(doc);
    tools.p_state.set_auto_layer_type_fx(pattern);
    tools.p_state.set_mk_port_dir(corner);
    const int x0 = std::min(s.x, e.x), x1 = std::max(s.x, e.x);
    const int y0 = std::min(s.y, e.y), y1 = std::max(s.y, e.y);
    const auto [nodes, fresh] = count_takers(doc, x0, x1, y0, y1);
    walk_with_supply(doc, nodes, fresh, [&](auto visit) { walk(pattern, corner, x0, x1, y0, y1, visit); });
    trim_current_port(doc);
}

void set_auto_h_ltaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 1, 1, s, e); }
void set_auto_h_rtaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 1, 2, s, e); }
void set_auto_h_lbaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 1, 3, s, e); }
void set_auto_h_rbaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 1, 4, s, e); }
void set_auto_l_ltaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 2, 1, s, e); }
void set_auto_l_rtaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 2, 2, s, e); }
void set_auto_l_lbaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 2, 3, s, e); }
void set_auto_l_rbaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 2, 4, s, e); }
void set_auto_h_ltaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 3, 1, s, e); }
void set_auto_h_rtaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 3, 2, s, e); }
void set_auto_h_lbaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 3, 3, s, e); }
void set_auto_h_rbaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 3, 4, s, e); }
void set_auto_l_ltaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 4, 1, s, e); }
void set_auto_l_rtaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 4, 2, s, e); }
void set_auto_l_lbaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 4, 3, s, e); }
void set_auto_l_rbaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_region(d, tools, 4, 4, s, e); }

void set_auto_m(project_document& doc, tool_state& tools, int pattern)
{
    const TPoint s{tools.m_info_s.x, tools.m_info_s.y};
    const TPoint e{tools.m_info_e.x, tools.m_info_e.y};
    // The start is the corner of the first click.
    const bool bottom = e.y < s.y;
    const bool right = e.x < s.x;
    const int corner = bottom ? (right ? 4 : 3) : (right ? 2 : 1);
    fill_region(doc, tools, pattern, corner, s, e);
}

void set_auto_m1(project_document& doc, tool_state& tools) { set_auto_m(doc, tools, 1); }
void set_auto_m2(project_document& doc, tool_state& tools) { set_auto_m(doc, tools, 2); }
void set_auto_m3(project_document& doc, tool_state& tools) { set_auto_m(doc, tools, 3); }
void set_auto_m4(project_document& doc, tool_state& tools) { set_auto_m(doc, tools, 4); }

void fill_module(project_document& doc, tool_state& tools, int pattern, int corner, TPoint s, TPoint e)
{
    check_numbers(pattern, corner);
    if (s.x == -1 || s.y == -1 || !doc.z_pbackdot)
        return;
    current_controller(doc);
    tools.p_state.set_auto_layer_type_fx(pattern);
    tools.p_state.set_mk_port_dir(corner);
    const auto [nodes, fresh] = count_takers(doc, s.x, e.x, s.y, e.y);
    walk_with_supply(doc, nodes, fresh, [&](auto visit) {
        walk(pattern, corner, s.x, e.x, s.y, e.y, [&](int row, int column) {
            if (inside(doc, row, column))
                visit(row, column);
        });
    });
    trim_current_port(doc);
}

void set_mk_h_ltaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 1, 1, s, e); }
void set_mk_h_rtaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 1, 2, s, e); }
void set_mk_h_lbaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 1, 3, s, e); }
void set_mk_h_rbaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 1, 4, s, e); }
void set_mk_l_ltaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 2, 1, s, e); }
void set_mk_l_rtaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 2, 2, s, e); }
void set_mk_l_lbaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 2, 3, s, e); }
void set_mk_l_rbaddcir_s(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 2, 4, s, e); }
void set_mk_h_ltaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 3, 1, s, e); }
void set_mk_h_rtaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 3, 2, s, e); }
void set_mk_h_lbaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 3, 3, s, e); }
void set_mk_h_rbaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 3, 4, s, e); }
void set_mk_l_ltaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 4, 1, s, e); }
void set_mk_l_rtaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 4, 2, s, e); }
void set_mk_l_lbaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 4, 3, s, e); }
void set_mk_l_rbaddcir_z(project_document& d, tool_state& tools, TPoint s, TPoint e) { fill_module(d, tools, 4, 4, s, e); }

void place_module(project_document& doc, tool_state& tools, TPoint s, bool independent_port)
{
    if (!doc.z_pbackdot)
        return;
    const TPoint e{s.x + tools.mk_hw.x, s.y + tools.mk_hw.y};
    if (independent_port && !doc.Tcontroller.empty()) {
        TController_Class& c = current_controller(doc);
        const Tcontroll_pix now = c.get_now();
        const bool port_has_dots = now.port_n >= 0 && static_cast<size_t>(now.port_n) < c.portlist.size() &&
                                   !c.portlist[static_cast<size_t>(now.port_n)].dot.empty();
        if (port_has_dots) {
            // The next port that holds no dot yet, else the next controller.
            bool moved = false;
            while (!moved && c.add_port(true))
                moved = c.portlist[static_cast<size_t>(c.get_now().port_n)].dot.empty();
            if (!moved) {
                doc.z_pbackdot->add_tcontroller(doc);
                TController_Class& next = doc.Tcontroller[static_cast<size_t>(doc.Tcontroller_t.d_point)];
                // A following controller may hold dots already: start at
                // its first empty port, or after its last controller.
                int32_t port = 0;
                while (static_cast<size_t>(port) < next.portlist.size() &&
                       !next.portlist[static_cast<size_t>(port)].dot.empty())
                    ++port;
                if (static_cast<size_t>(port) == next.portlist.size()) {
                    doc.Tcontroller_t.d_point = static_cast<int32_t>(doc.Tcontroller.size()) - 1;
                    doc.z_pbackdot->add_tcontroller(doc);
                    port = 0;
                }
                doc.Tcontroller[static_cast<size_t>(doc.Tcontroller_t.d_point)].set_now(
                    doc.Tcontroller_t.d_point, port, 0);
            }
            TController_Class& now_current = doc.Tcontroller[static_cast<size_t>(doc.Tcontroller_t.d_point)];
            doc.Tcontroller_t.d_port = now_current.get_now().port_n;
            doc.Tcontroller_t.pix = now_current.get_now().pix;
        }
    }
    fill_module(doc, tools, tools.p_state.get_auto_layer_type_fx(), tools.p_state.get_mk_port_dir(), s, e);
    doc.tree_chang_bool = true;
}

void add_onedot(project_document& doc, TPoint s, TPoint)
{
    if (s.x == -1 || s.y == -1 || !doc.z_pbackdot)
        return;
    current_controller(doc);
    process_node(doc, s.y, s.x);
    trim_current_port(doc);
}

bool has_cir_bool(const project_document& doc, const tool_state& tools)
{
    if (!doc.z_pbackdot)
        return true;
    const Tp_back_dot& store = *doc.z_pbackdot;
    const TPoint n = store.get_mouse_info(static_cast<float>(tools.pp2.x), static_cast<float>(tools.pp2.y),
                                          doc.p_canvas);
    const int i = n.y - 1, b = n.x - 1;
    const int rows = tools.mk_hw.y, columns = tools.mk_hw.x;
    if (i + rows > doc.p_canvas.h || b + columns > doc.p_canvas.w || b < 0 || i < 0)
        return true;
    for (int r = i; r < i + rows; ++r)
        for (int c = b; c < b + columns; ++c)
            if (store.z_back_dot.dot_cs[store.cell_index(r, c)].has_cir)
                return true;
    return false;
}

void next_port_for_single_dots(project_document& doc)
{
    if (!doc.z_pbackdot)
        return;
    TController_Class& c = current_controller(doc);
    const Tcontroll_pix now = c.get_now();
    if (!c.set_port(now.port_n + 1)) {
        doc.z_pbackdot->add_tcontroller(doc);
    }
    TController_Class& current = doc.Tcontroller[static_cast<size_t>(doc.Tcontroller_t.d_point)];
    const Tcontroll_pix after = current.get_now();
    doc.Tcontroller_t.d_point = after.tcontoller_n;
    doc.Tcontroller_t.d_port = after.port_n;
    doc.Tcontroller_t.pix = after.pix;
    current.set_now(after.tcontoller_n, after.port_n, after.pix);
}
