// Deleting dots in place must leave exactly the document the rebuild of the
// whole grid leaves: every field of every cell, vertex, port entry and
// drawing record, the address lists and which lists the dots share, the
// cursor, the canvas, the frame and the quad.
#include "canvas.h"
#include "canvas_interaction.h"
#include "layout_checks.h"
#include "region_fill.h"
#include "selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A view that keeps the vertices the grid store pushed to it.
struct recording_view : dot_store_view {
    void updat_vabo_dot(const std::vector<z_back_array_class>& v) override { ++dot_updates, dots = v; }
    void updat_vabo_line(const std::vector<m_Tpoint>&) override { ++line_updates; }
    void creat_vabo_sectline(const std::vector<m_Tpoint>&, int) override {}
    void updat_vabo_selectline(const std::vector<m_Tpoint>&) override {}
    void updat_text(const rgb_bitmap*, const std::vector<float>&) override {}

    int dot_updates = 0, line_updates = 0;
    std::vector<z_back_array_class> dots;
};

// A copy with its own grid store and its own address lists, shared between
// cells and dots as in the original.
project_document clone_document(const project_document& doc)
{
    project_document copy = doc;
    std::map<const address_list*, std::shared_ptr<address_list>> lists;
    auto own = [&](std::shared_ptr<address_list>& list) {
        if (!list)
            return;
        std::shared_ptr<address_list>& mine = lists[list.get()];
        if (!mine)
            mine = std::make_shared<address_list>(*list);
        list = mine;
    };
    const Tp_back_dot& from = *doc.z_pbackdot;
    auto store = std::make_shared<Tp_back_dot>();
    store->p_zcanvas = from.p_zcanvas;
    store->z_back_dot = from.z_back_dot;
    store->z_back_line = from.z_back_line;
    store->z_back_text_pos = from.z_back_text_pos;
    store->select_line = from.select_line;
    for (z_back_Tcontroller& cell : store->z_back_dot.dot_cs)
        own(cell.t_array_dot);
    for (TController_Class& c : copy.Tcontroller)
        for (tcontroller_cc& port : c.portlist)
            for (z_back_Tcontroller& dot : port.dot_cs)
                own(dot.t_array_dot);
    for (g_tclass& e : copy.select_dot)
        own(e.dot_cs.t_array_dot);
    copy.z_pbackdot = store;
    return copy;
}

// --- the first field in which two documents differ, described ---------------

std::string text(const m_Tpoint& p)
{
    std::ostringstream s;
    s << "(" << p.x << "," << p.y << "," << p.z << ")";
    return s.str();
}
std::string text(const gl_color& c)
{
    std::ostringstream s;
    s << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
    return s.str();
}
std::string text(const Tcontroll_pix& a) { return address_text(a); }
template <typename T>
std::string text(const T& v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}
std::string text(uint8_t v) { return std::to_string(int(v)); }
template <typename T>
std::string text(const std::vector<T>& list)
{
    std::string s = "[";
    for (const T& v : list)
        s += text(v) + " ";
    return s + "]";
}
std::string text(const canvas_point& p) { return "(" + text(p.x) + "," + text(p.y) + ")"; }
std::string text(const grid_pos& p) { return "(" + text(p.x) + "," + text(p.y) + ")"; }
std::string text(const mouse_state_class& m)
{
    return "{" + text(m.key) + "," + text(m.key_count) + "," + text(m.key_type) + "}";
}

bool same(const m_Tpoint& a, const m_Tpoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool same(const gl_color& a, const gl_color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
bool same(const canvas_point& a, const canvas_point& b) { return a.x == b.x && a.y == b.y; }
bool same(const grid_pos& a, const grid_pos& b) { return a.x == b.x && a.y == b.y; }
template <typename T>
bool same(const T& a, const T& b)
{
    return a == b;
}

struct differences {
    std::string first; // empty while the documents agree
    template <typename T>
    void check(const std::string& what, const T& a, const T& b)
    {
        if (first.empty() && !same(a, b))
            first = what + ": in place " + text(a) + ", rebuilt " + text(b);
    }
    bool found() const { return !first.empty(); }
};

// For every list object, the grid cell that holds it.
std::map<const address_list*, long> list_owners(const project_document& doc)
{
    std::map<const address_list*, long> owners;
    const auto& cells = doc.z_pbackdot->z_back_dot.dot_cs;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].t_array_dot)
            owners[cells[i].t_array_dot.get()] = long(i);
    return owners;
}

