#include "effect_fixtures.h"
#include "white_channel.h"

#include <gtest/gtest.h>

#include <vector>

TEST(WhiteChannel, EachItemInEachView)
{
    using w = white_item;
    struct Case {
        white_item item;
        uint8_t view;
        t_color in, out;
    };
    const Case cases[] = {
        // RGB view: grey entries only.
        {w::RGBWRGB1, rgb_view, {255, 255, 255, 0}, {0, 0, 0, 255}},
        {w::RGBWRGB1, rgb_view, {10, 10, 10, 99}, {0, 0, 0, 10}},
        {w::RGBWRGB1, rgb_view, {255, 0, 0, 50}, {255, 0, 0, 50}},
        {w::RGBWRGB1, rgb_view, {0, 0, 0, 77}, {0, 0, 0, 0}}, // black is grey at level 0
        {w::RGBWRGB2, rgb_view, {255, 255, 255, 0}, {255, 255, 255, 255}},
        {w::RGBWRGB2, rgb_view, {10, 10, 10, 99}, {10, 10, 10, 10}},
        {w::RGBWRGB2, rgb_view, {255, 0, 0, 50}, {255, 0, 0, 50}},
        {w::MenuItem13, rgb_view, {9, 9, 9, 1}, {0, 0, 0, 9}},
        {w::MenuItem14, rgb_view, {9, 9, 9, 1}, {9, 9, 9, 9}},
        {w::MenuItem14, rgb_view, {9, 9, 8, 1}, {9, 9, 8, 1}},
        // W view: every entry.
        {w::MenuItem13, w_view, {0, 0, 0, 200}, {200, 200, 200, 0}},
        {w::MenuItem13, w_view, {255, 0, 0, 0}, {0, 0, 0, 0}},
        {w::MenuItem14, w_view, {0, 0, 0, 200}, {200, 200, 200, 200}},
        {w::RGBWRGB1, w_view, {1, 2, 3, 4}, {4, 4, 4, 0}},
        {w::RGBWRGB2, w_view, {1, 2, 3, 4}, {4, 4, 4, 4}}, // a "keep" item keeps w
    };
    for (const Case& c : cases) {
        const t_color got = convert_white(c.in, c.item, c.view);
        EXPECT_EQ(got, c.out) << int(c.item) << " view " << int(c.view) << " on (" << int(c.in.r) << ","
                              << int(c.in.g) << "," << int(c.in.b) << "," << int(c.in.w) << ")";
    }
}

TEST(WhiteChannel, RangeFromTheViewsGridClipboardRuleAndMessage)
{
    for (white_item item : {white_item::RGBWRGB1, white_item::RGBWRGB2, white_item::MenuItem13,
                            white_item::MenuItem14}) {
        for (uint8_t view : {rgb_view, w_view}) {
            project_document doc = project_with_frames(1, 2, 5);
            for (auto& f : current_effect(doc)->ZTcolor)
                f[1] = {30, 30, 30, 5};
            doc.p_canvas.list_RGBWY_p = view;
            doc.ZTcolor_copy.emplace(1, frame(2));
            const auto before = current_effect(doc)->ZTcolor;
            recording_message_sink messages;
            const edit_outcome out = convert_white_range(doc, item, {{1, 2}, {3, 4}}, messages);
            ASSERT_TRUE(out.done);

            const int first = view == w_view ? 3 : 1;
            const auto& frames = current_effect(doc)->ZTcolor;
            for (int k = 0; k < 5; ++k) {
                const bool in_range = k == first || k == first + 1;
                EXPECT_EQ(frames[size_t(k)][1] != before[size_t(k)][1], in_range) << k;
                if (in_range) {
                    EXPECT_EQ(frames[size_t(k)][1], convert_white({30, 30, 30, 5}, item, view));
                }
            }
            const bool empties = item == white_item::RGBWRGB1 || item == white_item::RGBWRGB2;
            EXPECT_EQ(clipboard_count(doc), empties ? 0 : 1);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text,
                      "从第 " + std::to_string(first + 1) + " 到第 " + std::to_string(first + 2) + " 帧转换完成");
        }
    }
}

TEST(WhiteChannel, AfterDeletingRGBWhiteAPasteFindsNothing)
{
    project_document doc = project_with_frames(1, 1, 3);
    recording_message_sink messages;
    ASSERT_TRUE(popup_copy(doc, {{0, 0}, {0, 0}}, messages).done);
    ASSERT_TRUE(convert_white_range(doc, white_item::RGBWRGB1, {{0, 2}, {0, 2}}, messages).done);
    const auto before = current_effect(doc)->ZTcolor;
    EXPECT_FALSE(pase(doc, 0, messages).done);
    EXPECT_EQ(current_effect(doc)->ZTcolor, before);
}

TEST(WhiteChannel, NothingWithoutFramesAndNothingOutsideTheEffect)
{
    project_document doc = project_with_frames(1, 1, 0);
    recording_message_sink messages;
    EXPECT_FALSE(convert_white_range(doc, white_item::MenuItem14, {{0, 0}, {0, 0}}, messages).done);
    EXPECT_TRUE(messages.shown.empty());

    project_document three = project_with_frames(1, 1, 3);
    const auto before = current_effect(three)->ZTcolor;
    EXPECT_FALSE(convert_white_range(three, white_item::MenuItem13, {{1, 3}, {0, 0}}, messages).done);
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(current_effect(three)->ZTcolor, before);
}
