#include "effect_fixtures.h"
#include "frame_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(EffectList, AddOnAFreshProjectNumbersTheNewEffectAndEmptiesTheTimeline)
{
    for (const std::string lg : {"cn", "en"}) {
        project_document doc;
        doc.lg = lg;
        const timeline_view v = add_effect(doc);
        const effect_tree tree = left_tree2(doc);
        const std::string open = lg == "cn" ? "花样[" : "Extract[";
        EXPECT_EQ(tree.nodes, (std::vector<std::string>{open + "1]", open + "2]"}));
        EXPECT_EQ(tree.current, open + "2]");
        ASSERT_EQ(doc.ZTcolor_list.size(), 2u);
        EXPECT_EQ(doc.ZTcolor_list[1].zt_n, 1);
        EXPECT_EQ(doc.ZTColor_n, 1);
        EXPECT_EQ(v, (timeline_view{0, 0, false, "TotalFrames:0", true}));
    }
}

TEST(EffectList, DeleteEmptiesTheFirstEffectAndRemovesAnyOther)
{
    struct Case {
        int effects, current;
        int left, now_current;
        std::vector<int> tags_left; // zt_n of the effects that remain
    };
    const Case cases[] = {
        {1, 0, 1, 0, {0}},
        {3, 0, 3, 2, {0, 1, 2}},
        {5, 2, 4, 3, {0, 1, 3, 4}},
        {5, 4, 4, 3, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        project_document doc;
        doc.ZTcolor_list.clear();
        for (int e = 0; e < c.effects; ++e)
            doc.ZTcolor_list.push_back({e, {numbered_frame(e, 4), numbered_frame(e, 4)}});
        doc.ZTColor_n = c.current;
        const timeline_view v = delete_current_effect(doc);

        std::vector<int> tags;
        for (const auto& e : doc.ZTcolor_list)
            tags.push_back(e.zt_n);
        EXPECT_EQ(tags, c.tags_left) << c.effects << " effects, current " << c.current;
        EXPECT_EQ(doc.ZTColor_n, c.now_current);
        if (c.current == 0) {
            EXPECT_TRUE(doc.ZTcolor_list[0].ZTcolor.empty());
        }
        EXPECT_EQ(int(left_tree2(doc).nodes.size()), c.left);
        EXPECT_EQ(v.columns, doc.TotalFrames);
        EXPECT_EQ(doc.TotalFrames, int(current_effect(doc)->ZTcolor.size()));
    }
}

TEST(EffectList, SelectingAnEffectRefreshesForItAndChildNodesChangeNothing)
{
    project_document doc = project_with_frames(2, 3, 2);
    doc.ZTcolor_list.push_back({1, {numbered_frame(0, 6), numbered_frame(1, 6), numbered_frame(2, 6)}});

    EXPECT_FALSE(select_effect(doc, 1, 1)); // a child node
    EXPECT_FALSE(select_effect(doc, 2, 0)); // no such effect
    EXPECT_FALSE(select_effect(doc, -1, 0));
    EXPECT_EQ(doc.ZTColor_n, 0);
    EXPECT_EQ(doc.TotalFrames, 2);

    const auto v = select_effect(doc, 1, 0);
    ASSERT_TRUE(v);
    EXPECT_EQ(doc.ZTColor_n, 1);
    EXPECT_EQ(doc.TotalFrames, 3);
    EXPECT_EQ(doc.TotalFrames_d, 2);
    EXPECT_EQ(*v, (timeline_view{3, 2, true, "TotalFrames:3", true}));
    EXPECT_EQ(left_tree2(doc).current, "花样[2]");
}

TEST(Timeline, RefreshFollowsTheFrameCount)
{
    struct Case {
        int frames;
        int scroll_max;
        bool grid1_enabled;
    };
    for (const Case c : {Case{0, 0, false}, Case{1, 0, false}, Case{2, 1, true}, Case{40, 39, true}}) {
        project_document doc = project_with_frames(1, 2, c.frames);
        doc.TotalFrames_d = 17;
        const timeline_view v = timeline_refresh(doc);
        EXPECT_EQ(v.columns, c.frames);
        EXPECT_EQ(v.scroll_max, c.scroll_max);
        EXPECT_EQ(v.grid1_enabled, c.grid1_enabled) << c.frames;
        EXPECT_EQ(v.status, "TotalFrames:" + std::to_string(c.frames));
        EXPECT_EQ(doc.TotalFrames_d, c.scroll_max); // the playhead goes to the last frame
    }
    EXPECT_EQ(timeline_header(0), "1");
    EXPECT_EQ(timeline_header(299), "300");
}

TEST(FrameStore, AppendAndInsertStayWithinTheEffect)
{
    project_document doc = project_with_frames(1, 1, 2);
    EXPECT_TRUE(append_frame(doc, numbered_frame(9, 1)));
    EXPECT_TRUE(insert_frames(doc, 1, {numbered_frame(5, 1), numbered_frame(6, 1)}));
    EXPECT_FALSE(insert_frames(doc, 6, {numbered_frame(8, 1)}));
    EXPECT_FALSE(insert_frames(doc, -1, {numbered_frame(8, 1)}));
    EXPECT_EQ(frame_numbers(doc), (std::vector<int>{0, 5, 6, 1, 9}));
    EXPECT_EQ(make_frame(doc.p_canvas).size(), 1u);

    doc.ZTColor_n = 4; // names no effect
    EXPECT_FALSE(append_frame(doc, numbered_frame(1, 1)));
    EXPECT_EQ(current_frame_count(doc), 0);

    const frame wide = fit_frame(numbered_frame(3, 2), 5);
    EXPECT_EQ(wide, (frame{{3, 0, 7, 103}, {3, 1, 7, 103}, {}, {}, {}}));
    EXPECT_EQ(fit_frame(numbered_frame(3, 4), 1), (frame{{3, 0, 7, 103}}));
}

TEST(ShowFrame, EditPageColoursEveryCellInTheViewsChannels)
{
    project_document doc = project_with_frames(2, 3, 3);
    tool_state tools;
    view_copies copies;
    recording_view view;
    doc.z_pbackdot->set_view(&view);
    tools.p_state.set_key_down(k_select);

    frame& f = doc.ZTcolor_list[0].ZTcolor[2];
    f[4] = t_color{255, 51, 0, 102};

    EXPECT_EQ(show_frame(doc, tools, copies, edit_page, 2), show_status::shown);
    EXPECT_EQ(doc.TotalFrames_d, 2);
    EXPECT_EQ(tools.p_state.get_key_value(), k_null);
    ASSERT_EQ(view.dot_updates, 1);
    const auto& grid = doc.z_pbackdot->z_back_dot;
    EXPECT_FLOAT_EQ(grid.dot[4].color.r, 1.0f);
    EXPECT_FLOAT_EQ(grid.dot[4].color.g, 0.2f);
    EXPECT_FLOAT_EQ(grid.dot[4].color.b, 0.0f);
    EXPECT_FLOAT_EQ(grid.dot[4].color.a, 0.5f);
    EXPECT_FLOAT_EQ(grid.dot[1].color.g, 1 / 255.0f);
    EXPECT_FLOAT_EQ(grid.dot_cs[4].d_color.r, 1.0f); // the cell keeps what was shown
    EXPECT_FLOAT_EQ(view.dots[4].color.g, 0.2f);

    doc.p_canvas.list_RGBWY_p = w_view;
    EXPECT_EQ(show_frame(doc, tools, copies, edit_page, 2), show_status::shown);
    for (float channel : {grid.dot[4].color.r, grid.dot[4].color.g, grid.dot[4].color.b})
        EXPECT_FLOAT_EQ(channel, 0.4f);
    EXPECT_FLOAT_EQ(grid.dot[0].color.r, 102 / 255.0f);
}

TEST(ShowFrame, GeneralPageTakesEachDotsOwnCell)
{
    project_document doc = small_project(3, 64, 1, 8);
    tool_state tools;
    view_copies copies;
    // A dot at column 5, row 2: its colour is frame entry 2 * 64 + 5.
    z_back_Tcontroller dot;
    dot.dot_t = {5, 2, 0};
    ASSERT_TRUE(doc.Tcontroller[0].item(dot));
    // A copy made before the last dot was wired is made again by the show.
    tcontroller_to_color(doc, copies);
    dot.dot_t = {63, 0, 0};
    ASSERT_TRUE(doc.Tcontroller[0].item(dot));
    const gl_color wiring = doc.Tcontroller[0].portlist[0].dot[0].color;

    frame f(3 * 64);
    f[133] = {10, 20, 30, 40};
    f[63] = {255, 255, 255, 0};
    doc.ZTcolor_list[0].ZTcolor.push_back(f);
    timeline_refresh(doc);

    EXPECT_EQ(show_frame(doc, tools, copies, general_page, 0), show_status::shown);
    const auto& shown = copies.Tcontroller_color[0].portlist[0].dot;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FLOAT_EQ(shown[0].color.r, 10 / 255.0f);
    EXPECT_FLOAT_EQ(shown[0].color.b, 30 / 255.0f);
    EXPECT_FLOAT_EQ(shown[0].color.a, 0.5f);
    EXPECT_FLOAT_EQ(shown[1].color.g, 1.0f);
    // The wiring colours of the project itself stay.
    EXPECT_FLOAT_EQ(doc.Tcontroller[0].portlist[0].dot[0].color.r, wiring.r);
    EXPECT_FLOAT_EQ(doc.Tcontroller[0].portlist[0].dot[0].color.b, wiring.b);
}

TEST(ShowFrame, DesignPageAndMissingFramesChangeNoColour)
{
    project_document doc = project_with_frames(2, 2, 1);
    tool_state tools;
    view_copies copies;
    recording_view view;
    doc.z_pbackdot->set_view(&view);
    const auto before = doc.z_pbackdot->z_back_dot.dot;
    EXPECT_EQ(show_frame(doc, tools, copies, design_page, 0), show_status::shown);
    EXPECT_EQ(show_frame(doc, tools, copies, edit_page, 1), show_status::nothing);
    EXPECT_EQ(show_frame(doc, tools, copies, edit_page, -1), show_status::nothing);
    EXPECT_EQ(view.dot_updates, 0);
    EXPECT_EQ(doc.z_pbackdot->z_back_dot.dot[3].color.r, before[3].color.r);
}

// A frame made for a smaller canvas: nothing is read past its end on any
// page or path, nothing changes colour, and a preview reports failure 5.
TEST(ShowFrame, AFrameShorterThanTheCanvasShowsNothing)
{
    for (int page : {edit_page, general_page}) {
        for (uint8_t channel_view : {rgb_view, w_view}) {
            project_document doc = small_project(4, 4, 1, 20);
            tool_state tools;
            view_copies copies;
            recording_view view;
            doc.z_pbackdot->set_view(&view);
            z_back_Tcontroller dot;
            dot.dot_t = {3, 3, 0}; // the last cell, beyond the short frame
            ASSERT_TRUE(doc.Tcontroller[0].item(dot));
            tcontroller_to_color(doc, copies);
            doc.p_canvas.list_RGBWY_p = channel_view;
            doc.ZTcolor_list[0].ZTcolor.push_back(numbered_frame(1, 9)); // 3 x 3
            timeline_refresh(doc);
            const auto grid_before = doc.z_pbackdot->z_back_dot.dot;
            const gl_color dot_before = copies.Tcontroller_color[0].portlist[0].dot[0].color;

            EXPECT_EQ(show_frame(doc, tools, copies, page, 0), show_status::frame_too_short);
            recording_message_sink messages;
            EXPECT_EQ(yanshi(doc, copies, page, numbered_frame(1, 15), messages), show_status::frame_too_short);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0], (message{"阅览内存越界", "提示"}));

            EXPECT_EQ(view.dot_updates, 0);
            for (size_t i = 0; i < grid_before.size(); ++i)
                EXPECT_EQ(doc.z_pbackdot->z_back_dot.dot[i].color.r, grid_before[i].color.r);
            EXPECT_EQ(copies.Tcontroller_color[0].portlist[0].dot[0].color.r, dot_before.r);
        }
    }
}

