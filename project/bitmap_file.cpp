#include "bitmap_file.h"

#include "atomic_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A bitmap file is read whole; none a canvas can use comes near this.
constexpr uint64_t max_bmp_file_bytes = 64ull << 20;
// What a file may be, given the limits of its 32-bit size field as most
// readers take it.
constexpr uint64_t max_bmp_write_bytes = 0x7FFFFFFFull;

uint16_t u16(std::string_view b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

uint32_t u32(std::string_view b, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

void put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct problem {
    std::string cn, en;
};

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    static std::optional<channel> of(uint32_t mask)
    {
        channel c;
        c.mask = mask;
        if (mask == 0)
            return c;
        c.shift = std::countr_zero(mask);
        c.bits = std::popcount(mask);
        // A field is one run of bits.
        if ((mask >> c.shift) != (c.bits == 32 ? 0xFFFFFFFFu : (1u << c.bits) - 1))
            return std::nullopt;
        return c;
    }

    uint8_t operator()(uint32_t pixel) const
    {
        if (bits == 0)
            return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return static_cast<uint8_t>(v >> (bits - 8));
        const uint32_t top = (1u << bits) - 1;
        return static_cast<uint8_t>((v * 255 + top / 2) / top);
    }
};

struct rgb_triple {
    uint8_t b = 0, g = 0, r = 0;
};

class bmp_decoder {
public:
    bmp_decoder(std::string_view bytes, int64_t max_side) : b_(bytes), max_side_(max_side) {}

    // Throws problem.
    rgb_bitmap run()
    {
        const size_t size = b_.size();
        if (size < 26)
            fail("太短，不是位图文件", "is too short to be a bitmap");
        if (b_[0] != 'B' || b_[1] != 'M')
            fail("不是 Windows 位图（开头不是 BM）", "is not a Windows bitmap (it does not start with BM)");
        const uint32_t data_offset = u32(b_, 10);
        const uint32_t header = u32(b_, 14);
        if (header != 12 && header != 40 && header != 52 && header != 56 && header != 64 && header != 108 &&
            header != 124)
            fail("的信息头长度 " + std::to_string(header) + " 无法识别",
                 "has an information header of " + std::to_string(header) + " bytes, which no bitmap format uses");
        if (14 + uint64_t{header} > size)
            fail("的信息头不完整", "ends inside its information header");

        int64_t width = 0, height = 0;
        uint32_t planes = 0, compression = 0, colours_used = 0;
        size_t entry = 4;
        if (header == 12) {
            width = u16(b_, 18);
            height = u16(b_, 20);
            planes = u16(b_, 22);
            bpp_ = u16(b_, 24);
            entry = 3;
        } else {
            width = static_cast<int32_t>(u32(b_, 18));
            height = static_cast<int32_t>(u32(b_, 22));
            planes = u16(b_, 26);
            bpp_ = u16(b_, 28);
            compression = u32(b_, 30);
            colours_used = u32(b_, 46);
        }
        if (planes != 1)
            fail("的平面数为 " + std::to_string(planes) + "（应为 1）",
                 "gives " + std::to_string(planes) + " colour planes where a bitmap has 1");
        if (width <= 0 || height == 0)
            fail("的尺寸 " + std::to_string(width) + " × " + std::to_string(height) + " 无效",
                 "gives the size " + std::to_string(width) + " x " + std::to_string(height) + ", which holds no pixels");
        top_down_ = height < 0;
        height = height < 0 ? -height : height;
        if (width > max_side_ || height > max_side_)
            fail("有 " + std::to_string(width) + " × " + std::to_string(height) + " 像素，画布每边最多 " +
                     std::to_string(max_side_) + " 个节点（一个像素一个节点），请缩小后再导入",
                 "is " + std::to_string(width) + " x " + std::to_string(height) + " pixels; a canvas has at most " +
                     std::to_string(max_side_) + " nodes a side (one node per pixel). Scale it down and import it again.");
        width_ = static_cast<int32_t>(width);
        height_ = static_cast<int32_t>(height);

        if (bpp_ != 1 && bpp_ != 4 && bpp_ != 8 && bpp_ != 16 && bpp_ != 24 && bpp_ != 32)
            fail("每像素 " + std::to_string(bpp_) + " 位，无法读取",
                 "has " + std::to_string(bpp_) + " bits per pixel, which no bitmap format uses");
        // Compression 3 in the OS/2 header means Huffman coding.
        const bool bit_fields = (compression == 3 || compression == 6) && header != 64;
        const bool rle8 = compression == 1 && bpp_ == 8;
        const bool rle4 = compression == 2 && bpp_ == 4;
        if (compression == 4 || compression == 5)
            fail("内含 JPEG 或 PNG 压缩的图像，无法读取，请另存为普通位图",
                 "holds a JPEG or PNG image inside the bitmap, which is not supported; save it as a plain bitmap");
        if (!(compression == 0 || rle8 || rle4 || (bit_fields && (bpp_ == 16 || bpp_ == 32))))
            fail("的压缩方式 " + std::to_string(compression) + " 与每像素 " + std::to_string(bpp_) + " 位不符或不受支持",
                 "uses compression " + std::to_string(compression) + " with " + std::to_string(bpp_) +
                     " bits per pixel, which is not supported");
        if ((rle8 || rle4) && top_down_)
            fail("是自上而下存储的压缩位图，这种组合无效", "is a compressed bitmap stored top-down, which is not valid");

        size_t palette_at = 14 + header;
        if (bit_fields) {
            const size_t masks = compression == 6 ? 16 : 12;
            if (54 + masks > size)
                fail("的颜色位域不完整", "ends inside its colour bit masks");
            const auto r = channel::of(u32(b_, 54)), g = channel::of(u32(b_, 58)), bl = channel::of(u32(b_, 62));
            if (!r || !g || !bl)
                fail("的颜色位域不连续", "has colour bit masks that are not runs of bits");
            if (bpp_ == 16 && ((r->mask | g->mask | bl->mask) >> 16) != 0)
                fail("的颜色位域超出 16 位像素", "has colour bit masks beyond its 16-bit pixels");
            red_ = *r, green_ = *g, blue_ = *bl;
            if (header == 40)
                palette_at += masks;
        } else if (bpp_ == 16) {
            red_ = *channel::of(0x7C00), green_ = *channel::of(0x03E0), blue_ = *channel::of(0x001F);
        } else if (bpp_ == 32) {
            red_ = *channel::of(0xFF0000), green_ = *channel::of(0xFF00), blue_ = *channel::of(0xFF);
        }

        if (bpp_ <= 8) {
            const uint32_t most = 1u << bpp_;
            uint32_t count = colours_used == 0 || colours_used > most ? most : colours_used;
            // A table never reaches into the pixels; OS/2 files say no
            // count and hold only the colours they use.
            if (data_offset >= palette_at)
                count = static_cast<uint32_t>(std::min<uint64_t>(count, (data_offset - palette_at) / entry));
            if (palette_at + uint64_t{count} * entry > size)
                fail("的调色板不完整", "ends inside its colour table");
            palette_.resize(count);
            for (uint32_t i = 0; i < count; ++i) {
                const size_t at = palette_at + i * entry;
                palette_[i] = {static_cast<uint8_t>(b_[at]), static_cast<uint8_t>(b_[at + 1]),
                               static_cast<uint8_t>(b_[at + 2])};
            }
        }
        if (data_offset > size)
            fail("的像素数据位置超出文件", "places its pixels beyond the end of the file");

        rgb_bitmap out;
        out.width = width_;
        out.height = height_;
        out.bgr.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3, 0);
        if (rle8 || rle4)
            decode_rle(data_offset, rle4, out);
        else
            decode_rows(data_offset, out);
        return out;
    }

private:
    [[noreturn]] static void fail(std::string cn, std::string en) { throw problem{std::move(cn), std::move(en)}; }

    // The image row (from the top) that file row `file_row` holds.
    int32_t image_row(int64_t file_row) const
    {
        return static_cast<int32_t>(top_down_ ? file_row : height_ - 1 - file_row);
    }

    void put(rgb_bitmap& out, int32_t row, int32_t column, rgb_triple c) const
    {
        uint8_t* px = out.bgr.data() + (static_cast<size_t>(row) * static_cast<size_t>(width_) + column) * 3;
        px[0] = c.b, px[1] = c.g, px[2] = c.r;
    }

    rgb_triple colour(uint32_t index) const
    {
        // An index beyond the colour table shows black.
        return index < palette_.size() ? palette_[index] : rgb_triple{};
    }

    void decode_rows(size_t data, rgb_bitmap& out) const
    {
        const uint64_t stride = (uint64_t{static_cast<uint32_t>(width_)} * bpp_ + 31) / 32 * 4;
        const uint64_t last_row = (uint64_t{static_cast<uint32_t>(width_)} * bpp_ + 7) / 8;
        // The last row may come without its padding.
        const uint64_t need = stride * static_cast<uint64_t>(height_ - 1) + last_row;
        if (data + need > b_.size())
            fail("的像素数据不完整（需要 " + std::to_string(need) + " 字节，只有 " +
                     std::to_string(b_.size() - data) + " 字节）",
                 "ends inside its pixels (they need " + std::to_string(need) + " bytes, the file holds " +
                     std::to_string(b_.size() - data) + ")");
        for (int64_t fr = 0; fr < height_; ++fr) {
            const size_t at = data + static_cast<size_t>(fr * stride);
            const int32_t row = image_row(fr);
            for (int32_t x = 0; x < width_; ++x) {
                rgb_triple c;
                switch (bpp_) {
                case 1: c = colour((static_cast<uint8_t>(b_[at + x / 8]) >> (7 - x % 8)) & 1); break;
                case 4: c = colour((static_cast<uint8_t>(b_[at + x / 2]) >> (x % 2 ? 0 : 4)) & 0xF); break;
                case 8: c = colour(static_cast<uint8_t>(b_[at + x])); break;
                case 16: {
                    const uint32_t v = u16(b_, at + 2 * static_cast<size_t>(x));
                    c = {blue_(v), green_(v), red_(v)};
                    break;
                }
                case 24: {
                    const size_t p = at + 3 * static_cast<size_t>(x);
                    c = {static_cast<uint8_t>(b_[p]), static_cast<uint8_t>(b_[p + 1]), static_cast<uint8_t>(b_[p + 2])};
                    break;
                }
                default: {
                    const uint32_t v = u32(b_, at + 4 * static_cast<size_t>(x));
                    c = {blue_(v), green_(v), red_(v)};
                    break;
                }
                }
                put(out, row, x, c);
            }
        }
    }

    // Run-length pixels: runs of one index (RLE4: two alternating indices),
    // literal runs, line ends and jumps. Pixels no run reaches keep the
    // first colour of the table; runs past the right edge are clipped.
    void decode_rle(size_t data, bool four, rgb_bitmap& out) const
    {
        const rgb_triple background = colour(0);
        for (int32_t row = 0; row < height_; ++row)
            for (int32_t x = 0; x < width_; ++x)
                put(out, row, x, background);
        int64_t x = 0, y = 0; // y counts file rows, from the bottom
        size_t pos = data;
        const size_t end = b_.size();
        auto set = [&](uint32_t index) {
            if (x < width_ && y < height_)
                put(out, image_row(y), static_cast<int32_t>(x), colour(index));
            ++x;
        };
        for (;;) {
            if (y >= height_)
                return; // past the last row: whatever follows is not drawn
            if (pos + 2 > end)
                fail("的压缩像素数据不完整", "ends inside its compressed pixels");
            const uint32_t n = static_cast<uint8_t>(b_[pos]);
            const uint32_t c = static_cast<uint8_t>(b_[pos + 1]);
            pos += 2;
            if (n > 0) {
                // A run: clipped to the row, so a long run costs nothing.
                const uint32_t visible = x < width_ ? static_cast<uint32_t>(std::min<int64_t>(n, width_ - x)) : 0;
                for (uint32_t k = 0; k < visible; ++k)
                    set(four ? (k % 2 ? c & 0xF : c >> 4) : c);
                x += n - visible;
                continue;
            }
            if (c == 0) { // end of line
                x = 0;
                ++y;
            } else if (c == 1) { // end of bitmap
                return;
            } else if (c == 2) { // jump
                if (pos + 2 > end)
                    fail("的压缩像素数据不完整", "ends inside its compressed pixels");
                x += static_cast<uint8_t>(b_[pos]);
                y += static_cast<uint8_t>(b_[pos + 1]);
                pos += 2;
            } else { // c literal pixels, padded to a 16-bit boundary
                const size_t bytes = four ? (c + 1) / 2 : c;
                if (pos + bytes > end)
                    fail("的压缩像素数据不完整", "ends inside its compressed pixels");
                for (uint32_t k = 0; k < c; ++k) {
                    const auto byte = static_cast<uint8_t>(b_[pos + (four ? k / 2 : k)]);
                    set(four ? (k % 2 ? byte & 0xF : byte >> 4) : byte);
                }
                pos += bytes + (bytes & 1);
            }
        }
    }

    std::string_view b_;
    int64_t max_side_;
    uint32_t bpp_ = 0;
    bool top_down_ = false;
    int32_t width_ = 0, height_ = 0;
    std::vector<rgb_triple> palette_;
    channel red_, green_, blue_;
};

