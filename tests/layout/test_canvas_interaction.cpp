// The drawing panel's gestures driven through the same calls the window
// makes: mouse down, move and up at panel pixels, and the tool choices.
#include "view_copies.h"
#include "canvas_interaction.h"
#include "layout_checks.h"
#include "selection.h"
#include "zoom.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using pixels = std::vector<std::vector<int>>;

// An 8-row, 10-column grid whose node (row r, column c) sits at panel pixel
// (100 + 10 c, 100 + 10 r).
project_document canvas_project(int ports = 8, int capacity = 100)
{
    project_document doc = small_project(8, 10, ports, capacity);
    doc.p_canvas.can_w = 100;
    doc.p_canvas.can_h = 80;
    doc.z_pbackdot->set_p_zcanvas(doc.p_canvas);
    return doc;
}

TPoint pt(grid_pos p) { return {p.x, p.y}; }

float px(int column) { return 100.0f + 10.0f * static_cast<float>(column); }
float py(int row) { return 100.0f + 10.0f * static_cast<float>(row); }

canvas_response left(project_document& doc, tool_state& tools, float x, float y, const gesture_context& c = {})
{
    return mouse_down(doc, tools, mouse_button::left, x, y, c);
}

// Down and up on a node, as a real click does.
canvas_response click_node(project_document& doc, tool_state& tools, int row, int column, const gesture_context& c = {})
{
    canvas_response r = left(doc, tools, px(column), py(row), c);
    mouse_up(doc, tools, mouse_button::left, px(column), py(row));
    return r;
}

canvas_response move_to_node(project_document& doc, tool_state& tools, int row, int column)
{
    return mouse_move(doc, tools, px(column), py(row));
}

const z_back_Tcontroller& cell(const project_document& doc, int row, int column)
{
    const Tp_back_dot& store = *doc.z_pbackdot;
    return store.z_back_dot.dot_cs[store.cell_index(row, column)];
}

// The pixel map of rows [r0, r0 + rows) and columns [c0, c0 + columns).
pixels block(const project_document& doc, int r0, int c0, int rows, int columns)
{
    const pixels all = pixel_map(doc);
    pixels out;
    for (int r = r0; r < r0 + rows; ++r)
        out.emplace_back(all[size_t(r)].begin() + c0, all[size_t(r)].begin() + c0 + columns);
    return out;
}

int wired_count(const project_document& doc)
{
    int n = 0;
    for (const auto& row : pixel_map(doc))
        for (int p : row)
            n += p >= 0;
    return n;
}

bool no_gesture(const tool_state& tools)
{
    return tools.p_state.get_mouse(1).key_count == 0 && tools.p_state.get_mouse(2).key_count == 0 &&
           tools.mouse_state[0].key_count == 0 && tools.mouse_state[1].key_count == 0;
}

} // namespace

TEST(CanvasStatus, TextsOfThePointerTheNodeAndTheRegion)
{
    project_document doc = canvas_project();
    tool_state tools;
    // Raw position, y first; outside the grid box the node text stays unset.
    canvas_response r = mouse_move(doc, tools, 230, 145);
    EXPECT_EQ(r.status[3], "[145,230]");
    EXPECT_FALSE(r.status[1]);
    // Nearest node: row 3, column 7, counted from 1.
    r = mouse_move(doc, tools, px(6) + 1, py(2) - 1);
    EXPECT_EQ(r.status[1], "[3Row7Col]");
    EXPECT_FALSE(r.status[2]);

    // A region dragged from next node (row 1, column 2) to (row 4, column 6).
    choose_region_tool(doc, tools, 1);
    left(doc, tools, px(2), py(1));
    r = mouse_move(doc, tools, px(5) + 5, py(3) + 5);
    EXPECT_EQ(r.status[2], "ADD {[1Row2Col][4Row6Col]}");

    // Without a canvas only the raw position is shown.
    project_document empty;
    tool_state no_tools;
    r = mouse_move(empty, no_tools, px(6), py(2));
    EXPECT_EQ(r.status[3], "[120,160]");
    EXPECT_FALSE(r.status[1]);
}

