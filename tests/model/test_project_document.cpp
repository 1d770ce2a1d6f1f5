#include "ic.h"
#include "project_document.h"
#include "tool_state.h"
#include "view_copies.h"

#include <gtest/gtest.h>

TEST(ProjectDocument, ResetLeavesOneEmptyCurrentEffectAndNoControllers)
{
    project_document doc;
    doc.Tcontroller.emplace_back(1, 512, 512, "KT-30");
    doc.ZTcolor_list.push_back({1, {frame(4)}});
    doc.ZTcolor_list.push_back({2, {}});
    doc.ZTColor_n = 2;
    doc.TotalFrames = 7;
    doc.p_canvas.layer_max = 3;
    doc.p_canvas.m_layer_down = true;
    doc.bmp_dat.resize(10);
    doc.select_dot.resize(5);

    FormDestroy(doc);
    // The memory goes with the project, not only the contents.
    EXPECT_EQ(doc.bmp_dat.capacity(), 0u);
    EXPECT_EQ(doc.select_dot.capacity(), 0u);
    EXPECT_EQ(doc.Tcontroller.capacity(), 0u);
    chs(doc);

    EXPECT_TRUE(doc.Tcontroller.empty());
    ASSERT_EQ(doc.ZTcolor_list.size(), 1u);
    EXPECT_EQ(doc.ZTcolor_list[0].zt_n, 0);
    EXPECT_TRUE(doc.ZTcolor_list[0].ZTcolor.empty());
    EXPECT_EQ(doc.ZTColor_n, 0);
    EXPECT_EQ(doc.TotalFrames, 0);
    EXPECT_EQ(doc.p_canvas.layer_max, 0);
    EXPECT_FALSE(doc.p_canvas.m_layer_down);
    EXPECT_TRUE(doc.bmp_dat.empty());
}

TEST(ProjectDocument, NewProjectStartsTheToolsAfreshAndDropsTheViewCopies)
{
    tool_state tools;
    tools.p_state.set_key_down(k_select);
    tools.p_state.set_mouse({1, 1, 1});
    tools.mouse_state[0] = {1, 1, 1};
    tools.pp1 = {40, 50};
    tools.m_info_s = {1, 2};
    tools.m_info_e_mov = {3, 4};
    tools.dir = true;
    tools.gl_MKdot.resize(6);
    tools.mk_hw = {3, 2};
    view_copies copies;
    copies.Tcontroller_color.emplace_back(1, 512, 512, "KT-30");
    copies.gl_dot.resize(5);
    copies.gl_line.resize(4);

    reset_tools(tools);
    release_view_copies(copies);

    EXPECT_EQ(tools.p_state.get_key_value(), k_null);
    EXPECT_EQ(tools.p_state.get_mouse(1), (mouse_state_class{0, 0, 0}));
    EXPECT_EQ(tools.mouse_state[0], (mouse_state_class{}));
    EXPECT_EQ(tools.pp1.x, 0);
    EXPECT_EQ(tools.m_info_s.y, 0);
    EXPECT_EQ(tools.m_info_e_mov.x, 0);
    EXPECT_FALSE(tools.dir);
    EXPECT_EQ(tools.gl_MKdot.capacity(), 0u);
    // The module dialog keeps its size for the next module.
    EXPECT_EQ(tools.mk_hw.x, 3);
    EXPECT_EQ(tools.mk_hw.y, 2);
    EXPECT_EQ(copies.Tcontroller_color.capacity(), 0u);
    EXPECT_EQ(copies.gl_dot.capacity(), 0u);
    EXPECT_EQ(copies.gl_line.capacity(), 0u);
}

