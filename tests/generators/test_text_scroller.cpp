// The text scroller's stepping, drawn by a painter whose font makes every
// character a solid block, so a frame tells exactly where the text is.
#include "frame_store.h"
#include "text_scroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

constexpr t_color ink{255, 255, 255, 0};
constexpr t_color back{0, 0, 40, 0};

// Characters are glyph_w x glyph_h blocks of `ink`, except 'W', which is
// twice as wide (for lines whose first characters differ).
class block_painter : public text_painter {
public:
    static constexpr int32_t glyph_w = 5;
    static constexpr int32_t glyph_h = 7;

    block_painter(int32_t w, int32_t h) : image(w, h) {}

    static int32_t width_of(char32_t c) { return c == U'W' ? 2 * glyph_w : glyph_w; }

    text_extent text_size(const std::u32string& text) override
    {
        int32_t w = 0;
        for (char32_t c : text)
            w += width_of(c);
        return {w, glyph_h};
    }
    void fill(t_color background) override { image = pixel_image(image.width, image.height, background); }
    void draw_text(int32_t x, int32_t y, const std::u32string& text, t_color) override
    {
        ++draws;
        for (char32_t c : text) {
            for (int32_t dy = 0; dy < glyph_h; ++dy)
                for (int32_t dx = 0; dx < width_of(c); ++dx)
                    image.set(x + dx, y + dy, ink);
            x += width_of(c);
        }
    }
    pixel_image_view pixels() const override { return image.view(); }

    pixel_image image;
    int draws = 0;
};

std::vector<std::u32string> lines(std::initializer_list<const char32_t*> texts)
{
    std::vector<std::u32string> out;
    for (const char32_t* t : texts)
        out.emplace_back(t);
    return out;
}

// Columns (or rows) of a frame that hold ink anywhere.
std::optional<std::pair<int, int>> ink_columns(const frame& f, int w, int h)
{
    int first = w, last = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (f[size_t(y * w + x)] == ink) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    if (last < 0)
        return std::nullopt;
    return std::pair{first, last};
}

project_document canvas_project(int h, int w)
{
    project_document doc;
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    doc.ZTcolor_list.push_back(tcolor_list_class{});
    doc.ZTColor_n = 0;
    return doc;
}

} // namespace

TEST(TextScroller, OneLineScrollsLeftFromTheRightEdgeAndRestarts)
{
    const int W = 64, H = 8;
    block_painter painter(W, H);
    text_scroller s;
    const auto text = lines({U"AB"});
    measure_lines(s, text, painter);
    ASSERT_EQ(s.word_w, 10);
    scroll_settings settings;
    settings.background = back;

    // Tick 0 draws at x = W: background only, every entry with W = 0.
    frame f = scroll_tick(s, settings, text, painter, W, H);
    ASSERT_EQ(f.size(), size_t(W * H));
    EXPECT_FALSE(ink_columns(f, W, H));
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](t_color c) { return c == back; }));

    // After one step the text's first column sits on the right edge.
    f = scroll_tick(s, settings, text, painter, W, H);
    EXPECT_EQ(ink_columns(f, W, H), (std::pair{63, 63}));
    // Rows below the 7-pixel glyphs keep the background.
    EXPECT_EQ(f[size_t(7 * W + 63)], back);

    // It keeps moving one pixel a tick; tick t draws at x = 64 - t.
    for (int t = 2; t <= 64; ++t)
        f = scroll_tick(s, settings, text, painter, W, H);
    EXPECT_EQ(ink_columns(f, W, H), (std::pair{0, 9}));
    for (int t = 65; t <= 73; ++t)
        f = scroll_tick(s, settings, text, painter, W, H);
    EXPECT_EQ(ink_columns(f, W, H), (std::pair{0, 0})); // last column leaving
    EXPECT_EQ(s.mjs, -74);

    // mjs runs down to -(word_w + W) = -74 and restarts at 0 once it passes it.
    f = scroll_tick(s, settings, text, painter, W, H); // drawn at -74 + 64 = -10
    EXPECT_FALSE(ink_columns(f, W, H));
    EXPECT_EQ(s.mjs, 0);
    f = scroll_tick(s, settings, text, painter, W, H); // drawn at x = W again
    EXPECT_FALSE(ink_columns(f, W, H));
    f = scroll_tick(s, settings, text, painter, W, H);
    EXPECT_EQ(ink_columns(f, W, H), (std::pair{63, 63}));
}