// Which cell's list a record shares: -1 none, -2 a list no cell holds.
long owner_of(const std::map<const address_list*, long>& owners, const std::shared_ptr<address_list>& list)
{
    if (!list)
        return -1;
    const auto found = owners.find(list.get());
    return found == owners.end() ? -2 : found->second;
}

std::string list_text(const std::shared_ptr<address_list>& list)
{
    if (!list)
        return "null";
    std::string s = "[";
    for (const Tcontroll_pix& a : *list)
        s += address_text(a);
    return s + "]";
}

void compare_record(differences& d, const std::string& at, const z_back_Tcontroller& a, const z_back_Tcontroller& b)
{
    d.check(at + " pix", a.pix, b.pix);
    d.check(at + " d_color", a.d_color, b.d_color);
    d.check(at + " d_size", a.d_size, b.d_size);
    d.check(at + " dot_t", a.dot_t, b.dot_t);
    d.check(at + " display", a.display, b.display);
    d.check(at + " sel_bool", a.sel_bool, b.sel_bool);
    d.check(at + " Invalid", a.Invalid, b.Invalid);
    d.check(at + " has_cir", a.has_cir, b.has_cir);
    d.check(at + " t_array", a.t_array, b.t_array);
    d.check(at + " layer", a.layer, b.layer);
    d.check(at + " address list", list_text(a.t_array_dot), list_text(b.t_array_dot));
}

void compare_canvas(differences& d, const std::string& at, const z_canvas_class& a, const z_canvas_class& b)
{
    d.check(at + ".w_width", a.w_width, b.w_width);
    d.check(at + ".w_height", a.w_height, b.w_height);
    d.check(at + ".can_h", a.can_h, b.can_h);
    d.check(at + ".can_w", a.can_w, b.can_w);
    d.check(at + ".h", a.h, b.h);
    d.check(at + ".w", a.w, b.w);
    d.check(at + ".left_top", a.left_top, b.left_top);
    d.check(at + ".cir_size", a.cir_size, b.cir_size);
    d.check(at + ".suofang", a.suofang, b.suofang);
    d.check(at + ".jiange", a.jiange, b.jiange);
    d.check(at + ".list_RGBWY_p", a.list_RGBWY_p, b.list_RGBWY_p);
    d.check(at + ".select_type", a.select_type, b.select_type);
    d.check(at + ".layer_max", a.layer_max, b.layer_max);
    d.check(at + ".m_layer_down", a.m_layer_down, b.m_layer_down);
}

