// Effect files (".tol", ".qv"): header and offsets, the doubled values,
// which frames "添加" takes, the W view, stretching onto the canvas, and
// damaged files.
#include "effect_file.h"
#include "frame_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct rgb3 {
    uint8_t r = 0, g = 0, b = 0;
};

void put_u16_be(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v & 0xFF);
}

// A header announcing n frames of h x w, with junk in the bytes no one
// reads, and no frame bytes.
std::vector<uint8_t> header(uint16_t n, uint16_t h, uint16_t w)
{
    std::vector<uint8_t> out(14, 0xA5);
    put_u16_be(out, 2, n);
    put_u16_be(out, 4, h);
    put_u16_be(out, 6, w);
    return out;
}

// A whole file: stored pixel (x, y) of frame k is pixel(k, x, y).
std::vector<uint8_t> effect_bytes(uint16_t n, uint16_t h, uint16_t w,
                                  const std::function<rgb3(int k, int x, int y)>& pixel)
{
    std::vector<uint8_t> out = header(n, h, w);
    for (int k = 0; k < n; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const rgb3 p = pixel(k, x, y);
                out.insert(out.end(), {p.r, p.g, p.b});
            }
    return out;
}

// Frame k is a single stored colour (k + 1, 0, 0): imported, its red is 2k + 2.
std::vector<uint8_t> numbered_frames(uint16_t n, uint16_t h = 2, uint16_t w = 2)
{
    return effect_bytes(n, h, w, [](int k, int, int) { return rgb3{uint8_t(k + 1), 0, 0}; });
}

effect_file parsed(std::vector<uint8_t> bytes)
{
    effect_file_read r = parse_effect_file(std::move(bytes));
    EXPECT_FALSE(r.problem) << r.problem->en;
    return std::move(r.file);
}

project_document canvas_project(int h, int w, uint8_t view = rgb_view)
{
    project_document doc;
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    doc.p_canvas.list_RGBWY_p = view;
    doc.ZTcolor_list.push_back(tcolor_list_class{});
    doc.ZTColor_n = 0;
    return doc;
}

// The file frame each appended frame came from (by its red), in order.
std::vector<int> imported_numbers(const project_document& doc)
{
    std::vector<int> out;
    for (const frame& f : current_effect(doc)->ZTcolor)
        out.push_back(f.empty() ? -1 : f[0].r / 2 - 1);
    return out;
}

t_color c4(int r, int g, int b, int w)
{
    return t_color{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(w)};
}

struct temp_folder {
    fs::path path;
    temp_folder()
    {
        path = fs::temp_directory_path() / ("effect_files_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~temp_folder() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string file = (path / name).string();
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }
};

} // namespace

TEST(EffectFile, HeaderSizesAndFrameOffsets)
{
    // N = 3, H = 2, W = 2: 14 + 3 x 12 = 50 bytes, frame 1 at 26, frame 2 at 38.
    std::vector<uint8_t> bytes = header(3, 2, 2);
    bytes.resize(50, 0);
    bytes[14] = 0x01; // frame 0, pixel (0, 0), red
    bytes[26] = 0x11; // frame 1, pixel (0, 0), red
    bytes[26 + 4] = 0x12; // frame 1, pixel (1, 0), green
    bytes[26 + 9 + 2] = 0x13; // frame 1, pixel (1, 1), blue
    bytes[38] = 0x21; // frame 2, pixel (0, 0), red
    bytes[49] = 0x22; // the file's last byte: frame 2, pixel (1, 1), blue

    const effect_file f = parsed(bytes);
    EXPECT_EQ(f.announced, 3);
    EXPECT_EQ(f.frames, 3);
    EXPECT_EQ(f.H, 2);
    EXPECT_EQ(f.W, 2);
    EXPECT_FALSE(f.truncated());
    EXPECT_EQ(f.frame_bytes(), 12u);
    EXPECT_EQ(f.frame_offset(1), 26u);
    EXPECT_EQ(f.bytes.size(), 50u);

    const pixel_image first = bofang(f, 1);
    EXPECT_EQ(first.width, 2);
    EXPECT_EQ(first.height, 2);
    EXPECT_EQ(first.at(0, 0), c4(2, 0, 0, 0));
    const pixel_image second = bofang(f, 2);
    EXPECT_EQ(second.at(0, 0), c4(0x22, 0, 0, 0));
    EXPECT_EQ(second.at(1, 0), c4(0, 0x24, 0, 0));
    EXPECT_EQ(second.at(0, 1), c4(0, 0, 0, 0));
    EXPECT_EQ(second.at(1, 1), c4(0, 0, 0x26, 0));
    const pixel_image third = bofang(f, 3);
    EXPECT_EQ(third.at(0, 0), c4(0x42, 0, 0, 0));
    EXPECT_EQ(third.at(1, 1), c4(0, 0, 0x44, 0));

    // Frame numbers outside 1 ... N show nothing.
    EXPECT_EQ(bofang(f, 0).width, 0);
    EXPECT_EQ(bofang(f, 4).width, 0);
    EXPECT_EQ(bofang(f, -1).width, 0);

    // Sliders after openfile: maximum N - 1, start at 0, end at N - 1.
    EXPECT_EQ(openfile(f), (effect_sliders{2, 0, 2}));
}

