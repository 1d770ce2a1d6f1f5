#include "ic.h"
#include "project_document.h"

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
    doc.p_state.set_key_down(k_select);
    doc.bmp_dat.resize(10);
    doc.select_dot.resize(5);
    doc.gl_dot.resize(5);

    FormDestroy(doc);
    // The memory goes with the project, not only the contents.
    EXPECT_EQ(doc.bmp_dat.capacity(), 0u);
    EXPECT_EQ(doc.select_dot.capacity(), 0u);
    EXPECT_EQ(doc.gl_dot.capacity(), 0u);
    EXPECT_EQ(doc.Tcontroller.capacity(), 0u);
    chs(doc);

    EXPECT_TRUE(doc.Tcontroller.empty());
    EXPECT_TRUE(doc.Tcontroller_color.empty());
    ASSERT_EQ(doc.ZTcolor_list.size(), 1u);
    EXPECT_EQ(doc.ZTcolor_list[0].zt_n, 0);
    EXPECT_TRUE(doc.ZTcolor_list[0].ZTcolor.empty());
    EXPECT_EQ(doc.ZTColor_n, 0);
    EXPECT_EQ(doc.TotalFrames, 0);
    EXPECT_EQ(doc.p_canvas.layer_max, 0);
    EXPECT_FALSE(doc.p_canvas.m_layer_down);
    EXPECT_EQ(doc.p_state.get_key_value(), k_null);
    EXPECT_TRUE(doc.bmp_dat.empty());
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
    doc.Tcontroller.emplace_back(1, 512, 512, "KT-30");
    doc.Tcontroller.emplace_back(1, 512, 512, "KT-30");
    doc.Tcontroller[1].set_auto_layer_type(3);
    doc.Tcontroller_t.d_point = 1;
    doc.p_state.set_key_down(k_add_m2);
    doc.p_state.set_mouse({1, 1, 2});
    doc.p_state.set_mouse({2, 1, 0});
    doc.p_state.set_auto_layer_type_fx(2);
    doc.mouse_state[0] = {1, 1, 1};
    doc.gl_MKdot.resize(6);

    clear_tool_state(doc);

    EXPECT_EQ(doc.p_state.get_key_value(), k_null);
    EXPECT_EQ(doc.p_state.get_mouse(1), (mouse_state_class{0, 0, 0}));
    EXPECT_EQ(doc.p_state.get_mouse(2), (mouse_state_class{1, 0, 0}));
    EXPECT_EQ(doc.p_state.get_auto_layer_type_fx(), 0);
    EXPECT_EQ(doc.Tcontroller[1].auto_layer_type, 0);
    EXPECT_EQ(doc.mouse_state[0], (mouse_state_class{}));
    EXPECT_TRUE(doc.gl_MKdot.empty());

    // A cursor that names no controller is left alone rather than followed.
    doc.Tcontroller_t.d_point = 7;
    clear_tool_state(doc);
}