TEST(CanvasRegion, TwoClicksWireTheRegionFromTheFirstCorner)
{
    struct region_case {
        int pattern;
        int first_row, first_column, second_row, second_column;
        pixels expected; // rows 1-2, columns 2-4
    };
    const region_case cases[] = {
        {1, 1, 2, 3, 5, {{0, 1, 2}, {5, 4, 3}}}, // S rows from the left top
        {3, 1, 2, 3, 5, {{0, 1, 2}, {3, 4, 5}}}, // Z rows from the left top
        {2, 3, 5, 1, 2, {{5, 2, 1}, {4, 3, 0}}}, // S columns from the right bottom
    };
    for (const region_case& c : cases) {
        SCOPED_TRACE("pattern " + std::to_string(c.pattern));
        project_document doc = canvas_project();
        tool_state tools;
        canvas_response r = choose_region_tool(doc, tools, c.pattern);
        EXPECT_EQ(tools.p_state.get_key_value(), k_add_m1 + c.pattern - 1);
        EXPECT_EQ(r.buttons, tool_button::block);

        r = click_node(doc, tools, c.first_row, c.first_column);
        EXPECT_EQ(tools.p_state.get_mouse(1), (mouse_state_class{1, 1, 0}));
        EXPECT_EQ(doc.z_pbackdot->select_line.size(), 5u);
        EXPECT_EQ(wired_count(doc), 0);

        // The rubber band follows the pointer from the first corner.
        const float ax = px(c.first_column), ay = py(c.first_row);
        for (const auto& [x, y] : {std::pair{ax + 13.0f, ay + 7.0f}, std::pair{px(c.second_column), py(c.second_row)}}) {
            r = mouse_move(doc, tools, x, y);
            EXPECT_TRUE(r.repaint);
            const auto& band = doc.z_pbackdot->select_line;
            EXPECT_EQ(band[1].x, x);
            EXPECT_EQ(band[1].y, ay);
            EXPECT_EQ(band[2].x, x);
            EXPECT_EQ(band[2].y, y);
            EXPECT_EQ(band[3].x, ax);
            EXPECT_EQ(band[3].y, y);
            EXPECT_EQ(band[4].x, ax);
            EXPECT_EQ(band[4].y, ay);
        }

        r = click_node(doc, tools, c.second_row, c.second_column);
        EXPECT_EQ(block(doc, 1, 2, 2, 3), c.expected);
        EXPECT_EQ(wired_count(doc), 6);
        EXPECT_TRUE(doc.z_pbackdot->select_line.empty());
        EXPECT_TRUE(r.repaint);
        EXPECT_TRUE(r.refresh_tree);
        EXPECT_TRUE(doc.tree_chang_bool);
        EXPECT_TRUE(no_gesture(tools));
        EXPECT_EQ(tools.p_state.get_key_value(), k_add_m1 + c.pattern - 1); // the tool stays
        expect_layout_invariants(doc);
    }
}

TEST(CanvasRegion, MiddleClickAbandonsTheOpenRegion)
{
    project_document doc = canvas_project();
    tool_state tools;
    choose_region_tool(doc, tools, 1);
    click_node(doc, tools, 0, 0);
    mouse_move(doc, tools, px(4), py(4));
    mouse_down(doc, tools, mouse_button::middle, px(4), py(4));
    mouse_up(doc, tools, mouse_button::middle, px(4), py(4));
    EXPECT_TRUE(no_gesture(tools));
    EXPECT_TRUE(doc.z_pbackdot->select_line.empty());

    // The next left click starts a new region instead of closing the old one.
    click_node(doc, tools, 2, 3);
    EXPECT_EQ(wired_count(doc), 0);
    click_node(doc, tools, 3, 5);
    EXPECT_EQ(wired_count(doc), 2);
    EXPECT_EQ(block(doc, 2, 3, 1, 2), (pixels{{0, 1}}));
}