TEST(EffectFile, BytesAfterTheAnnouncedFramesAreDropped)
{
    std::vector<uint8_t> bytes = numbered_frames(2);
    const size_t whole = bytes.size();
    bytes.insert(bytes.end(), 1000, 0x7F);
    const effect_file f = parsed(bytes);
    EXPECT_EQ(f.frames, 2);
    EXPECT_FALSE(f.truncated());
    EXPECT_EQ(f.bytes.size(), whole);
}

TEST(EffectFile, StoredValuesAreDoubledIn8Bits)
{
    const std::vector<std::pair<uint8_t, uint8_t>> table = {
        {0x00, 0}, {0x01, 2}, {0x40, 128}, {0x7F, 254}, {0x80, 0}, {0x81, 2}, {0xFF, 254}};
    for (const auto& [stored, shown] : table) {
        SCOPED_TRACE(int(stored));
        EXPECT_EQ(stored_level(stored), shown);
        // One 1 x 1 frame holding (stored, 0, 0), then one more so the
        // defaults import the first.
        const effect_file f =
            parsed(effect_bytes(2, 1, 1, [&](int, int, int) { return rgb3{stored, 0x01, 0x7F}; }));
        EXPECT_EQ(bofang(f, 1).at(0, 0), c4(shown, 2, 254, 0));
        project_document doc = canvas_project(1, 1);
        const effect_import_result r = squick_write_file(doc, f, "x.tol", 1, 2);
        ASSERT_EQ(r.added, 1);
        EXPECT_EQ(current_effect(doc)->ZTcolor[0][0], c4(shown, 2, 254, 0));
    }
}

TEST(EffectFile, StartAndEndFieldsChooseTheFrames)
{
    struct row {
        int frames, start, end;
        effect_import_range range;
        std::vector<int> imported;
    };
    const std::vector<row> table = {
        {3, 2, 2, {1, 1, 2}, {}},            // equal fields: nothing
        {3, 1, 3, {0, 2, 2}, {0, 1}},        // the defaults: the last frame is left out
        {5, 1, 5, {0, 4, 4}, {0, 1, 2, 3}},  // the defaults again
        {5, 2, 4, {1, 3, 4}, {1, 2}},        // end exclusive
        {5, 4, 2, {3, 1, 2}, {}},            // start after end: nothing
        {5, 1, 1, {0, 0, 1}, {}},
        {5, 5, 5, {4, 4, 4}, {}},
        {3, 1, 10, {0, 2, 2}, {0, 1}},       // fields beyond the file are bounded by N - 1
        {3, 9, 10, {2, 2, 2}, {}},
        {3, 0, 3, {0, 2, 2}, {0, 1}},        // a start field below 1 still starts at frame 0
        {1, 1, 1, {0, 0, 0}, {}},            // one frame: the defaults import nothing
    };
    for (const row& t : table) {
        SCOPED_TRACE(std::to_string(t.frames) + " frames, start " + std::to_string(t.start) + ", end " +
                     std::to_string(t.end));
        EXPECT_EQ(import_range(t.frames, t.start, t.end), t.range);
        const effect_file f = parsed(numbered_frames(uint16_t(t.frames)));
        project_document doc = canvas_project(2, 2);
        std::vector<int32_t> progress;
        const effect_import_result r = squick_write_file(doc, f, "x.tol", t.start, t.end, [&](int32_t k) {
            progress.push_back(k);
            return true;
        });
        EXPECT_FALSE(r.problem);
        EXPECT_EQ(r.added, int(t.imported.size()));
        EXPECT_EQ(imported_numbers(doc), t.imported);
        EXPECT_EQ(progress, std::vector<int32_t>(t.imported.begin(), t.imported.end()));
    }
}