TEST(ShowFrame, PreviewLeavesTheCellRecordsAlone)
{
    project_document doc = small_project(1, 2, 1, 4);
    view_copies copies;
    recording_view view;
    doc.z_pbackdot->set_view(&view);
    doc.lg = "en";
    const gl_color cell_before = doc.z_pbackdot->z_back_dot.dot_cs[1].d_color;
    recording_message_sink messages;
    EXPECT_EQ(yanshi(doc, copies, edit_page, frame{{0, 0, 0, 0}, {255, 0, 0, 0}}, messages), show_status::shown);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(view.dot_updates, 1);
    EXPECT_FLOAT_EQ(doc.z_pbackdot->z_back_dot.dot[1].color.r, 1.0f);
    EXPECT_FLOAT_EQ(doc.z_pbackdot->z_back_dot.dot_cs[1].d_color.r, cell_before.r);
    EXPECT_FLOAT_EQ(doc.z_pbackdot->z_back_dot.dot_cs[1].d_color.g, cell_before.g);

    EXPECT_EQ(yanshi(doc, copies, edit_page, frame(1), messages), show_status::frame_too_short);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "warn");
    EXPECT_EQ(messages.shown[0].text.rfind("mailto5:", 0), 0u);
}

TEST(ShowFrame, WhichSelectionsShowAFrame)
{
    struct Case {
        int grid, row;
        uint8_t view;
        bool shows;
    };
    const Case cases[] = {
        {1, 1, rgb_view, true}, {1, 0, rgb_view, false}, {1, 1, w_view, false},
        {1, 2, w_view, true},   {2, 0, rgb_view, true},  {2, 0, w_view, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selection_shows_frame(c.grid, c.row, c.view), c.shows) << c.grid << "," << c.row;
}

TEST(ShowFrame, ShownColourIgnoresTheOtherChannels)
{
    const t_color c{255, 0, 51, 204};
    const gl_color rgb = shown_colour(c, rgb_view);
    const gl_color w = shown_colour(c, w_view);
    EXPECT_FLOAT_EQ(rgb.r, 1.0f);
    EXPECT_FLOAT_EQ(rgb.b, 0.2f);
    EXPECT_FLOAT_EQ(w.r, 0.8f);
    EXPECT_FLOAT_EQ(w.g, 0.8f);
    EXPECT_FLOAT_EQ(w.a, 0.5f);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(shown_colour({uint8_t(v), 0, 0, 0}, rgb_view).r, float(v) / 255.0f);
}