std::string first_difference(const project_document& a, const tool_state& a_tools, const project_document& b,
                             const tool_state& b_tools)
{
    differences d;
    // The document.
    d.check("controllers", a.Tcontroller.size(), b.Tcontroller.size());
    d.check("layout_revision", a.layout_revision, b.layout_revision);
    d.check("tree_chang_bool", a.tree_chang_bool, b.tree_chang_bool);
    d.check("selection", a.select_dot.size(), b.select_dot.size());
    const tcontrooler_type& ta = a.Tcontroller_t;
    const tcontrooler_type& tb = b.Tcontroller_t;
    d.check("cursor d_point", ta.d_point, tb.d_point);
    d.check("cursor d_port", ta.d_port, tb.d_port);
    d.check("cursor pix", ta.pix, tb.pix);
    d.check("model", ta.t_name + text(ta.port_n) + text(ta.port_nmax) + text(ta.port_nmax_t),
            tb.t_name + text(tb.port_n) + text(tb.port_nmax) + text(tb.port_nmax_t));
    compare_canvas(d, "p_canvas", a.p_canvas, b.p_canvas);
    d.check("pp1", a_tools.pp1, b_tools.pp1);
    d.check("left gesture", a_tools.mouse_state[0], b_tools.mouse_state[0]);
    if (d.found())
        return d.first;

    // The controllers and their ports.
    const auto owners_a = list_owners(a);
    const auto owners_b = list_owners(b);
    for (size_t c = 0; c < a.Tcontroller.size() && !d.found(); ++c) {
        const TController_Class& ca = a.Tcontroller[c];
        const TController_Class& cb = b.Tcontroller[c];
        const std::string at = "controller " + std::to_string(c);
        d.check(at + " now_port_fix", ca.now_port_fix, cb.now_port_fix);
        d.check(at + " port_count", std::vector<int32_t>(ca.port_count.begin(), ca.port_count.end()),
                std::vector<int32_t>(cb.port_count.begin(), cb.port_count.end()));
        d.check(at + " ports", ca.portlist.size(), cb.portlist.size());
        d.check(at + " model", ca.t_name + text(ca.port_n) + text(ca.port_nmax) + text(ca.port_nmax_t),
                cb.t_name + text(cb.port_n) + text(cb.port_nmax) + text(cb.port_nmax_t));
        for (size_t p = 0; p < ca.portlist.size() && !d.found(); ++p) {
            const tcontroller_cc& pa = ca.portlist[p];
            const tcontroller_cc& pb = cb.portlist[p];
            const std::string port = at + " port " + std::to_string(p);
            d.check(port + " colour", pa.color, pb.color);
            d.check(port + " entries", pa.dot_cs.size(), pb.dot_cs.size());
            d.check(port + " drawing records", pa.dot.size(), pb.dot.size());
            for (size_t k = 0; k < pa.dot_cs.size() && k < pb.dot_cs.size() && !d.found(); ++k) {
                const std::string dot = port + " pixel " + std::to_string(k);
                compare_record(d, dot, pa.dot_cs[k], pb.dot_cs[k]);
                d.check(dot + " shares the list of cell", owner_of(owners_a, pa.dot_cs[k].t_array_dot),
                        owner_of(owners_b, pb.dot_cs[k].t_array_dot));
            }
            for (size_t k = 0; k < pa.dot.size() && k < pb.dot.size() && !d.found(); ++k) {
                d.check(port + " drawing record " + std::to_string(k) + " pix", pa.dot[k].pix, pb.dot[k].pix);
                d.check(port + " drawing record " + std::to_string(k) + " colour", pa.dot[k].color, pb.dot[k].color);
            }
        }
    }
    if (d.found())
        return d.first;

    // The grid store.
    const Tp_back_dot& sa = *a.z_pbackdot;
    const Tp_back_dot& sb = *b.z_pbackdot;
    compare_canvas(d, "store canvas", sa.p_zcanvas, sb.p_zcanvas);
    d.check("cells", sa.z_back_dot.dot_cs.size(), sb.z_back_dot.dot_cs.size());
    d.check("vertices", sa.z_back_dot.dot.size(), sb.z_back_dot.dot.size());
    d.check("grid colour", sa.z_back_dot.color, sb.z_back_dot.color);
    for (size_t i = 0; i < sa.z_back_dot.dot_cs.size() && i < sb.z_back_dot.dot_cs.size() && !d.found(); ++i)
        compare_record(d, "cell " + std::to_string(i), sa.z_back_dot.dot_cs[i], sb.z_back_dot.dot_cs[i]);
    for (size_t i = 0; i < sa.z_back_dot.dot.size() && i < sb.z_back_dot.dot.size() && !d.found(); ++i) {
        d.check("vertex " + std::to_string(i) + " pix", sa.z_back_dot.dot[i].pix, sb.z_back_dot.dot[i].pix);
        d.check("vertex " + std::to_string(i) + " colour", sa.z_back_dot.dot[i].color, sb.z_back_dot.dot[i].color);
    }
    d.check("frame points", sa.z_back_line.size(), sb.z_back_line.size());
    for (size_t i = 0; i < sa.z_back_line.size() && i < sb.z_back_line.size(); ++i)
        d.check("frame point " + std::to_string(i), sa.z_back_line[i], sb.z_back_line[i]);
    d.check("quad", sa.z_back_text_pos, sb.z_back_text_pos);
    d.check("rubber band points", sa.select_line.size(), sb.select_line.size());
    d.check("in step", sa.in_step(a.p_canvas, a), sb.in_step(b.p_canvas, b));
    return d.first;
}

// --- documents --------------------------------------------------------------

void select_region(project_document& doc, tool_state& tools, TPoint s, TPoint e, int type = 1)
{
    doc.p_canvas.select_type = static_cast<uint8_t>(type);
    set_select_cir(doc, tools, s, e);
}

void fill(project_document& doc, tool_state& tools, TPoint s, TPoint e, int pattern = 1)
{
    tools.m_info_s = {s.x, s.y};
    tools.m_info_e = {e.x, e.y};
    set_auto_m(doc, tools, pattern);
}

