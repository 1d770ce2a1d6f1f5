#include "effect_fixtures.h"
#include "timeline_edit.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace {

constexpr int rows = 2, columns = 3, cells = rows * columns;

// Clipboard frame i: r = 50 + i, w = 150 + i.
void clipboard_of(project_document& doc, int frames, size_t length = cells)
{
    doc.ZTcolor_copy.emplace();
    for (int i = 0; i < frames; ++i)
        doc.ZTcolor_copy->push_back(numbered_frame(50 + i, length));
}

timeline_selection columns_selected(int first, int last)
{
    return {{first, last}, {first, last}};
}

} // namespace

TEST(Paste, OverwritesTheViewsChannelsAndAppendsWhatRunsPastTheEnd)
{
    struct Case {
        const char* what;
        uint8_t view;
        int first_column;
        bool after;
        int frames_after;
        int first_overwritten, overwritten; // target frames, 0-based
    };
    const Case cases[] = {
        {"before frame 1, RGB", rgb_view, 0, false, 10, 0, 3},
        {"before frame 1, W", w_view, 0, false, 10, 0, 3},
        {"after the last frame", rgb_view, 9, true, 13, 10, 0},
        {"before frame 9", rgb_view, 8, false, 11, 8, 2},
        {"after frame 9, W", w_view, 8, true, 12, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        project_document doc = project_with_frames(rows, columns, 10);
        doc.p_canvas.list_RGBWY_p = c.view;
        clipboard_of(doc, 3);
        recording_message_sink messages;
        const edit_outcome out = popup_paste(doc, columns_selected(c.first_column, c.first_column), c.after, messages);
        ASSERT_TRUE(out.done);
        EXPECT_TRUE(messages.shown.empty());
        ASSERT_EQ(current_frame_count(doc), c.frames_after);
        EXPECT_EQ(out.timeline->columns, c.frames_after);
        EXPECT_EQ(doc.TotalFrames, c.frames_after);

        const int start = c.first_column + (c.after ? 1 : 0);
        const auto& frames = current_effect(doc)->ZTcolor;
        for (int t = 0; t < c.frames_after; ++t) {
            const int i = t - start; // clipboard frame that lands on t
            for (size_t j = 0; j < cells; ++j) {
                const t_color e = frames[size_t(t)][j];
                if (i < 0 || i >= 3) {
                    EXPECT_EQ(e, numbered_frame(t, cells)[j]) << "untouched frame " << t;
                } else if (t >= 10) {
                    EXPECT_EQ(e, numbered_frame(50 + i, cells)[j]) << "appended whole " << t;
                } else if (c.view == rgb_view) {
                    EXPECT_EQ(e.r, 50 + i);
                    EXPECT_EQ(e.w, 100 + t) << "frame " << t << " keeps its own w";
                } else {
                    EXPECT_EQ(e.w, 150 + i);
                    EXPECT_EQ(e.r, t) << "frame " << t << " keeps its own r, g, b";
                }
            }
        }
        int overwritten = 0;
        for (int t = 0; t < 10; ++t)
            overwritten += frames[size_t(t)][0] != numbered_frame(t, cells)[0];
        EXPECT_EQ(overwritten, c.overwritten);
    }
}

// Frames copied before the canvas changed are fitted: overwrites stop at the
// shorter of the two frames, appended frames take the canvas's size.
TEST(Paste, AClipboardOfAnotherCanvasSizeIsFittedEntryByEntry)
{
    for (size_t length : {size_t(4), size_t(9), size_t(0)}) {
        SCOPED_TRACE(length);
        project_document doc = project_with_frames(rows, columns, 2);
        clipboard_of(doc, 3, length);
        recording_message_sink messages;
        ASSERT_TRUE(pase(doc, 1, messages).done);
        const auto& frames = current_effect(doc)->ZTcolor;
        ASSERT_EQ(frames.size(), 4u);
        for (size_t j = 0; j < cells; ++j)
            EXPECT_EQ(frames[1][j].r, j < length ? 50 : 1) << j;
        for (size_t k : {size_t(2), size_t(3)}) {
            ASSERT_EQ(frames[k].size(), size_t(cells));
            for (size_t j = 0; j < cells; ++j)
                EXPECT_EQ(frames[k][j], j < length ? numbered_frame(int(49 + k), length)[j] : t_color{});
        }
    }
}

TEST(Paste, NeedsClipboardFramesAndAStartWithinTheEffect)
{
    project_document doc = project_with_frames(rows, columns, 4);
    recording_message_sink messages;
    EXPECT_FALSE(pase(doc, 0, messages).done); // no clipboard
    doc.ZTcolor_copy.emplace();
    EXPECT_FALSE(pase(doc, 0, messages).done); // an empty one
    EXPECT_TRUE(messages.shown.empty());

    clipboard_of(doc, 2);
    EXPECT_FALSE(pase(doc, 5, messages).done);
    EXPECT_FALSE(pase(doc, -1, messages).done);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0], (message{"帧号须在 1 到 4 之间", "提示"}));
    EXPECT_EQ(frame_numbers(doc), (std::vector<int>{0, 1, 2, 3}));
}

