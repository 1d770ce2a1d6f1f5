// FSEQ export and import. The files are checked with readers of the tests'
// own: a few lines below for the header bytes, zstd's and zlib's own
// functions for the blocks, and a Python reader (fseq_reader.py) that knows
// nothing of the program's code.
#include "fseq_export.h"
#include "fseq_import.h"
#include "sd_project.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

using namespace sd_test;
namespace fs = std::filesystem;

namespace {

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

// The header as the format describes it, read byte by byte.
struct header_view {
    uint32_t data_offset, minor, major, header_length, channels, frames, step, flags, compression, blocks, ranges;
    uint64_t id;
    std::vector<std::pair<uint32_t, uint32_t>> index;  // first frame, length
    std::vector<std::pair<uint32_t, uint32_t>> sparse; // start, count
    std::map<std::string, std::string> variables;
};

header_view view(const std::vector<uint8_t>& b)
{
    header_view h{};
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PSEQ");
    h.data_offset = le(b, 4, 2);
    h.minor = b.at(6);
    h.major = b.at(7);
    h.header_length = le(b, 8, 2);
    h.channels = le(b, 10, 4);
    h.frames = le(b, 14, 4);
    h.step = b.at(18);
    h.flags = b.at(19);
    h.compression = b.at(20) & 15;
    h.blocks = b.at(21) | (b.at(20) >> 4) << 8;
    h.ranges = b.at(22);
    h.id = le(b, 24, 4) | uint64_t{le(b, 28, 4)} << 32;
    size_t at = 32;
    for (uint32_t i = 0; i < h.blocks; ++i, at += 8)
        h.index.emplace_back(le(b, at, 4), le(b, at + 4, 4));
    for (uint32_t i = 0; i < h.ranges; ++i, at += 6)
        h.sparse.emplace_back(le(b, at, 3), le(b, at + 3, 3));
    for (size_t v = h.header_length; v + 4 <= h.data_offset;) {
        const uint32_t length = le(b, v, 2);
        if (length < 4)
            break;
        std::string data(b.begin() + static_cast<long>(v) + 4, b.begin() + static_cast<long>(v + length));
        while (!data.empty() && data.back() == '\0')
            data.pop_back();
        h.variables[std::string(b.begin() + static_cast<long>(v) + 2, b.begin() + static_cast<long>(v) + 4)] = data;
        v += length;
    }
    return h;
}

// Every frame of a file, unpacked with the libraries' own calls.
std::vector<uint8_t> frame_data(const std::vector<uint8_t>& b)
{
    const header_view h = view(b);
    const uint64_t size = uint64_t{h.channels} * h.frames;
    if (h.compression == 0)
        return {b.begin() + h.data_offset, b.begin() + static_cast<long>(h.data_offset + size)};
    std::vector<uint8_t> all;
    size_t at = h.data_offset;
    for (size_t i = 0; i < h.index.size(); ++i) {
        const uint32_t end = i + 1 < h.index.size() ? h.index[i + 1].first : h.frames;
        std::vector<uint8_t> out(uint64_t{end - h.index[i].first} * h.channels);
        const size_t n = ZSTD_decompress(out.data(), out.size(), b.data() + at, h.index[i].second);
        EXPECT_EQ(n, out.size()) << "block " << i;
        all.insert(all.end(), out.begin(), out.end());
        at += h.index[i].second;
    }
    EXPECT_EQ(at, b.size());
    return all;
}

// Three controllers of a KT-20 (4 ports): controller 1 with ports 1 and 3
// filled, controller 2 empty, controller 3 with one port; each dot on its
// own node.
project_document wired_project(int rgb_class, int32_t h = 6, int32_t w = 10)
{
    project_document doc = make_project("KT-20", rgb_class, 4, 100, 16, 0, h, w);
    TController_Class& a = add_controller(doc);
    add_dot(a, 0, 0, 0);
    add_dot(a, 0, 1, 0);
    add_dot(a, 0, 2, 0);
    add_dot(a, 2, 5, 3);
    add_dot(a, 2, 4, 3);
    add_controller(doc);
    TController_Class& c = add_controller(doc);
    add_dot(c, 1, 9, 5);
    add_dot(c, 1, 8, 5);
    return doc;
}

// Frames with a different colour in every node and frame.
void add_random_effect(project_document& doc, int frames, uint32_t seed)
{
    std::mt19937 random(seed);
    tcolor_list_class& e = add_effect(doc);
    for (int i = 0; i < frames; ++i) {
        frame f = blank_frame(doc);
        for (t_color& c : f)
            c = t_color{uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())};
        e.ZTcolor.push_back(std::move(f));
    }
}