TEST(CanvasPan, MovesTheGridAndEveryDotUntilTheButtonIsReleased)
{
    project_document doc = canvas_project();
    tool_state tools;
    view_copies copies;
    // A fractional origin shows that the new one is truncated.
    doc.p_canvas.left_top = {100.5f, 100.5f};
    doc.z_pbackdot->set_p_zcanvas(doc.p_canvas);
    doc.z_pbackdot->create_dot(doc.p_canvas);
    choose_region_tool(doc, tools, 1);
    click_node(doc, tools, 1, 1);
    click_node(doc, tools, 3, 4);
    ASSERT_EQ(wired_count(doc), 6);
    choose_region_tool(doc, tools, 2);

    mouse_down(doc, tools, mouse_button::middle, 50, 50);
    canvas_response r = mouse_move(doc, tools, 57, 44, {.page = 2});
    EXPECT_TRUE(r.repaint);
    EXPECT_EQ(doc.p_canvas.left_top.x, 107.0f);
    EXPECT_EQ(doc.p_canvas.left_top.y, 94.0f);
    EXPECT_EQ(pt(tools.pp1), (TPoint{57, 44}));
    const Tp_back_dot& store = *doc.z_pbackdot;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 10; ++column) {
            const size_t i = store.cell_index(row, column);
            EXPECT_EQ(store.z_back_dot.dot[i].pix.x, 107.0f + 10 * column);
            EXPECT_EQ(store.z_back_dot.dot[i].pix.y, 94.0f + 10 * row);
        }
    expect_layout_invariants(doc); // the port dots moved with their cells
    // The general page's copy is left alone by the step and follows when
    // it is next drawn.
    EXPECT_TRUE(copies.Tcontroller_color.empty());
    EXPECT_TRUE(tcontroller_color_in_view(doc, copies));
    ASSERT_EQ(copies.Tcontroller_color.size(), 1u);
    EXPECT_EQ(copies.Tcontroller_color[0].portlist[0].dot[0].pix.x, 117.0f);
    EXPECT_FALSE(tcontroller_color_in_view(doc, copies)); // in step now

    // A further move pans from the last position; the release ends the pan.
    mouse_move(doc, tools, 60, 44);
    EXPECT_EQ(doc.p_canvas.left_top.x, 110.0f);
    mouse_up(doc, tools, mouse_button::middle, 60, 44);
    EXPECT_EQ(tools.p_state.get_mouse(2), (mouse_state_class{2, 0, 0}));
    r = mouse_move(doc, tools, 90, 90);
    EXPECT_EQ(doc.p_canvas.left_top.x, 110.0f);
    EXPECT_FALSE(r.repaint);
}

// The general page's copy is brought in step when it is drawn after pan and
// zoom steps rather than rebuilt; what it draws must be what a rebuild would
// give, also after the wiring changed while the page showed.
TEST(CanvasPan, GeneralPageCopyFollowsLikeARebuild)
{
    project_document doc = canvas_project();
    tool_state tools;
    view_copies copies;
    doc.z_pbackdot->create_dot(doc.p_canvas);
    choose_region_tool(doc, tools, 1);
    click_node(doc, tools, 1, 1);
    click_node(doc, tools, 3, 4);
    tcontroller_to_color(doc, copies);
    // Playback recoloured the copy; a step gives it the source's colours.
    copies.Tcontroller_color[0].portlist[0].dot[1].color = {0.25f, 0.5f, 0.75f, 0.5f};

    auto expect_rebuilt = [&](const char* step) {
        project_document fresh;
        fresh.Tcontroller = doc.Tcontroller;
        fresh.Tcontroller_t = doc.Tcontroller_t;
        view_copies fresh_copies;
        tcontroller_to_color(fresh, fresh_copies);
        ASSERT_EQ(copies.Tcontroller_color.size(), fresh_copies.Tcontroller_color.size()) << step;
        for (size_t c = 0; c < fresh_copies.Tcontroller_color.size(); ++c) {
            const auto& want = fresh_copies.Tcontroller_color[c].portlist;
            const auto& got = copies.Tcontroller_color[c].portlist;
            ASSERT_EQ(got.size(), want.size()) << step;
            for (size_t p = 0; p < want.size(); ++p) {
                ASSERT_EQ(got[p].dot.size(), want[p].dot.size()) << step;
                EXPECT_TRUE(got[p].dot_cs.empty()) << step;
                for (size_t k = 0; k < want[p].dot.size(); ++k)
                    EXPECT_EQ(std::memcmp(&got[p].dot[k], &want[p].dot[k], sizeof(z_back_array_class)), 0)
                        << step << " dot " << k;
            }
        }
    };

    mouse_down(doc, tools, mouse_button::middle, 50, 50);
    mouse_move(doc, tools, 57, 44, {.page = 2});
    // Not moved by the step itself: the recoloured dot keeps its colour.
    EXPECT_EQ(copies.Tcontroller_color[0].portlist[0].dot[1].color.r, 0.25f);
    EXPECT_TRUE(tcontroller_color_in_view(doc, copies));
    expect_rebuilt("pan");
    // More dots (a new port's worth) arrive: the next step rebuilds.
    mouse_up(doc, tools, mouse_button::middle, 57, 44);
    choose_region_tool(doc, tools, 1);
    click_node(doc, tools, 5, 1);
    click_node(doc, tools, 7, 9);
    mouse_down(doc, tools, mouse_button::middle, 50, 50);
    mouse_move(doc, tools, 40, 61, {.page = 2});
    EXPECT_TRUE(tcontroller_color_in_view(doc, copies));
    expect_rebuilt("pan after wiring");
    // A zoom step moves the source; the copy follows when drawn.
    ASSERT_TRUE(fangda(doc, tools, 60, 60));
    EXPECT_TRUE(tcontroller_color_in_view(doc, copies));
    expect_rebuilt("zoom");
    mouse_up(doc, tools, mouse_button::middle, 40, 61);
}

