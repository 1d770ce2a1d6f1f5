// The 512-byte header of the SD-card files: the fixed and offset layouts,
// block size and group counts, frame counts, the random filler and byte 511.
#include "sd_format.h"

#include <gtest/gtest.h>

#include <set>

namespace {

const sd_model_format& format(std::string_view name)
{
    const sd_model_format* f = sd_model_format_named(name);
    EXPECT_NE(f, nullptr) << name;
    return *f;
}

header_values values(uint32_t frames, int64_t n, int64_t m, int rgb_class, bool first = true)
{
    header_values v;
    v.frames = frames;
    v.n = n;
    v.m = m;
    v.rgb_class = rgb_class;
    v.chip = 16;
    v.ff = 0x1234; // only the low byte is stored
    v.first_controller = first;
    return v;
}

TEST(SdHeader, FixedLayout)
{
    sd_random random(7);
    const sd_header h = build_header(format("KT-10"), values(70000, 1, 512, 0), random);
    EXPECT_EQ(h[0], 0);
    // 70 000 = 0x011170
    EXPECT_EQ(h[1], 0x01);
    EXPECT_EQ(h[2], 0x11);
    EXPECT_EQ(h[3], 0x70);
    // m * 3 = 1536 = 0x0600
    EXPECT_EQ(h[4], 0x06);
    EXPECT_EQ(h[5], 0x00);
    EXPECT_EQ(h[21], 0x02);
    EXPECT_EQ(h[22], 0x00);
    EXPECT_EQ(h[23], 0x01);
    EXPECT_EQ(h[24], 0);
    EXPECT_EQ(h[31], 0x34);
    EXPECT_EQ(h[48], 0);
    EXPECT_EQ(h[511], h[509] ^ h[510]);
}

TEST(SdHeader, FixedLayoutUsesThreeBytesPerPixelWhateverTheLamp)
{
    sd_random random(1);
    const sd_header h = build_header(format("KT-10"), values(5, 1, 127, 1), random);
    EXPECT_EQ(h[4], (127 * 3) / 256);
    EXPECT_EQ(h[5], (127 * 3) % 256);
}

TEST(SdHeader, OffsetLayout)
{
    for (uint64_t seed = 0; seed < 200; ++seed) {
        sd_random random(seed);
        const sd_header h = build_header(format("KT-20"), values(70000, 1, 512, 0), random);
        const size_t b = h[0];
        ASSERT_GE(b, 1u);
        ASSERT_LE(b, 63u);
        EXPECT_EQ(h[b], 'Z');
        EXPECT_EQ(h[b + 1], 'B');
        EXPECT_EQ(h[b + 2], 16);
        EXPECT_EQ(h[b + 3], 1);
        EXPECT_EQ(h[b + 4], 2);
        EXPECT_EQ(h[b + 5], 1);
        EXPECT_EQ(h[b + 6], 0x11);
        EXPECT_EQ(h[b + 7], 0x70);
        EXPECT_EQ(h[b + 8], 0);
        // L = 1536
        EXPECT_EQ(h[b + 9], 0x06);
        EXPECT_EQ(h[b + 10], 0x00);
        EXPECT_EQ(h[b + 11], 0x06);
        EXPECT_EQ(h[b + 12], 0x00);
        EXPECT_EQ(h[b + 13], 0);
        EXPECT_EQ(h[b + 14], 0);
        EXPECT_EQ(h[b + 16], 0);
        EXPECT_EQ(h[b + 19], 1);
        EXPECT_EQ(h[b + 21], 0x02);
        EXPECT_EQ(h[b + 22], 0x00);
        EXPECT_EQ(h[b + 23], 0x01);
        EXPECT_EQ(h[b + 24], 0);
        EXPECT_EQ(h[b + 31], 0x34);
        EXPECT_EQ(h[b + 48], 0);
        EXPECT_EQ(h[511], h[509] ^ h[510]);
    }
}

TEST(SdHeader, SecondControllerAndKt30Bytes)
{
    sd_random random(3);
    const sd_header h = build_header(format("KT-30"), values(1, 1, 512, 0, false), random);
    const size_t b = h[0];
    EXPECT_EQ(h[b + 4], 3);
    EXPECT_EQ(h[b + 32], 5);
    EXPECT_EQ(h[b + 33], 3);
    EXPECT_EQ(h[b + 34], 2);
    EXPECT_EQ(h[b + 35], 6);
}

struct size_case {
    const char* name;
    int rgb_class;
    int64_t n, m;
    int block_size;
    int q_hi, q_lo;
};

class BlockSizeAndGroups : public ::testing::TestWithParam<size_case> {};

TEST_P(BlockSizeAndGroups, InTheOffsetHeader)
{
    const size_case& c = GetParam();
    EXPECT_EQ(frame_block_size(c.n, c.m, c.rgb_class), c.block_size);
    sd_random random(11);
    const sd_header h = build_header(format("KT-60"), values(1, c.n, c.m, c.rgb_class), random);
    const size_t b = h[0];
    EXPECT_EQ(h[b + 9], (c.block_size >> 8) & 0xFF);
    EXPECT_EQ(h[b + 10], c.block_size & 0xFF);
    EXPECT_EQ(h[b + 21], c.q_hi);
    EXPECT_EQ(h[b + 22], c.q_lo);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, BlockSizeAndGroups,
    ::testing::Values(
        size_case{"rgb_1x512", 0, 1, 512, 1536, 0x02, 0x00},
        // RGBW: q_hi = 400 div 768, q_lo = (100 * 4) div 3
        size_case{"rgbw_1x100", 1, 1, 100, 400, 0, 133},
        size_case{"rgb_8x1024", 0, 8, 1024, 24576, 32, 0},
        size_case{"rgbw_4x768", 1, 4, 768, 12288, 16, 4 * 1024 % 256},
        size_case{"w_8x3072", 2, 8, 3072, 24576, 32, (8 * 3072 / 3) % 256},
        size_case{"w_1x510", 2, 1, 510, 510, 0, 170},
        size_case{"rgb_2x170", 0, 2, 170, 1020, 1, 340 % 256}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SdHeader, FillerIsBelow255AndByte511IsTheXorEverywhere)
{
    for (const sd_model_format& f : sd_model_formats()) {
        for (uint64_t seed = 0; seed < 50; ++seed) {
            sd_random random(seed);
            const sd_header h = build_header(f, values(3, 1, 170, 0), random);
            EXPECT_EQ(h[511], h[509] ^ h[510]) << f.name;
            // Bytes 60-508 are beyond every field whatever b is.
            for (size_t i = 112; i < 509; ++i)
                ASSERT_LE(h[i], 254) << f.name << " byte " << i;
        }
    }
}

TEST(SdHeader, SeedRepeatsTheFillerAndFilesDiffer)
{
    sd_random a(42), b(42), c(43);
    const header_values v = values(10, 1, 512, 0);
    const sd_header first = build_header(format("KT-40"), v, a);
    EXPECT_EQ(first, build_header(format("KT-40"), v, b));
    EXPECT_NE(first, build_header(format("KT-40"), v, c));
    // The next file of the same run gets other filler.
    EXPECT_NE(first, build_header(format("KT-40"), v, a));

    // Over many headers b takes every value 1-63 and the filler every value 0-254.
    std::set<int> offsets, filler;
    sd_random r(5);
    for (int i = 0; i < 2000; ++i) {
        const sd_header h = build_header(format("KT-50"), v, r);
        offsets.insert(h[0]);
        filler.insert(h[200]);
    }
    EXPECT_EQ(offsets.size(), 63u);
    EXPECT_EQ(*offsets.begin(), 1);
    EXPECT_EQ(*offsets.rbegin(), 63);
    EXPECT_EQ(filler.size(), 255u);
    EXPECT_EQ(*filler.rbegin(), 254);
}

TEST(SdModels, ChipsWithFrames)
{
    struct c {
        const char* model;
        int32_t chip, ff;
        bool supported;
    };
    const c cases[] = {
        {"KT-10", 4, 0, true},    {"KT-10", 63, 9, true},  {"KT-10", 97, 0, false},
        {"KT-20", 97, 0, true},   {"KT-20", 4, 0, false},  {"KT-30", 52, 0, true},
        {"KT-30", 16, 5, true},   {"KT-40", 13, 2, true},  {"KT-40", 13, 1, false},
        {"KT-40", 203, 0, true},  {"KT-40", 202, 0, false}, {"KT-50", 1, 2, true},
        {"KT-50", 1, 0, false},   {"KT-50", 8, 0, true},   {"KT-60", 158, 0, true},
        {"KT-60", 156, 0, false}, {"KT-62", 151, 0, true}, {"KT-62", 16, 0, false},
    };
    for (const c& k : cases)
        EXPECT_EQ(chip_supported(format(k.model), k.chip, k.ff), k.supported)
            << k.model << " chip " << k.chip << " ff " << k.ff;
}

TEST(SdModels, TableOfDifferences)
{
    struct c {
        const char* model;
        header_layout header;
        bool reversed;
        frame_arrangement arrangement;
        int stride;
        bool last_first;
    };
    const c cases[] = {
        {"KT-10", header_layout::fixed, false, frame_arrangement::sequential, 0, false},
        {"KT-20", header_layout::offset, true, frame_arrangement::sequential, 0, false},
        {"KT-30", header_layout::offset, true, frame_arrangement::sequential, 0, false},
        {"KT-40", header_layout::offset, true, frame_arrangement::channel_planar, 2, false},
        {"KT-50", header_layout::offset, true, frame_arrangement::channel_planar, 4, false},
        {"KT-60", header_layout::offset, true, frame_arrangement::channel_planar, 8, false},
        {"KT-62", header_layout::offset, true, frame_arrangement::channel_planar, 8, true},
    };
    for (const c& k : cases) {
        const sd_model_format& f = format(k.model);
        EXPECT_EQ(f.header, k.header) << k.model;
        EXPECT_EQ(f.reversed_bits, k.reversed) << k.model;
        EXPECT_EQ(f.arrangement, k.arrangement) << k.model;
        if (k.arrangement == frame_arrangement::channel_planar) {
            EXPECT_EQ(f.stride, k.stride) << k.model;
        }
        EXPECT_EQ(f.ports_last_first, k.last_first) << k.model;
    }
    EXPECT_EQ(sd_model_format_named("KT-70"), nullptr);
    EXPECT_EQ(sd_model_format_named("kt-20"), nullptr);
}

} // namespace