fseq_export_options raw_options()
{
    fseq_export_options o;
    o.raw = true;
    o.unique_id = 7;
    o.sync = false;
    o.lg = "en";
    return o;
}

// The component of frame colour c numbered i (0 r ... 3 w).
uint8_t component(const t_color& c, int i)
{
    const uint8_t v[4] = {c.r, c.g, c.b, c.w};
    return v[i];
}

std::vector<uint8_t> file_bytes(const fs::path& p)
{
    return read_file(p);
}

} // namespace

TEST(FseqExport, HeaderFieldsOfBothKinds)
{
    project_document doc = wired_project(0);
    add_random_effect(doc, 5, 1);
    fseq_export_options o = raw_options();
    o.step_ms = 25;
    o.unique_id = 0x0102030405060708ULL;
    o.media_file = "clips/facade.mp4";

    const std::vector<uint8_t> show = fseq_bytes(doc, 0, o);
    header_view h = view(show);
    EXPECT_EQ(h.data_offset % 4, 0u);
    EXPECT_EQ(h.major, 2u);
    EXPECT_EQ(h.minor, 0u);
    EXPECT_EQ(h.channels, 7u * 3);
    EXPECT_EQ(h.frames, 5u);
    EXPECT_EQ(h.step, 25u);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.compression, 1u);
    EXPECT_EQ(h.blocks, 1u);
    EXPECT_EQ(h.index.at(0).first, 0u);
    EXPECT_EQ(h.ranges, 0u);
    EXPECT_EQ(h.header_length, 32u + 8 * h.blocks);
    EXPECT_EQ(h.id, 0x0102030405060708ULL);
    EXPECT_EQ(h.variables["sp"], "Veltorpix");
    EXPECT_EQ(h.variables["mf"], "clips/facade.mp4");
    EXPECT_EQ(show.size(), h.data_offset + h.index.at(0).second);

    // Controller 3 (index 2): its two pixels after controller 1's five.
    const std::vector<uint8_t> one = fseq_bytes(doc, 0, o, 2);
    h = view(one);
    EXPECT_EQ(h.compression, 0u);
    EXPECT_EQ(h.blocks, 0u);
    EXPECT_EQ(h.channels, 6u);
    ASSERT_EQ(h.sparse.size(), 1u);
    EXPECT_EQ(h.sparse[0], std::make_pair(15u, 6u));
    EXPECT_EQ(h.header_length, 32u + 6);
    EXPECT_EQ(one.size(), h.data_offset + 6u * 5);

    // Without a media file there is no "mf" header.
    o.media_file.clear();
    EXPECT_EQ(view(fseq_bytes(doc, 0, o)).variables.count("mf"), 0u);
}