TEST(CanvasRightClick, CancelsEveryToolAndGesture)
{
    project_document doc = canvas_project();
    tool_state tools;
    choose_region_tool(doc, tools, 1);
    click_node(doc, tools, 1, 1);
    click_node(doc, tools, 3, 4);
    choose_select_tool(doc, tools, 1);
    click_node(doc, tools, 1, 1); // one dot selected
    ASSERT_EQ(doc.select_dot.size(), 1u);
    click_node(doc, tools, 1, 1); // and being moved
    mouse_move(doc, tools, px(6) + 4, py(5) + 4);
    ASSERT_EQ(tools.mouse_state[0], (mouse_state_class{1, 1, 1}));
    doc.z_pbackdot->add_secline(5, 5);
    doc.p_canvas.m_layer_down = true;
    tools.gl_MKdot.resize(4);

    canvas_response r = mouse_down(doc, tools, mouse_button::right, px(2), py(2));
    EXPECT_EQ(tools.p_state.get_key_value(), k_null);
    EXPECT_TRUE(no_gesture(tools));
    EXPECT_EQ(tools.p_state.get_mouse(1), (mouse_state_class{0, 0, 0}));
    EXPECT_TRUE(doc.select_dot.empty());
    EXPECT_FALSE(cell(doc, 1, 1).sel_bool);
    expect_layout_invariants(doc); // the moved dot is back on its node
    EXPECT_TRUE(doc.z_pbackdot->select_line.empty());
    EXPECT_TRUE(tools.gl_MKdot.empty());
    EXPECT_EQ(doc.p_canvas.select_type, 0);
    EXPECT_FALSE(doc.p_canvas.m_layer_down);
    EXPECT_EQ(r.cursor, "cur/12.cur");
    EXPECT_EQ(r.blink, timer_request::stop);
    EXPECT_EQ(r.buttons, tool_button::release_all);
    EXPECT_TRUE(r.repaint);
    EXPECT_TRUE(r.refresh_tree);

    // With no tool, left clicks do nothing.
    click_node(doc, tools, 6, 6);
    EXPECT_EQ(wired_count(doc), 6);
    EXPECT_TRUE(no_gesture(tools));
}

