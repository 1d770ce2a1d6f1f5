// What differs between the controller models' SD-card files, and the
// 512-byte header every file starts with.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>

enum class header_layout {
    fixed,  // KT-10: fields at fixed offsets
    offset, // the others: fields at b + offset, b random 1-63 in byte 0
};

enum class frame_arrangement {
    sequential,     // pixel by pixel, port by port, channels in order
    channel_planar, // per pixel: CH1 of every port, then CH2 of every port, ...
};

// A chip code the model plays, optionally only with one ff code.
struct supported_chip {
    int32_t chip = 0;
    int32_t only_with_ff = -1; // -1: any ff
};

struct sd_model_format {
    std::string_view name;
    header_layout header = header_layout::offset;
    bool kt30_bytes = false;   // bytes b+32 ... b+35 hold 5, 3, 2, 6
    bool reversed_bits = true; // data bytes with their bit order reversed
    frame_arrangement arrangement = frame_arrangement::sequential;
    int stride = 0;                // S: channel stride of the planar arrangement
    bool ports_last_first = false; // KT-62 lists its ports last first
    bool own_folder = false;       // writes straight into the chosen folder
    std::span<const supported_chip> chips;
};

// The seven models, in the order of the model table.
std::span<const sd_model_format> sd_model_formats();
// The format of the model with exactly this name; null when none has it.
const sd_model_format* sd_model_format_named(std::string_view name);

// Whether frame blocks are written for the chip (P_ic.controllerID) with
// the ff code (P_ic.ff_chip); other chips get header-only files.
bool chip_supported(const sd_model_format& format, int32_t chip, int32_t ff);

// Bytes per pixel of the lamp type: 3 RGB (0), 4 RGBW (1), 1 W (2); 0 for
// an unknown lamp type.
int bytes_per_pixel(int rgb_class);

// The group count of a frame in two bytes (low 8 bits of each value).
struct group_count {
    uint8_t hi = 0;
    uint8_t lo = 0;
};
group_count group_count_of(int rgb_class, int64_t n, int64_t m);

// Random filler of the headers. Seeded, it repeats its bytes exactly, so
// one project gives the same card bit for bit.
class sd_random {
public:
    explicit sd_random(uint64_t seed) : engine_(seed) {}
    static sd_random from_clock();

    uint8_t filler(); // 0-254
    uint8_t offset(); // 1-63: b of the offset header

private:
    std::mt19937_64 engine_;
};

inline constexpr size_t sd_header_size = 512;
using sd_header = std::array<uint8_t, sd_header_size>;

// What a file's header says about it.
struct header_values {
    uint32_t frames = 0; // F, 24 bits are stored
    int64_t n = 0;       // ports per controller
    int64_t m = 0;       // pixels per port
    int rgb_class = 0;
    int32_t chip = 0; // P_ic.controllerID
    int32_t ff = 0;   // P_ic.ff_chip
    bool first_controller = true;
};

// Frame block size L = n * m * bytes per pixel.
int64_t frame_block_size(int64_t n, int64_t m, int rgb_class);

// The header: random filler, the model's fields, and last byte 511 :=
// byte 509 XOR byte 510.
sd_header build_header(const sd_model_format& format, const header_values& values, sd_random& random);