TEST(TextScroller, RightUsesTheWidestLineAndTheVerticalOffset)
{
    const int W = 20, H = 20;
    block_painter painter(W, H);
    text_scroller s;
    const auto text = lines({U"A", U"AAA"});
    measure_lines(s, text, painter);
    EXPECT_EQ(s.word_w, 15);
    EXPECT_EQ(s.word_h, 14);
    scroll_settings settings{scroll_direction::right, 0, 3, 0, back};
    // x = mjs - word_w: the block ends just left of the image at first.
    frame f = scroll_tick(s, settings, text, painter, W, H);
    EXPECT_FALSE(ink_columns(f, W, H));
    for (int t = 1; t <= 15; ++t)
        f = scroll_tick(s, settings, text, painter, W, H);
    // Drawn at x = 15 - 15 = 0: line 1 covers columns 0-14 from row 7 + 3.
    EXPECT_EQ(ink_columns(f, W, H), (std::pair{0, 14}));
    EXPECT_EQ(f[size_t(2 * W + 0)], back);  // above the offset line 0
    EXPECT_EQ(f[size_t(3 * W + 0)], ink);   // line 0 starts at row 3
    EXPECT_EQ(f[size_t(10 * W + 14)], ink); // line 1 at row 7 + 3
    // The cycle restarts once mjs passes word_w + W = 35.
    for (int t = 16; t <= 34; ++t)
        scroll_tick(s, settings, text, painter, W, H);
    EXPECT_EQ(s.mjs, 35);
    scroll_tick(s, settings, text, painter, W, H);
    EXPECT_EQ(s.mjs, 0);
}

TEST(TextScroller, SpeedTwoShowsEveryPositionInThreeFrames)
{
    const int W = 16, H = 8;
    block_painter painter(W, H);
    text_scroller s;
    const auto text = lines({U"A"});
    measure_lines(s, text, painter);
    scroll_settings settings;
    settings.speed = 2;
    project_document doc = canvas_project(H, W);
    start_capture(s, doc);
    std::vector<int64_t> offsets;
    for (int t = 0; t < 9; ++t) {
        const frame f = scroll_tick(s, settings, text, painter, W, H);
        EXPECT_TRUE(capture_frame(s, doc, f));
        offsets.push_back(s.mjs);
    }
    // Every tick captures, whether or not the text moved.
    ASSERT_EQ(current_frame_count(doc), 9);
    EXPECT_EQ(s.t_zj, 9);
    EXPECT_EQ(offsets, (std::vector<int64_t>{0, 0, -1, -1, -1, -2, -2, -2, -3}));
    const auto& frames = current_effect(doc)->ZTcolor;
    for (int group = 0; group < 3; ++group) {
        EXPECT_EQ(frames[size_t(group * 3)], frames[size_t(group * 3 + 1)]) << group;
        EXPECT_EQ(frames[size_t(group * 3)], frames[size_t(group * 3 + 2)]) << group;
        if (group > 0) {
            EXPECT_NE(frames[size_t(group * 3)], frames[size_t(group * 3 - 1)]) << group;
        }
    }
    EXPECT_EQ(ink_columns(frames[3], W, H), (std::pair{15, 15}));
    EXPECT_EQ(ink_columns(frames[6], W, H), (std::pair{14, 15}));
}

TEST(TextScroller, UpDrawsOneColumnPerLineRisingFromBelow)
{
    const int W = 30, H = 20;
    block_painter painter(W, H);
    text_scroller s;
    // The second column sits at 1 x the width of its own first character.
    const auto text = lines({U"AB", U"WC"});
    measure_lines(s, text, painter);
    scroll_settings settings{scroll_direction::up, 2, 0, 0, back};
    frame f = scroll_tick(s, settings, text, painter, W, H);
    EXPECT_FALSE(ink_columns(f, W, H)); // y = H: just below the bottom edge
    for (int t = 1; t <= 14; ++t)
        f = scroll_tick(s, settings, text, painter, W, H);
    // Drawn at y = H - 14 = 6: line 0's column from x = 2 (the offset),
    // line 1's from x = 1 * 10 + 2; characters stack downwards 7 apart.
    auto at = [&](int x, int y) { return f[size_t(y * W + x)]; };
    EXPECT_EQ(at(2, 5), back);
    EXPECT_EQ(at(2, 6), ink);   // 'A'
    EXPECT_EQ(at(2, 13), ink);  // 'B'
    EXPECT_EQ(at(6, 19), ink);
    EXPECT_EQ(at(7, 6), back);  // between the columns
    EXPECT_EQ(at(12, 6), ink);  // 'W', 10 wide
    EXPECT_EQ(at(21, 6), ink);
    EXPECT_EQ(at(22, 6), back);
    EXPECT_EQ(at(12, 13), ink); // 'C' under it
    EXPECT_EQ(at(1, 6), back);
    // Restart when mjs passes -(word_h + H) = -(14 + 20).
    for (int t = 15; t <= 33; ++t)
        scroll_tick(s, settings, text, painter, W, H);
    EXPECT_EQ(s.mjs, -34);
    scroll_tick(s, settings, text, painter, W, H);
    EXPECT_EQ(s.mjs, 0);
}

