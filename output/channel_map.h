// The channels of a show for programs that address pixels by channel
// number: controller by controller, port by port, pixel by pixel in wiring
// order, 3 channels per pixel for RGB, 4 for RGBW and 1 for W, with no gaps.
// The FSEQ files and the channel map file both follow this order, so a
// layout set up from the map file plays the sequences as they were made.
#pragma once

#include "colour_order.h"
#include "project_document.h"
#include "sd_tables.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint64_t no_grid_node = UINT64_MAX;

struct channel_map_pixel {
    int32_t controller = 0; // from 0
    int32_t port = 0;       // from 0
    int32_t pixel = 0;      // from 0, wiring order
    uint64_t first_channel = 0;  // from 0
    uint64_t node = no_grid_node; // frame entry, or none for a dot off the grid
};

// The channels of one controller: they follow each other in the map.
struct controller_channel_range {
    uint64_t first = 0;
    uint64_t count = 0;
};

struct channel_map {
    int channels_per_pixel = 0; // 3 RGB, 4 RGBW, 1 W (channels_per_pixel of the lamp type); 0 for an unknown one
    uint64_t channel_count = 0;
    std::vector<channel_map_pixel> pixels;              // in channel order
    std::vector<controller_channel_range> controllers; // one per controller of the project
};

// Every dot of every port of every controller; the grid node of a dot is
// Trunc(row * w + column) as for the SD card.
channel_map build_channel_map(const project_document& doc);

// The map as CSV text, one line per pixel after the heading line
// "controller,port,pixel,first_channel". Every number counts from 1, as the
// program shows controllers and ports and as channel numbers are written in
// other programs. CR LF line ends.
std::string channel_map_csv(const channel_map& map);

// What sits in channel k (0 ... channels_per_pixel - 1) of a pixel: the
// colour component (0 r, 1 g, 2 b, 3 w) and the table it goes through.
// RGB and RGBW follow the colour order, CH1 first; a W pixel's one channel
// carries w through the first output channel's table.
struct pixel_channel_source {
    int component = 0;
    const channel_table* table = nullptr;
};

// The byte values of one frame in map order. Built once per export, so a
// frame costs a table lookup per channel.
class channel_frame_encoder {
public:
    // `tables` null: the frame's levels as they are (raw).
    channel_frame_encoder(const channel_map& map, const channel_order& order, const channel_tables* tables);

    // Channels first ... first + count - 1 of frame f into out (count bytes).
    // A node the frame does not reach gives the off value.
    void encode(const frame& f, uint64_t first, uint64_t count, uint8_t* out) const;

private:
    static constexpr uint32_t off = UINT32_MAX;
    struct source {
        uint32_t frame_byte; // node * 4 + component, or off
        uint32_t table;      // 256 * the table's place in lut_
    };
    std::vector<source> channels_; // one per channel of the map
    std::array<uint8_t, 4 * 256> lut_{};
};
