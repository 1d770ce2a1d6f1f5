#include "p_back_dot.h"
#include "selection.h"
#include "zoom.h"

#include <gtest/gtest.h>

namespace {

bool same(const gl_color& a, const gl_color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Two controllers of two ports on a 4 x 4 grid, wired as the tools wire.
struct wired_project {
    project_document doc;

    wired_project()
    {
        doc.p_canvas.h = doc.p_canvas.w = 4;
        doc.p_canvas.jiange = 10;
        doc.p_canvas.left_top = {100, 100};
        doc.z_pbackdot = std::make_shared<Tp_back_dot>();
        doc.z_pbackdot->set_p_zcanvas(doc.p_canvas);
        doc.z_pbackdot->create_dot(doc.p_canvas);
        for (int c = 0; c < 2; ++c) {
            doc.Tcontroller.emplace_back(2, 512, 2, "KT-40");
            doc.Tcontroller.back().set_now(c, 0, 0);
            for (int i = 0; i < 3; ++i)
                wire(c, c * 2 + i / 2, i % 2 + 1);
        }
    }

    void wire(int controller, int row, int column)
    {
        Tp_back_dot& store = *doc.z_pbackdot;
        z_back_Tcontroller cell = store.get_arrayback_dot_cs(row, column, {});
        if (!cell.t_array_dot)
            cell.t_array_dot = std::make_shared<address_list>();
        cell.t_array_dot->push_back(no_address);
        ASSERT_TRUE(doc.Tcontroller[size_t(controller)].item(cell));
        cell.t_array = cell.t_array_dot->back();
        cell.has_cir = true;
        cell.layer = 1;
        store.set_item(row, column, cell);
    }
};

} // namespace

TEST(Selection, ControllerHighlightAndClearRestoreEveryDot)
{
    wired_project w;
    project_document& doc = w.doc;
    tool_state tools;
    std::vector<gl_color> before;
    for (const auto& port : doc.Tcontroller[1].portlist)
        for (const auto& v : port.dot)
            before.push_back(v.color);

    ASSERT_TRUE(highlight_controller(doc, 1));
    EXPECT_EQ(doc.select_dot.size(), 3u);
    for (const auto& port : doc.Tcontroller[1].portlist)
        for (size_t k = 0; k < port.dot.size(); ++k) {
            EXPECT_TRUE(same(port.dot[k].color, {1, 1, 1, 1}));
            EXPECT_TRUE(port.dot_cs[k].sel_bool);
        }
    const Tp_back_dot& store = *doc.z_pbackdot;
    EXPECT_TRUE(store.z_back_dot.dot_cs[store.cell_index(2, 1)].sel_bool);
    EXPECT_FALSE(store.z_back_dot.dot_cs[store.cell_index(0, 1)].sel_bool); // controller 0
    EXPECT_TRUE(same(doc.Tcontroller[0].portlist[0].dot[1].color, {0.5f, 0, 0, 0.5f}));

    // A zoom in between: the cells keep their new positions when cleared.
    ASSERT_TRUE(fangda(doc, tools, 0, 0));
    select_clear(doc, tools);
    EXPECT_TRUE(doc.select_dot.empty());
    size_t i = 0;
    for (const auto& port : doc.Tcontroller[1].portlist)
        for (const auto& v : port.dot)
            EXPECT_TRUE(same(v.color, before[i++]));
    const auto& cell = store.z_back_dot.dot_cs[store.cell_index(2, 1)];
    EXPECT_FALSE(cell.sel_bool);
    EXPECT_TRUE(same(cell.d_color, doc.Tcontroller[1].portlist[0].color));
    EXPECT_FLOAT_EQ(cell.pix.x, store.z_back_dot.dot[store.cell_index(2, 1)].pix.x);
    EXPECT_FLOAT_EQ(cell.pix.x, 220); // 100 * 2 + one spacing of 20
    EXPECT_EQ(cell.t_array, (Tcontroll_pix{1, 0, 0}));

    EXPECT_FALSE(highlight_controller(doc, 2));
    select_clear(doc, tools); // nothing selected: nothing happens
    EXPECT_TRUE(doc.select_dot.empty());
}

#include "layout_checks.h"
#include "region_fill.h"

namespace {

// A 4 x 6 grid at spacing 20 (cir_size 10) with its top two rows wired.
project_document selectable()
{
    project_document doc = small_project(4, 6, 2, 100);
    tool_state tools;
    doc.p_canvas.jiange = 20;
    doc.p_canvas.cir_size = 10;
    doc.z_pbackdot->set_p_zcanvas(doc.p_canvas);
    doc.z_pbackdot->create_dot(doc.p_canvas);
    tools.p_state.set_key_down(k_select);
    doc.p_canvas.select_type = 1;
    tools.m_info_s = {0, 0};
    tools.m_info_e = {6, 2};
    set_auto_m(doc, tools, 1);
    return doc;
}

float node_x(const project_document& doc, int column) { return 100 + column * doc.p_canvas.jiange; }
float node_y(const project_document& doc, int row) { return 100 + row * doc.p_canvas.jiange; }

} // namespace

TEST(Selection, ClickSelectsOnlyNearTheDotsCentre)
{
    struct Case {
        float dx, dy;
        bool selected;
    };
    const Case cases[] = {{4, 4, true}, {-4, 4, true}, {6.67f, 0, false}, {0, 5, false}, {0, 0, true}};
    for (const Case& c : cases) {
        project_document doc = selectable();
        tool_state tools;
        tools.mouse_state[0] = {1, 1, 0};
        key_left_selectcir(doc, tools, node_x(doc, 2) + c.dx, node_y(doc, 1) + c.dy);
        EXPECT_EQ(doc.select_dot.size(), c.selected ? 1u : 0u) << c.dx << "," << c.dy;
        if (c.selected) {
            EXPECT_EQ(tools.mouse_state[0].key_count, 0);
            EXPECT_EQ(doc.select_dot[0].dot_cs.t_array, (Tcontroll_pix{0, 0, 9}));
        } else {
            EXPECT_EQ(tools.mouse_state[0].key_type, 2); // a rubber band starts instead
            EXPECT_EQ(doc.z_pbackdot->select_line.size(), 5u);
        }
    }
    // The off-grid point only ends a selection.
    project_document doc = selectable();
    tool_state tools;
    key_left_selectcir(doc, tools, node_x(doc, 0), node_y(doc, 0));
    ASSERT_EQ(doc.select_dot.size(), 1u);
    key_left_selectcir(doc, tools, off_grid, off_grid);
    EXPECT_TRUE(doc.select_dot.empty());
    key_left_selectcir(doc, tools, off_grid, off_grid);
    EXPECT_TRUE(doc.z_pbackdot->select_line.empty());
    expect_layout_invariants(doc);
}

TEST(Selection, RubberBandTakesTopOrEveryLayer)
{
    struct Case {
        int select_type;
        bool layers;
        size_t entries;
    };
    const Case cases[] = {{2, true, 1}, {1, true, 2}, {1, false, 1}, {0, true, 0}};
    for (const Case& c : cases) {
        project_document doc = small_project(2, 2, 2, 100);
        tool_state tools;
        doc.p_canvas.m_layer_down = true;
        add_onedot(doc, {0, 0}, {});
        add_onedot(doc, {0, 0}, {});
        doc.p_canvas.m_layer_down = c.layers;
        doc.p_canvas.select_type = static_cast<uint8_t>(c.select_type);
        set_select_cir(doc, tools, {0, 0}, {1, 1});
        EXPECT_EQ(doc.select_dot.size(), c.entries) << c.select_type << " " << c.layers;
        select_clear(doc, tools);
        expect_layout_invariants(doc);
    }
}

TEST(Selection, MoveOntoItsOwnCellsAndRefusedDrops)
{
    project_document doc = selectable();
    tool_state tools;
    // Two more dots, pixels 12 and 13, at row 2, columns 0 and 1.
    tools.m_info_s = {0, 2};
    tools.m_info_e = {2, 3};
    set_auto_m(doc, tools, 3); // two dots at (2, 0) and (2, 1)
    set_select_cir(doc, tools, {0, 2}, {2, 3});
    ASSERT_EQ(doc.select_dot.size(), 2u);

    // Start the move on the selection, anchored at its first node.
    tools.mouse_state[0] = {1, 1, 0};
    tools.m_info_s = {1, 3};
    key_left_selectcir(doc, tools, node_x(doc, 0), node_y(doc, 2));
    ASSERT_EQ(tools.mouse_state[0].key_type, 1);
    const float ax = float(tools.pp1.x), ay = float(tools.pp1.y);

    // One node to the right, onto its own second cell: no conflict.
    selec_move(doc, tools, ax + 20, ay);
    ASSERT_TRUE(select_movecir_ok(doc, tools, ax + 20, ay));
    EXPECT_EQ(pixel_map(doc)[2], (std::vector<int>{-1, 12, 13, -1, -1, -1}));
    expect_layout_invariants(doc);

    // Onto wired dots with layers off: undone, every dot back in its cell.
    tcontroller_select_array(doc, tools);
    const float bx = float(tools.pp1.x), by = float(tools.pp1.y);
    selec_move(doc, tools, bx, by - 40);
    EXPECT_FALSE(select_movecir_ok(doc, tools, bx, by - 40));
    EXPECT_EQ(pixel_map(doc)[2], (std::vector<int>{-1, 12, 13, -1, -1, -1}));
    EXPECT_EQ(doc.select_dot.size(), 2u);
    EXPECT_TRUE(doc.z_pbackdot->get_arrayback_dot_cs(2, 1, {}).sel_bool);
    expect_layout_invariants(doc);

    // Off the grid: refused, nothing changes.
    selec_move(doc, tools, bx + 200, by);
    EXPECT_FALSE(select_movecir_ok(doc, tools, bx + 200, by));
    expect_layout_invariants(doc);
    select_clear(doc, tools);
    expect_layout_invariants(doc);
}

TEST(Selection, RegionMarkBlinksTheDraggedRectangle)
{
    project_document doc = small_project(3, 3, 1, 100);
    tool_state tools;
    tools.m_info_s = {1, 1};
    tools.m_info_e_mov = {3, 2};
    tools.dir = true;
    quyu(doc, tools);
    const auto& v = doc.z_pbackdot->z_back_dot.dot;
    EXPECT_EQ(v[doc.z_pbackdot->cell_index(1, 1)].color.g, 0.8f);
    EXPECT_EQ(v[doc.z_pbackdot->cell_index(1, 2)].color.g, 0.8f);
    EXPECT_EQ(v[doc.z_pbackdot->cell_index(2, 1)].color.g, 0.3f);
    EXPECT_FALSE(tools.dir);
    quyu(doc, tools);
    EXPECT_EQ(v[doc.z_pbackdot->cell_index(1, 1)].color.g, 0.3f);
    quyu_cancl(doc);
    EXPECT_EQ(v[doc.z_pbackdot->cell_index(1, 1)].color.a, 1.0f);
}
