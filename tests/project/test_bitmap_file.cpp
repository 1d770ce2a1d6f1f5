// Bitmaps: every depth and compression a Windows program writes, checked
// against bytes laid out here by hand and against ImageMagick's own
// decoding; damaged and oversized files; the import of a picture as a
// canvas; and the export of the layout as a picture.
#include "bitmap_file.h"

#include "test_dxf_support.h"

#include <gmock/gmock.h>

#include <random>

using ::testing::HasSubstr;

namespace {

void le16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

void le32(std::string& s, uint32_t v)
{
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// A bitmap file around the given pixel bytes: a header of `header` bytes
// (12 or 40 and up), bit masks after a 40-byte header when given, then the
// colour table (BGRX, or BGR after a 12-byte header).
std::string bmp_file(uint32_t header, int32_t width, int32_t height, uint16_t bpp, uint32_t compression,
                     const std::vector<uint32_t>& palette, const std::string& pixels,
                     const std::vector<uint32_t>& masks = {})
{
    std::string info;
    le32(info, header);
    if (header == 12) {
        le16(info, uint32_t(width));
        le16(info, uint32_t(height));
        le16(info, 1);
        le16(info, bpp);
    } else {
        le32(info, uint32_t(width));
        le32(info, uint32_t(height));
        le16(info, 1);
        le16(info, bpp);
        le32(info, compression);
        le32(info, uint32_t(pixels.size()));
        le32(info, 2835);
        le32(info, 2835);
        le32(info, uint32_t(palette.size()));
        le32(info, 0);
        for (uint32_t m : masks)
            le32(info, m);
        while (info.size() < header)
            info += '\0';
    }
    std::string table;
    for (uint32_t c : palette) {
        table += char(c & 0xFF);
        table += char((c >> 8) & 0xFF);
        table += char((c >> 16) & 0xFF);
        if (header != 12)
            table += '\0';
    }
    const uint32_t offset = uint32_t(14 + info.size() + table.size());
    std::string file = "BM";
    le32(file, uint32_t(offset + pixels.size()));
    le32(file, 0);
    le32(file, offset);
    return file + info + table + pixels;
}

// Pixel (row, column) as 0xRRGGBB.
uint32_t at(const rgb_bitmap& b, int row, int column)
{
    const uint8_t* p = b.bgr.data() + (size_t(row) * size_t(b.width) + size_t(column)) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

std::vector<uint32_t> pixels_of(const rgb_bitmap& b)
{
    std::vector<uint32_t> out;
    for (int r = 0; r < b.height; ++r)
        for (int c = 0; c < b.width; ++c)
            out.push_back(at(b, r, c));
    return out;
}

rgb_bitmap read_ok(const std::string& bytes)
{
    const bmp_reading r = read_bmp(bytes, "test.bmp", "en");
    EXPECT_TRUE(r.bitmap) << r.problem.text;
    return r.bitmap ? *r.bitmap : rgb_bitmap{};
}

} // namespace

TEST(BitmapRead, OurWriterReadsBack)
{
    std::mt19937 g(5);
    for (int w = 1; w <= 7; ++w)
        for (int h = 1; h <= 3; ++h) {
            rgb_bitmap b{w, h, {}};
            for (int i = 0; i < 3 * w * h; ++i)
                b.bgr.push_back(uint8_t(g()));
            const std::string bytes = encode_bmp(b);
            EXPECT_EQ(bytes.size(), 54u + size_t((3 * w + 3) / 4 * 4) * size_t(h));
            const rgb_bitmap back = read_ok(bytes);
            EXPECT_EQ(back.width, w);
            EXPECT_EQ(back.height, h);
            EXPECT_EQ(back.bgr, b.bgr);
        }
}

TEST(BitmapRead, EveryDepthByHand)
{
    // A 3 x 2 picture: top row red, green, blue; bottom row white, black,
    // grey. Rows are stored bottom-up and padded to four bytes.
    const std::vector<uint32_t> expected = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080};
    struct row {
        const char* name;
        std::string file;
    };
    const std::vector<row> rows = {
        {"24-bit", bmp_file(40, 3, 2, 24, 0, {},
                            std::string("\xFF\xFF\xFF\x00\x00\x00\x80\x80\x80\0\0\0", 12) +
                                std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\0\0\0", 12))},
        {"24-bit top-down", bmp_file(40, 3, -2, 24, 0, {},
                                     std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\0\0\0", 12) +
                                         std::string("\xFF\xFF\xFF\x00\x00\x00\x80\x80\x80\0\0\0", 12))},
        {"8-bit", bmp_file(40, 3, 2, 8, 0, palette, std::string("\x04\x00\x05\0\x01\x02\x03\0", 8))},
        {"8-bit RLE", bmp_file(40, 3, 2, 8, 1, palette,
                               std::string("\x00\x03\x04\x00\x05\x00\x00\x00\x01\x01\x01\x02\x01\x03\x00\x01", 16))},
        {"4-bit", bmp_file(40, 3, 2, 4, 0, palette, std::string("\x40\x50\0\0\x12\x30\0\0", 8))},
        {"4-bit RLE", bmp_file(40, 3, 2, 4, 2, palette,
                               std::string("\x02\x40\x01\x50\x00\x00\x00\x03\x12\x30\x00\x01", 12))},
        {"16-bit 5-5-5", bmp_file(40, 3, 2, 16, 0, {},
                                  std::string("\xFF\x7F\x00\x00\x10\x42\0\0\x00\x7C\xE0\x03\x1F\x00\0\0", 16))},
        {"16-bit 5-6-5", bmp_file(40, 3, 2, 16, 3, {},
                                  std::string("\xFF\xFF\x00\x00\x10\x84\0\0\x00\xF8\xE0\x07\x1F\x00\0\0", 16),
                                  {0xF800, 0x07E0, 0x001F})},
        {"32-bit", bmp_file(40, 3, 2, 32, 0, {},
                            std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00\x80\x80\x80\x00", 12) +
                                std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00", 12))},
        {"32-bit fields", bmp_file(124, 3, 2, 32, 3, {},
                                   std::string("\xFF\xFF\xFF\x00\x00\x00\x00\xFF\x80\x80\x80\x00", 12) +
                                       std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00\x00\x00\xFF\x00", 12),
                                   {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000})},
        {"OS/2 8-bit", bmp_file(12, 3, 2, 8, 0, std::vector<uint32_t>(palette.begin(), palette.end()),
                                std::string("\x04\x00\x05\0\x01\x02\x03\0", 8))},
    };
    for (const row& r : rows) {
        std::vector<uint32_t> want = expected;
        // Five bits of 16 scale to 132, six bits of 32 to 130.
        if (std::string(r.name) == "16-bit 5-5-5")
            want[5] = 0x848484;
        if (std::string(r.name) == "16-bit 5-6-5")
            want[5] = 0x848284;
        EXPECT_EQ(pixels_of(read_ok(r.file)), want) << r.name;
    }

    // 1-bit: a two-colour table; the last row may come without padding.
    const std::string mono = bmp_file(40, 10, 2, 1, 0, {0x000000, 0xFFFFFF}, std::string("\xC0\x40\0\0\xAA\x80", 6));
    const rgb_bitmap m = read_ok(mono);
    std::vector<uint32_t> bits;
    for (uint32_t p : pixels_of(m))
        bits.push_back(p == 0xFFFFFF);
    EXPECT_EQ(bits, (std::vector<uint32_t>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(BitmapRead, OddCornersOfTheFormat)
{
    // An index beyond the colour table shows black; RLE pixels no run
    // reaches keep the first colour; runs past the right edge are clipped.
    const rgb_bitmap a = read_ok(bmp_file(40, 2, 1, 8, 0, {0x112233}, std::string("\x00\x07\0\0", 4)));
    EXPECT_EQ(pixels_of(a), (std::vector<uint32_t>{0x112233, 0x000000}));
    // A run of 9 on a row of 3, a line end, a jump of one to the right, a
    // run of one, the end.
    const rgb_bitmap b = read_ok(bmp_file(40, 3, 2, 8, 1, {0x0000FF, 0xFF0000},
                                          std::string("\x09\x01\x00\x00\x00\x02\x01\x00\x01\x01\x00\x01", 12)));
    EXPECT_EQ(pixels_of(b), (std::vector<uint32_t>{0x0000FF, 0xFF0000, 0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000}));
    // An OS/2 colour table holds what lies before the pixels.
    const rgb_bitmap c = read_ok(bmp_file(12, 1, 1, 8, 0, {0x123456}, std::string("\x00\0\0\0", 4)));
    EXPECT_EQ(pixels_of(c), (std::vector<uint32_t>{0x123456}));
}

TEST(BitmapRead, DamagedAndHostileFilesAreNamed)
{
    const std::string good = bmp_file(40, 3, 2, 24, 0, {}, std::string(24, '\x40'));
    struct row {
        std::string name, file, expect;
    };
    std::string wrong_planes = good;
    wrong_planes[26] = 3;
    const std::vector<row> rows = {
        {"not a bitmap", "GIF89a" + std::string(40, '\0'), "does not start with BM"},
        {"short", "BM", "too short"},
        {"header", good.substr(0, 30), "ends inside its information header"},
        {"pixels", good.substr(0, good.size() - 5), "ends inside its pixels"},
        {"planes", wrong_planes, "3 colour planes"},
        {"size", bmp_file(40, 0, 2, 24, 0, {}, ""), "holds no pixels"},
        {"depth", bmp_file(40, 1, 1, 7, 0, {}, std::string(4, '\0')), "7 bits per pixel"},
        {"jpeg", bmp_file(40, 1, 1, 24, 4, {}, std::string(4, '\0')), "JPEG or PNG"},
        {"rle24", bmp_file(40, 1, 1, 24, 1, {}, std::string(4, '\0')), "compression 1 with 24 bits"},
        {"masks", bmp_file(40, 1, 1, 16, 3, {}, std::string(4, '\0'), {0x0F0F, 0x00F0, 0x000F}), "not runs of bits"},
        {"rle cut", bmp_file(40, 4, 4, 8, 1, {0, 1}, std::string("\x02\x01\x00\x00", 4)), "ends inside its compressed pixels"},
        {"header size", bmp_file(40, 1, 1, 24, 0, {}, std::string(4, '\0')).replace(14, 1, "\x21"),
         "information header of 33 bytes"},
        {"too wide", bmp_file(40, 4096, 1, 24, 0, {}, ""), "is 4096 x 1 pixels; a canvas has at most 2048"},
        {"too tall top-down", bmp_file(40, 1, -100000, 24, 0, {}, ""), "is 1 x 100000 pixels"},
        {"claims far more than it holds", bmp_file(40, 2000, 2000, 32, 0, {}, std::string(100, '\0')),
         "they need 16000000 bytes, the file holds 100"},
        {"data offset", [&] {
             std::string f = good;
             f[10] = '\xFF', f[11] = '\xFF', f[12] = '\xFF';
             return f;
         }(), "beyond the end of the file"},
    };
    for (const row& r : rows) {
        const bmp_reading got = read_bmp(r.file, "damaged.bmp", "en");
        EXPECT_FALSE(got.bitmap) << r.name;
        EXPECT_THAT(got.problem.text, HasSubstr("damaged.bmp")) << r.name;
        EXPECT_THAT(got.problem.text, HasSubstr(r.expect)) << r.name;
        EXPECT_EQ(got.problem.caption, "warn");
    }
    // Every cut of a file, every byte changed: a bitmap or a message,
    // never anything else (the sanitizer build checks the reading).
    const std::vector<std::string> files = {
        good, bmp_file(40, 5, 3, 8, 1, {1, 2, 3}, std::string("\x03\x01\x00\x03\x01\x02\x02\x00\x00\x00\x00\x01", 12)),
        bmp_file(40, 9, 2, 4, 2, {1, 2}, std::string("\x05\x12\x00\x02\x03\x01\x00\x05\x12\x34\x50\x00\x00\x01", 14)),
        bmp_file(124, 3, 2, 32, 3, {}, std::string(24, '\x11'), {0xFF, 0xFF00, 0xFF0000, 0xFF000000})};
    std::mt19937 g(9);
    for (const std::string& f : files) {
        for (size_t n = 0; n < f.size(); ++n) {
            const bmp_reading cut = read_bmp(f.substr(0, n), "cut.bmp", "en");
            EXPECT_TRUE(cut.bitmap || !cut.problem.text.empty());
        }
        for (int k = 0; k < 2000; ++k) {
            std::string changed = f;
            changed[g() % changed.size()] = char(g());
            changed[g() % changed.size()] = char(g());
            const bmp_reading r = read_bmp(changed, "changed.bmp", "en");
            if (r.bitmap)
                EXPECT_EQ(r.bitmap->bgr.size(), size_t(r.bitmap->width) * size_t(r.bitmap->height) * 3);
            else
                EXPECT_FALSE(r.problem.text.empty());
        }
    }
}

TEST(BitmapRead, FilesThatAreNotThere)
{
    scratch_folder folder;
    EXPECT_THAT(read_bmp_file((folder.path / "none.bmp").string(), "en").problem.text, HasSubstr("does not exist"));
    std::filesystem::create_directory(folder.path / "dir.bmp");
    EXPECT_FALSE(read_bmp_file((folder.path / "dir.bmp").string(), "en").bitmap);
    write_file(folder.path / "cn.bmp", "BM");
    const bmp_reading cn = read_bmp_file((folder.path / "cn.bmp").string(), "cn");
    EXPECT_EQ(cn.problem.caption, "提示");
    EXPECT_THAT(cn.problem.text, HasSubstr("位图 cn.bmp"));
}

TEST(BitmapRead, ImageMagickWritesWhatWeRead)
{
    const char* convert = "/usr/bin/convert";
    if (!std::filesystem::exists(convert))
        GTEST_SKIP() << "ImageMagick is not installed; its bitmaps are not checked";
    scratch_folder folder;
    // A 7 x 5 picture of few colours (so that palette forms keep them),
    // as plain RGB bytes.
    const int w = 7, h = 5;
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0xFFFF00};
    std::string ppm = "P6\n7 5\n255\n";
    std::vector<uint32_t> expected;
    for (int i = 0; i < w * h; ++i) {
        const uint32_t c = colours[(i * 7 + i / 3) % 6];
        expected.push_back(c);
        ppm += char(c >> 16), ppm += char((c >> 8) & 0xFF), ppm += char(c & 0xFF);
    }
    write_file(folder.path / "in.ppm", ppm);
    struct form {
        const char* name;
        const char* options;
        bool exact;
    };
    const form forms[] = {
        {"bmp3-24", "-type truecolor BMP3:", true},   {"bmp3-8", "-type palette BMP3:", true},
        {"bmp3-rle8", "-type palette -compress RLE BMP3:", true}, {"bmp2", "-type truecolor BMP2:", true},
        {"bmp-565", "-define bmp:subtype=RGB565 BMP:", false}, {"bmp-32", "-type truecoloralpha BMP:", true},
        {"bmp-1", "-monochrome BMP3:", false},
    };
    for (const form& f : forms) {
        const std::filesystem::path out = folder.path / (std::string(f.name) + ".bmp");
        const std::string command = std::string(convert) + " " + (folder.path / "in.ppm").string() + " " + f.options +
                                    out.string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << f.name;
        const bmp_reading r = read_bmp_file(out.string(), "en");
        ASSERT_TRUE(r.bitmap) << f.name << ": " << r.problem.text;
        EXPECT_EQ(r.bitmap->width, w);
        EXPECT_EQ(r.bitmap->height, h);
        // ImageMagick's own decoding of what it wrote is the reference.
        const std::filesystem::path back = folder.path / (std::string(f.name) + ".ppm");
        ASSERT_EQ(std::system((std::string(convert) + " " + out.string() + " -depth 8 " + back.string()).c_str()), 0);
        const std::string decoded = read_file(back);
        const std::string pixels = decoded.substr(decoded.size() - size_t(3 * w * h));
        std::vector<uint32_t> reference;
        for (int i = 0; i < w * h; ++i)
            reference.push_back(uint32_t(uint8_t(pixels[size_t(3 * i)])) << 16 |
                                uint32_t(uint8_t(pixels[size_t(3 * i + 1)])) << 8 | uint8_t(pixels[size_t(3 * i + 2)]));
        EXPECT_EQ(pixels_of(*r.bitmap), reference) << f.name;
        if (f.exact)
            EXPECT_EQ(pixels_of(*r.bitmap), expected) << f.name;
    }
}

TEST(BitmapImport, PictureBecomesTheCanvas)
{
    scratch_folder folder;
    rgb_bitmap b{5, 3, {}};
    for (int i = 0; i < 15; ++i)
        b.bgr.insert(b.bgr.end(), {uint8_t(i), uint8_t(10 * i), uint8_t(255 - i)});
    const import_run run = import_bytes(folder.path, "picture.bmp", encode_bmp(b), import_kind::bitmap, 5, 1024, 1);
    ASSERT_TRUE(run.outcome.imported) << ::testing::PrintToString(run.texts());
    const project_document& doc = run.doc;
    EXPECT_EQ(doc.p_canvas.h, 3);
    EXPECT_EQ(doc.p_canvas.w, 5);
    ASSERT_EQ(doc.bmp_dat.size(), 15u);
    const z_back_array_class& node = doc.bmp_dat[7]; // row 1, column 2
    EXPECT_FLOAT_EQ(node.color.r, (255 - 7) / 255.0f);
    EXPECT_FLOAT_EQ(node.color.g, 70 / 255.0f);
    EXPECT_FLOAT_EQ(node.color.b, 7 / 255.0f);
    EXPECT_FLOAT_EQ(node.color.a, 0.0f);
    EXPECT_EQ(doc.z_pbackdot->z_back_dot.dot.size(), 15u);
    ASSERT_EQ(doc.Tcontroller.size(), 1u);
    EXPECT_EQ(doc.Tcontroller[0].port_n, 8);
    EXPECT_EQ(doc.Tcontroller_t.RGB_Class, 1);
    EXPECT_EQ(doc.Tcontroller_t.port_nmax_t, 1024);
    EXPECT_EQ(doc.dxf_bmp, 2);
    EXPECT_TRUE(run.messages.shown.empty());
}

TEST(BitmapImport, RefusalsLeaveTheProjectAsItWas)
{
    scratch_folder folder;
    struct row {
        std::string bytes;
        int model;
        std::string expect;
    };
    const std::vector<row> rows = {
        {encode_bmp(rgb_bitmap{32, 17, std::vector<uint8_t>(32 * 17 * 3)}), 1, "fewer than 512 pixels"},
        {bmp_file(40, 3000, 10, 24, 0, {}, ""), 2, "3000 x 10 pixels"},
        {"BM", 2, "too short"},
    };
    for (const row& r : rows) {
        write_file(folder.path / "p.bmp", r.bytes);
        project_document doc = random_project(3);
        doc.P_ic = {0, "WS2811", "", 16, 2};
        const layout before = layout_of(doc);
        const int32_t h = doc.p_canvas.h;
        recording_message_sink m;
        EXPECT_FALSE(import_project(doc, import_kind::bitmap, import_values((folder.path / "p.bmp").string(), r.model),
                                    nullptr, m)
                         .imported);
        ASSERT_EQ(m.shown.size(), 1u);
        EXPECT_THAT(m.shown[0].text, HasSubstr(r.expect));
        EXPECT_EQ(layout_of(doc), before);
        EXPECT_EQ(doc.p_canvas.h, h);
    }
    // 16 x 32 = 512 nodes fit a KT-20.
    write_file(folder.path / "fits.bmp", encode_bmp(rgb_bitmap{32, 16, std::vector<uint8_t>(32 * 16 * 3)}));
    project_document doc = chip_chosen_document();
    recording_message_sink m;
    EXPECT_TRUE(import_project(doc, import_kind::bitmap, import_values((folder.path / "fits.bmp").string(), 1, 512),
                               nullptr, m)
                    .imported);
}

namespace {

project_document dots_at(int h, int w, float jiange, const std::vector<std::pair<int, int>>& cells)
{
    project_document doc;
    doc.lg = "en";
    set_canvas_defaults(doc.p_canvas, 800, 600);
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    doc.p_canvas.jiange = jiange;
    doc.p_canvas.cir_size = 8;
    doc.Tcontroller_t = {"KT-30", 2, 0, 1, 512, 512, "", 0, 0, 0};
    recording_message_sink m;
    EXPECT_TRUE(new_canvas(doc, nullptr, nullptr, m));
    for (const auto& [column, row] : cells) {
        z_back_Tcontroller cell = doc.z_pbackdot->get_arrayback_dot_cs(row, column, {});
        doc.Tcontroller[0].item(cell);
    }
    return doc;
}

} // namespace

TEST(BitmapExport, DotsAsRingsOnAWhiteGround)
{
    scratch_folder folder;
    // 3 rows by 4 columns at jiange 10: 40 x 30 pixels; dots at (column
    // 2, row 1) and (column 0, row 0), the second half outside.
    const project_document doc = dots_at(3, 4, 10, {{2, 1}, {0, 0}});
    recording_message_sink m;
    const std::filesystem::path file = folder.path / "layout.bmp";
    ASSERT_TRUE(out_bitmap(doc, file.string(), m)) << m.shown.at(0).text;
    EXPECT_TRUE(m.shown.empty());
    const rgb_bitmap b = read_ok(read_file(file));
    ASSERT_EQ(b.width, 40);
    ASSERT_EQ(b.height, 30);
    // The dot at (20, 10): its box is [16, 24) x [6, 14).
    EXPECT_EQ(at(b, 10, 20), 0xFFFFFFu); // filled white
    EXPECT_EQ(at(b, 10, 16), 0x000000u); // left edge
    EXPECT_EQ(at(b, 10, 23), 0x000000u); // right edge
    EXPECT_EQ(at(b, 6, 20), 0x000000u);  // top edge
    EXPECT_EQ(at(b, 13, 20), 0x000000u); // bottom edge
    EXPECT_EQ(at(b, 6, 16), 0xFFFFFFu);  // the box's corner is outside the ellipse
    EXPECT_EQ(at(b, 10, 25), 0xFFFFFFu); // ground
    // The dot at (0, 0): only its lower right quarter is on the picture.
    EXPECT_EQ(at(b, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(at(b, 3, 0), 0x000000u);
    EXPECT_EQ(at(b, 0, 3), 0x000000u);
    size_t black = 0;
    for (uint32_t p : pixels_of(b))
        black += p == 0;
    EXPECT_GT(black, 20u);
    EXPECT_LT(black, 40u);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "layout.bmp.part"));
}

TEST(BitmapExport, BandsMatchAWholePicture)
{
    // Written in bands of a few rows, dots across band edges come out as
    // in a picture drawn in one piece.
    scratch_folder folder;
    std::vector<std::pair<int, int>> cells;
    for (int r = 0; r < 60; r += 1)
        cells.emplace_back((r * 5) % 13, r);
    const project_document doc = dots_at(60, 13, 16, cells);
    recording_message_sink m;
    ASSERT_TRUE(out_bitmap(doc, (folder.path / "whole.bmp").string(), m));
    for (size_t band : {1u, 700u, 5000u, 12345u}) {
        ASSERT_TRUE(out_bitmap(doc, (folder.path / "bands.bmp").string(), m, band));
        EXPECT_EQ(read_file(folder.path / "bands.bmp"), read_file(folder.path / "whole.bmp")) << band;
    }
    const rgb_bitmap b = read_ok(read_file(folder.path / "whole.bmp"));
    ASSERT_EQ(b.height, 60 * 16);
    for (const auto& [column, row] : cells) {
        EXPECT_EQ(at(b, row * 16, column * 16), 0xFFFFFFu) << row;
        if (row > 0)
            EXPECT_EQ(at(b, row * 16 - 4, column * 16), 0u) << row;
        EXPECT_EQ(at(b, row * 16 + 3, column * 16), 0u) << row;
    }
}

TEST(BitmapExport, PicturesABitmapCannotHoldAreRefused)
{
    scratch_folder folder;
    // No grid is needed to refuse: a 2048 x 2048 canvas at the largest zoom.
    project_document doc;
    doc.lg = "en";
    doc.p_canvas.h = doc.p_canvas.w = 2048;
    doc.p_canvas.jiange = 256;
    recording_message_sink m;
    EXPECT_FALSE(out_bitmap(doc, (folder.path / "huge.bmp").string(), m));
    ASSERT_EQ(m.shown.size(), 1u);
    EXPECT_THAT(m.shown[0].text, HasSubstr("524288 x 524288 pixels"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "huge.bmp"));
    EXPECT_FALSE(out_bitmap(dots_at(2, 2, 1, {}), (folder.path / "none" / "x.bmp").string(), m));
    EXPECT_THAT(m.shown.back().text, HasSubstr("x.bmp"));
}