TEST(ProjectDocument, CentringFallsBackToJiangePlusTenWhenTheGridDoesNotFit)
{
    struct Case {
        float panel_w, panel_h;
        int w, h;
        float jiange;
        float x, y;
    };
    const Case cases[] = {
        {800, 600, 64, 32, 10, 80, 140},    // fits both ways: centred
        {500, 600, 64, 32, 10, 20, 140},    // too narrow
        {800, 300, 64, 32, 10, 80, 20},     // too low
        {640, 320, 64, 32, 10, 20, 20},     // exactly as wide and high: no room left
        {1000, 1000, 32, 32, 16, 244, 244}, // a new project's pitch
    };
    for (const Case& c : cases) {
        z_canvas_class canvas;
        set_canvas_defaults(canvas, c.panel_w, c.panel_h);
        canvas.w = c.w;
        canvas.h = c.h;
        canvas.jiange = c.jiange;
        set_juzhong(canvas);
        EXPECT_FLOAT_EQ(canvas.left_top.x, c.x) << c.panel_w << "x" << c.panel_h;
        EXPECT_FLOAT_EQ(canvas.left_top.y, c.y) << c.panel_w << "x" << c.panel_h;
    }
}

TEST(ProjectDocument, EffectNodeTextsFollowTheLanguage)
{
    EXPECT_EQ(effect_node_text("cn", 1), "花样[1]");
    EXPECT_EQ(effect_node_text("en", 12), "Extract[12]");
    EXPECT_EQ(effect_node_text("fr", 2), "Extract[2]");
}

TEST(ModelTable, PortsAndLimitsWithLampTypeScaling)
{
    struct Case {
        int model;
        int64_t v;
        int rgb_class;
        int64_t ports, nmax;
    };
    const Case cases[] = {
        {4, 600, 0, 4, 1024}, {4, 600, 1, 4, 768}, {4, 600, 2, 4, 3072},
        {0, 100, 1, 1, 127},  {0, 171, 0, 1, 512}, {0, 1025, 0, 1, 2048},
        {1, 4000, 0, 1, 512}, {2, 1024, 0, 1, 1024}, {3, 1025, 0, 2, 2048},
        {5, 513, 0, 8, 1024}, {6, 512, 0, 8, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(controller_models[c.model]) + " v=" + std::to_string(c.v));
        EXPECT_EQ(model_port_count(c.model), c.ports);
        EXPECT_EQ(scale_port_nmax_for_lamp(*model_port_nmax(c.model, c.v), c.rgb_class), c.nmax);
    }
    EXPECT_FALSE(model_port_count(7));
    EXPECT_FALSE(model_port_nmax(-1, 10));
}

TEST(ChipGroup, ChipsByPositionWithBoundsChecked)
{
    TIC_Class group(ic_class{0, "WS28xx", "", 16, 0});
    group.add(ic_class{0, "WS2811", "three-channel", 16, 1});
    EXPECT_EQ(group.get_ic_count(), 1);
    EXPECT_EQ(group.get_ic(0).com_name, "WS2811");
    EXPECT_EQ(group.get_icm().controllerID, 16);
    EXPECT_THROW(group.get_ic(1), std::out_of_range);
    EXPECT_THROW(group.get_ic(-1), std::out_of_range);
}

TEST(ProjectDocument, PageChangeClearsTheToolState)
{
    project_document doc;
    tool_state tools;
    doc.Tcontroller.emplace_back(1, 512, 512, "KT-30");
    doc.Tcontroller.emplace_back(1, 512, 512, "KT-30");
    doc.Tcontroller[1].set_auto_layer_type(3);
    doc.Tcontroller_t.d_point = 1;
    tools.p_state.set_key_down(k_add_m2);
    tools.p_state.set_mouse({1, 1, 2});
    tools.p_state.set_mouse({2, 1, 0});
    tools.p_state.set_auto_layer_type_fx(2);
    tools.mouse_state[0] = {1, 1, 1};
    tools.gl_MKdot.resize(6);

    clear_tool_state(doc, tools);

    EXPECT_EQ(tools.p_state.get_key_value(), k_null);
    EXPECT_EQ(tools.p_state.get_mouse(1), (mouse_state_class{0, 0, 0}));
    EXPECT_EQ(tools.p_state.get_mouse(2), (mouse_state_class{1, 0, 0}));
    EXPECT_EQ(tools.p_state.get_auto_layer_type_fx(), 0);
    EXPECT_EQ(doc.Tcontroller[1].auto_layer_type, 0);
    EXPECT_EQ(tools.mouse_state[0], (mouse_state_class{}));
    EXPECT_TRUE(tools.gl_MKdot.empty());

    // A cursor that names no controller is left alone rather than followed.
    doc.Tcontroller_t.d_point = 7;
    clear_tool_state(doc, tools);
}
