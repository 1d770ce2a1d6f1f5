// The colour list of the colour-effect editor: palettes, the custom
// gradient, typed colours, insertion modes, delete and clear, the grid.
#include "colour_editor.h"
#include "frame_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

t_color rgb(int r, int g, int b, int w = 0)
{
    return t_color{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(w)};
}

std::vector<t_color> reversed(std::vector<t_color> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

// A list of n distinct colours (k, 1, 2).
std::vector<t_color> numbered(int n)
{
    std::vector<t_color> v;
    for (int k = 0; k < n; ++k)
        v.push_back(rgb(k, 1, 2));
    return v;
}

} // namespace

// ------------------------------------------------------------ palettes

struct single_case {
    int num;
    std::vector<int> first_levels; // the opening levels of palette 0
    int last_level;
};

class SingleColourPalettes : public ::testing::TestWithParam<single_case> {};

TEST_P(SingleColourPalettes, LevelsChannelsAndReverses)
{
    const single_case c = GetParam();
    const palette_set p = tiaose_s(c.num);
    // Channels lit by palettes 0-6: red, green, blue, yellow, magenta, cyan, white.
    const int lit[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (int k = 0; k < 7; ++k) {
        ASSERT_EQ(p[size_t(k)].size(), size_t(c.num)) << "palette " << k;
        EXPECT_EQ(p[size_t(k) + 7], reversed(p[size_t(k)])) << "palette " << k + 7;
        for (size_t e = 0; e < p[size_t(k)].size(); ++e) {
            const t_color v = p[size_t(k)][e];
            const int level = std::max({v.r, v.g, v.b});
            EXPECT_EQ(v, rgb(lit[k][0] * level, lit[k][1] * level, lit[k][2] * level)) << k << "/" << e;
            // Every palette climbs the same levels.
            EXPECT_EQ(level, std::max({p[0][e].r, p[0][e].g, p[0][e].b}));
        }
    }
    for (size_t e = 0; e < c.first_levels.size(); ++e)
        EXPECT_EQ(p[0][e], rgb(c.first_levels[e], 0, 0));
    EXPECT_EQ(p[0].back().r, c.last_level);
    EXPECT_EQ(p[7].front().r, c.last_level);
    EXPECT_EQ(p[7].back().r, 0);
}

INSTANTIATE_TEST_SUITE_P(Subdivisions, SingleColourPalettes,
                         ::testing::Values(single_case{8, {0, 32, 64, 96, 128, 160, 192, 224}, 224},
                                           single_case{32, {0, 8, 16, 24}, 248},
                                           single_case{256, {0, 1, 2, 3}, 255}));

TEST(SingleColourPalettes, Subdivision256HasNoRepeats)
{
    const palette_set p = tiaose_s(256);
    std::set<int> levels;
    for (const t_color& c : p[6])
        levels.insert(c.r);
    EXPECT_EQ(levels.size(), 256u);
    EXPECT_EQ(*levels.begin(), 0);
    EXPECT_EQ(*levels.rbegin(), 255);
}

// The seven full-colour runs for a step s = 256 div num, entry k of each,
// written out from the colour wheel the buttons show; each run starts where
// the previous one stopped, held to 0-255.
t_color full_colour_entry(int palette, int k, int s)
{
    auto up = [s](int k) { return std::min(k * s, 255); };
    auto down = [s](int k) { return std::max(255 - k * s, 0); };
    switch (palette) {
    case 0: return rgb(255, up(k), 0);                      // red -> yellow
    case 1: return rgb(down(k), 255, 0);                    // yellow -> green
    case 2: return rgb(0, 255, up(k));                      // green -> cyan
    case 3: return rgb(0, down(k), 255);                    // cyan -> blue
    case 4: return rgb(up(k), 0, 255);                      // blue -> magenta
    case 5: return rgb(255, up(k), 255);                    // magenta -> white
    default: return rgb(255, std::max(255 - 17 * k, 0), std::max(255 - 17 * k, 0)); // white -> red
    }
}

TEST(FullColourPalettes, FollowTheColourWheel)
{
    for (int num : {8, 32, 256}) {
        const palette_set p = tiaose_f(num);
        const int s = 256 / num;
        for (int palette = 0; palette < 7; ++palette) {
            ASSERT_EQ(p[size_t(palette)].size(), size_t(num));
            for (int k = 0; k < num; ++k)
                ASSERT_EQ(p[size_t(palette)][size_t(k)], full_colour_entry(palette, k, s))
                    << "num " << num << " palette " << palette << " entry " << k;
            EXPECT_EQ(p[size_t(palette) + 7], reversed(p[size_t(palette)]));
        }
    }
}

TEST(FullColourPalettes, WhiteToRedReachesRedAfterFifteenEntries)
{
    const palette_set p = tiaose_f(256);
    const std::vector<t_color>& white_to_red = p[6];
    ASSERT_EQ(white_to_red.size(), 256u);
    EXPECT_EQ(white_to_red[0], rgb(255, 255, 255));
    EXPECT_EQ(white_to_red[14], rgb(255, 17, 17));
    for (size_t k = 15; k < 256; ++k)
        ASSERT_EQ(white_to_red[k], rgb(255, 0, 0)) << k;
}

TEST(Palettes, NoEntriesForANonPositiveCount)
{
    for (const auto& p : tiaose_s(0))
        EXPECT_TRUE(p.empty());
    for (const auto& p : tiaose_f(-3))
        EXPECT_TRUE(p.empty());
}

// ------------------------------------------------------ custom gradient

struct gradient_case {
    t_color from, to;
    int subdivision;
    size_t entries;
    t_color first, last;
};

class CustomGradient : public ::testing::TestWithParam<gradient_case> {};

TEST_P(CustomGradient, StepsFromStartToEnd)
{
    const gradient_case c = GetParam();
    const std::vector<t_color> g = custom_gradient(c.from, c.to, c.subdivision);
    ASSERT_EQ(g.size(), c.entries);
    EXPECT_EQ(g.front(), c.first);
    EXPECT_EQ(g.back(), c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CustomGradient,
    ::testing::Values(gradient_case{rgb(255, 0, 0), rgb(0, 0, 255), 32, 32, rgb(247, 0, 8), rgb(0, 0, 255)},
                      gradient_case{rgb(0, 200, 0), rgb(0, 0, 0), 8, 7, rgb(0, 168, 0), rgb(0, 0, 0)},
                      gradient_case{rgb(9, 9, 9), rgb(9, 9, 9), 32, 1, rgb(9, 9, 9), rgb(9, 9, 9)},
                      gradient_case{rgb(0, 0, 0), rgb(255, 255, 255), 256, 256, rgb(1, 1, 1),
                                    rgb(255, 255, 255)}));

TEST(CustomGradient, RedToBlueMovesEightPerEntry)
{
    const std::vector<t_color> g = custom_gradient(rgb(255, 0, 0), rgb(0, 0, 255), 32);
    ASSERT_EQ(g.size(), 32u);
    for (size_t k = 0; k < g.size(); ++k)
        EXPECT_EQ(g[k], rgb(std::max(255 - 8 * int(k + 1), 0), 0, std::min(8 * int(k + 1), 255))) << k;
}

TEST(CustomGradient, NothingForASubdivisionAbove256)
{
    EXPECT_TRUE(custom_gradient(rgb(0, 0, 0), rgb(255, 0, 0), 512).empty());
    EXPECT_TRUE(custom_gradient(rgb(0, 0, 0), rgb(255, 0, 0), 0).empty());
}

TEST(CustomGradient, AppendsWithoutMovingTheInsertionPoint)
{
    colour_editor_state s;
    s.Tcolortlist = numbered(4);
    set_insertion_mode(s, insert_before_mode, 1);
    add_custom_gradient(s, rgb(255, 0, 0), rgb(0, 0, 255), 32);
    EXPECT_EQ(s.Tcolortlist.size(), 36u);
    EXPECT_EQ(s.Tcolortlist[4], rgb(247, 0, 8));
    EXPECT_EQ(s.dangqian_js, 1);
}

// ------------------------------------------------------------ insertion

TEST(GradientButtons, InsertBeforeColumnThree)
{
    colour_editor_state s;
    s.Tcolortlist = numbered(5);
    set_insertion_mode(s, insert_before_mode, 3);
    EXPECT_EQ(insertion_mode_text(s, "cn"), "3前插入");
    ASSERT_FALSE(add_palette(s, palette_page::single, 0, rgb_view, "cn"));
    ASSERT_EQ(s.Tcolortlist.size(), 37u);
    const std::vector<t_color> red = tiaose_s(32)[0];
    for (size_t k = 0; k < 32; ++k)
        EXPECT_EQ(s.Tcolortlist[3 + k], red[k]) << k;
    EXPECT_EQ(s.Tcolortlist[35], rgb(3, 1, 2));
    EXPECT_EQ(s.Tcolortlist[36], rgb(4, 1, 2));
    EXPECT_EQ(s.dangqian_js, 35);
}

TEST(GradientButtons, InsertAfterAndAppendModes)
{
    colour_editor_state s;
    s.Tcolortlist = numbered(5);
    set_insertion_mode(s, insert_after_mode, 3);
    EXPECT_EQ(s.dangqian_js, 4);
    EXPECT_EQ(insertion_mode_text(s, "cn"), "4后插入");
    EXPECT_EQ(insertion_mode_text(s, "en"), "4 insert after");
    set_insertion_mode(s, append_mode, 3);
    EXPECT_EQ(s.dangqian_js, 5);
    EXPECT_EQ(insertion_mode_text(s, "cn"), "末尾追加");
}

TEST(GradientButtons, AppendModeKeepsAddingAtTheEnd)
{
    // Full-colour buttons append without moving the point; a single-colour
    // button afterwards still goes to the end in append mode.
    colour_editor_state s;
    s.tiaose_port = tiaose_f(8);
    ASSERT_FALSE(add_palette(s, palette_page::full, 2, rgb_view, "cn"));
    EXPECT_EQ(s.dangqian_js, 0);
    EXPECT_EQ(s.Tcolortlist, tiaose_f(8)[2]);
    s.tiaose_port = tiaose_s(8);
    ASSERT_FALSE(add_palette(s, palette_page::single, 7, rgb_view, "cn"));
    ASSERT_EQ(s.Tcolortlist.size(), 16u);
    EXPECT_EQ(std::vector<t_color>(s.Tcolortlist.begin() + 8, s.Tcolortlist.end()), tiaose_s(8)[7]);
    EXPECT_EQ(s.dangqian_js, 16);
}

TEST(GradientButtons, FullColourAppendsInEitherView)
{
    for (uint8_t view : {rgb_view, w_view}) {
        colour_editor_state s;
        s.tiaose_port = tiaose_f(32);
        s.Tcolortlist = numbered(3);
        set_insertion_mode(s, insert_before_mode, 0);
        ASSERT_FALSE(add_palette(s, palette_page::full, 13, view, "cn"));
        EXPECT_EQ(std::vector<t_color>(s.Tcolortlist.begin() + 3, s.Tcolortlist.end()), tiaose_f(32)[13]);
        EXPECT_EQ(s.dangqian_js, 0);
    }
}

TEST(GradientButtons, WViewTakesOnlyTheWhiteButtons)
{
    colour_editor_state s;
    s.tiaose_port = tiaose_s(8);
    s.Tcolortlist = numbered(2);
    for (int palette = 0; palette < palette_count; ++palette) {
        if (is_white_palette(palette))
            continue;
        const std::optional<message> m = add_palette(s, palette_page::single, palette, w_view, "cn");
        ASSERT_TRUE(m) << palette;
        EXPECT_EQ(*m, (message{"白色通道请选择单白色", "提示"}));
    }
    EXPECT_EQ(*add_palette(s, palette_page::single, 0, w_view, "en"),
              (message{"W CH please select W Color", "warn"}));
    EXPECT_EQ(s.Tcolortlist, numbered(2));

    set_insertion_mode(s, insert_before_mode, 0);
    ASSERT_FALSE(add_palette(s, palette_page::single, 6, w_view, "cn"));
    ASSERT_FALSE(add_palette(s, palette_page::single, 13, w_view, "cn"));
    ASSERT_EQ(s.Tcolortlist.size(), 18u);
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(s.Tcolortlist[2 + k], rgb(0, 0, 0, 32 * int(k)));
        EXPECT_EQ(s.Tcolortlist[10 + k], rgb(0, 0, 0, 224 - 32 * int(k)));
    }
    EXPECT_EQ(s.dangqian_js, 0);
}

struct typed_case {
    const char* name;
    int32_t mode;
    int32_t column;
    uint8_t view;
    t_color typed, swatch;
    int32_t num;
    std::vector<t_color> expected; // the list after "ADD" on (0,1,2) (1,1,2) (2,1,2)
    int32_t point;
};

class TypedColours : public ::testing::TestWithParam<typed_case> {};

TEST_P(TypedColours, AddPutsNumCopiesAtThePoint)
{
    const typed_case c = GetParam();
    colour_editor_state s;
    s.Tcolortlist = numbered(3);
    set_insertion_mode(s, c.mode, c.column);
    if (c.mode == append_mode)
        s.dangqian_js = 1; // left behind by buttons that append
    ASSERT_TRUE(add_typed_colour(s, c.typed, c.swatch, c.num, c.view));
    EXPECT_EQ(s.Tcolortlist, c.expected);
    EXPECT_EQ(s.dangqian_js, c.point);
}

const t_color A = rgb(0, 1, 2), B = rgb(1, 1, 2), C = rgb(2, 1, 2);
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedColours,
    ::testing::Values(
        typed_case{"append", append_mode, 0, rgb_view, rgb(9, 8, 7), rgb(9, 8, 7), 2,
                   {A, B, C, rgb(9, 8, 7), rgb(9, 8, 7)}, 3},
        typed_case{"before", insert_before_mode, 1, rgb_view, rgb(9, 8, 7), rgb(9, 8, 7), 3,
                   {A, rgb(9, 8, 7), rgb(9, 8, 7), rgb(9, 8, 7), B, C}, 1},
        typed_case{"after", insert_after_mode, 2, rgb_view, rgb(5, 5, 5), rgb(5, 5, 5), 1,
                   {A, B, C, rgb(5, 5, 5)}, 3},
        typed_case{"num 0", append_mode, 0, rgb_view, rgb(5, 5, 5), rgb(5, 5, 5), 0, {A, B, C}, 1},
        typed_case{"num -4", append_mode, 0, rgb_view, rgb(5, 5, 5), rgb(5, 5, 5), -4, {A, B, C}, 1},
        typed_case{"grey in W", append_mode, 0, w_view, rgb(90, 90, 90), rgb(90, 90, 90), 1,
                   {A, B, C, rgb(0, 0, 0, 90)}, 3},
        typed_case{"colour in W", append_mode, 0, w_view, rgb(90, 80, 90), rgb(90, 80, 90), 1,
                   {A, B, C, rgb(0, 0, 0, 0)}, 3}),
    [](const auto& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        std::replace(n.begin(), n.end(), '-', 'm');
        return n;
    });