TEST(CanvasRegionOperation, SecondClickStartsTheBlinkOfTheDraggedRegion)
{
    project_document doc = canvas_project();
    tool_state tools;
    tools.p_state.set_key_down(m_mk); // the edit page's "区域操作"
    EXPECT_EQ(click_node(doc, tools, 1, 1).blink, timer_request::keep);
    canvas_response r = left(doc, tools, px(4), py(3));
    EXPECT_EQ(r.blink, timer_request::start);
    EXPECT_EQ(pt(tools.m_info_e_mov), (TPoint{4, 3}));
    blink_tick(doc, tools);
    blink_tick(doc, tools); // the marked phase
    const auto& dots = doc.z_pbackdot->z_back_dot.dot;
    EXPECT_EQ(dots[doc.z_pbackdot->cell_index(2, 3)].color.g, 0.8f);
    EXPECT_EQ(dots[doc.z_pbackdot->cell_index(3, 3)].color.g, 0.3f);
    EXPECT_EQ(mouse_down(doc, tools, mouse_button::right, 0, 0).blink, timer_request::stop);
}

TEST(CanvasSingleDots, FirstClickPlacesThenEveryMovePaintsUntilTheSecondClick)
{
    project_document doc = canvas_project();
    tool_state tools;
    choose_single_dot_tool(doc, tools, false);
    EXPECT_EQ(tools.p_state.get_key_value(), k_dandian);
    move_to_node(doc, tools, 0, 0); // no gesture yet: nothing painted
    EXPECT_EQ(wired_count(doc), 0);

    canvas_response r = click_node(doc, tools, 1, 1);
    EXPECT_TRUE(r.repaint);
    EXPECT_EQ(tools.p_state.get_mouse(1), (mouse_state_class{1, 1, 1}));
    for (const auto& [row, column] : {std::pair{1, 2}, {1, 3}, {2, 3}})
        EXPECT_TRUE(move_to_node(doc, tools, row, column).refresh_tree);
    // Moving within the node last painted adds nothing.
    mouse_move(doc, tools, px(3) + 2, py(2) + 1);
    EXPECT_EQ(block(doc, 1, 1, 2, 3), (pixels{{0, 1, 2}, {-1, -1, 3}}));

    click_node(doc, tools, 2, 4); // the second click closes the gesture
    EXPECT_TRUE(no_gesture(tools));
    move_to_node(doc, tools, 4, 4);
    EXPECT_EQ(wired_count(doc), 4);
    EXPECT_TRUE(doc.tree_chang_bool);

    // "新建端口": the next dot starts port 1 at pixel 0.
    r = choose_single_dot_tool(doc, tools, true);
    EXPECT_TRUE(r.refresh_tree);
    click_node(doc, tools, 5, 5);
    EXPECT_EQ(cell(doc, 5, 5).t_array, (Tcontroll_pix{0, 1, 0}));
    expect_layout_invariants(doc);
}

TEST(CanvasSingleDots, MultiLayerPaintsOverWiredNodesButTheFirstClickKeepsTheFootprintTest)
{
    project_document doc = canvas_project();
    tool_state tools;
    choose_region_tool(doc, tools, 1);
    click_node(doc, tools, 1, 1);
    click_node(doc, tools, 2, 5); // row 1, columns 1-4
    ASSERT_FALSE(confirm_module(doc, tools, "2", "2", 1, 1));
    set_multi_layer(doc, true);
    choose_single_dot_tool(doc, tools, false);

    click_node(doc, tools, 1, 1);
    EXPECT_EQ(cell(doc, 1, 1).layer, 1); // the 2 x 2 footprint covers wired nodes
    move_to_node(doc, tools, 1, 2);
    move_to_node(doc, tools, 1, 3);
    mouse_move(doc, tools, px(3) + 1, py(1) + 1);
    EXPECT_EQ(cell(doc, 1, 2).layer, 2);
    EXPECT_EQ(cell(doc, 1, 3).layer, 2);
    EXPECT_EQ(cell(doc, 1, 3).t_array, (Tcontroll_pix{0, 0, 5}));
    EXPECT_EQ(doc.p_canvas.layer_max, 2);
    expect_layout_invariants(doc);
}