// Channels per pixel and colour order: every channel of every pixel
// carries the component the order gives it, pixels in wiring order.
TEST(FseqExport, ChannelsFollowTheWiringAndTheColourOrder)
{
    struct order_case {
        int rgb_class;
        std::string order;
        int channels;
    };
    for (const order_case& c : {order_case{0, "RGB", 3}, order_case{0, "GRB", 3}, order_case{0, "BRG", 3},
                                order_case{1, "RGBW", 4}, order_case{1, "WGRB", 4}, order_case{2, "RGB", 1}}) {
        SCOPED_TRACE(c.order + " lamp " + std::to_string(c.rgb_class));
        project_document doc = wired_project(c.rgb_class);
        add_random_effect(doc, 3, 5);
        fseq_export_options o = raw_options();
        o.rgb_ord = *parse_order(c.order, c.rgb_class);
        const std::vector<uint8_t> data = frame_data(fseq_bytes(doc, 0, o));
        // The wiring: controller, port, pixel order, as the map lists it.
        const std::vector<std::pair<int, int>> nodes = {{0, 0}, {1, 0}, {2, 0}, {5, 3}, {4, 3}, {9, 5}, {8, 5}};
        const channel_map map = build_channel_map(doc);
        ASSERT_EQ(map.pixels.size(), nodes.size());
        ASSERT_EQ(data.size(), nodes.size() * static_cast<size_t>(c.channels) * 3);
        for (size_t f = 0; f < 3; ++f)
            for (size_t p = 0; p < nodes.size(); ++p) {
                const t_color colour =
                    doc.ZTcolor_list[0].ZTcolor[f][static_cast<size_t>(nodes[p].second * doc.p_canvas.w + nodes[p].first)];
                EXPECT_EQ(map.pixels[p].first_channel, p * static_cast<size_t>(c.channels));
                for (int k = 0; k < c.channels; ++k) {
                    const char letter = c.channels == 1 ? 'W' : c.order[static_cast<size_t>(k)];
                    const int want = std::string("RGBW").find(letter);
                    EXPECT_EQ(data[(f * nodes.size() + p) * static_cast<size_t>(c.channels) + static_cast<size_t>(k)],
                              component(colour, want))
                        << "frame " << f << " pixel " << p << " channel " << k;
                }
            }
    }
}

TEST(FseqExport, ChannelMapFileListsEveryPixelFromOne)
{
    project_document doc = wired_project(1);
    EXPECT_EQ(channel_map_csv(build_channel_map(doc)),
              "controller,port,pixel,first_channel\r\n"
              "1,1,1,1\r\n1,1,2,5\r\n1,1,3,9\r\n1,3,1,13\r\n1,3,2,17\r\n"
              "3,2,1,21\r\n3,2,2,25\r\n");
}

TEST(FseqExport, TablesAppliedOrRawLevels)
{
    project_document doc = make_project("KT-20", 0, 1, 10, 16, 0, 1, 2);
    TController_Class& a = add_controller(doc);
    add_dot(a, 0, 0, 0);
    add_dot(a, 0, 1, 0);
    frame f = blank_frame(doc);
    f[0] = t_color{128, 255, 0, 9};
    f[1] = t_color{1, 2, 3, 4};
    add_effect(doc).ZTcolor.push_back(f);
    fseq_export_options o = raw_options();
    o.raw = false;
    // Gamma 1.8, CH2 at most 0, PWM: 128 -> 255 - 74 = 181; off = 255.
    o.tables = setgamaa(1.8, {255, 0, 255, 255}, true);
    EXPECT_EQ(frame_data(fseq_bytes(doc, 0, o)),
              (std::vector<uint8_t>{181, 255, 255, o.tables.gamma1()[1], 255, o.tables.gamma3()[3]}));
    o.raw = true;
    EXPECT_EQ(frame_data(fseq_bytes(doc, 0, o)), (std::vector<uint8_t>{128, 255, 0, 1, 2, 3}));
}

