// Deleting dots, and the layout's invariants after any mix of edits.
#include "canvas.h"
#include "layout_checks.h"
#include "region_fill.h"
#include "selection.h"

#include <gtest/gtest.h>

#include <random>

namespace {

void select_region(project_document& doc, tool_state& tools, TPoint s, TPoint e)
{
    doc.p_canvas.select_type = 1;
    set_select_cir(doc, tools, s, e);
}

} // namespace

TEST(Delete, RenumbersPortsAndRemovesEmptiedControllers)
{
    project_document doc = small_project(3, 4, 1, 4);
    tool_state tools;
    tools.m_info_s = {0, 0};
    tools.m_info_e = {4, 3};
    set_auto_m3(doc, tools); // 12 dots: controllers 0, 1, 2 with 4 each
    ASSERT_EQ(doc.Tcontroller.size(), 3u);

    // Delete the middle two of controller 0 and all of controller 1.
    select_region(doc, tools, {1, 0}, {3, 1});
    recording_message_sink messages;
    delete_selection(doc, tools, messages);
    select_region(doc, tools, {0, 1}, {4, 2});
    delete_selection(doc, tools, messages);
    EXPECT_TRUE(messages.shown.empty());

    ASSERT_EQ(doc.Tcontroller.size(), 2u);
    EXPECT_EQ(doc.Tcontroller[0].get_dot_count(0), 2);
    EXPECT_EQ(doc.Tcontroller[1].get_dot_count(0), 4); // the former controller 2
    EXPECT_EQ(pixel_map(doc), (std::vector<std::vector<int>>{{0, -1, -1, 1}, {-1, -1, -1, -1}, {0, 1, 2, 3}}));
    EXPECT_EQ(doc.z_pbackdot->get_arrayback_dot_cs(2, 0, {}).t_array, (Tcontroll_pix{1, 0, 0}));
    EXPECT_EQ(doc.Tcontroller_t.d_point, 1);
    EXPECT_TRUE(doc.select_dot.empty());
    EXPECT_TRUE(doc.tree_chang_bool);
    expect_layout_invariants(doc);

    // Deleting everything leaves no controller and the cursor at 0.
    select_region(doc, tools, {0, 0}, {4, 3});
    delete_selection(doc, tools, messages);
    EXPECT_TRUE(doc.Tcontroller.empty());
    EXPECT_EQ(doc.Tcontroller_t.d_point, 0);
    for (const auto& cell : doc.z_pbackdot->z_back_dot.dot_cs)
        EXPECT_FALSE(cell.has_cir);

    // Nothing selected: nothing happens.
    delete_selection(doc, tools, messages);
    EXPECT_TRUE(doc.Tcontroller.empty());
}

// After any sequence of fills, single dots, modules, moves and deletions the
// layout keeps every invariant.
TEST(LayoutProperty, InvariantsHoldAfterRandomEdits)
{
    int moved = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        project_document doc = small_project(6, 7, pick(1, 3), pick(1, 6));
        tool_state tools;
        recording_message_sink messages;
        for (int step = 0; step < 30; ++step) {
            doc.p_canvas.m_layer_down = pick(0, 4) == 0;
            switch (pick(0, 5)) {
            case 0:
            case 1:
                tools.m_info_s = {pick(0, 7), pick(0, 6)};
                tools.m_info_e = {pick(0, 7), pick(0, 6)};
                set_auto_m(doc, tools, pick(1, 4));
                break;
            case 2:
                add_onedot(doc, {pick(0, 6), pick(0, 5)}, {});
                break;
            case 3:
                tools.mk_hw = {pick(1, 3), pick(1, 3)};
                tools.p_state.set_auto_layer_type_fx(pick(1, 4));
                tools.p_state.set_mk_port_dir(pick(1, 4));
                place_module(doc, tools, {pick(0, 6), pick(0, 5)}, pick(0, 1) == 1);
                break;
            case 4: {
                select_region(doc, tools, {pick(0, 7), pick(0, 6)}, {pick(0, 7), pick(0, 6)});
                if (doc.select_dot.empty())
                    break;
                tools.p_state.set_key_down(k_select);
                tools.mouse_state[0] = {1, 1, 1};
                tools.m_info_s = {pick(1, 7), pick(1, 6)};
                tcontroller_select_array(doc, tools);
                const float x = float(tools.pp1.x + 10 * pick(-2, 2));
                const float y = float(tools.pp1.y + 10 * pick(-2, 2));
                selec_move(doc, tools, x, y);
                moved += select_movecir_ok(doc, tools, x, y) && (x != float(tools.pp1.x) || y != float(tools.pp1.y));
                tools.mouse_state[0] = {};
                select_clear(doc, tools);
                break;
            }
            case 5:
                select_region(doc, tools, {pick(0, 7), pick(0, 6)}, {pick(0, 7), pick(0, 6)});
                delete_selection(doc, tools, messages);
                break;
            }
            ASSERT_NO_FATAL_FAILURE(expect_layout_invariants(doc)) << "after step " << step;
            if (HasFailure())
                return;
        }
        EXPECT_TRUE(messages.shown.empty());
    }
    // The edits must have included real moves for the check to mean much.
    EXPECT_GT(moved, 10);
}