// ------------------------------------------------------ delete and clear

struct clearing_case {
    const char* name;
    bool effect_has_frames;
    std::function<void(colour_editor_state&, const project_document&)> act;
    size_t colours_left;
    bool canvas_zeroed;
};

class DeleteAndClear : public ::testing::TestWithParam<clearing_case> {};

TEST_P(DeleteAndClear, ZeroTheCanvasOnlyWhenTheListEmptiesWithoutFrames)
{
    const clearing_case c = GetParam();
    project_document doc;
    doc.p_canvas.h = 2;
    doc.p_canvas.w = 3;
    if (c.effect_has_frames)
        append_frame(doc, make_frame(doc.p_canvas));
    colour_editor_state s;
    s.Tcolortlist = numbered(4);
    s.dangqian_js = 4;
    s.t_canvs.assign(6, rgb(7, 7, 7, 7));
    c.act(s, doc);
    EXPECT_EQ(s.Tcolortlist.size(), c.colours_left);
    EXPECT_LE(size_t(s.dangqian_js), s.Tcolortlist.size());
    const t_color expected = c.canvas_zeroed ? t_color{} : rgb(7, 7, 7, 7);
    EXPECT_EQ(s.t_canvs, std::vector<t_color>(6, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteAndClear,
    ::testing::Values(
        clearing_case{"clear_without_frames", false, [](auto& s, auto& d) { clear_colours(s, d); }, 0, true},
        clearing_case{"clear_with_frames", true, [](auto& s, auto& d) { clear_colours(s, d); }, 0, false},
        clearing_case{"delete_all_without_frames", false, [](auto& s, auto& d) { delete_colours(s, d, 0, 3); },
                      0, true},
        clearing_case{"delete_all_with_frames", true, [](auto& s, auto& d) { delete_colours(s, d, 0, 3); }, 0,
                      false},
        clearing_case{"delete_some_without_frames", false,
                      [](auto& s, auto& d) { delete_colours(s, d, 1, 2); }, 2, false},
        clearing_case{"delete_range_past_the_end", false,
                      [](auto& s, auto& d) { delete_colours(s, d, 2, 99); }, 2, false}));

TEST(DeleteColours, RemovesTheSelectedRangeAndHoldsThePoint)
{
    project_document doc;
    colour_editor_state s;
    s.Tcolortlist = numbered(6);
    s.dangqian_js = 6;
    delete_colours(s, doc, 4, 1); // a range selected leftwards
    EXPECT_EQ(s.Tcolortlist, (std::vector<t_color>{rgb(0, 1, 2), rgb(5, 1, 2)}));
    EXPECT_EQ(s.dangqian_js, 2);
    clear_colours(s, doc);
    EXPECT_EQ(s.dangqian_js, 0);
    delete_colours(s, doc, 0, 0); // nothing to delete
    EXPECT_TRUE(s.Tcolortlist.empty());
}

// ---------------------------------------------------------- colour grid

TEST(ColourGrid, ColumnsSelectionCountAndEnabling)
{
    colour_editor_state s;
    EXPECT_EQ(set_frams_rect(s), (colour_grid_view{0, 0, "0", false}));
    s.Tcolortlist = numbered(1);
    s.dangqian_js = 1;
    EXPECT_EQ(set_frams_rect(s), (colour_grid_view{1, 0, "1", false}));
    s.Tcolortlist = numbered(40);
    s.dangqian_js = 40;
    EXPECT_EQ(set_frams_rect(s), (colour_grid_view{40, 39, "40", true}));
    s.dangqian_js = 12;
    EXPECT_EQ(set_frams_rect(s).selected_column, 12);
}

TEST(ColourGrid, SwatchesAndHighlight)
{
    EXPECT_EQ(packed_colour(rgb(1, 2, 3, 99)), 1u + 2u * 256u + 3u * 65536u);
    EXPECT_EQ(unpacked_colour(0x030201), rgb(1, 2, 3));
    EXPECT_EQ(swatch_fill(rgb(10, 20, 30), false), packed_colour(rgb(10, 20, 30)));
    EXPECT_EQ(swatch_fill(rgb(10, 20, 30), true), 438372u);
    // An entry of the highlight's own colour shows black when selected.
    EXPECT_EQ(swatch_fill(unpacked_colour(438372), true), 0u);
    EXPECT_EQ(unpacked_colour(438372), rgb(0x64, 0xB0, 0x06));
}

TEST(RunningCanvas, FitsTheCanvasKeepingEntries)
{
    colour_editor_state s;
    z_canvas_class canvas;
    canvas.h = 2;
    canvas.w = 2;
    fit_running_canvas(s, canvas);
    EXPECT_EQ(s.t_canvs.size(), 4u);
    s.t_canvs[3] = rgb(1, 2, 3, 4);
    canvas.w = 3;
    fit_running_canvas(s, canvas);
    ASSERT_EQ(s.t_canvs.size(), 6u);
    EXPECT_EQ(s.t_canvs[3], rgb(1, 2, 3, 4));
    EXPECT_EQ(s.t_canvs[5], t_color{});
}

TEST(NumberFields, ParseOrGiveTheConversionError)
{
    const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
        {"300", 300}, {"0", 0}, {"-5", -5}, {"+7", 7}, {"", std::nullopt}, {"12a", std::nullopt},
        {" 3", std::nullopt}, {"+-3", std::nullopt}, {"2147483647", 2147483647}, {"2147483648", std::nullopt}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parse_number_field(text), value) << "'" << text << "'";
    EXPECT_EQ(conversion_error("en", "x1"), (message{"'x1' is not a valid integer value", "warn"}));
    EXPECT_EQ(conversion_error("cn", "x1").caption, "提示");
}