// Many blocks: the compressed show and the per-controller files hold the
// same channels in every frame.
TEST(FseqExport, CompressedBlocksHoldTheFramesOfThePerControllerFiles)
{
    project_document doc = make_project("KT-20", 0, 4, 1000, 16, 0, 40, 100);
    std::mt19937 random(3);
    for (int c = 0; c < 3; ++c) {
        TController_Class& ctl = add_controller(doc);
        for (int i = 0; i < 600; ++i)
            add_dot(ctl, i % 4, int(random() % 100), int(random() % 40));
    }
    add_random_effect(doc, 500, 9);
    fseq_export_options o = raw_options();
    const std::vector<uint8_t> show = fseq_bytes(doc, 0, o);
    const header_view h = view(show);
    ASSERT_GT(h.blocks, 2u); // 5400 channels a frame: about 194 frames a block
    const std::vector<uint8_t> all = frame_data(show);
    ASSERT_EQ(all.size(), 5400u * 500);
    for (int c = 0; c < 3; ++c) {
        const std::vector<uint8_t> one = fseq_bytes(doc, 0, o, c);
        const header_view hc = view(one);
        ASSERT_EQ(hc.sparse.size(), 1u);
        EXPECT_EQ(hc.sparse[0], std::make_pair(1800u * c, 1800u));
        const std::vector<uint8_t> part = frame_data(one);
        for (size_t f = 0; f < 500; ++f)
            ASSERT_TRUE(std::equal(part.begin() + static_cast<long>(f * 1800), part.begin() + static_cast<long>((f + 1) * 1800),
                                   all.begin() + static_cast<long>(f * 5400 + 1800 * c)))
                << "controller " << c << " frame " << f;
    }
}

TEST(FseqExport, FolderHoldsEveryEffectAndTheMap)
{
    project_document doc = wired_project(0);
    add_random_effect(doc, 4, 1);
    add_random_effect(doc, 6, 2);
    temp_folder dir;
    fseq_export_options o = raw_options();
    o.effects = {0, 1};
    fseq_export_result r = export_fseq(doc, dir.path() / "show", o);
    ASSERT_TRUE(r.written) << (r.problem ? r.problem->text : "");
    EXPECT_EQ(view(file_bytes(dir.path() / "show" / "1.fseq")).frames, 6u);
    EXPECT_EQ(file_bytes(dir.path() / "show" / "0.fseq"), fseq_bytes(doc, 0, o));
    EXPECT_TRUE(fs::exists(dir.path() / "show" / "channel_map.csv"));

    o.kind = fseq_kind::per_controller;
    r = export_fseq(doc, dir.path() / "cards", o);
    ASSERT_TRUE(r.written);
    EXPECT_EQ(r.controllers_without_pixels, std::vector<int32_t>{1});
    EXPECT_EQ(file_bytes(dir.path() / "cards" / "3" / "1.fseq"), fseq_bytes(doc, 1, o, 2));
    EXPECT_FALSE(fs::exists(dir.path() / "cards" / "2"));
    EXPECT_EQ(r.files.size(), 5u);
}

// A full disk at any write, or a folder that cannot be made: the problem
// names the file, and the folder holds what it held before.
TEST(FseqExport, FailureLeavesTheFolderAsItWas)
{
    project_document doc = wired_project(0);
    add_random_effect(doc, 4, 1);
    add_random_effect(doc, 4, 2);
    for (fseq_kind kind : {fseq_kind::whole_show, fseq_kind::per_controller}) {
        for (int fail_at = 1;; ++fail_at) {
            temp_folder dir;
            { std::ofstream(dir.path() / "0.fseq") << "old"; }
            fseq_export_options o = raw_options();
            o.kind = kind;
            o.effects = {0, 1};
            int writes = 0;
            o.write_check = [&](size_t) { return ++writes == fail_at ? ENOSPC : 0; };
            const fseq_export_result r = export_fseq(doc, dir.path(), o);
            if (r.written) {
                EXPECT_GT(fail_at, 3);
                break;
            }
            ASSERT_TRUE(r.problem);
            EXPECT_NE(r.problem->text.find("No space left on device"), std::string::npos) << r.problem->text;
            EXPECT_NE(r.problem->text.find(dir.path().string()), std::string::npos);
            std::vector<std::string> left;
            for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
                left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"0.fseq"}) << "failing write " << fail_at;
            EXPECT_EQ(file_bytes(dir.path() / "0.fseq"), (std::vector<uint8_t>{'o', 'l', 'd'}));
        }
    }
    temp_folder dir;
    { std::ofstream(dir.path() / "file") << "x"; }
    const fseq_export_result r = export_fseq(doc, dir.path() / "file" / "show", raw_options());
    EXPECT_FALSE(r.written);
    ASSERT_TRUE(r.problem);
    EXPECT_NE(r.problem->text.find("Cannot create the folder"), std::string::npos) << r.problem->text;
}