std::string name_of(const std::string& path)
{
    const fs::path p(path);
    return p.filename().empty() ? path : p.filename().string();
}

std::string error_text(int e)
{
    return std::generic_category().message(e);
}

} // namespace

bmp_reading read_bmp(std::string_view bytes, const std::string& name, const std::string& lg, int64_t max_side)
{
    bmp_reading r;
    try {
        r.bitmap = bmp_decoder(bytes, max_side).run();
    } catch (const problem& p) {
        r.problem = bilingual_message(lg, "位图 " + name + " " + p.cn, "The bitmap " + name + " " + p.en);
    } catch (const std::bad_alloc&) {
        r.problem = bilingual_message(lg, "内存不足，无法读取位图 " + name, "There is not enough memory to read the bitmap " + name);
    }
    return r;
}

bmp_reading read_bmp_file(const std::string& path, const std::string& lg, int64_t max_side)
{
    const std::string name = name_of(path);
    auto failed = [&](const std::string& cn, const std::string& en) {
        bmp_reading r;
        r.problem = bilingual_message(lg, cn, en);
        return r;
    };
    std::error_code e;
    if (!fs::is_regular_file(path, e))
        return failed("找不到位图文件 " + path, "The bitmap file " + path + " does not exist");
    const uint64_t size = fs::file_size(path, e);
    if (e)
        return failed("无法读取位图文件 " + path + "（" + e.message() + "）",
                      "The bitmap file " + path + " cannot be read (" + e.message() + ")");
    if (size > max_bmp_file_bytes)
        return failed("位图 " + name + " 有 " + std::to_string(size >> 20) + " MB，太大，不能作为画布",
                      "The bitmap " + name + " is " + std::to_string(size >> 20) +
                          " MB, far more than any picture a canvas can hold");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return failed("无法打开位图文件 " + path + "（" + error_text(errno) + "）",
                      "The bitmap file " + path + " cannot be opened (" + error_text(errno) + ")");
    std::string bytes(static_cast<size_t>(size), '\0');
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad)
        return failed("无法读取位图文件 " + path, "The bitmap file " + path + " cannot be read");
    bytes.resize(got);
    return read_bmp(bytes, name, lg, max_side);
}