TEST(EffectFile, FramesAreAppendedToTheCurrentEffectOnly)
{
    const effect_file f = parsed(numbered_frames(4));
    project_document doc = canvas_project(2, 2);
    doc.ZTcolor_list.push_back(tcolor_list_class{});
    doc.ZTcolor_list[1].ZTcolor.push_back(frame(4, c4(1, 1, 1, 1)));
    doc.ZTColor_n = 1;
    const effect_import_result r = squick_write_file(doc, f, "x.tol", 2, 4);
    EXPECT_EQ(r.added, 2);
    EXPECT_TRUE(doc.ZTcolor_list[0].ZTcolor.empty());
    ASSERT_EQ(doc.ZTcolor_list[1].ZTcolor.size(), 3u);
    EXPECT_EQ(doc.ZTcolor_list[1].ZTcolor[0][0], c4(1, 1, 1, 1)); // the frame that was there stays first
    EXPECT_EQ(imported_numbers(doc), (std::vector<int>{-1, 1, 2})); // -1: the old frame's red 1
    for (const frame& fr : doc.ZTcolor_list[1].ZTcolor)
        EXPECT_EQ(fr.size(), 4u);
}

TEST(EffectFile, WViewTakesGreyPixelsIntoW)
{
    struct row {
        rgb3 stored;
        t_color rgb_entry, w_entry;
    };
    const std::vector<row> table = {
        {{0x40, 0x40, 0x40}, c4(128, 128, 128, 0), c4(0, 0, 0, 128)}, // white
        {{0x7F, 0x00, 0x00}, c4(254, 0, 0, 0), c4(254, 0, 0, 0)},      // red
        {{0x7F, 0x7F, 0x7F}, c4(254, 254, 254, 0), c4(0, 0, 0, 254)},
        {{0x00, 0x00, 0x00}, c4(0, 0, 0, 0), c4(0, 0, 0, 0)},
        {{0x10, 0x10, 0x11}, c4(32, 32, 34, 0), c4(32, 32, 34, 0)},    // almost grey is colour
        {{0x80, 0x00, 0x00}, c4(0, 0, 0, 0), c4(0, 0, 0, 0)},          // grey after the wrap
    };
    for (const row& t : table) {
        SCOPED_TRACE(std::to_string(t.stored.r) + "," + std::to_string(t.stored.g) + "," +
                     std::to_string(t.stored.b));
        const effect_file f = parsed(effect_bytes(2, 1, 1, [&](int, int, int) { return t.stored; }));
        for (const uint8_t view : {rgb_view, w_view}) {
            project_document doc = canvas_project(2, 3, view);
            ASSERT_EQ(squick_write_file(doc, f, "x.tol", 1, 2).added, 1);
            const frame& fr = current_effect(doc)->ZTcolor[0];
            ASSERT_EQ(fr.size(), 6u);
            for (const t_color& c : fr)
                EXPECT_EQ(c, view == rgb_view ? t.rgb_entry : t.w_entry);
        }
    }
}

