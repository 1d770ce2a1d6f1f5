// The colour order of the output channels: which colour component of a frame
// colour each of the four output channels CH1-CH4 carries, as the dialog's
// colour boxes change it.
#pragma once

#include "pdat_class.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using channel_order = std::array<ord_color, 4>;

// Letter of colour component c (0 r, 1 g, 2 b, 3 w).
inline constexpr std::array<std::string_view, 4> colour_letters{"R", "G", "B", "W"};

// CH1 = "R", CH2 = "G", CH3 = "B", CH4 = "W".
channel_order identity_order();

// The four IDs are a permutation of 0-3 and every name is its ID's letter.
bool is_valid_order(const channel_order& order);

// Whether the colour box of channel (0-3) is shown for the lamp type
// (0 RGB, 1 RGBW, 2 W): the fourth only for RGBW.
bool colour_box_visible(int rgb_class, int channel);
// The letters a colour box offers, always in the order R, G, B, W, so an
// item's index is its component number. RGB: "R", "G", "B"; RGBW and W:
// "R", "G", "B", "W"; a hidden box offers nothing.
std::vector<std::string> colour_box_items(int rgb_class, int channel);

enum class order_change {
    swapped,   // the letter moved to the channel, its old channel took the other
    unchanged, // the channel already carried the letter
    refused,   // no shown box carries the letter (W in a W project), or a bad request
};

// cl_ordcolor — colour box n (0-3) now selects letter s: s is swapped in
// from the channel whose shown box carries it. Only a shown box can give the
// letter up, so a letter that sits in a hidden channel cannot be chosen:
// in a W project that refuses "W", whose fourth channel has no source.
order_change cl_ordcolor(channel_order& order, std::string_view s, int n, int rgb_class);

// The letters of CH1-CH3, and of CH4 for RGBW ("RGB", "GRB", "RGBW").
std::string order_text(const channel_order& order, int rgb_class);

// Where the fourth box is hidden (RGB, W), its channel must be the one that
// carries W: an order left from an RGBW project with W on CH1-CH3 would
// silence a colour no shown box can bring back. Swaps W back to CH4 and
// returns whether anything changed.
bool settle_hidden_white(channel_order& order, int rgb_class);

// An order written as its text ("GRB", "RGBW", "wbgr"): RGBW projects take
// the four letters R, G, B, W once each; RGB and W projects the three
// letters R, G, B once each, optionally followed by "W". nullopt otherwise.
std::optional<channel_order> parse_order(std::string_view text, int rgb_class);