TEST(Copy, PopupTakesTheViewsGridAndReports)
{
    project_document doc = project_with_frames(rows, columns, 6);
    recording_message_sink messages;
    const timeline_selection s{{1, 3}, {4, 5}};

    ASSERT_TRUE(popup_copy(doc, s, messages).done);
    EXPECT_EQ(clipboard_count(doc), 3);
    EXPECT_EQ((*doc.ZTcolor_copy)[0], numbered_frame(1, cells)); // all four channels
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], (message{"从第 2 到第 4 帧Copy 完成", "提示"}));

    doc.p_canvas.list_RGBWY_p = w_view;
    ASSERT_TRUE(popup_copy(doc, s, messages).done);
    ASSERT_EQ(clipboard_count(doc), 2);
    EXPECT_EQ((*doc.ZTcolor_copy)[1][0].r, 5);

    // Copying from an empty effect empties the clipboard; paste then does nothing.
    project_document empty = project_with_frames(rows, columns, 0);
    empty.ZTcolor_copy = doc.ZTcolor_copy;
    EXPECT_FALSE(popup_copy(empty, s, messages).done);
    EXPECT_EQ(clipboard_count(empty), 0);
    EXPECT_FALSE(popup_paste(empty, s, false, messages).done);
    EXPECT_EQ(current_frame_count(empty), 0);
}

TEST(CutAndDelete, PopupsTakeStringGrid1InEitherView)
{
    for (uint8_t view : {rgb_view, w_view}) {
        const timeline_selection s{{1, 2}, {4, 5}};
        project_document doc = project_with_frames(rows, columns, 6);
        doc.p_canvas.list_RGBWY_p = view;
        recording_message_sink messages;
        ASSERT_TRUE(popup_cut(doc, s, messages).done);
        EXPECT_EQ(frame_numbers(doc), (std::vector<int>{0, 3, 4, 5}));
        ASSERT_EQ(clipboard_count(doc), 2);
        EXPECT_EQ((*doc.ZTcolor_copy)[0][0].r, 1);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(doc.TotalFrames, 4);

        const edit_outcome out = popup_delete(doc, s, messages);
        ASSERT_TRUE(out.done);
        EXPECT_EQ(frame_numbers(doc), (std::vector<int>{0, 5}));
        EXPECT_EQ(out.select_column, 0);
        EXPECT_EQ(out.timeline->scroll_max, 1);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "从第 2 到第 3 帧Del 完成");
    }
}

TEST(Dialogs, RangesAreTakenEitherWayRound)
{
    recording_message_sink messages;
    project_document doc = project_with_frames(rows, columns, 10);
    const edit_outcome deleted = delete_dialog(doc, "7", "3", messages);
    ASSERT_TRUE(deleted.done);
    EXPECT_EQ(frame_numbers(doc), (std::vector<int>{0, 1, 7, 8, 9}));
    EXPECT_EQ(deleted.select_column, 0);

    project_document cut = project_with_frames(rows, columns, 10);
    const edit_outcome out = cut_dialog(cut, "7", "3", messages);
    ASSERT_TRUE(out.done);
    EXPECT_EQ(frame_numbers(cut), (std::vector<int>{0, 1, 7, 8, 9}));
    ASSERT_EQ(clipboard_count(cut), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ((*cut.ZTcolor_copy)[size_t(i)], numbered_frame(2 + i, cells));
    EXPECT_EQ(out.select_column, 0);

    // Copy from start to end only; a reversed range copies nothing but
    // still discards the old clipboard.
    ASSERT_TRUE(copy_dialog(cut, "2", "3", messages).done);
    EXPECT_EQ(clipboard_count(cut), 2);
    ASSERT_TRUE(copy_dialog(cut, "3", "2", messages).done);
    EXPECT_TRUE(cut.ZTcolor_copy.has_value());
    EXPECT_EQ(clipboard_count(cut), 0);
    EXPECT_TRUE(messages.shown.empty());
}

TEST(Dialogs, PasteBeforeAndAfterATypedFrame)
{
    recording_message_sink messages;
    project_document doc = project_with_frames(rows, columns, 4);
    clipboard_of(doc, 1);
    ASSERT_TRUE(paste_dialog(doc, "2", false, messages).done);
    EXPECT_EQ(frame_numbers(doc), (std::vector<int>{0, 50, 2, 3}));
    ASSERT_TRUE(paste_dialog(doc, "4", true, messages).done);
    EXPECT_EQ(frame_numbers(doc), (std::vector<int>{0, 50, 2, 3, 50}));

    // An empty effect takes the paste at its start.
    project_document empty = project_with_frames(rows, columns, 0);
    clipboard_of(empty, 2);
    ASSERT_TRUE(paste_dialog(empty, "1", true, messages).done);
    EXPECT_EQ(frame_numbers(empty), (std::vector<int>{50, 51}));
    EXPECT_TRUE(messages.shown.empty());
}

// Typed numbers that name no frame are refused with a message in the
// document's language; nothing changes.
TEST(Dialogs, NumbersOutsideTheEffectAreRefused)
{
    struct Case {
        const char* what;
        std::function<edit_outcome(project_document&, message_sink&)> run;
        std::string cn;
    };
    const std::string range = "帧号须在 1 到 10 之间";
    const Case cases[] = {
        {"copy from 0", [](auto& d, auto& m) { return copy_dialog(d, "0", "3", m); }, range},
        {"copy to 11", [](auto& d, auto& m) { return copy_dialog(d, "1", "11", m); }, range},
        {"copy, empty box", [](auto& d, auto& m) { return copy_dialog(d, "", "2", m); }, range},
        {"cut, letters", [](auto& d, auto& m) { return cut_dialog(d, "a", "2", m); }, range},
        {"delete to 11", [](auto& d, auto& m) { return delete_dialog(d, "11", "1", m); }, range},
        {"paste at 11", [](auto& d, auto& m) { return paste_dialog(d, "11", false, m); }, range},
        {"paste at 0", [](auto& d, auto& m) { return paste_dialog(d, "0", true, m); }, range},
        {"raise to 12", [](auto& d, auto& m) { return raise_dialog(d, "1", "12", "2", m); }, range},
        {"raise by 0", [](auto& d, auto& m) { return raise_dialog(d, "1", "2", "0", m); }, "倍数须至少为 1"},
        {"raise, empty multiple", [](auto& d, auto& m) { return raise_dialog(d, "1", "2", "", m); },
         "倍数须至少为 1"},
        {"popup range past the end", [](auto& d, auto& m) { return popup_copy(d, columns_selected(8, 10), m); },
         range},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        project_document doc = project_with_frames(rows, columns, 10);
        clipboard_of(doc, 2);
        const auto before = current_effect(doc)->ZTcolor;
        recording_message_sink messages;
        EXPECT_FALSE(c.run(doc, messages).done);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0], (message{c.cn, "提示"}));
        EXPECT_EQ(current_effect(doc)->ZTcolor, before);
        if (std::string(c.what).rfind("popup", 0) != 0) {
            EXPECT_EQ(clipboard_count(doc), 2);
        }

        doc.lg = "en";
        messages.shown.clear();
        c.run(doc, messages);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].caption, "warn");
    }
}