TEST(CanvasModules, ConfirmedModuleFollowsThePointerAndStampsOnClick)
{
    project_document doc = canvas_project();
    tool_state tools;
    EXPECT_FALSE(confirm_module(doc, tools, "2", "3", 1, 1));
    EXPECT_EQ(tools.p_state.get_key_value(), k_mk);
    EXPECT_EQ(pt(tools.mk_hw), (TPoint{3, 2}));
    ASSERT_EQ(tools.gl_MKdot.size(), 6u);
    EXPECT_EQ(tools.gl_MKdot[5].pix.x, 20.0f); // row 1, column 2 at the origin
    EXPECT_EQ(tools.gl_MKdot[5].pix.y, 10.0f);
    EXPECT_EQ(tools.gl_MKdot[5].pix.z, 0.7f);
    EXPECT_EQ(tools.gl_MKdot[5].color.r, 255.0f);

    canvas_response r = mouse_move(doc, tools, px(1), py(1));
    EXPECT_TRUE(r.repaint);
    EXPECT_EQ(tools.gl_MKdot[0].pix.x, px(1)); // the top-left dot under the pointer
    EXPECT_EQ(tools.gl_MKdot[5].pix.x, px(3));
    EXPECT_EQ(tools.gl_MKdot[5].pix.y, py(2));

    r = click_node(doc, tools, 1, 1);
    EXPECT_EQ(block(doc, 1, 1, 2, 3), (pixels{{0, 1, 2}, {5, 4, 3}}));
    EXPECT_EQ(tools.p_state.get_mouse(1), (mouse_state_class{1, 0, 1})); // no gesture stays open
    EXPECT_TRUE(r.refresh_tree);

    // Refused: a footprint over wired nodes, or reaching beyond the last column.
    click_node(doc, tools, 2, 3);
    move_to_node(doc, tools, 5, 8);
    click_node(doc, tools, 5, 8);
    EXPECT_EQ(wired_count(doc), 6);
    EXPECT_EQ(tools.gl_MKdot[0].pix.x, px(8)); // the preview still follows

    // The next module continues the port; with "独立端口" one starts port 1.
    click_node(doc, tools, 4, 0);
    EXPECT_EQ(cell(doc, 4, 0).t_array, (Tcontroll_pix{0, 0, 6}));
    click_node(doc, tools, 4, 4, {.independent_port = true});
    EXPECT_EQ(cell(doc, 4, 4).t_array, (Tcontroll_pix{0, 1, 0}));
    expect_layout_invariants(doc);
}

TEST(CanvasModules, SizeFieldsThatCannotMakeAModuleAreRefused)
{
    struct size_case {
        const char* rows;
        const char* columns;
        const char* message;
    };
    const size_case cases[] = {
        {"", "3", "Enter the module's rows and columns (at least 1)"},
        {"2", "0", "Enter the module's rows and columns (at least 1)"},
        {"99999999999", "2", "Enter the module's rows and columns (at least 1)"},
        {"9", "3", "A module cannot be larger than the canvas (8 rows x 10 columns)"},
        {"2", "11", "A module cannot be larger than the canvas (8 rows x 10 columns)"},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::string(c.rows) + " x " + c.columns);
        project_document doc = canvas_project();
        tool_state tools;
        doc.lg = "en";
        const std::optional<message> m = confirm_module(doc, tools, c.rows, c.columns, 2, 3);
        ASSERT_TRUE(m);
        EXPECT_EQ(*m, (message{c.message, "warn"}));
        EXPECT_EQ(tools.p_state.get_key_value(), k_null);
        EXPECT_EQ(pt(tools.mk_hw), (TPoint{0, 0}));
        EXPECT_TRUE(tools.gl_MKdot.empty());
    }
}