TEST(FseqExport, PythonReaderReadsWhatWasWritten)
{
    if (!fs::exists("/usr/bin/python3") || !fs::exists("/usr/bin/zstd"))
        GTEST_SKIP() << "python3 or zstd missing";
    project_document doc = wired_project(1);
    add_random_effect(doc, 300, 4);
    temp_folder dir;
    fseq_export_options o = raw_options();
    o.media_file = "a.mp4";
    o.rgb_ord = *parse_order("GRBW", 1);
    ASSERT_TRUE(export_fseq(doc, dir.path() / "show", o).written);
    o.kind = fseq_kind::per_controller;
    ASSERT_TRUE(export_fseq(doc, dir.path() / "cards", o).written);

    const fs::path reader = fs::path(VELTORPIX_TESTS_DIR) / "output" / "fseq_reader.py";
    const std::string command = "/usr/bin/python3 " + reader.string() + " " + (dir.path() / "show" / "0.fseq").string() +
                                " " + (dir.path() / "cards" / "3" / "0.fseq").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0) << text;

    // What the files must hold, in the reader's words.
    auto expected = [&](int controller) {
        std::ostringstream out;
        const channel_map map = build_channel_map(doc);
        const bool whole = controller < 0;
        const uint64_t first = whole ? 0 : map.controllers[2].first, count = whole ? map.channel_count : map.controllers[2].count;
        const std::vector<uint8_t> bytes = fseq_bytes(doc, 0, o.kind == fseq_kind::whole_show ? o : o, controller);
        const header_view h = view(bytes);
        out << "data_offset " << h.data_offset << "\nminor 0\nmajor 2\nheader_length " << h.header_length
            << "\nchannels " << count << "\nframes 300\nstep 30\nflags 0\ncompression " << (whole ? 1 : 0)
            << "\nunique_id 7\n";
        for (const auto& [f, l] : h.index)
            out << "block " << f << " " << l << "\n";
        if (!whole)
            out << "range " << first << " " << count << "\n";
        out << "var sp Veltorpix\nvar mf a.mp4\n";
        static const char* hex = "0123456789abcdef";
        for (const frame& f : doc.ZTcolor_list[0].ZTcolor) {
            out << "frame ";
            for (const channel_map_pixel& px : map.pixels) {
                if (px.first_channel < first || px.first_channel >= first + count)
                    continue;
                for (char letter : std::string("GRBW")) {
                    const uint8_t v = component(f[px.node], int(std::string("RGBW").find(letter)));
                    out << hex[v >> 4] << hex[v & 15];
                }
            }
            out << "\n";
        }
        out << "end\n";
        return out.str();
    };
    EXPECT_EQ(text, expected(-1) + expected(2));
}

