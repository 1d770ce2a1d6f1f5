#include "effect_file.h"

#include "file_reading.h"
#include "frame_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace {

uint16_t get_u16_be(const uint8_t* in)
{
    return uint16_t((uint16_t(in[0]) << 8) | uint16_t(in[1]));
}

effect_file_read refused(std::string cn, std::string en)
{
    effect_file_read r;
    r.problem = effect_file_problem{std::move(cn), std::move(en)};
    return r;
}

// The header's own checks, before any frame byte is looked at.
std::optional<effect_file_problem> header_problem(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < effect_file_header_bytes)
        return effect_file_problem{"太短（" + std::to_string(bytes.size()) + " 字节），连文件头都不完整",
                                   "is too short for its header (" + std::to_string(bytes.size()) + " bytes)"};
    const uint16_t n = get_u16_be(bytes.data() + 2);
    const uint16_t h = get_u16_be(bytes.data() + 4);
    const uint16_t w = get_u16_be(bytes.data() + 6);
    if (h == 0 || w == 0)
        return effect_file_problem{"的画面大小为 " + std::to_string(w) + " x " + std::to_string(h),
                                   "gives a picture size of " + std::to_string(w) + " x " + std::to_string(h)};
    if (n == 0)
        return effect_file_problem{"不含任何帧", "holds no frames"};
    return std::nullopt;
}

// Source column (times 3) of every canvas column, and source row of every
// canvas row: nearest neighbour, as a plain bitmap stretch samples.
struct stretch_map {
    std::vector<size_t> column_offset;
    std::vector<size_t> row_offset;
};

stretch_map make_stretch_map(const effect_file& f, int32_t canvas_w, int32_t canvas_h)
{
    stretch_map m;
    m.column_offset.resize(size_t(canvas_w));
    m.row_offset.resize(size_t(canvas_h));
    for (int32_t x = 0; x < canvas_w; ++x)
        m.column_offset[size_t(x)] = size_t(int64_t(x) * f.W / canvas_w) * 3;
    for (int32_t y = 0; y < canvas_h; ++y)
        m.row_offset[size_t(y)] = size_t(int64_t(y) * f.H / canvas_h) * size_t(f.W) * 3;
    return m;
}

void fill_frame(const effect_file& f, int32_t k, const stretch_map& m, uint8_t view, frame& out)
{
    const uint8_t* picture = f.bytes.data() + f.frame_offset(k);
    size_t i = 0;
    for (const size_t row : m.row_offset) {
        const uint8_t* line = picture + row;
        for (const size_t column : m.column_offset) {
            const uint8_t* p = line + column;
            const uint8_t r = stored_level(p[0]);
            const uint8_t g = stored_level(p[1]);
            const uint8_t b = stored_level(p[2]);
            if (view == w_view && r == g && g == b)
                out[i++] = t_color{0, 0, 0, r};
            else
                out[i++] = t_color{r, g, b, 0};
        }
    }
}

std::string frames_text(int32_t n)
{
    return std::to_string(n);
}

} // namespace

effect_file_read parse_effect_file(std::vector<uint8_t> bytes)
{
    if (auto p = header_problem(bytes))
        return refused(std::move(p->cn), std::move(p->en));
    effect_file_read r;
    effect_file& f = r.file;
    f.announced = get_u16_be(bytes.data() + 2);
    f.H = get_u16_be(bytes.data() + 4);
    f.W = get_u16_be(bytes.data() + 6);
    const size_t held = (bytes.size() - effect_file_header_bytes) / f.frame_bytes();
    f.frames = int32_t(std::min<size_t>(held, size_t(f.announced)));
    if (f.frames == 0) {
        const std::string n = frames_text(f.announced);
        return refused("比文件头所说的短：应有 " + n + " 帧，却连一个完整的帧也没有",
                       "is shorter than its header says: it announces " + n +
                           " frames but holds no whole frame");
    }
    // Bytes after the last whole frame are never read.
    bytes.resize(f.frame_offset(f.frames));
    bytes.shrink_to_fit();
    f.bytes = std::move(bytes);
    return r;
}

effect_file_read read_effect_file(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        const std::string why = error_text(errno);
        return refused("无法打开（" + why + "）", "cannot be opened (" + why + ")");
    }
    std::vector<uint8_t> bytes;
    std::string error;
    bool ok = read_up_to(file, effect_file_header_bytes, bytes, error);
    if (ok && !header_problem(bytes)) {
        // Only the frames the header announces are read, and no more than
        // the file has: a regular file's size bounds the read at once.
        const uint64_t n = get_u16_be(bytes.data() + 2);
        const uint64_t frame = uint64_t(get_u16_be(bytes.data() + 4)) * get_u16_be(bytes.data() + 6) * 3;
        uint64_t wanted = effect_file_header_bytes + n * frame;
        std::error_code e;
        const uint64_t on_disk = fs::file_size(fs::path(path), e);
        if (!e)
            wanted = std::min(wanted, on_disk);
        if (!fits_in_memory(wanted)) {
            std::fclose(file);
            return refused("太大，内存不足", "is too large for the memory");
        }
        ok = read_up_to(file, wanted, bytes, error);
    }
    std::fclose(file);
    if (!ok)
        return refused("读取失败（" + error + "）", "could not be read (" + error + ")");
    return parse_effect_file(std::move(bytes));
}