TEST(EffectFile, PictureIsStretchedNearestNeighbourOntoTheCanvas)
{
    // Stored pixel (x, y) = (x + 1, y + 1, 0x10): each shows where it came from.
    auto where = [](int, int x, int y) { return rgb3{uint8_t(x + 1), uint8_t(y + 1), 0x10}; };
    auto source_of = [](const t_color& c) { return std::pair<int, int>{c.r / 2 - 1, c.g / 2 - 1}; };

    struct row {
        int pic_w, pic_h, canvas_w, canvas_h;
        std::vector<int> source_x; // for each canvas column
        std::vector<int> source_y; // for each canvas row
    };
    const std::vector<row> table = {
        {2, 2, 4, 4, {0, 0, 1, 1}, {0, 0, 1, 1}},             // bigger: each pixel covers 2 x 2 cells
        {4, 4, 2, 2, {0, 2}, {0, 2}},                         // smaller: every second pixel
        {3, 3, 2, 2, {0, 1}, {0, 1}},                         // 3 onto 2: x * 3 / 2
        {4, 2, 2, 4, {0, 2}, {0, 0, 1, 1}},                   // wide picture, tall canvas: axes kept apart
        {2, 2, 2, 2, {0, 1}, {0, 1}},                         // same size: one to one
        {5, 1, 7, 3, {0, 0, 1, 2, 2, 3, 4}, {0, 0, 0}},
    };
    for (const row& t : table) {
        SCOPED_TRACE(std::to_string(t.pic_w) + "x" + std::to_string(t.pic_h) + " onto " +
                     std::to_string(t.canvas_w) + "x" + std::to_string(t.canvas_h));
        const effect_file f = parsed(effect_bytes(2, uint16_t(t.pic_h), uint16_t(t.pic_w), where));
        project_document doc = canvas_project(t.canvas_h, t.canvas_w);
        ASSERT_EQ(squick_write_file(doc, f, "x.tol", 1, 2).added, 1);
        const frame& fr = current_effect(doc)->ZTcolor[0];
        ASSERT_EQ(fr.size(), size_t(t.canvas_w * t.canvas_h));
        EXPECT_EQ(fr, effect_frame_on_canvas(f, 0, t.canvas_w, t.canvas_h, rgb_view));
        for (int y = 0; y < t.canvas_h; ++y)
            for (int x = 0; x < t.canvas_w; ++x) {
                const t_color c = fr[size_t(y * t.canvas_w + x)];
                EXPECT_EQ(source_of(c), (std::pair<int, int>{t.source_x[size_t(x)], t.source_y[size_t(y)]}))
                    << "cell " << x << "," << y;
                EXPECT_EQ(c.b, 0x20);
                EXPECT_EQ(c.w, 0);
            }
    }
}

TEST(EffectFile, ShortFileUsesTheWholeFramesItHolds)
{
    temp_folder dir;
    // Announces 5 frames of 2 x 2 but holds 2 and a half.
    std::vector<uint8_t> bytes = numbered_frames(5);
    bytes.resize(14 + 2 * 12 + 6);
    const std::string path = dir.write("short.tol", bytes);

    const effect_file_read r = read_effect_file(path);
    ASSERT_FALSE(r.problem);
    const effect_file& f = r.file;
    EXPECT_EQ(f.announced, 5);
    EXPECT_EQ(f.frames, 2);
    EXPECT_TRUE(f.truncated());
    EXPECT_EQ(f.bytes.size(), 14u + 2 * 12); // the half frame is not kept
    EXPECT_EQ(openfile(f), (effect_sliders{1, 0, 1}));
    EXPECT_EQ(bofang(f, 2).at(1, 1), c4(4, 0, 0, 0));
    EXPECT_EQ(bofang(f, 3).width, 0);

    const message en = truncated_file_message("en", path, f);
    EXPECT_NE(en.text.find(path), std::string::npos);
    EXPECT_NE(en.text.find("announces 5 frames but holds only 2"), std::string::npos) << en.text;
    EXPECT_EQ(en.caption, "warn");
    const message cn = truncated_file_message("cn", path, f);
    EXPECT_NE(cn.text.find(path), std::string::npos);
    EXPECT_NE(cn.text.find("应有 5 帧，只有 2"), std::string::npos) << cn.text;

    // The defaults import the first of the two.
    project_document doc = canvas_project(2, 2);
    EXPECT_EQ(squick_write_file(doc, f, path, 1, 2).added, 1);
    EXPECT_EQ(imported_numbers(doc), (std::vector<int>{0}));
}