// Deletes the selection in place and through the rebuild on a copy, and
// expects the same outcome; returns the route the deletion took.
delete_route delete_both_ways(project_document& doc, tool_state& tools, const std::string& context = {})
{
    project_document reference = clone_document(doc);
    tool_state reference_tools = tools;
    recording_message_sink in_place_messages, rebuilt_messages;
    const bool rebuilt_deleted = delete_selection_rebuilding(reference, reference_tools, rebuilt_messages);
    const delete_route route = delete_selected_dots(doc, tools, in_place_messages);
    EXPECT_EQ(route != delete_route::nothing, rebuilt_deleted) << context;
    EXPECT_EQ(in_place_messages.shown, rebuilt_messages.shown) << context;
    EXPECT_EQ(first_difference(doc, tools, reference, reference_tools), "") << context;
    return route;
}

// Two controllers of two ports of four dots on a 4 x 4 grid, wired row by
// row: controller 0 takes rows 0-1, controller 1 rows 2-3.
project_document two_controllers()
{
    project_document doc = small_project(4, 4, 2, 4);
    tool_state tools;
    fill(doc, tools, {0, 0}, {4, 4}, 3);
    return doc;
}

} // namespace

// --- targeted cases -----------------------------------------------------------

TEST(DeleteInPlace, FirstDotOfAPortTurnsTheNextOneMagenta)
{
    project_document doc = small_project(3, 5, 2, 8);
    tool_state tools;
    fill(doc, tools, {0, 0}, {5, 3});
    doc.z_pbackdot->rsize(doc.p_canvas, doc, nullptr);
    select_region(doc, tools, {0, 0}, {1, 1}); // pixel 0 of port 0
    ASSERT_EQ(doc.select_dot.size(), 1u);
    ASSERT_EQ(delete_both_ways(doc, tools), delete_route::in_place);
    const tcontroller_cc& port = doc.Tcontroller[0].portlist[0];
    ASSERT_EQ(port.dot_cs.size(), 7u);
    EXPECT_EQ(port.dot_cs[0].t_array, (Tcontroll_pix{0, 0, 0}));
    EXPECT_EQ(port.dot_cs[0].d_color.g, 0.0f);
    EXPECT_EQ(port.dot[0].color.r, 1.0f);
    EXPECT_EQ(port.dot[0].color.g, 0.0f);
    EXPECT_EQ(port.dot[0].color.b, 1.0f);
    EXPECT_EQ(doc.z_pbackdot->get_arrayback_dot_cs(0, 1, {}).t_array, (Tcontroll_pix{0, 0, 0}));
    EXPECT_FALSE(doc.z_pbackdot->get_arrayback_dot_cs(0, 0, {}).has_cir);
    expect_layout_invariants(doc);
}

TEST(DeleteInPlace, AWholePortGoesAndTheOthersStay)
{
    project_document doc = small_project(2, 4, 3, 4);
    tool_state tools;
    fill(doc, tools, {0, 0}, {4, 2}, 3); // port 0 row 0, port 1 row 1
    fill(doc, tools, {0, 0}, {4, 1}, 3); // nothing: the cells are wired
    select_region(doc, tools, {0, 0}, {4, 1});
    ASSERT_EQ(doc.select_dot.size(), 4u);
    ASSERT_EQ(delete_both_ways(doc, tools), delete_route::in_place);
    ASSERT_EQ(doc.Tcontroller.size(), 1u);
    EXPECT_TRUE(doc.Tcontroller[0].portlist[0].dot.empty());
    EXPECT_EQ(doc.Tcontroller[0].portlist[1].dot.size(), 4u);
    EXPECT_EQ(doc.z_pbackdot->get_arrayback_dot_cs(1, 2, {}).t_array, (Tcontroll_pix{0, 1, 2}));
    expect_layout_invariants(doc);
}