message effect_file_message(std::string_view lg, const std::string& path, const effect_file_problem& p)
{
    return bilingual_message(lg, "效果文件“" + path + "”" + p.cn + "，无法导入。",
                             "The effect file \"" + path + "\" " + p.en + "; it cannot be imported.");
}

message truncated_file_message(std::string_view lg, const std::string& path, const effect_file& f)
{
    const std::string n = frames_text(f.announced);
    const std::string m = frames_text(f.frames);
    return bilingual_message(lg,
                             "效果文件“" + path + "”比文件头所说的短：应有 " + n + " 帧，只有 " + m +
                                 " 个完整的帧。只能使用这 " + m + " 帧。",
                             "The effect file \"" + path + "\" is shorter than its header says: it announces " +
                                 n + " frames but holds only " + m + " whole frames. Only those " + m +
                                 " frames can be used.");
}

effect_sliders openfile(const effect_file& f)
{
    const int32_t maximum = std::max(f.frames - 1, 0);
    return effect_sliders{maximum, 0, maximum};
}

pixel_image bofang(const effect_file& f, int32_t c)
{
    if (c < 1 || c > f.frames)
        return {};
    pixel_image picture(f.W, f.H);
    const uint8_t* p = f.bytes.data() + f.frame_offset(c - 1);
    for (int32_t y = 0; y < f.H; ++y)
        for (int32_t x = 0; x < f.W; ++x, p += 3)
            picture.set(x, y, t_color{stored_level(p[0]), stored_level(p[1]), stored_level(p[2]), 0});
    return picture;
}

frame effect_frame_on_canvas(const effect_file& f, int32_t k, int32_t canvas_w, int32_t canvas_h, uint8_t view)
{
    if (k < 0 || k >= f.frames || canvas_w <= 0 || canvas_h <= 0)
        return {};
    frame out(size_t(canvas_w) * size_t(canvas_h));
    fill_frame(f, k, make_stretch_map(f, canvas_w, canvas_h), view, out);
    return out;
}

effect_import_range import_range(int32_t frames, int32_t start_field, int32_t end_field)
{
    const int32_t last = std::max(frames - 1, 0);
    effect_import_range r;
    // The fields are slider positions + 1, so at least 1; a lower value
    // must still not name a frame before the first.
    r.s = std::max(std::min(last, start_field - 1), 0);
    r.e = std::max(std::min(last, end_field - 1), 0);
    r.progress_max = std::max(std::min(last, end_field), 0);
    return r;
}

effect_import_result squick_write_file(project_document& doc, const effect_file& f, const std::string& path,
                                       int32_t start_field, int32_t end_field,
                                       const std::function<bool(int32_t k)>& progress)
{
    effect_import_result result;
    tcolor_list_class* effect = current_effect(doc);
    const size_t cells = canvas_cells(doc.p_canvas);
    if (!effect || cells == 0 || f.frames == 0)
        return result;
    const effect_import_range range = import_range(f.frames, start_field, end_field);
    const int32_t count = range.count();
    if (count == 0)
        return result;

    const uint64_t bytes = uint64_t(count) * (cells * sizeof(t_color) + sizeof(frame));
    if (int64_t(effect->ZTcolor.size()) + count > std::numeric_limits<int32_t>::max() || !fits_in_memory(bytes)) {
        const std::string n = std::to_string(count);
        result.problem = bilingual_message(
            doc.lg, "内存不足，无法从效果文件“" + path + "”导入 " + n + " 帧",
            "Not enough memory to import " + n + " frames from the effect file \"" + path + "\"");
        return result;
    }
    effect->ZTcolor.reserve(effect->ZTcolor.size() + size_t(count));

    const stretch_map map = make_stretch_map(f, doc.p_canvas.w, doc.p_canvas.h);
    const uint8_t view = doc.p_canvas.list_RGBWY_p;
    for (int32_t k = range.s; k < range.e; ++k) {
        frame next(cells);
        fill_frame(f, k, map, view, next);
        if (progress && !progress(k)) {
            result.cancelled = true;
            break;
        }
        effect->ZTcolor.push_back(std::move(next));
        ++result.added;
    }
    return result;
}
