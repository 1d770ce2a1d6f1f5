#include "tool_state.h"
#include "view_copies.h"
#include "effect_fixtures.h"
#include "playback.h"

#include <gtest/gtest.h>

#include <vector>

// The shell's timer step: select the column the step names (which shows that
// frame and sets the playhead), then store the next playhead.
std::vector<int> play(project_document& doc, int ticks)
{
    tool_state tools;
    view_copies copies;
    std::vector<int> shown;
    for (int t = 0; t < ticks; ++t) {
        const auto step = playback_step(doc.TotalFrames_d, doc.TotalFrames);
        if (!step)
            continue;
        if (show_frame(doc, tools, copies, edit_page, step->column) == show_status::shown)
            shown.push_back(int(doc.z_pbackdot->z_back_dot.dot[0].color.r * 255 + 0.5f));
        doc.TotalFrames_d = step->next_playhead;
    }
    return shown;
}

TEST(Playback, ThreeFramesLoopInOrderFromThePlayhead)
{
    project_document doc = project_with_frames(2, 2, 3);
    doc.TotalFrames_d = 0;
    EXPECT_EQ(play(doc, 7), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    // Stopping keeps the playhead; starting again continues from there.
    EXPECT_EQ(doc.TotalFrames_d, 1);
    EXPECT_EQ(play(doc, 2), (std::vector<int>{1, 2}));
}

TEST(Playback, StepsOfTheTimer)
{
    struct Case {
        int playhead, frames;
        std::optional<playback_tick> step;
    };
    const Case cases[] = {
        {0, 0, std::nullopt},
        {0, 1, playback_tick{0, 0}},
        {0, 3, playback_tick{0, 1}},
        {2, 3, playback_tick{2, 0}},
        {5, 3, playback_tick{0, 1}},  // the effect shrank under the playhead
        {-1, 3, playback_tick{0, 1}}, // an empty effect's playhead
    };
    for (const Case& c : cases)
        EXPECT_EQ(playback_step(c.playhead, c.frames), c.step) << c.playhead << " of " << c.frames;
}

TEST(Playback, FirstLastScrollBarAndHeaderClick)
{
    EXPECT_EQ(first_frame_column(5), 0);
    EXPECT_EQ(first_frame_column(0), std::nullopt);
    EXPECT_EQ(last_frame_column(5), 4);
    EXPECT_EQ(last_frame_column(0), std::nullopt);

    EXPECT_EQ(scrollbar_column(5, 10), 5);
    EXPECT_EQ(scrollbar_column(12, 10), 9);
    EXPECT_EQ(scrollbar_column(0, 0), std::nullopt);
    EXPECT_EQ(scrollbar_max(0), 0);
    EXPECT_EQ(scrollbar_max(1), 0);
    EXPECT_EQ(scrollbar_max(10), 9);

    EXPECT_EQ(header_click_column(4), 3);
    EXPECT_EQ(header_click_column(3), std::nullopt);
}

TEST(Playback, WViewShowsTheWhiteChannelInGrey)
{
    project_document doc = project_with_frames(1, 1, 2);
    tool_state tools;
    view_copies copies;
    doc.p_canvas.list_RGBWY_p = w_view;
    doc.TotalFrames_d = 0;
    const auto step = playback_step(doc.TotalFrames_d, doc.TotalFrames);
    ASSERT_TRUE(step);
    ASSERT_EQ(show_frame(doc, tools, copies, edit_page, step->column), show_status::shown);
    const gl_color c = doc.z_pbackdot->z_back_dot.dot[0].color;
    EXPECT_FLOAT_EQ(c.r, 100 / 255.0f); // w of frame 0
    EXPECT_FLOAT_EQ(c.g, c.r);
    EXPECT_FLOAT_EQ(c.b, c.r);
}