TEST(DeleteInPlace, ControllersLeftWithoutDots)
{
    // The last controller goes in place.
    project_document doc = two_controllers();
    tool_state tools;
    ASSERT_EQ(doc.Tcontroller.size(), 2u);
    select_region(doc, tools, {0, 2}, {4, 4});
    EXPECT_EQ(delete_both_ways(doc, tools), delete_route::in_place);
    EXPECT_EQ(doc.Tcontroller.size(), 1u);
    EXPECT_EQ(doc.Tcontroller_t.d_point, 0);

    // One before another: the rest are renumbered through the rebuild.
    tool_state first_tools;
    project_document first = two_controllers();
    select_region(first, first_tools, {0, 0}, {4, 2});
    EXPECT_EQ(delete_both_ways(first, first_tools), delete_route::rebuilt);
    ASSERT_EQ(first.Tcontroller.size(), 1u);
    EXPECT_EQ(first.z_pbackdot->get_arrayback_dot_cs(2, 0, {}).t_array.tcontoller_n, 0);

    // An empty controller the cursor moved on to goes with the deletion.
    tool_state empty_last_tools;
    project_document empty_last = two_controllers();
    empty_last.z_pbackdot->add_tcontroller(empty_last);
    ASSERT_EQ(empty_last.Tcontroller.size(), 3u);
    select_region(empty_last, empty_last_tools, {0, 3}, {1, 4});
    EXPECT_EQ(delete_both_ways(empty_last, empty_last_tools), delete_route::in_place);
    EXPECT_EQ(empty_last.Tcontroller.size(), 2u);

    // Everything.
    tool_state all_tools;
    project_document all = two_controllers();
    select_region(all, all_tools, {0, 0}, {4, 4});
    EXPECT_EQ(delete_both_ways(all, all_tools), delete_route::in_place);
    EXPECT_TRUE(all.Tcontroller.empty());
    EXPECT_EQ(all.p_canvas.layer_max, 0);
}

TEST(DeleteInPlace, CellsOfSeveralLayers)
{
    // Three layers in every cell of a 2 x 3 grid; the third goes back to an
    // earlier port, so its addresses are listed out of address order until
    // the deletion puts them in order.
    project_document doc = small_project(2, 3, 3, 12);
    tool_state tools;
    set_multi_layer(doc, true);
    fill(doc, tools, {0, 0}, {3, 2}); // port 0
    next_port_for_single_dots(doc);
    fill(doc, tools, {0, 0}, {3, 2}); // port 1
    ASSERT_TRUE(select_port_node(doc, 0, 0));
    fill(doc, tools, {0, 0}, {2, 1}); // port 0 again: ...,(0,1,k),(0,0,6+)
    doc.z_pbackdot->rsize(doc.p_canvas, doc, nullptr);
    const auto& cells = doc.z_pbackdot->z_back_dot.dot_cs;
    ASSERT_EQ(cells[0].layer, 3);
    ASSERT_EQ(doc.p_canvas.layer_max, 3);
    const address_list before = *cells[0].t_array_dot;
    ASSERT_FALSE(std::is_sorted(before.begin(), before.end(), [](const Tcontroll_pix& a, const Tcontroll_pix& b) {
        return std::tie(a.tcontoller_n, a.port_n, a.pix) < std::tie(b.tcontoller_n, b.port_n, b.pix);
    }));

    // The top address of cell (1, 2): a dot of port 1 in a cell of two.
    set_multi_layer(doc, false);
    select_region(doc, tools, {2, 1}, {3, 2}, 2);
    ASSERT_EQ(doc.select_dot.size(), 1u);
    EXPECT_EQ(delete_both_ways(doc, tools), delete_route::in_place);
    const address_list& after = *cells[0].t_array_dot;
    EXPECT_EQ(after, (address_list{{0, 0, 0}, {0, 0, 6}, {0, 1, 0}}));
    EXPECT_EQ(doc.Tcontroller[0].portlist[0].dot_cs[6].layer, 2);
    EXPECT_EQ(doc.Tcontroller[0].portlist[1].dot_cs[0].layer, 3);

    // Every layer of a cell, then the layers that made layer_max: it falls.
    set_multi_layer(doc, true);
    select_region(doc, tools, {0, 0}, {2, 1});
    EXPECT_EQ(delete_both_ways(doc, tools), delete_route::in_place);
    EXPECT_EQ(doc.p_canvas.layer_max, 2);
    EXPECT_FALSE(cells[0].t_array_dot);
    expect_layout_invariants(doc);
}