// Round trips: what was exported imports onto the same nodes.
TEST(FseqImport, ExportedFramesComeBack)
{
    for (int rgb_class : {0, 1, 2}) {
        SCOPED_TRACE("lamp " + std::to_string(rgb_class));
        project_document doc = wired_project(rgb_class);
        add_random_effect(doc, 40, 11);
        fseq_export_options o = raw_options();
        if (rgb_class != 2)
            o.rgb_ord = *parse_order(rgb_class == 1 ? "BWRG" : "GBR", rgb_class);
        const channel_map map = build_channel_map(doc);
        for (int controller : {-1, 2}) {
            fseq_parse_result parsed = parse_fseq(fseq_bytes(doc, 0, o, controller));
            ASSERT_TRUE(parsed.file);
            add_effect(doc);
            doc.ZTColor_n = static_cast<int32_t>(doc.ZTcolor_list.size()) - 1;
            fseq_import_choice choice;
            choice.rgb_ord = o.rgb_ord;
            const fseq_import_result r = import_fseq(doc, *parsed.file, "x.fseq", choice);
            ASSERT_FALSE(r.problem) << r.problem->text;
            EXPECT_EQ(r.added, 40);
            EXPECT_EQ(r.note.has_value(), controller >= 0);
            const std::vector<frame>& back = doc.ZTcolor_list.back().ZTcolor;
            ASSERT_EQ(back.size(), 40u);
            for (size_t f = 0; f < 40; ++f)
                for (size_t node = 0; node < back[f].size(); ++node) {
                    t_color want{};
                    for (const channel_map_pixel& px : map.pixels)
                        if (px.node == node && (controller < 0 || px.controller == controller)) {
                            want = doc.ZTcolor_list[0].ZTcolor[f][node];
                            if (rgb_class == 0)
                                want.w = 0;
                            if (rgb_class == 2)
                                want = t_color{0, 0, 0, want.w};
                        }
                    ASSERT_EQ(back[f][node], want) << "frame " << f << " node " << node;
                }
        }
    }
}