TEST(EffectFile, DamagedFilesAreRefusedWithTheirProblem)
{
    std::vector<uint8_t> two_frames = numbered_frames(2);
    std::vector<uint8_t> no_whole_frame = header(2, 2, 2);
    no_whole_frame.resize(14 + 11);
    struct row {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string problem; // part of the English text
    };
    const std::vector<row> table = {
        {"empty", {}, "too short for its header (0 bytes)"},
        {"13 bytes", std::vector<uint8_t>(two_frames.begin(), two_frames.begin() + 13),
         "too short for its header (13 bytes)"},
        {"height 0", header(2, 0, 2), "picture size of 2 x 0"},
        {"width 0", header(2, 2, 0), "picture size of 0 x 2"},
        {"no frames", header(0, 2, 2), "holds no frames"},
        {"no whole frame", no_whole_frame, "announces 2 frames but holds no whole frame"},
        // The largest header over a few bytes: nothing near its size is allocated.
        {"huge header", [] {
             std::vector<uint8_t> b = header(65535, 65535, 65535);
             b.resize(100, 0x11);
             return b;
         }(),
         "announces 65535 frames but holds no whole frame"},
    };
    temp_folder dir;
    for (const row& t : table) {
        SCOPED_TRACE(t.name);
        for (int from_disk = 0; from_disk < 2; ++from_disk) {
            const std::string path = dir.write("damaged.tol", t.bytes);
            const effect_file_read r = from_disk ? read_effect_file(path) : parse_effect_file(t.bytes);
            ASSERT_TRUE(r.problem);
            EXPECT_NE(r.problem->en.find(t.problem), std::string::npos) << r.problem->en;
            EXPECT_FALSE(r.problem->cn.empty());
            EXPECT_EQ(r.file.frames, 0);
            EXPECT_TRUE(r.file.bytes.empty());
            const message m = effect_file_message("en", path, *r.problem);
            EXPECT_NE(m.text.find("\"" + path + "\""), std::string::npos) << m.text;
            EXPECT_NE(m.text.find(t.problem), std::string::npos);
            EXPECT_NE(effect_file_message("cn", path, *r.problem).text.find(path), std::string::npos);
        }
    }

    const effect_file_read missing = read_effect_file((dir.path / "missing.tol").string());
    ASSERT_TRUE(missing.problem);
    EXPECT_NE(missing.problem->en.find("cannot be opened"), std::string::npos);
    const effect_file_read folder = read_effect_file(dir.path.string());
    EXPECT_TRUE(folder.problem);
}

TEST(EffectFile, ReadingTakesOnlyTheAnnouncedFrames)
{
    temp_folder dir;
    std::vector<uint8_t> bytes = numbered_frames(3, 4, 5);
    const std::vector<uint8_t> whole = bytes;
    bytes.insert(bytes.end(), 5000, 0x33);
    const effect_file_read r = read_effect_file(dir.write("long.qv", bytes));
    ASSERT_FALSE(r.problem);
    EXPECT_EQ(r.file.bytes, whole);
    EXPECT_EQ(r.file.frames, 3);
    EXPECT_EQ(r.file.H, 4);
    EXPECT_EQ(r.file.W, 5);
}

TEST(EffectFile, ImportRefusedWhenTheFramesWouldNotFitInMemory)
{
    // 1 x 1 pictures, many frames, onto a canvas of 2^26 cells: terabytes.
    const effect_file f = parsed(numbered_frames(4000, 1, 1));
    project_document doc = canvas_project(8192, 8192);
    ASSERT_FALSE(fits_in_memory(uint64_t(3999) * 8192 * 8192 * 4));
    bool called = false;
    const effect_import_result r = squick_write_file(doc, f, "big.tol", 1, 4000, [&](int32_t) {
        called = true;
        return true;
    });
    ASSERT_TRUE(r.problem);
    EXPECT_NE(r.problem->text.find("big.tol"), std::string::npos);
    EXPECT_NE(r.problem->text.find("3999"), std::string::npos);
    EXPECT_EQ(r.added, 0);
    EXPECT_FALSE(called);
    EXPECT_TRUE(current_effect(doc)->ZTcolor.empty());
}

TEST(EffectFile, ImportStopsWhenProgressSaysSo)
{
    const effect_file f = parsed(numbered_frames(6));
    project_document doc = canvas_project(2, 2);
    const effect_import_result r =
        squick_write_file(doc, f, "x.tol", 1, 6, [](int32_t k) { return k < 3; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(imported_numbers(doc), (std::vector<int>{0, 1, 2}));
}

TEST(EffectFile, NothingWithoutCanvasOrEffect)
{
    const effect_file f = parsed(numbered_frames(3));
    project_document no_canvas = canvas_project(0, 0);
    EXPECT_EQ(squick_write_file(no_canvas, f, "x.tol", 1, 3).added, 0);
    EXPECT_TRUE(current_effect(no_canvas)->ZTcolor.empty());

    project_document no_effect = canvas_project(2, 2);
    no_effect.ZTColor_n = 5;
    const effect_import_result r = squick_write_file(no_effect, f, "x.tol", 1, 3);
    EXPECT_EQ(r.added, 0);
    EXPECT_FALSE(r.problem);
    EXPECT_TRUE(no_effect.ZTcolor_list[0].ZTcolor.empty());

    EXPECT_TRUE(effect_frame_on_canvas(f, 0, 0, 3, rgb_view).empty());
    EXPECT_TRUE(effect_frame_on_canvas(f, 3, 2, 2, rgb_view).empty());
    EXPECT_TRUE(effect_frame_on_canvas(f, -1, 2, 2, rgb_view).empty());
}