TEST(DeleteInPlace, ABackgroundPictureGoesThroughTheRebuild)
{
    project_document doc = small_project(3, 3, 1, 16);
    tool_state tools;
    rgb_bitmap picture{3, 3, std::vector<uint8_t>(27, 90)};
    doc.z_pbackdot->create_dot(doc.p_canvas, picture);
    doc.bmp_dat = doc.z_pbackdot->z_back_dot.dot;
    fill(doc, tools, {0, 0}, {3, 3});
    select_region(doc, tools, {0, 0}, {2, 1});
    EXPECT_EQ(delete_both_ways(doc, tools), delete_route::rebuilt);

    tool_state shown_tools;
    project_document shown = small_project(3, 3, 1, 16);
    fill(shown, shown_tools, {0, 0}, {3, 3});
    shown.TextBmp = picture;
    select_region(shown, shown_tools, {0, 0}, {2, 1});
    EXPECT_EQ(delete_both_ways(shown, shown_tools), delete_route::rebuilt);
}

TEST(DeleteInPlace, RecolouredCellsTurnWhiteAgain)
{
    recording_view view;
    project_document doc = small_project(4, 4, 1, 16);
    tool_state tools;
    doc.z_pbackdot->set_view(&view);
    fill(doc, tools, {0, 0}, {4, 4});
    // A selection that ends gives its cells the port's colour.
    select_region(doc, tools, {0, 0}, {2, 2});
    select_clear(doc, tools);
    ASSERT_FALSE(doc.z_pbackdot->z_back_dot.dot[0].color.g == 1.0f);
    select_region(doc, tools, {3, 3}, {4, 4});
    ASSERT_TRUE(doc.z_pbackdot->in_step(doc.p_canvas, doc));
    const int pushes = view.dot_updates;
    EXPECT_EQ(delete_both_ways(doc, tools), delete_route::in_place);
    EXPECT_EQ(view.dot_updates, pushes + 1) << "the whitened vertices reach the view";
    EXPECT_TRUE(doc.z_pbackdot->in_step(doc.p_canvas, doc));
    for (const z_back_array_class& v : view.dots)
        EXPECT_EQ(v.color.g, 1.0f);

    // Nothing recoloured: nothing to push, and the store stays in step.
    select_region(doc, tools, {0, 0}, {1, 1});
    const int quiet = view.dot_updates;
    EXPECT_EQ(delete_both_ways(doc, tools), delete_route::in_place);
    EXPECT_EQ(view.dot_updates, quiet);
    EXPECT_TRUE(doc.z_pbackdot->in_step(doc.p_canvas, doc));

    // A grid recoloured everywhere (as the edit page does), out of step.
    for (z_back_Tcontroller& cell : doc.z_pbackdot->z_back_dot.dot_cs)
        cell.d_color = {0.2f, 0.4f, 0.6f, 0.5f};
    doc.z_pbackdot->out_of_step();
    select_region(doc, tools, {1, 1}, {2, 2});
    EXPECT_EQ(delete_both_ways(doc, tools), delete_route::in_place);
    EXPECT_TRUE(doc.z_pbackdot->in_step(doc.p_canvas, doc));
    doc.z_pbackdot->set_view(nullptr);
}

TEST(DeleteInPlace, AfterAFillEveryCellIsReset)
{
    // A fill marks the cells it wires (display); the rebuild clears every
    // mark, so the first deletion after a fill does too.
    project_document doc = small_project(5, 6, 2, 7);
    tool_state tools;
    fill(doc, tools, {0, 0}, {6, 5}, 2);
    select_region(doc, tools, {2, 1}, {4, 3});
    EXPECT_EQ(delete_both_ways(doc, tools), delete_route::in_place);
    for (const z_back_Tcontroller& cell : doc.z_pbackdot->z_back_dot.dot_cs)
        EXPECT_FALSE(cell.display);
}

TEST(DeleteInPlace, ADamagedPortElsewhereIsRefused)
{
    project_document doc = small_project(4, 4, 2, 4);
    tool_state tools;
    fill(doc, tools, {0, 0}, {4, 2});
    select_region(doc, tools, {0, 0}, {2, 1});
    doc.Tcontroller[0].portlist[1].dot_cs[2].dot_t.y = 7; // port 1 loses nothing
    recording_message_sink messages;
    const project_document before = clone_document(doc);
    EXPECT_EQ(delete_selected_dots(doc, tools, messages), delete_route::nothing);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("outside"), std::string::npos);
    EXPECT_EQ(doc.layout_revision, before.layout_revision);
    EXPECT_EQ(doc.select_dot.size(), 2u);
    EXPECT_EQ(doc.Tcontroller[0].portlist[0].dot.size(), 4u);
}