std::optional<uint64_t> bmp_file_size(int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return std::nullopt;
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4;
    if (stride > max_bmp_write_bytes / static_cast<uint64_t>(height))
        return std::nullopt;
    const uint64_t total = 54 + stride * static_cast<uint64_t>(height);
    if (total > max_bmp_write_bytes)
        return std::nullopt;
    return total;
}

namespace {

std::string bmp_header(int32_t width, int32_t height)
{
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4;
    const uint64_t pixels = stride * static_cast<uint64_t>(height);
    std::string h;
    h.reserve(54);
    h += "BM";
    put32(h, static_cast<uint32_t>(54 + pixels));
    put32(h, 0);
    put32(h, 54);
    put32(h, 40);
    put32(h, static_cast<uint32_t>(width));
    put32(h, static_cast<uint32_t>(height)); // bottom-up
    put16(h, 1);
    put16(h, 24);
    put32(h, 0); // no compression
    put32(h, static_cast<uint32_t>(pixels));
    put32(h, 2835); // 72 dots per inch
    put32(h, 2835);
    put32(h, 0);
    put32(h, 0);
    return h;
}

} // namespace

std::string encode_bmp(const rgb_bitmap& bitmap)
{
    if (!bmp_file_size(bitmap.width, bitmap.height) ||
        bitmap.bgr.size() != static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 3)
        throw std::invalid_argument("a bitmap of " + std::to_string(bitmap.width) + " x " +
                                    std::to_string(bitmap.height) + " pixels cannot be written");
    std::string out = bmp_header(bitmap.width, bitmap.height);
    const size_t row = static_cast<size_t>(bitmap.width) * 3;
    const size_t stride = (row + 3) / 4 * 4;
    for (int32_t y = bitmap.height - 1; y >= 0; --y) {
        out.append(reinterpret_cast<const char*>(bitmap.bgr.data()) + static_cast<size_t>(y) * row, row);
        out.append(stride - row, '\0');
    }
    return out;
}

