// A click of the dot or module tool that places nothing has a reason, and
// the reason is given exactly when the real click places nothing.
#include "placement_refusal.h"

#include "canvas_interaction.h"
#include "layout_checks.h"

#include <gtest/gtest.h>

namespace {

// An 8-row, 10-column grid whose node (row r, column c) sits at panel pixel
// (100 + 10 c, 100 + 10 r), with row 1, columns 1-4 wired.
project_document wired_project(tool_state& tools)
{
    project_document doc = small_project(8, 10, 8, 100);
    doc.p_canvas.can_w = 100;
    doc.p_canvas.can_h = 80;
    doc.z_pbackdot->set_p_zcanvas(doc.p_canvas);
    choose_region_tool(doc, tools, 1);
    for (auto [row, column] : {std::pair{1, 1}, std::pair{2, 5}}) {
        mouse_down(doc, tools, mouse_button::left, 100.0f + 10 * column, 100.0f + 10 * row);
        mouse_up(doc, tools, mouse_button::left, 100.0f + 10 * column, 100.0f + 10 * row);
    }
    return doc;
}

struct click_case {
    const char* name;
    placing_tool tool;
    const char* module_rows; // module chosen before; nullptr for none
    const char* module_columns;
    bool multi_layer;
    float x, y;
    const char* reason; // part of the English reason; nullptr when the click places
};

} // namespace

TEST(PlacementRefusal, GivenExactlyWhenTheClickPlacesNothing)
{
    const auto node = [](int row, int column) { return std::pair{100.0f + 10 * column, 100.0f + 10 * row}; };
    const click_case cases[] = {
        {"dot on a free node", placing_tool::single_dot, nullptr, nullptr, false, node(5, 5).first,
         node(5, 5).second, nullptr},
        {"dot on a wired node", placing_tool::single_dot, "1", "1", false, node(1, 2).first, node(1, 2).second,
         "already holds a dot"},
        {"dot with a 2 x 2 footprint over wired nodes", placing_tool::single_dot, "2", "2", false,
         node(0, 0).first, node(0, 0).second, "footprint of 2 × 2"}, // (0, 0) itself is free
        {"dot with a 2 x 2 footprint on free nodes", placing_tool::single_dot, "2", "2", false, node(4, 4).first,
         node(4, 4).second, nullptr},
        {"dot with a 2 x 2 footprint at the edge", placing_tool::single_dot, "2", "2", false, node(7, 9).first,
         node(7, 9).second, "past the edge"},
        {"dot off the grid", placing_tool::single_dot, "1", "1", false, 20, 20, "off the grid"},
        {"module over wired nodes", placing_tool::module, "2", "3", false, node(0, 0).first, node(0, 0).second,
         "cover"},
        {"module over wired nodes, stacked", placing_tool::module, "2", "3", true, node(0, 0).first,
         node(0, 0).second, nullptr},
        {"module at the edge", placing_tool::module, "2", "3", false, node(7, 8).first, node(7, 8).second,
         "past the edge"},
        {"module on free nodes", placing_tool::module, "2", "3", false, node(4, 4).first, node(4, 4).second, nullptr},
    };
    for (const click_case& c : cases) {
        SCOPED_TRACE(c.name);
        tool_state tools;
        project_document doc = wired_project(tools);
        doc.lg = "en";
        if (c.module_rows)
            ASSERT_FALSE(confirm_module(doc, tools, c.module_rows, c.module_columns, 1, 1));
        set_multi_layer(doc, c.multi_layer);
        if (c.tool == placing_tool::single_dot)
            choose_single_dot_tool(doc, tools, false);
        mouse_move(doc, tools, c.x, c.y);
        const std::optional<message> reason = placement_refusal(doc, tools, c.tool);

        const uint64_t before = doc.layout_revision;
        mouse_down(doc, tools, mouse_button::left, c.x, c.y);
        const bool placed = doc.layout_revision != before;
        EXPECT_EQ(placed, !reason.has_value()) << (reason ? reason->text : "");
        if (c.reason) {
            ASSERT_TRUE(reason);
            EXPECT_NE(reason->text.find(c.reason), std::string::npos) << reason->text;
            EXPECT_EQ(reason->caption, "warn");
        } else {
            EXPECT_FALSE(reason) << reason->text;
        }
    }
}

TEST(PlacementRefusal, InTheProgramsLanguageAndWithoutAProject)
{
    tool_state tools;
    project_document doc = wired_project(tools);
    choose_single_dot_tool(doc, tools, false);
    mouse_move(doc, tools, 120, 110); // row 1, column 2: wired
    const auto cn = placement_refusal(doc, tools, placing_tool::single_dot);
    ASSERT_TRUE(cn);
    EXPECT_EQ(cn->caption, "提示");
    EXPECT_EQ(cn->text, "该节点已有像素点，没有放置。");

    project_document empty;
    empty.lg = "en";
    EXPECT_EQ(placement_refusal(empty, tool_state{}, placing_tool::module), no_project_message(empty));
}