TEST(DeleteInPlace, NoDotStaysMarked)
{
    // The rebuild's deletion clears the mark of every dot it keeps, also
    // in ports that lose nothing.
    project_document doc = small_project(2, 4, 2, 4);
    tool_state tools;
    fill(doc, tools, {0, 0}, {4, 2}, 3);
    doc.Tcontroller[0].portlist[1].dot_cs[1].sel_bool = true;
    select_region(doc, tools, {0, 0}, {1, 1});
    EXPECT_EQ(delete_both_ways(doc, tools), delete_route::in_place);
    EXPECT_FALSE(doc.Tcontroller[0].portlist[1].dot_cs[1].sel_bool);
}

TEST(DeleteInPlace, AGridThatDoesNotListThePortsDotsGoesThroughTheRebuild)
{
    // Dots written into a port by hand: the grid does not list them.
    project_document doc = small_project(3, 3, 1, 9);
    tool_state tools;
    fill(doc, tools, {0, 0}, {3, 1});
    z_back_Tcontroller extra = doc.Tcontroller[0].portlist[0].dot_cs[2];
    extra.dot_t = {1.0f, 2.0f, 0.0f};
    doc.Tcontroller[0].portlist[0].dot_cs.push_back(extra);
    doc.Tcontroller[0].portlist[0].dot.push_back(doc.Tcontroller[0].portlist[0].dot[2]);
    select_region(doc, tools, {0, 0}, {1, 1});
    EXPECT_EQ(delete_both_ways(doc, tools), delete_route::rebuilt);
    expect_layout_invariants(doc);
}

// --- random layouts -------------------------------------------------------------

