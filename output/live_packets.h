// Live output: a frame as the bytes one controller's pixels take, and those
// bytes as DDP or E1.31 (sACN) packets. Pure byte building, no sockets.
//
// Channel layout of a controller: its ports one after the other, each port
// `pixels per port` (the project's port_nmax_t) pixels long in wiring order,
// each pixel its lamp type's channels (3 RGB, 4 RGBW, 1 W) in the colour
// order of the SD export, through the export's gamma and maximum tables. So
// pixel N of port P always sits at the same channel, whether the port is
// full or not, and missing pixels carry the off value.
#pragma once

#include "colour_order.h"
#include "output_settings_file.h"
#include "project_document.h"
#include "sd_tables.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// ------------------------------------------------------------------ DDP

inline constexpr size_t ddp_header_size = 10;
inline constexpr size_t ddp_max_data = 1440; // whole pixels of 3 and of 4 channels
inline constexpr uint8_t ddp_flag_version1 = 0x40;
inline constexpr uint8_t ddp_flag_push = 0x01;
inline constexpr uint8_t ddp_destination_default = 1;

// Data type byte (C R TTT SSS): RGB, RGBW or greyscale, 8 bits per element.
uint8_t ddp_data_type(int rgb_class);

// The next DDP sequence number: 1-15, wrapping to 1 (0 means "unused").
uint8_t next_ddp_sequence(uint8_t sequence);

// One packet: 10-byte header (flags, sequence, data type, destination 1,
// offset and length big-endian) and the data (at most ddp_max_data bytes).
void build_ddp_packet(std::vector<uint8_t>& out, uint8_t sequence, uint8_t data_type, uint32_t offset,
                      std::span<const uint8_t> data, bool push);

// A frame's channels from byte `offset` on, as packets of at most
// ddp_max_data bytes; PUSH on the last. `sequence` is the last number
// used and is advanced per packet.
std::vector<std::vector<uint8_t>> ddp_frame_packets(std::span<const uint8_t> channels, uint32_t offset,
                                                    uint8_t data_type, uint8_t& sequence);

// ---------------------------------------------------------------- E1.31

inline constexpr size_t e131_slots = 512;
inline constexpr size_t e131_packet_size = 126 + e131_slots; // root, framing, DMP, start code, slots
inline constexpr uint8_t e131_default_priority = 100;
inline constexpr std::string_view e131_source_name = "Veltorpix";

using e131_cid = std::array<uint8_t, 16>;

// A random (version 4) component identifier for one sender.
e131_cid make_e131_cid();

// One data packet carrying `slots` (at most 512; the rest are 0) for
// `universe`, start code 0, into out (e131_packet_size bytes).
void build_e131_packet(uint8_t* out, const e131_cid& cid, std::string_view source_name, uint8_t priority,
                       uint8_t sequence, uint16_t universe, std::span<const uint8_t> slots);

// Channels one universe carries for the lamp type: whole pixels only, so
// 510 for RGB (170 pixels) and W, 508 for RGBW (127 pixels).
size_t channels_per_universe(int rgb_class);
// Universes `channels` bytes take.
size_t universes_for(size_t channels, int rgb_class);
// 239.255.hi.lo.
std::array<uint8_t, 4> e131_multicast_group(uint16_t universe);

// ------------------------------------------------------ the channel map

// Which frame byte and table each channel of one controller comes from,
// worked out once per layout, so a frame costs one lookup per channel.
class live_channel_map {
public:
    live_channel_map() = default;
    // Tables without PWM inversion: network controllers drive their pixels
    // themselves. An invalid order is taken as the identity.
    live_channel_map(const project_document& doc, size_t controller, const channel_tables& tables,
                     const channel_order& order);

    size_t size() const { return off_.size(); }
    int rgb_class() const { return rgb_class_; }
    int64_t pixels_per_port() const { return pixels_per_port_; }
    // Channel of pixel `pixel` of port `port` (first channel of the pixel).
    size_t channel_of(int64_t port, int64_t pixel) const;

    // The controller's channels for frame f (a frame shorter than the grid
    // leaves the pixels it does not cover off).
    void encode(const frame& f, uint8_t* out) const;
    std::vector<uint8_t> encode(const frame& f) const;

private:
    struct source {
        uint32_t channel;    // where in the controller's bytes
        uint32_t frame_byte; // node * 4 + component
        uint16_t table;      // which of the four tables
    };
    std::vector<source> sources_;
    std::vector<uint8_t> off_; // every channel's off value
    std::array<uint8_t, 4 * 256> lut_{};
    int rgb_class_ = 0;
    int64_t pixels_per_port_ = 0;
    int bytes_per_pixel_ = 3;
};
