#include "layout_checks.h"
#include "region_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using pixels = std::vector<std::vector<int>>;

// Every pattern and corner on a 3-column, 2-row block: the pixel index each
// node gets. The block sits at columns 2-4, rows 1-2 of a 7 x 4 grid.
struct walk_case {
    int pattern, corner;
    pixels block;
};

const walk_case walks[] = {
    {1, 1, {{0, 1, 2}, {5, 4, 3}}}, {1, 2, {{2, 1, 0}, {3, 4, 5}}},
    {1, 3, {{5, 4, 3}, {0, 1, 2}}}, {1, 4, {{3, 4, 5}, {2, 1, 0}}},
    {2, 1, {{0, 3, 4}, {1, 2, 5}}}, {2, 2, {{4, 3, 0}, {5, 2, 1}}},
    {2, 3, {{1, 2, 5}, {0, 3, 4}}}, {2, 4, {{5, 2, 1}, {4, 3, 0}}},
    {3, 1, {{0, 1, 2}, {3, 4, 5}}}, {3, 2, {{2, 1, 0}, {5, 4, 3}}},
    {3, 3, {{3, 4, 5}, {0, 1, 2}}}, {3, 4, {{5, 4, 3}, {2, 1, 0}}},
    {4, 1, {{0, 2, 4}, {1, 3, 5}}}, {4, 2, {{4, 2, 0}, {5, 3, 1}}},
    {4, 3, {{1, 3, 5}, {0, 2, 4}}}, {4, 4, {{5, 3, 1}, {4, 2, 0}}},
};

pixels placed(const pixels& block)
{
    pixels grid(4, std::vector<int>(7, -1));
    for (size_t r = 0; r < 2; ++r)
        for (size_t c = 0; c < 3; ++c)
            grid[r + 1][c + 2] = block[r][c];
    return grid;
}

// The two clicks that start a region at `corner` of columns 2-4, rows 1-2.
std::pair<grid_pos, grid_pos> clicks_from(int corner)
{
    const int left = 2, right = 5, top = 1, bottom = 3;
    switch (corner) {
    case 2: return {{right, top}, {left, bottom}};
    case 3: return {{left, bottom}, {right, top}};
    case 4: return {{right, bottom}, {left, top}};
    default: return {{left, top}, {right, bottom}};
    }
}

void fill_with_clicks(project_document& doc, tool_state& tools, int pattern, grid_pos first, grid_pos second)
{
    tools.m_info_s = first;
    tools.m_info_e = second;
    set_auto_m(doc, tools, pattern);
}

} // namespace

TEST(RegionFill, EveryPatternFromEveryCorner)
{
    for (const walk_case& w : walks) {
        SCOPED_TRACE("pattern " + std::to_string(w.pattern) + ", corner " + std::to_string(w.corner));
        project_document doc = small_project(4, 7, 2, 100);
        tool_state tools;
        const auto [first, second] = clicks_from(w.corner);
        fill_with_clicks(doc, tools, w.pattern, first, second);
        EXPECT_EQ(pixel_map(doc), placed(w.block));
        EXPECT_EQ(tools.p_state.get_auto_layer_type_fx(), w.pattern);
        EXPECT_EQ(tools.p_state.get_mk_port_dir(), w.corner);
        expect_layout_invariants(doc);
    }
}

TEST(ModuleFill, EveryPatternFromEveryCornerOfTheFootprint)
{
    for (const walk_case& w : walks) {
        SCOPED_TRACE("pattern " + std::to_string(w.pattern) + ", corner " + std::to_string(w.corner));
        project_document doc = small_project(4, 7, 2, 100);
        tool_state tools;
        fill_module(doc, tools, w.pattern, w.corner, {2, 1}, {5, 3});
        EXPECT_EQ(pixel_map(doc), placed(w.block));
        expect_layout_invariants(doc);
    }
}

TEST(ModuleFill, NamedFillersAndFootprintBeyondTheGrid)
{
    project_document doc = small_project(3, 4, 1, 100);
    tool_state tools;
    // Columns 4, 3, 2 from the top: column 4 lies outside, so column 3 is
    // the second line and is walked upwards.
    set_mk_l_rtaddcir_s(doc, tools, {2, 1}, {5, 3});
    EXPECT_EQ(pixel_map(doc), (pixels{{-1, -1, -1, -1}, {-1, -1, 2, 1}, {-1, -1, 3, 0}}));
    expect_layout_invariants(doc);
}