TEST(TextScroller, DownStacksTheCharactersUpwards)
{
    const int W = 10, H = 30;
    block_painter painter(W, H);
    text_scroller s;
    const auto text = lines({U"AB"});
    measure_lines(s, text, painter);
    scroll_settings settings{scroll_direction::down, 0, 0, 0, back};
    frame f;
    for (int t = 0; t <= 20; ++t)
        f = scroll_tick(s, settings, text, painter, W, H);
    // Drawn at mjs = 20: 'A' on rows 20-26, 'B' above it on rows 13-19.
    EXPECT_EQ(f[size_t(12 * W)], back);
    EXPECT_EQ(f[size_t(13 * W)], ink);
    EXPECT_EQ(f[size_t(26 * W)], ink);
    EXPECT_EQ(f[size_t(27 * W)], back);
}

TEST(TextScroller, OffsetSlidersFollowTheDirection)
{
    EXPECT_EQ(pdcombox(scroll_direction::left), (offset_sliders{false, true}));
    EXPECT_EQ(pdcombox(scroll_direction::right), (offset_sliders{false, true}));
    EXPECT_EQ(pdcombox(scroll_direction::up), (offset_sliders{true, false}));
    EXPECT_EQ(pdcombox(scroll_direction::down), (offset_sliders{true, false}));
    EXPECT_EQ(direction_items("cn"), (std::vector<std::string>{"左", "右", "上", "下"}));
    EXPECT_EQ(direction_items("en"), (std::vector<std::string>{"Left", "Right", "Up", "Down"}));
}

TEST(TextScroller, AnEmptyMemoOrCanvasIsIdle)
{
    block_painter painter(8, 8);
    text_scroller s;
    scroll_settings settings;
    EXPECT_TRUE(scroll_tick(s, settings, {}, painter, 8, 8).empty());
    EXPECT_TRUE(scroll_tick(s, settings, lines({U"", U""}), painter, 8, 8).empty());
    EXPECT_TRUE(scroll_tick(s, settings, lines({U"A"}), painter, 0, 8).empty());
    EXPECT_EQ(painter.draws, 0);
    EXPECT_EQ(s.mjs, 0);
    project_document doc = canvas_project(8, 8);
    start_capture(s, doc);
    EXPECT_FALSE(capture_frame(s, doc, {}));
    EXPECT_EQ(current_frame_count(doc), 0);
}

TEST(TextScroller, MeasuresOnlyGrowAndCaptureRestartsAtTheEnd)
{
    block_painter painter(8, 8);
    text_scroller s;
    measure_lines(s, lines({U"AAAA", U"A", U"A"}), painter);
    EXPECT_EQ(s.word_w, 20);
    EXPECT_EQ(s.word_h, 21);
    measure_lines(s, lines({U"A"}), painter);
    EXPECT_EQ(s.word_w, 20);
    EXPECT_EQ(s.word_h, 21);

    project_document doc = canvas_project(2, 3);
    doc.ZTcolor_list[0].ZTcolor.assign(4, frame(6));
    s.mjs = -17;
    s.tick = 5;
    start_capture(s, doc);
    EXPECT_TRUE(s.cj_bool);
    EXPECT_EQ(s.mjs, 0);
    EXPECT_EQ(s.tick, 0);
    EXPECT_EQ(s.t_zj, 4);
    // An image made for a larger canvas is fitted to the canvas as it is.
    EXPECT_TRUE(capture_frame(s, doc, frame(64, ink)));
    EXPECT_EQ(current_effect(doc)->ZTcolor.back().size(), 6u);
    EXPECT_EQ(s.t_zj, 5);
}

TEST(TextScroller, MemoTextSplitsIntoLines)
{
    EXPECT_EQ(memo_lines(U"ab\r\n中文\nx\n"), lines({U"ab", U"中文", U"x"}));
    EXPECT_EQ(memo_lines(U"a\n\nb"), lines({U"a", U"", U"b"}));
    EXPECT_TRUE(memo_lines(U"").empty());
}

TEST(PixelImage, ShortOrNarrowBytesNeverReadOutside)
{
    std::vector<uint8_t> bytes(4 * 4 * 2 - 1, 9);
    pixel_image_view v{bytes.data(), bytes.size(), 4, 2, 16};
    EXPECT_FALSE(v.valid());
    const frame f = frame_from_image(v, 4, 2);
    EXPECT_EQ(f, frame(8));
    // A stride smaller than a row is refused too.
    pixel_image_view narrow{bytes.data(), bytes.size(), 4, 1, 8};
    EXPECT_FALSE(narrow.valid());
    pixel_image small(2, 1, t_color{1, 2, 3, 0});
    const frame g = frame_from_image(small.view(), 3, 2);
    EXPECT_EQ(g[0], (t_color{1, 2, 3, 0}));
    EXPECT_EQ(g[1], (t_color{1, 2, 3, 0}));
    EXPECT_EQ(g[2], t_color{});
    EXPECT_EQ(g[3], t_color{});
}
