// Live output packets checked field by field against the protocols' published
// layouts (ANSI E1.31 root, framing and DMP layers; the DDP header), and the
// channels of a controller against a plain model of the wiring.
#include "live_packets.h"
#include "sd_format.h"
#include "sd_project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sd_test;

namespace {

uint32_t be(const std::vector<uint8_t>& p, size_t at, size_t size)
{
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v = v << 8 | p.at(at + i);
    return v;
}

struct field {
    const char* name;
    size_t offset;
    size_t size;
    uint32_t value;
};

e131_cid test_cid()
{
    e131_cid cid{};
    for (size_t i = 0; i < cid.size(); ++i)
        cid[i] = static_cast<uint8_t>(0xA0 + i);
    return cid;
}

} // namespace

TEST(E131Packet, HeaderFieldsFollowTheStandardLayout)
{
    std::vector<uint8_t> slots(510);
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> p(e131_packet_size);
    build_e131_packet(p.data(), test_cid(), "Veltorpix", 100, 0xFE, 0x1234, slots);

    ASSERT_EQ(p.size(), 638u);
    const field fields[] = {
        {"preamble size", 0, 2, 0x0010},
        {"post-amble size", 2, 2, 0x0000},
        {"ACN id 'ASC-'", 4, 4, 0x4153432D},
        {"ACN id 'E1.1'", 8, 4, 0x45312E31},
        {"ACN id '7\\0\\0\\0'", 12, 4, 0x37000000},
        {"root flags and length", 16, 2, 0x7000 | 622},
        {"root vector", 18, 4, 0x00000004},
        {"framing flags and length", 38, 2, 0x7000 | 600},
        {"framing vector", 40, 4, 0x00000002},
        {"priority", 108, 1, 100},
        {"synchronisation address", 109, 2, 0},
        {"sequence", 111, 1, 0xFE},
        {"options", 112, 1, 0},
        {"universe", 113, 2, 0x1234},
        {"DMP flags and length", 115, 2, 0x7000 | 523},
        {"DMP vector", 117, 1, 0x02},
        {"address and data type", 118, 1, 0xA1},
        {"first property address", 119, 2, 0},
        {"address increment", 121, 2, 1},
        {"property value count", 123, 2, 513},
        {"start code", 125, 1, 0},
    };
    for (const field& f : fields)
        EXPECT_EQ(be(p, f.offset, f.size), f.value) << f.name;
    const e131_cid cid = test_cid();
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 22, p.begin() + 38), std::vector<uint8_t>(cid.begin(), cid.end()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[44])), "Veltorpix");
    EXPECT_TRUE(std::all_of(p.begin() + 44 + 9, p.begin() + 108, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 126, p.begin() + 126 + 510), slots);
    EXPECT_EQ(p[126 + 510], 0); // the two slots past 510 channels stay 0
    EXPECT_EQ(p[637], 0);
}

TEST(E131Packet, CidIsARandomVersion4Identifier)
{
    const e131_cid a = make_e131_cid(), b = make_e131_cid();
    EXPECT_NE(a, b);
    EXPECT_EQ(a[6] >> 4, 4);
    EXPECT_EQ(a[8] & 0xC0, 0x80);
}

TEST(E131Packet, UniversesHoldWholePixels)
{
    struct row {
        int rgb_class;
        size_t pixels;
        size_t universes;
    };
    const row rows[] = {
        {0, 170, 1}, {0, 171, 2}, {0, 340, 2}, {0, 341, 3}, {0, 100000, 589},
        {1, 127, 1}, {1, 128, 2}, {2, 510, 1}, {2, 511, 2},
    };
    for (const row& r : rows) {
        const size_t channels = r.pixels * static_cast<size_t>(bytes_per_pixel(r.rgb_class));
        EXPECT_EQ(universes_for(channels, r.rgb_class), r.universes) << r.rgb_class << " " << r.pixels;
    }
    EXPECT_EQ(e131_multicast_group(1), (std::array<uint8_t, 4>{239, 255, 0, 1}));
    EXPECT_EQ(e131_multicast_group(0x0203), (std::array<uint8_t, 4>{239, 255, 2, 3}));
}

TEST(DdpPacket, HeaderFields)
{
    const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> p;
    build_ddp_packet(p, 7, ddp_data_type(0), 0x01020304, data, true);
    ASSERT_EQ(p.size(), 16u);
    const field fields[] = {
        {"flags: version 1, push", 0, 1, 0x41},
        {"sequence", 1, 1, 7},
        {"data type RGB 8 bit", 2, 1, 0x0B},
        {"destination: default output", 3, 1, 1},
        {"offset", 4, 4, 0x01020304},
        {"length", 8, 2, 6},
    };
    for (const field& f : fields)
        EXPECT_EQ(be(p, f.offset, f.size), f.value) << f.name;
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 10, p.end()), data);

    build_ddp_packet(p, 15, ddp_data_type(1), 0, data, false);
    EXPECT_EQ(p[0], 0x40);
    EXPECT_EQ(p[2], 0x1B); // RGBW 8 bit
    EXPECT_EQ(ddp_data_type(2), 0x23); // greyscale 8 bit
}