TEST(RegionFill, PortsFillInTurnAndEveryPortStartsAtPixelZero)
{
    project_document doc = small_project(2, 5, 3, 4);
    tool_state tools;
    fill_with_clicks(doc, tools, 3, {0, 0}, {5, 2}); // 10 nodes
    const auto& ports = doc.Tcontroller[0].portlist;
    EXPECT_EQ(ports[0].dot.size(), 4u);
    EXPECT_EQ(ports[1].dot.size(), 4u);
    EXPECT_EQ(ports[2].dot.size(), 2u);
    for (const auto& port : ports) {
        EXPECT_EQ(port.dot_cs[0].t_array.pix, 0);
        EXPECT_EQ(port.dot[0].color.g, 0.0f); // magenta first pixel
        EXPECT_EQ(port.dot[0].color.b, 1.0f);
    }
    // The fifth node went on to port 1 as its pixel 0: grid cell, port
    // entry and address list agree.
    const z_back_Tcontroller fifth = doc.z_pbackdot->get_arrayback_dot_cs(0, 4, {});
    EXPECT_EQ(fifth.t_array, (Tcontroll_pix{0, 1, 0}));
    EXPECT_EQ(fifth.t_array_dot->back(), (Tcontroll_pix{0, 1, 0}));
    EXPECT_EQ(doc.Tcontroller_t.d_port, 2);
    EXPECT_EQ(doc.Tcontroller_t.pix, 1);
    expect_layout_invariants(doc);
}

TEST(RegionFill, AFullControllerHandsOverToTheNextOne)
{
    // Capacity 4 and 2 ports: the ninth and tenth dots go to a new
    // controller, starting at its port 0.
    project_document doc = small_project(2, 5, 2, 4);
    tool_state tools;
    fill_with_clicks(doc, tools, 1, {0, 0}, {5, 2});
    ASSERT_EQ(doc.Tcontroller.size(), 2u);
    EXPECT_EQ(doc.Tcontroller[1].portlist[0].dot.size(), 2u);
    EXPECT_EQ(doc.Tcontroller_t.d_point, 1);
    EXPECT_EQ(doc.Tcontroller[1].portlist[0].dot[1].color.g, 0.5f); // controller 1 wires green
    expect_layout_invariants(doc);

    // A following controller that holds dots already is continued at the
    // end of its first port with room.
    project_document more = small_project(3, 5, 2, 4);
    tool_state more_tools;
    more.Tcontroller.emplace_back(2, 1024, 4, "KT-60");
    more.Tcontroller[1].set_now(1, 0, 0);
    more.Tcontroller_t.d_point = 1;
    fill_with_clicks(more, more_tools, 3, {0, 2}, {3, 3}); // 3 dots into controller 1
    more.Tcontroller_t.d_point = 0;
    more.Tcontroller_t.d_port = 0;
    more.Tcontroller[0].set_now(0, 0, 0);
    fill_with_clicks(more, more_tools, 3, {0, 0}, {5, 2}); // 8 fill controller 0, 2 go on
    ASSERT_EQ(more.Tcontroller.size(), 2u);
    EXPECT_EQ(more.Tcontroller[1].portlist[0].dot.size(), 4u);
    EXPECT_EQ(more.Tcontroller[1].portlist[1].dot.size(), 1u);
    expect_layout_invariants(more);
}

TEST(RegionFill, WiredNodesAreSkippedUnlessLayersAreOn)
{
    project_document doc = small_project(2, 4, 1, 100);
    tool_state tools;
    fill_with_clicks(doc, tools, 3, {0, 0}, {1, 1}); // one dot at (0, 0)
    fill_with_clicks(doc, tools, 3, {0, 0}, {4, 1}); // the row: (0, 0) is skipped
    EXPECT_EQ(pixel_map(doc)[0], (std::vector<int>{0, 1, 2, 3}));
    expect_layout_invariants(doc);

    project_document layers = small_project(2, 3, 2, 100);
    tool_state layer_tools;
    layers.p_canvas.m_layer_down = true;
    fill_with_clicks(layers, layer_tools, 1, {0, 0}, {3, 2});
    fill_with_clicks(layers, layer_tools, 1, {0, 0}, {3, 2});
    for (const auto& cell : layers.z_pbackdot->z_back_dot.dot_cs) {
        EXPECT_EQ(cell.layer, 2);
        EXPECT_EQ(cell.t_array_dot->size(), 2u);
    }
    EXPECT_GE(layers.p_canvas.layer_max, 2);
    expect_layout_invariants(layers);
}