namespace {

// Files of an independent writer: version 1, and version 2 with zlib
// blocks and two sparse ranges.
std::vector<uint8_t> v1_file(uint32_t channels, const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> b = {'P', 'S', 'E', 'Q', 32, 0, 0, 1, 28, 0};
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(channels >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(frames.size() >> (8 * i)));
    b.insert(b.end(), {50, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    b.insert(b.end(), {4, 0, 'x', 'y'}); // one empty variable header
    for (const auto& f : frames)
        b.insert(b.end(), f.begin(), f.end());
    return b;
}

std::vector<uint8_t> v2_zlib_file(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t channels,
                                  const std::vector<std::vector<uint8_t>>& frames, uint32_t per_block)
{
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t f = 0; f < frames.size(); f += per_block) {
        std::vector<uint8_t> plain;
        for (size_t i = f; i < std::min(frames.size(), size_t(f + per_block)); ++i)
            plain.insert(plain.end(), frames[i].begin(), frames[i].end());
        uLongf size = compressBound(plain.size());
        std::vector<uint8_t> packed(size);
        EXPECT_EQ(compress(packed.data(), &size, plain.data(), plain.size()), Z_OK);
        packed.resize(size);
        blocks.push_back(packed);
    }
    const size_t header = 32 + 8 * blocks.size() + 6 * ranges.size();
    const size_t offset = (header + 3) / 4 * 4;
    std::vector<uint8_t> b(offset, 0);
    auto put = [&](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(b.data(), "PSEQ", 4);
    put(4, offset, 2);
    b[7] = 2;
    put(8, header, 2);
    put(10, channels, 4);
    put(14, frames.size(), 4);
    b[18] = 40;
    b[20] = 2;
    b[21] = uint8_t(blocks.size());
    b[22] = uint8_t(ranges.size());
    size_t at = 32;
    for (size_t i = 0; i < blocks.size(); ++i, at += 8) {
        put(at, i * per_block, 4);
        put(at + 4, blocks[i].size(), 4);
    }
    for (const auto& [s, c] : ranges) {
        put(at, s, 3);
        put(at + 3, c, 3);
        at += 6;
    }
    for (const auto& block : blocks)
        b.insert(b.end(), block.begin(), block.end());
    return b;
}

} // namespace

TEST(FseqImport, FilesOfAnotherWriter)
{
    // RGB, one controller, pixels on nodes 0, 1, 2 (channels 0-8).
    project_document doc = make_project("KT-20", 0, 4, 100, 16, 0, 1, 4);
    TController_Class& a = add_controller(doc);
    for (int x = 0; x < 3; ++x)
        add_dot(a, 0, x, 0);
    add_effect(doc);
    const std::vector<std::vector<uint8_t>> frames = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
                                                      {21, 22, 23, 24, 25, 26, 27, 28, 29, 30}};
    fseq_parse_result v1 = parse_fseq(v1_file(10, frames));
    ASSERT_TRUE(v1.file);
    EXPECT_EQ(v1.file->header().step_ms, 50);
    fseq_import_choice choice;
    choice.first = 2; // frames 2-3
    ASSERT_FALSE(import_fseq(doc, *v1.file, "v1.fseq", choice).problem);
    ASSERT_EQ(doc.ZTcolor_list[0].ZTcolor.size(), 2u);
    EXPECT_EQ(doc.ZTcolor_list[0].ZTcolor[1],
              (frame{t_color{21, 22, 23, 0}, t_color{24, 25, 26, 0}, t_color{27, 28, 29, 0}, t_color{}}));

    // Ranges: channels 3-5 then 0-1 stored in that order; channel 2 and
    // 6-8 absent.
    std::vector<std::vector<uint8_t>> sparse;
    for (int f = 0; f < 7; ++f)
        sparse.push_back({uint8_t(f), uint8_t(f + 10), uint8_t(f + 20), uint8_t(f + 30), uint8_t(f + 40)});
    fseq_parse_result v2 = parse_fseq(v2_zlib_file({{3, 3}, {0, 2}}, 5, sparse, 3));
    ASSERT_TRUE(v2.file);
    doc.ZTcolor_list[0].ZTcolor.clear();
    choice.first = 1;
    choice.last = 7;
    const fseq_import_result r = import_fseq(doc, *v2.file, "z.fseq", choice);
    ASSERT_FALSE(r.problem) << r.problem->text;
    EXPECT_TRUE(r.note);
    ASSERT_EQ(doc.ZTcolor_list[0].ZTcolor.size(), 7u);
    EXPECT_EQ(doc.ZTcolor_list[0].ZTcolor[6], (frame{t_color{36, 46, 0, 0}, t_color{6, 16, 26, 0}, t_color{}, t_color{}}));
}

// Damaged files: a message naming the file, and the effect unchanged.
TEST(FseqImport, DamagedFilesChangeNothing)
{
    project_document doc = wired_project(0);
    doc.lg = "en";
    add_random_effect(doc, 30, 1);
    const std::vector<uint8_t> good = fseq_bytes(doc, 0, raw_options());
    const std::vector<uint8_t> plain = fseq_bytes(doc, 0, raw_options(), 0);
    const header_view h = view(good);
    struct damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto changed = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
        b.at(at) = v;
        return b;
    };
    std::vector<damage> cases = {
        {"empty", {}},
        {"magic", changed(good, 0, 'X')},
        {"version 3", changed(good, 7, 3)},
        {"compression 5", changed(good, 20, 5)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 10)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"data offset past the end", changed(changed(good, 4, 0xFC), 5, 0xFF)},
        {"block longer than the file", changed(good, 32 + 7, 0x7F)},
        {"block content", changed(good, h.data_offset + 5, good.at(h.data_offset + 5) ^ 0x55)},
        {"block count past the data offset", changed(good, 21, 200)},
        {"frames missing", std::vector<uint8_t>(plain.begin(), plain.end() - 1)},
        {"ranges over the channels", changed(plain, 32 + 3, 99)},
        {"no blocks", changed(good, 21, 0)},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.what);
        const std::vector<frame> before = doc.ZTcolor_list[0].ZTcolor;
        fseq_import_result r;
        fseq_parse_result parsed = parse_fseq(d.bytes);
        if (parsed.file) {
            r = import_fseq(doc, *parsed.file, "bad.fseq", {});
        } else {
            r.problem = fseq_problem_message("en", "bad.fseq", *parsed.problem);
        }
        ASSERT_TRUE(r.problem);
        EXPECT_NE(r.problem->text.find("\"bad.fseq\""), std::string::npos) << r.problem->text;
        EXPECT_EQ(r.added, 0);
        EXPECT_EQ(doc.ZTcolor_list[0].ZTcolor, before);
    }
}
