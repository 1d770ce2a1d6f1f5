// Channel tables, bit reversal and the colour order of the output channels.
#include "colour_order.h"
#include "sd_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct table_case {
    const char* name;
    double gamma;
    uint8_t max;
    bool pwm;
    int level;
    int entry;
};

class ChannelTables : public ::testing::TestWithParam<table_case> {};

TEST_P(ChannelTables, EntryOfALevel)
{
    const table_case& c = GetParam();
    const channel_tables t = setgamaa(c.gamma, {c.max, c.max, c.max, c.max}, c.pwm);
    for (const channel_table& table : t.gamma)
        EXPECT_EQ(table[static_cast<size_t>(c.level)], c.entry);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ChannelTables,
    ::testing::Values(
        // round(255 * (128/255)^1.8) = 74
        table_case{"g18_128", 1.8, 255, false, 128, 74},
        table_case{"g18_0", 1.8, 255, false, 0, 0},
        table_case{"g18_255", 1.8, 255, false, 255, 255},
        table_case{"g18_pwm_128", 1.8, 255, true, 128, 181},
        table_case{"g18_pwm_0", 1.8, 255, true, 0, 255},
        table_case{"g18_pwm_255", 1.8, 255, true, 255, 0},
        // The top entry is the maximum, complemented with PWM.
        table_case{"max200_255", 1.8, 200, false, 255, 200},
        table_case{"max200_pwm_255", 1.8, 200, true, 255, 55},
        table_case{"max0_any", 1.8, 0, false, 200, 0},
        table_case{"max0_pwm_any", 1.8, 0, true, 200, 255},
        // Gamma 0.1 lifts every level above 0 close to the maximum.
        table_case{"g01_1", 0.1, 255, false, 1, 147},
        table_case{"g30_16", 3.0, 255, false, 16, 0},
        table_case{"g30_128", 3.0, 255, false, 128, 32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelTables, GammaOneIsTheIdentity)
{
    const channel_tables t = setgamaa(1.0, {255, 255, 255, 255}, false);
    for (const channel_table& table : t.gamma)
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(table[static_cast<size_t>(i)], i);
}

TEST(ChannelTables, EachChannelHasItsOwnMaximum)
{
    const channel_tables t = setgamaa(1.8, {255, 0, 128, 10}, false);
    EXPECT_EQ(t.gamma1()[255], 255);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t.gamma2()[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(t.gamma3()[255], 128);
    EXPECT_EQ(t.gamma4()[255], 10);
    const channel_tables inverted = setgamaa(1.8, {255, 0, 128, 10}, true);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(inverted.gamma2()[static_cast<size_t>(i)], 255) << i;
    EXPECT_EQ(inverted.gamma3()[255], 127);
}

// Every entry against the formula, rounded halves to even.
TEST(ChannelTables, EveryEntryFollowsTheFormula)
{
    for (int position = gamma_position_min; position <= gamma_position_max; ++position) {
        const double g = position / 10.0;
        const channel_tables t = setgamaa(g, {255, 100, 7, 254}, false);
        for (size_t k = 0; k < 4; ++k) {
            const double max = std::array<double, 4>{255, 100, 7, 254}[k];
            for (int i = 0; i < 256; ++i) {
                const double v = max * std::pow(i / 255.0, g);
                EXPECT_EQ(t.gamma[k][static_cast<size_t>(i)], static_cast<int>(std::nearbyint(v)))
                    << "gamma " << g << " channel " << k << " level " << i;
            }
        }
    }
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour)
{
    const std::pair<double, double> cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {254.5, 254}, {253.5, 254},
        {2.4999999, 2}, {2.5000001, 3}, {0.0, 0}, {74.0, 74}, {73.6, 74},
    };
    for (const auto& [v, r] : cases)
        EXPECT_EQ(round_half_even(v), r) << v;
}

TEST(BitReversal, MirrorsTheBits)
{
    const channel_table& r = bit_reversal_table();
    const std::pair<int, int> cases[] = {{0x01, 0x80}, {0x0F, 0xF0}, {0x00, 0x00}, {0xFF, 0xFF},
                                         {0x02, 0x40}, {0x03, 0xC0}, {0x0A, 0x50}, {0x28, 0x14}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(r[static_cast<size_t>(in)], out) << in;
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(r[r[static_cast<size_t>(i)]], i);
}

// ---- Colour order ----

std::string letters(const channel_order& o)
{
    return o[0].name + o[1].name + o[2].name + o[3].name;
}

TEST(ColourOrder, StartsAsTheIdentity)
{
    const channel_order o = identity_order();
    EXPECT_EQ(letters(o), "RGBW");
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(o[static_cast<size_t>(k)].ID, k);
    EXPECT_TRUE(is_valid_order(o));
}

struct order_case {
    const char* name;
    int rgb_class;
    const char* start; // the order before, as letters of CH1-CH4
    const char* letter;
    int channel;
    order_change change;
    const char* after;
    const char* text;
};

class ColourOrderChange : public ::testing::TestWithParam<order_case> {};

TEST_P(ColourOrderChange, SwapsWithTheChannelThatCarriedTheLetter)
{
    const order_case& c = GetParam();
    channel_order o = *parse_order(c.start, 1);
    EXPECT_EQ(cl_ordcolor(o, c.letter, c.channel, c.rgb_class), c.change);
    EXPECT_EQ(letters(o), c.after);
    EXPECT_TRUE(is_valid_order(o));
    EXPECT_EQ(order_text(o, c.rgb_class), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ColourOrderChange,
    ::testing::Values(
        order_case{"rgb_ch1_b", 0, "RGBW", "B", 0, order_change::swapped, "BGRW", "BGR"},
        order_case{"rgb_ch2_r", 0, "RGBW", "R", 1, order_change::swapped, "GRBW", "GRB"},
        order_case{"rgb_same", 0, "GRBW", "R", 1, order_change::unchanged, "GRBW", "GRB"},
        order_case{"rgb_no_w", 0, "RGBW", "W", 0, order_change::refused, "RGBW", "RGB"},
        order_case{"rgb_hidden_box", 0, "RGBW", "R", 3, order_change::refused, "RGBW", "RGB"},
        order_case{"rgbw_ch1_w", 1, "RGBW", "W", 0, order_change::swapped, "WGBR", "WGBR"},
        order_case{"rgbw_ch4_g", 1, "RGBW", "G", 3, order_change::swapped, "RWBG", "RWBG"},
        order_case{"w_ch3_r", 2, "RGBW", "R", 2, order_change::swapped, "BGRW", "BGR"},
        // W sits in the fourth channel, whose box a W project does not show.
        order_case{"w_refuses_w", 2, "GRBW", "W", 0, order_change::refused, "GRBW", "GRB"},
        order_case{"bad_channel", 1, "RGBW", "R", 4, order_change::refused, "RGBW", "RGBW"},
        order_case{"bad_letter", 1, "RGBW", "X", 0, order_change::refused, "RGBW", "RGBW"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColourOrder, BoxesByLampType)
{
    using items = std::vector<std::string>;
    const items rgb{"R", "G", "B"}, rgbw{"R", "G", "B", "W"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(colour_box_items(0, k), rgb);
        EXPECT_EQ(colour_box_items(1, k), rgbw);
        EXPECT_EQ(colour_box_items(2, k), rgbw);
    }
    EXPECT_EQ(colour_box_items(0, 3), items{});
    EXPECT_EQ(colour_box_items(1, 3), rgbw);
    EXPECT_EQ(colour_box_items(2, 3), items{});
    EXPECT_FALSE(colour_box_visible(0, 3));
    EXPECT_TRUE(colour_box_visible(1, 3));
    EXPECT_FALSE(colour_box_visible(2, 3));
}

TEST(ColourOrder, WhiteLeftOnAShownChannelGoesBackToTheFourth)
{
    channel_order o = *parse_order("WGBR", 1); // left by an RGBW project
    EXPECT_TRUE(settle_hidden_white(o, 0));
    EXPECT_EQ(letters(o), "RGBW");
    o = *parse_order("GWRB", 1);
    EXPECT_TRUE(settle_hidden_white(o, 2));
    EXPECT_EQ(letters(o), "GBRW");
    EXPECT_FALSE(settle_hidden_white(o, 2));
    o = *parse_order("WGBR", 1);
    EXPECT_FALSE(settle_hidden_white(o, 1)); // RGBW shows the fourth box
    EXPECT_EQ(letters(o), "WGBR");
}

TEST(ColourOrder, ParsedFromItsText)
{
    struct c {
        const char* text;
        int rgb_class;
        const char* order; // nullptr: refused
    };
    const c cases[] = {
        {"RGB", 0, "RGBW"},  {"grb", 0, "GRBW"},   {"BRG", 2, "BRGW"},  {"GRBW", 0, "GRBW"},
        {"WRGB", 1, "WRGB"}, {"rgbw", 1, "RGBW"},  {"RGB", 1, nullptr}, {"RGW", 0, nullptr},
        {"RRB", 0, nullptr}, {"RGBWR", 1, nullptr}, {"", 0, nullptr},   {"WGBR", 0, nullptr},
        {"RGBX", 1, nullptr},
    };
    for (const c& k : cases) {
        const std::optional<channel_order> o = parse_order(k.text, k.rgb_class);
        if (!k.order) {
            EXPECT_FALSE(o) << k.text;
            continue;
        }
        ASSERT_TRUE(o) << k.text;
        EXPECT_EQ(letters(*o), k.order);
        EXPECT_TRUE(is_valid_order(*o));
    }
}

TEST(ColourOrder, ValidityNeedsEachComponentOnceWithItsLetter)
{
    channel_order o = identity_order();
    o[1].ID = 0;
    o[1].name = "R";
    EXPECT_FALSE(is_valid_order(o));
    o = identity_order();
    o[2].name = "G";
    EXPECT_FALSE(is_valid_order(o));
    o = identity_order();
    o[3].ID = 4;
    EXPECT_FALSE(is_valid_order(o));
}

} // namespace