TEST(RegionFill, EmptyOrInvalidRegionsFillNothing)
{
    project_document doc = small_project(3, 3, 1, 100);
    tool_state tools;
    fill_with_clicks(doc, tools, 1, {1, 0}, {1, 3});  // same column
    fill_with_clicks(doc, tools, 2, {0, 2}, {3, 2});  // same row
    fill_with_clicks(doc, tools, 3, {0, 0}, {-1, 2}); // invalid corner
    EXPECT_EQ(doc.Tcontroller[0].get_dot_count(0), 0);
}

TEST(RegionFill, EveryFillerCreatesTheFirstController)
{
    for (int pattern = 1; pattern <= 4; ++pattern) {
        for (int corner = 1; corner <= 4; ++corner) {
            project_document doc = small_project(2, 2, 1, 100);
            tool_state tools;
            doc.Tcontroller.clear();
            fill_region(doc, tools, pattern, corner, corner % 2 ? TPoint{0, 0} : TPoint{2, 0},
                        corner <= 2 ? TPoint{2, 2} : TPoint{0, 0});
            ASSERT_EQ(doc.Tcontroller.size(), 1u) << pattern << "/" << corner;
        }
    }
    project_document doc = small_project(2, 2, 1, 100);
    tool_state tools;
    doc.Tcontroller.clear();
    set_auto_h_lbaddcir_z(doc, tools, {0, 2}, {2, 0});
    EXPECT_EQ(doc.Tcontroller.size(), 1u);
    EXPECT_EQ(pixel_map(doc), (pixels{{2, 3}, {0, 1}}));
}

TEST(SingleDots, FootprintAndMultiLayerPlacement)
{
    project_document doc = small_project(4, 4, 1, 100);
    tool_state tools;
    const auto node_point = [&](int row, int column) {
        return grid_pos{100 + column * 10, 100 + row * 10};
    };
    // No module size: only the grid bounds count.
    tools.pp2 = node_point(1, 1);
    EXPECT_FALSE(has_cir_bool(doc, tools));
    add_onedot(doc, {1, 1}, {});
    add_onedot(doc, {1, 1}, {}); // wired: skipped
    EXPECT_EQ(doc.Tcontroller[0].get_dot_count(0), 1);
    tools.pp2 = {0, 0};
    EXPECT_TRUE(has_cir_bool(doc, tools));

    // A 3 x 3 module size refuses the last two columns and a wired footprint.
    tools.mk_hw = {3, 3};
    tools.pp2 = node_point(0, 2);
    EXPECT_TRUE(has_cir_bool(doc, tools));
    tools.pp2 = node_point(0, 0);
    EXPECT_TRUE(has_cir_bool(doc, tools)); // covers (1, 1)
    tools.pp2 = node_point(1, 0);
    EXPECT_TRUE(has_cir_bool(doc, tools));
    tools.mk_hw = {1, 1};
    tools.pp2 = node_point(3, 3);
    EXPECT_FALSE(has_cir_bool(doc, tools));

    doc.p_canvas.m_layer_down = true;
    add_onedot(doc, {1, 1}, {});
    const z_back_Tcontroller cell = doc.z_pbackdot->get_arrayback_dot_cs(1, 1, {});
    EXPECT_EQ(cell.layer, 2);
    expect_layout_invariants(doc);
}