namespace {

// A dot's ellipse: the pixels [left, right) x [top, bottom).
struct dot_box {
    int64_t left, top, right, bottom;
};

// Paints the ellipse inscribed in `box` into the rows [y0, y1) of a band
// of 24-bit rows (`stride` bytes each, the band's first row being image
// row y0): white inside, black on its edge, clipped to the picture.
void draw_ellipse(std::vector<uint8_t>& band, size_t stride, int64_t width, int64_t y0, int64_t y1,
                  const dot_box& box)
{
    const double a = (box.right - box.left) / 2.0, b = (box.bottom - box.top) / 2.0;
    if (a <= 0 || b <= 0)
        return;
    const double cx = box.left + a, cy = box.top + b;
    auto inside = [&](int64_t x, int64_t y) {
        if (x < box.left || x >= box.right || y < box.top || y >= box.bottom)
            return false;
        const double u = (x + 0.5 - cx) / a, v = (y + 0.5 - cy) / b;
        return u * u + v * v <= 1.0;
    };
    const int64_t from_y = std::max(box.top, y0), to_y = std::min(box.bottom, y1);
    const int64_t from_x = std::max<int64_t>(box.left, 0), to_x = std::min(box.right, width);
    for (int64_t y = from_y; y < to_y; ++y) {
        uint8_t* row = band.data() + static_cast<size_t>(y - y0) * stride;
        for (int64_t x = from_x; x < to_x; ++x) {
            if (!inside(x, y))
                continue;
            const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            const uint8_t v = edge ? 0 : 255;
            uint8_t* px = row + static_cast<size_t>(x) * 3;
            px[0] = px[1] = px[2] = v;
        }
    }
}

} // namespace