TEST(DdpPacket, FrameSplitsAt1440BytesWithPushOnTheLast)
{
    struct row {
        size_t bytes;
        uint32_t offset;
        std::vector<uint32_t> offsets;
        std::vector<uint32_t> lengths;
    };
    const row rows[] = {
        {3, 0, {0}, {3}},
        {1440, 0, {0}, {1440}},
        {1443, 0, {0, 1440}, {1440, 3}},
        {3000, 100, {100, 1540, 2980}, {1440, 1440, 120}},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> channels(r.bytes);
        for (size_t i = 0; i < channels.size(); ++i)
            channels[i] = static_cast<uint8_t>(i);
        uint8_t sequence = 14;
        const auto packets = ddp_frame_packets(channels, r.offset, ddp_data_type(0), sequence);
        ASSERT_EQ(packets.size(), r.offsets.size()) << r.bytes;
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto& p = packets[i];
            EXPECT_EQ(be(p, 4, 4), r.offsets[i]);
            EXPECT_EQ(be(p, 8, 2), r.lengths[i]);
            EXPECT_EQ(p.size(), 10 + r.lengths[i]);
            EXPECT_EQ(p[0] & 1, i + 1 == packets.size() ? 1 : 0) << "push only on the last packet";
            EXPECT_EQ(p[1], i == 0 ? 15 : 1 + (i - 1) % 15) << "sequence 1-15 wraps past 15 to 1";
            joined.insert(joined.end(), p.begin() + 10, p.end());
        }
        EXPECT_EQ(joined, channels);
    }
}

// The channels of a controller: port after port, each port_nmax_t pixels,
// colour order and tables applied; worked out here from the wiring directly.
TEST(LiveChannelMap, PortsOneAfterAnotherInColourOrderThroughTheTables)
{
    struct row {
        const char* order;
        int rgb_class;
        double gamma;
    };
    const row rows[] = {{"RGB", 0, 1.0}, {"GRB", 0, 1.0}, {"BGR", 0, 1.8}, {"WRGB", 1, 1.0}, {"GBRW", 1, 2.2}};
    for (const row& r : rows) {
        project_document doc = make_project("KT-20", r.rgb_class, 2, 4, 16, 0, 4, 4);
        TController_Class& c = add_controller(doc);
        add_dot(c, 0, 0, 0);
        add_dot(c, 0, 1, 0);
        add_dot(c, 1, 3, 3); // port 1 pixel 0; port 0 has 2 of its 4 pixels
        frame f = blank_frame(doc);
        set_node(doc, f, 0, 0, {10, 20, 30, 40});
        set_node(doc, f, 1, 0, {128, 1, 255, 2});
        set_node(doc, f, 3, 3, {50, 60, 70, 80});
        const channel_order order = *parse_order(r.order, r.rgb_class);
        const channel_tables tables = setgamaa(r.gamma, {255, 200, 255, 100}, false);
        const live_channel_map map(doc, 0, tables, order);

        const size_t b = static_cast<size_t>(bytes_per_pixel(r.rgb_class));
        std::vector<uint8_t> expected(2 * 4 * b, 0);
        auto put = [&](size_t pixel_index, t_color colour) {
            const uint8_t comp[4] = {colour.r, colour.g, colour.b, colour.w};
            for (size_t k = 0; k < b; ++k)
                expected[pixel_index * b + k] = tables.gamma[k][comp[order[k].ID]];
        };
        put(0, {10, 20, 30, 40});
        put(1, {128, 1, 255, 2});
        put(4, {50, 60, 70, 80}); // port 1 starts after port 0's 4 pixels
        EXPECT_EQ(map.encode(f), expected) << r.order;
        EXPECT_EQ(map.channel_of(1, 0), 4 * b);
    }
}

TEST(LiveChannelMap, GammaTableEntries)
{
    project_document doc = make_project("KT-20", 0, 1, 1, 16, 0, 1, 1);
    add_dot(add_controller(doc), 0, 0, 0);
    frame f = blank_frame(doc);
    f[0] = {128, 255, 0, 0};
    const live_channel_map map(doc, 0, setgamaa(1.8, {255, 255, 255, 255}, false), identity_order());
    EXPECT_EQ(map.encode(f), (std::vector<uint8_t>{74, 255, 0}));
}

TEST(LiveChannelMap, WhiteLampsGroupThreePixelsInColourOrderLikeTheCard)
{
    // Channel k of a group of three carries pixel 3g + ID[k], as on the SD card.
    project_document doc = make_project("KT-20", 2, 1, 5, 16, 0, 1, 5);
    TController_Class& c = add_controller(doc);
    for (int x = 0; x < 5; ++x)
        add_dot(c, 0, x, 0);
    frame f = blank_frame(doc);
    for (int x = 0; x < 5; ++x)
        f[static_cast<size_t>(x)].w = static_cast<uint8_t>(10 * (x + 1));
    const live_channel_map identity(doc, 0, identity_tables(), identity_order());
    EXPECT_EQ(identity.encode(f), (std::vector<uint8_t>{10, 20, 30, 40, 50}));
    const live_channel_map bgr(doc, 0, identity_tables(), *parse_order("BGR", 2));
    // Group 0 reversed; group 1 has pixels 3 and 4 only, and its channel 2
    // would lie past the port, so pixel 3 (ID 0 on channel 2) is left out.
    EXPECT_EQ(bgr.encode(f), (std::vector<uint8_t>{30, 20, 10, 0, 50}));
}

TEST(LiveChannelMap, DotsOffTheGridAndShortFramesAreOff)
{
    project_document doc = make_project("KT-20", 0, 1, 3, 16, 0, 2, 2);
    TController_Class& c = add_controller(doc);
    add_dot(c, 0, 0, 0);
    add_dot(c, 0, 5, 5); // off the grid
    add_dot(c, 0, 1, 1);
    frame f = blank_frame(doc);
    for (t_color& t : f)
        t = {9, 9, 9, 9};
    const live_channel_map map(doc, 0, identity_tables(), identity_order());
    EXPECT_EQ(map.encode(f), (std::vector<uint8_t>{9, 9, 9, 0, 0, 0, 9, 9, 9}));
    f.resize(1);
    EXPECT_EQ(map.encode(f), (std::vector<uint8_t>{9, 9, 9, 0, 0, 0, 0, 0, 0}));
}