TEST(SingleDots, NewPortContinuesAfterItsDotsOrMovesToTheNextController)
{
    project_document doc = small_project(3, 3, 2, 100);
    add_onedot(doc, {0, 0}, {});
    next_port_for_single_dots(doc);
    EXPECT_EQ(doc.Tcontroller_t.d_port, 1);
    add_onedot(doc, {1, 0}, {});
    EXPECT_EQ(doc.Tcontroller[0].get_dot_count(1), 1);
    next_port_for_single_dots(doc); // no port left: the next controller
    EXPECT_EQ(doc.Tcontroller.size(), 2u);
    EXPECT_EQ(doc.Tcontroller_t.d_point, 1);
    add_onedot(doc, {2, 0}, {});
    EXPECT_EQ(doc.Tcontroller[1].get_dot_count(0), 1);
    expect_layout_invariants(doc);
}

TEST(Modules, IndependentPortStartsEveryModuleAtPixelZero)
{
    for (bool independent : {true, false}) {
        project_document doc = small_project(4, 8, 4, 100);
        tool_state tools;
        tools.mk_hw = {3, 2};
        tools.p_state.set_auto_layer_type_fx(1);
        tools.p_state.set_mk_port_dir(1);
        place_module(doc, tools, {0, 0}, independent);
        place_module(doc, tools, {4, 0}, independent);
        const auto& ports = doc.Tcontroller[0].portlist;
        if (independent) {
            EXPECT_EQ(ports[0].dot.size(), 6u);
            EXPECT_EQ(ports[1].dot.size(), 6u);
            EXPECT_EQ(doc.z_pbackdot->get_arrayback_dot_cs(0, 4, {}).t_array, (Tcontroll_pix{0, 1, 0}));
        } else {
            EXPECT_EQ(ports[0].dot.size(), 12u);
            EXPECT_EQ(doc.z_pbackdot->get_arrayback_dot_cs(0, 4, {}).t_array, (Tcontroll_pix{0, 0, 6}));
        }
        EXPECT_TRUE(doc.tree_chang_bool);
        expect_layout_invariants(doc);
    }
    // On the last port the next module goes to a new controller's port 0.
    project_document doc = small_project(2, 8, 1, 100);
    tool_state tools;
    tools.mk_hw = {2, 2};
    tools.p_state.set_auto_layer_type_fx(3);
    tools.p_state.set_mk_port_dir(4);
    place_module(doc, tools, {0, 0}, true);
    place_module(doc, tools, {2, 0}, true);
    ASSERT_EQ(doc.Tcontroller.size(), 2u);
    EXPECT_EQ(doc.Tcontroller[1].get_dot_count(0), 4);
    // Pattern 3 from the right bottom in both modules.
    EXPECT_EQ(pixel_map(doc)[1][3], 0);
    EXPECT_EQ(pixel_map(doc)[0][2], 3);
    expect_layout_invariants(doc);
}

// A fill over selected cells, with layers on so that wired cells take a
// second dot, across several ports and controllers: the cells stay marked,
// the new port entries are not, and every cell names only its own dots.
TEST(RegionFill, SelectedCellsStayMarkedAndPortEntriesDoNot)
{
    project_document doc = small_project(4, 6, 2, 5);
    tool_state tools;
    doc.p_canvas.m_layer_down = true;
    fill_with_clicks(doc, tools, 1, {0, 0}, {3, 2}); // rows 0-1, columns 0-2
    auto& cells = doc.z_pbackdot->z_back_dot.dot_cs;
    const std::vector<size_t> selected = {0, 4, 7, 13, 23};
    for (size_t i : selected)
        cells[i].sel_bool = true;
    fill_with_clicks(doc, tools, 2, {0, 0}, {6, 4}); // everything, by columns
    ASSERT_GE(doc.Tcontroller.size(), 3u);
    for (size_t i = 0; i < cells.size(); ++i) {
        const bool marked = std::find(selected.begin(), selected.end(), i) != selected.end();
        EXPECT_EQ(cells[i].sel_bool, marked) << "cell " << i;
        const bool stacked = i % 6 < 3 && i / 6 < 2;
        EXPECT_EQ(cells[i].layer, stacked ? 2 : 1) << "cell " << i;
    }
    for (const TController_Class& c : doc.Tcontroller)
        for (const tcontroller_cc& port : c.portlist)
            for (const z_back_Tcontroller& dot : port.dot_cs)
                EXPECT_FALSE(dot.sel_bool);
    expect_layout_invariants(doc);
}