TEST(CanvasSelect, ClickRubberBandMoveAndDrop)
{
    project_document doc = canvas_project();
    tool_state tools;
    choose_region_tool(doc, tools, 1);
    click_node(doc, tools, 1, 2);
    click_node(doc, tools, 3, 5); // rows 1-2, columns 2-4
    choose_region_tool(doc, tools, 1);
    click_node(doc, tools, 6, 8);
    click_node(doc, tools, 7, 9); // one more dot at row 6, column 8

    canvas_response r = choose_select_tool(doc, tools, 1);
    EXPECT_EQ(r.buttons, tool_button::select);
    EXPECT_EQ(doc.p_canvas.select_type, 1);

    // A click on a dot selects it and leaves no gesture open.
    click_node(doc, tools, 2, 4);
    EXPECT_EQ(doc.select_dot.size(), 1u);
    EXPECT_TRUE(no_gesture(tools));

    // A click between dots starts a rubber band; the second click selects
    // the dots inside it, not the one beyond.
    left(doc, tools, px(1) + 5, py(0) + 5);
    EXPECT_EQ(tools.mouse_state[0], (mouse_state_class{1, 1, 2}));
    EXPECT_TRUE(doc.select_dot.empty()); // the old selection ended
    mouse_move(doc, tools, px(5) + 1, py(3) + 1);
    EXPECT_EQ(doc.z_pbackdot->select_line[2].x, px(5) + 1);
    left(doc, tools, px(5) + 1, py(3) + 1);
    EXPECT_EQ(doc.select_dot.size(), 6u);
    EXPECT_TRUE(cell(doc, 1, 2).sel_bool);
    EXPECT_FALSE(cell(doc, 6, 8).sel_bool);
    EXPECT_TRUE(doc.z_pbackdot->select_line.empty());

    // A click on a selected dot starts a move; the preview follows; the
    // second click drops the selection one column to the right.
    click_node(doc, tools, 1, 2);
    EXPECT_EQ(tools.mouse_state[0], (mouse_state_class{1, 1, 1}));
    mouse_move(doc, tools, px(3), py(1));
    EXPECT_EQ(doc.Tcontroller[0].portlist[0].dot[0].pix.x, px(3));
    click_node(doc, tools, 1, 3);
    EXPECT_EQ(block(doc, 1, 2, 2, 4), (pixels{{-1, 0, 1, 2}, {-1, 5, 4, 3}}));
    EXPECT_EQ(doc.select_dot.size(), 6u);
    EXPECT_TRUE(cell(doc, 2, 5).sel_bool);
    EXPECT_TRUE(no_gesture(tools));
    expect_layout_invariants(doc);
}

TEST(CanvasTools, WithoutACanvasTheToolsRefuseOrDoNothing)
{
    for (const char* lg : {"cn", "en"}) {
        SCOPED_TRACE(lg);
        project_document doc;
        tool_state tools;
        doc.lg = lg;
        const message expected = std::string(lg) == "cn" ? message{"新建或打开项目", "提示"}
                                                         : message{"New or Open project", "warn"};
        for (const canvas_response& r : {single_dot_button(doc), module_button(doc)}) {
            ASSERT_EQ(r.messages.size(), 1u);
            EXPECT_EQ(r.messages[0], expected);
            EXPECT_EQ(r.menu, tool_menu::none);
            EXPECT_FALSE(r.show_module_dialog);
            EXPECT_TRUE(r.cursor.empty());
        }
        EXPECT_EQ(choose_select_tool(doc, tools, 1).buttons, tool_button::keep);
        EXPECT_EQ(tools.p_state.get_key_value(), k_null);
        EXPECT_EQ(doc.p_canvas.select_type, 0);
        EXPECT_EQ(confirm_module(doc, tools, "2", "2", 1, 1), expected);

        // A tool chosen without a canvas: clicks change nothing.
        choose_region_tool(doc, tools, 1);
        left(doc, tools, 10, 10);
        left(doc, tools, 50, 50);
        EXPECT_TRUE(doc.Tcontroller.empty());
        EXPECT_TRUE(no_gesture(tools));
    }

    // With a canvas the buttons open their menu or dialog.
    project_document doc = canvas_project();
    const canvas_response dots = single_dot_button(doc);
    EXPECT_EQ(dots.menu, tool_menu::single_dot);
    EXPECT_EQ(dots.cursor, "cur/sadd.cur");
    const canvas_response region = region_button(doc);
    EXPECT_EQ(region.menu, tool_menu::region);
    EXPECT_EQ(region.cursor, "cur/12.cur");
    EXPECT_TRUE(module_button(doc).show_module_dialog);
}