TEST(Raise, RepeatsEachFrameOfTheRangeInPlace)
{
    struct Case {
        const char *start, *end, *multiple;
        std::vector<int> result;
    };
    const Case cases[] = {
        {"3", "4", "3", {0, 1, 2, 2, 2, 3, 3, 3, 4, 5, 6, 7, 8, 9}},
        {"4", "3", "3", {0, 1, 2, 2, 2, 3, 3, 3, 4, 5, 6, 7, 8, 9}},
        {"1", "10", "1", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"10", "10", "2", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9}},
        {"1", "1", "4", {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        project_document doc = project_with_frames(rows, columns, 10);
        clipboard_of(doc, 2);
        recording_message_sink messages;
        const edit_outcome out = raise_dialog(doc, c.start, c.end, c.multiple, messages);
        ASSERT_TRUE(out.done);
        EXPECT_EQ(frame_numbers(doc), c.result) << c.start << ".." << c.end << " x" << c.multiple;
        EXPECT_EQ(out.timeline->columns, int(c.result.size()));
        // Repeated frames are whole copies.
        EXPECT_EQ(current_effect(doc)->ZTcolor.back(), numbered_frame(9, cells));
        // The clipboard is left empty: a paste does nothing.
        EXPECT_EQ(clipboard_count(doc), 0);
        EXPECT_FALSE(paste_available(doc));
        EXPECT_FALSE(pase(doc, 0, messages).done);
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST(Raise, AResultBeyondTheFrameCountsRangeIsRefused)
{
    project_document doc = project_with_frames(1, 1, 3);
    recording_message_sink messages;
    EXPECT_FALSE(raise_frames(doc, 0, 1, int64_t(1) << 31, messages).done);
    EXPECT_FALSE(raise_frames(doc, 0, 2, int64_t(1) << 30, messages).done);
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(frame_numbers(doc), (std::vector<int>{0, 1, 2}));
}

TEST(Availability, DialogsNeedFramesPasteNeedsAClipboard)
{
    project_document doc = project_with_frames(rows, columns, 0);
    EXPECT_FALSE(frame_dialogs_available(doc));
    EXPECT_FALSE(paste_available(doc));
    clipboard_of(doc, 1);
    EXPECT_TRUE(paste_available(doc));
    append_frame(doc, numbered_frame(0, cells));
    EXPECT_TRUE(frame_dialogs_available(doc));

    // A dialog left open while its effect became empty changes nothing.
    project_document empty = project_with_frames(rows, columns, 0);
    recording_message_sink messages;
    EXPECT_FALSE(delete_dialog(empty, "1", "1", messages).done);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "当前花样没有帧");
}