bool out_bitmap(const project_document& doc, const std::string& path, message_sink& messages, size_t band_bytes)
{
    const z_canvas_class& canvas = doc.p_canvas;
    const std::string& lg = doc.lg;
    const double j = canvas.jiange;
    const double width_f = std::trunc(canvas.w * j), height_f = std::trunc(canvas.h * j);
    const std::optional<uint64_t> file_bytes =
        width_f >= 1 && height_f >= 1 && width_f < 4e9 && height_f < 4e9
            ? bmp_file_size(static_cast<int64_t>(width_f), static_cast<int64_t>(height_f))
            : std::nullopt;
    if (!file_bytes) {
        messages.show(bilingual_message(
            lg, "底图将有 " + std::to_string(static_cast<int64_t>(width_f)) + " × " +
                    std::to_string(static_cast<int64_t>(height_f)) + " 像素，无法存为位图，请缩小画布显示后再导出",
            "The picture would be " + std::to_string(static_cast<int64_t>(width_f)) + " x " +
                std::to_string(static_cast<int64_t>(height_f)) +
                " pixels, more than a bitmap file can hold; zoom out and export again"));
        return false;
    }
    const auto width = static_cast<int64_t>(width_f), height = static_cast<int64_t>(height_f);

    // Every wired dot's box, sorted by its top so a band of rows finds its
    // dots by a search.
    const int32_t s = canvas.cir_size / 2;
    std::vector<dot_box> boxes;
    for (const TController_Class& controller : doc.Tcontroller)
        for (const tcontroller_cc& port : controller.portlist)
            for (const z_back_Tcontroller& d : port.dot_cs) {
                // A damaged record far off the canvas could not even be
                // converted to a pixel position.
                if (!(std::fabs(d.dot_t.x) < 1e7f) || !(std::fabs(d.dot_t.y) < 1e7f))
                    continue;
                const auto x = static_cast<float>(d.dot_t.x * j), y = static_cast<float>(d.dot_t.y * j);
                boxes.push_back({static_cast<int64_t>(std::trunc(x - s)), static_cast<int64_t>(std::trunc(y - s)),
                                 static_cast<int64_t>(std::trunc(x + s)), static_cast<int64_t>(std::trunc(y + s))});
            }
    std::sort(boxes.begin(), boxes.end(), [](const dot_box& a, const dot_box& b) { return a.top < b.top; });
    const int64_t box_height = 2 * static_cast<int64_t>(s);

    const std::string name = name_of(path);
    atomic_file f(path);
    if (!f.open()) {
        const std::string why = f.error();
        messages.show(bilingual_message(lg, "无法写入 " + path + "（" + why + "）", "Cannot write " + path + " (" + why + ")"));
        return false;
    }
    bool ok = true;
    const std::string header = bmp_header(static_cast<int32_t>(width), static_cast<int32_t>(height));
    ok = f.write(header);

    // Bands of rows from the bottom up, the order a bitmap stores them, so
    // a large picture never sits in memory whole.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const int64_t band_rows = std::max<int64_t>(1, static_cast<int64_t>(band_bytes / stride));
    std::vector<uint8_t> band;
    try {
        band.resize(static_cast<size_t>(std::min(band_rows, height)) * stride);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    for (int64_t y1 = height; ok && y1 > 0;) {
        const int64_t y0 = std::max<int64_t>(0, y1 - band_rows);
        std::fill(band.begin(), band.end(), uint8_t{255});
        for (size_t r = 0; r < static_cast<size_t>(y1 - y0); ++r) // the row padding stays zero
            std::fill(band.begin() + static_cast<std::ptrdiff_t>(r * stride + static_cast<size_t>(width) * 3),
                      band.begin() + static_cast<std::ptrdiff_t>((r + 1) * stride), uint8_t{0});
        // Truncation can make a box a pixel taller than 2s.
        auto first = std::lower_bound(boxes.begin(), boxes.end(), y0 - box_height - 2,
                                      [](const dot_box& b, int64_t top) { return b.top <= top; });
        for (auto it = first; it != boxes.end() && it->top < y1; ++it)
            if (it->bottom > y0)
                draw_ellipse(band, stride, width, y0, y1, *it);
        for (int64_t y = y1 - 1; ok && y >= y0; --y)
            ok = f.write(band.data() + static_cast<size_t>(y - y0) * stride, stride);
        y1 = y0;
    }
    if (!ok || !f.commit()) {
        f.discard();
        messages.show(bilingual_message(lg, "底图 " + name + " 没有写完，请检查磁盘空间和权限",
                                        "The bitmap " + name + " could not be written completely; check the disk space "
                                        "and the folder's permissions"));
        return false;
    }
    return true;
}
