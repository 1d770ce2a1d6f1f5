#include "sd_format.h"

#include <chrono>

namespace {

constexpr supported_chip kt10_chips[] = {{4}, {13}, {16}, {17}, {32}, {52}, {63}};
constexpr supported_chip kt20_chips[] = {{16}, {32}, {97}};
constexpr supported_chip kt30_chips[] = {{4}, {13}, {16}, {17}, {32}, {52}, {63}};
constexpr supported_chip kt40_chips[] = {{13, 2}, {16}, {200}, {201}, {203}};
constexpr supported_chip kt50_chips[] = {{1, 2}, {3}, {4}, {6}, {8}};
constexpr supported_chip kt60_chips[] = {{151}, {152}, {153}, {154}, {155}, {158}};

const std::array<sd_model_format, 7> formats{{
    {"KT-10", header_layout::fixed, false, false, frame_arrangement::sequential, 0, false, true,
     kt10_chips},
    {"KT-20", header_layout::offset, false, true, frame_arrangement::sequential, 0, false, false,
     kt20_chips},
    {"KT-30", header_layout::offset, true, true, frame_arrangement::sequential, 0, false, false,
     kt30_chips},
    {"KT-40", header_layout::offset, false, true, frame_arrangement::channel_planar, 2, false,
     false, kt40_chips},
    {"KT-50", header_layout::offset, false, true, frame_arrangement::channel_planar, 4, false,
     false, kt50_chips},
    {"KT-60", header_layout::offset, false, true, frame_arrangement::channel_planar, 8, false,
     false, kt60_chips},
    {"KT-62", header_layout::offset, false, true, frame_arrangement::channel_planar, 8, true,
     false, kt60_chips},
}};

uint8_t low8(int64_t v)
{
    return static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFF);
}

} // namespace

std::span<const sd_model_format> sd_model_formats()
{
    return formats;
}

const sd_model_format* sd_model_format_named(std::string_view name)
{
    for (const sd_model_format& f : formats)
        if (f.name == name)
            return &f;
    return nullptr;
}

bool chip_supported(const sd_model_format& format, int32_t chip, int32_t ff)
{
    for (const supported_chip& c : format.chips)
        if (c.chip == chip && (c.only_with_ff < 0 || c.only_with_ff == ff))
            return true;
    return false;
}

int bytes_per_pixel(int rgb_class)
{
    switch (rgb_class) {
    case 0: return 3;
    case 1: return 4;
    case 2: return 1;
    default: return 0;
    }
}

group_count group_count_of(int rgb_class, int64_t n, int64_t m)
{
    switch (rgb_class) {
    case 0: return {low8((n * m) / 256), low8(n * m)};
    case 1: return {low8((n * m * 4) / 768), low8(n * ((m * 4) / 3))};
    case 2: return {low8((n * m) / 768), low8((n * m) / 3)};
    default: return {};
    }
}

sd_random sd_random::from_clock()
{
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::random_device device;
    return sd_random(static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(device()) << 32));
}

uint8_t sd_random::filler()
{
    return static_cast<uint8_t>(engine_() % 255);
}

uint8_t sd_random::offset()
{
    return static_cast<uint8_t>(1 + engine_() % 63);
}

int64_t frame_block_size(int64_t n, int64_t m, int rgb_class)
{
    return n * m * bytes_per_pixel(rgb_class);
}

sd_header build_header(const sd_model_format& format, const header_values& values, sd_random& random)
{
    sd_header h{};
    for (size_t i = 1; i < h.size(); ++i)
        h[i] = random.filler();

    const uint32_t f = values.frames;
    const uint8_t f_hi = static_cast<uint8_t>(f >> 16), f_mid = static_cast<uint8_t>(f >> 8),
                  f_lo = static_cast<uint8_t>(f);
    const int64_t l = frame_block_size(values.n, values.m, values.rgb_class);
    const group_count q = group_count_of(values.rgb_class, values.n, values.m);

    if (format.header == header_layout::fixed) {
        h[0] = 0;
        h[1] = f_hi;
        h[2] = f_mid;
        h[3] = f_lo;
        h[4] = low8((values.m * 3) / 256);
        h[5] = low8(values.m * 3);
        h[21] = q.hi;
        h[22] = q.lo;
        // The offset header keeps the frame count's top byte here; the same
        // byte is given here rather than leaving it to chance.
        h[23] = f_hi;
        h[24] = 0;
        h[31] = low8(values.ff);
        h[48] = 0;
    } else {
        const size_t b = random.offset();
        h[0] = static_cast<uint8_t>(b);
        h[b + 0] = 0x5A;
        h[b + 1] = 0x42;
        h[b + 2] = low8(values.chip);
        h[b + 3] = 1;
        h[b + 4] = values.first_controller ? 2 : 3;
        h[b + 5] = 1;
        h[b + 6] = f_mid;
        h[b + 7] = f_lo;
        h[b + 8] = 0;
        h[b + 9] = low8(l >> 8);
        h[b + 10] = low8(l);
        h[b + 11] = low8(l >> 8);
        h[b + 12] = low8(l);
        h[b + 13] = 0;
        h[b + 14] = 0;
        h[b + 16] = 0;
        h[b + 19] = 1;
        h[b + 21] = q.hi;
        h[b + 22] = q.lo;
        h[b + 23] = f_hi;
        h[b + 24] = 0;
        h[b + 31] = low8(values.ff);
        if (format.kt30_bytes) {
            h[b + 32] = 5;
            h[b + 33] = 3;
            h[b + 34] = 2;
            h[b + 35] = 6;
        }
        h[b + 48] = 0;
    }
    h[511] = h[509] ^ h[510];
    return h;
}