// Random small layouts made with the editing tools — fills and modules
// (also on several layers, also continuing earlier ports), single dots,
// selections that end, moves, tree highlights, region marks, pans that
// leave the grid out of step — and a deletion after many steps, each
// compared field by field with the rebuild.
TEST(DeleteInPlace, RandomEditsDeleteAsTheRebuildDoes)
{
    struct {
        int in_place = 0, rebuilt = 0, out_of_step = 0, coloured = 0, unsorted = 0, layered = 0,
            controller_gone = 0, layer_max_fell = 0;
    } seen;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        const int h = pick(1, 9), w = pick(1, 9);
        project_document doc = small_project(h, w, pick(1, 4), pick(1, 12));
        tool_state tools;
        std::string log;
        auto corner = [&] { return TPoint{pick(0, w), pick(0, h)}; };
        for (int step = 0; step < 80; ++step) {
            set_multi_layer(doc, pick(0, 2) == 0);
            switch (pick(0, 12)) {
            case 0:
            case 1: {
                const int pattern = pick(1, 4);
                log += " fill" + std::to_string(pattern);
                fill(doc, tools, corner(), corner(), pattern);
                break;
            }
            case 2:
                log += " module";
                tools.mk_hw = {pick(1, 3), pick(1, 3)};
                tools.p_state.set_auto_layer_type_fx(pick(1, 4));
                tools.p_state.set_mk_port_dir(pick(1, 4));
                place_module(doc, tools, {pick(0, w - 1), pick(0, h - 1)}, pick(0, 1) == 1);
                break;
            case 3:
                log += " dot";
                add_onedot(doc, {pick(0, w - 1), pick(0, h - 1)}, {});
                break;
            case 4: {
                // Continue an earlier port, or move on to a new one.
                if (!doc.Tcontroller.empty() && pick(0, 1) == 0) {
                    const int c = pick(0, int(doc.Tcontroller.size()) - 1);
                    log += " port";
                    select_port_node(doc, c, pick(0, int(doc.Tcontroller[size_t(c)].portlist.size()) - 1));
                } else if (pick(0, 1) == 0) {
                    log += " next";
                    next_port_for_single_dots(doc);
                } else {
                    log += " controller";
                    doc.z_pbackdot->add_tcontroller(doc);
                }
                break;
            }
            case 5:
                log += " band";
                select_region(doc, tools, corner(), corner(), pick(1, 2));
                if (pick(0, 1) == 0) {
                    log += "+clear";
                    select_clear(doc, tools);
                }
                break;
            case 6:
                if (!doc.Tcontroller.empty()) {
                    log += " tree";
                    select_clear(doc, tools);
                    highlight_controller(doc, pick(0, int(doc.Tcontroller.size()) - 1));
                }
                break;
            case 7: {
                select_region(doc, tools, corner(), corner(), pick(1, 2));
                if (doc.select_dot.empty())
                    break;
                log += " move";
                tools.p_state.set_key_down(k_select);
                tools.mouse_state[0] = {1, 1, 1};
                tools.m_info_s = {pick(1, w), pick(1, h)};
                tcontroller_select_array(doc, tools);
                const float x = float(tools.pp1.x + 10 * pick(-2, 2));
                const float y = float(tools.pp1.y + 10 * pick(-2, 2));
                selec_move(doc, tools, x, y);
                select_movecir_ok(doc, tools, x, y);
                if (pick(0, 2) != 0) {
                    tools.mouse_state[0] = {};
                    select_clear(doc, tools);
                } // else the delete comes while the move gesture is open
                break;
            }
            case 8:
                log += " mark";
                tools.m_info_s = {pick(0, w), pick(0, h)};
                tools.m_info_e_mov = {pick(0, w), pick(0, h)};
                quyu(doc, tools);
                break;
            case 9:
                log += " pan";
                doc.p_canvas.left_top.x += float(pick(-3, 3)) * 5.0f;
                if (pick(0, 1) == 0) {
                    doc.z_pbackdot->rsize(doc.p_canvas, doc, nullptr);
                    tcontroller_select_array(doc, tools);
                }
                break;
            default: {
                if (doc.select_dot.empty() || pick(0, 3) == 0) {
                    log += " band";
                    select_region(doc, tools, corner(), corner(), pick(1, 2));
                }
                if (doc.select_dot.empty())
                    break;
                log += " delete";
                bool unsorted = false, layered = false;
                for (const z_back_Tcontroller& cell : doc.z_pbackdot->z_back_dot.dot_cs) {
                    if (!cell.t_array_dot || cell.t_array_dot->size() < 2)
                        continue;
                    layered = true;
                    const address_list& l = *cell.t_array_dot;
                    for (size_t j = 1; j < l.size(); ++j)
                        unsorted |= std::tie(l[j].tcontoller_n, l[j].port_n, l[j].pix) <
                                    std::tie(l[j - 1].tcontoller_n, l[j - 1].port_n, l[j - 1].pix);
                }
                const bool in_step = doc.z_pbackdot->in_step(doc.p_canvas, doc) && !move_under_way(tools);
                const bool coloured = std::any_of(
                    doc.z_pbackdot->z_back_dot.dot_cs.begin(), doc.z_pbackdot->z_back_dot.dot_cs.end(),
                    [](const z_back_Tcontroller& c) { return c.d_color.g != 1.0f; });
                const size_t controllers = doc.Tcontroller.size();
                const uint8_t layer_max = doc.p_canvas.layer_max;
                const delete_route route = delete_both_ways(doc, tools, "seed " + std::to_string(seed) + ":" + log);
                if (route == delete_route::in_place) {
                    ++seen.in_place;
                    seen.out_of_step += !in_step;
                    seen.coloured += coloured;
                    seen.unsorted += unsorted;
                    seen.layered += layered;
                    seen.controller_gone += doc.Tcontroller.size() < controllers;
                    seen.layer_max_fell += doc.p_canvas.layer_max < layer_max;
                } else if (route == delete_route::rebuilt) {
                    ++seen.rebuilt;
                }
                if (::testing::Test::HasFailure())
                    return;
                ASSERT_NO_FATAL_FAILURE(expect_layout_invariants(doc)) << "seed " << seed << ":" << log;
            }
            }
        }
    }
    // The deletions must have reached the cases that matter, and mostly in place.
    std::cout << "in place " << seen.in_place << ", rebuilt " << seen.rebuilt << "; in place when out of step "
              << seen.out_of_step << ", recoloured " << seen.coloured << ", unsorted " << seen.unsorted
              << ", layered " << seen.layered << ", controller gone " << seen.controller_gone
              << ", layer_max fell " << seen.layer_max_fell << "\n";
    EXPECT_GT(seen.in_place, 2 * seen.rebuilt) << seen.rebuilt << " rebuilt";
    EXPECT_GT(seen.in_place, 2000);
    EXPECT_GT(seen.out_of_step, 200);
    EXPECT_GT(seen.coloured, 500);
    EXPECT_GT(seen.unsorted, 40);
    EXPECT_GT(seen.layered, 500);
    EXPECT_GT(seen.controller_gone, 200);
    EXPECT_GT(seen.layer_max_fell, 200);
}
