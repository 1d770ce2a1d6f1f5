#include "colour_list_file.h"

#include "atomic_file.h"

#include "file_reading.h"
#include "frame_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr size_t colour_bytes = 4;
constexpr size_t colours_per_line = 16;

colour_list_read damaged(std::string cn, std::string en)
{
    colour_list_read r;
    r.problem = colour_file_problem{std::move(cn), std::move(en)};
    return r;
}

int32_t get_i32_le(const uint8_t* in)
{
    const uint32_t u = uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
    return static_cast<int32_t>(u);
}

void put_i32_le(uint8_t* out, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFFu);
}

// The separator after a number of the table, by its decimal digits (0 has none).
const char* separator_after(uint8_t v)
{
    if (v >= 100)
        return ",";
    if (v >= 10)
        return "  ,";
    return "   ,";
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

message problem_message(std::string_view lg, const std::string& path, const colour_file_problem& p)
{
    return bilingual_message(lg, "文件“" + path + "”" + p.cn + "，未加入颜色。",
                             "The file \"" + path + "\" " + p.en + "; no colours were added.");
}

// A failed write leaves an existing file as it was.
bool write_whole_file(const std::string& path, const void* data, size_t size, std::string& error)
{
    return write_file_atomically(path, std::string_view(static_cast<const char*>(data), size), error);
}

} // namespace

std::vector<uint8_t> cli_bytes(const std::vector<t_color>& colours)
{
    const size_t n = std::min<size_t>(colours.size(), size_t(std::numeric_limits<int32_t>::max()));
    std::vector<uint8_t> out(4 + n * colour_bytes);
    put_i32_le(out.data(), static_cast<int32_t>(n));
    uint8_t* p = out.data() + 4;
    for (size_t i = 0; i < n; ++i, p += colour_bytes) {
        p[0] = colours[i].r;
        p[1] = colours[i].g;
        p[2] = colours[i].b;
        p[3] = colours[i].w;
    }
    return out;
}

std::string colour_table_text(const std::vector<t_color>& colours)
{
    std::string out;
    out.reserve(colours.size() * 13 + colours.size() / colours_per_line * 2);
    for (size_t i = 0; i < colours.size(); ++i) {
        for (const uint8_t v : {colours[i].r, colours[i].g, colours[i].b}) {
            out += std::to_string(v);
            out += separator_after(v);
        }
        if ((i + 1) % colours_per_line == 0)
            out += "\r\n";
    }
    return out;
}

colour_list_read read_cli_bytes(const uint8_t* data, size_t size)
{
    if (size < 4)
        return damaged("太短，没有颜色数（需 4 字节，只有 " + std::to_string(size) + " 字节）",
                       "is too short to hold the colour count (4 bytes needed, " + std::to_string(size) +
                           " present)");
    const int32_t n = get_i32_le(data);
    if (n < 0)
        return damaged("的颜色数为负数（" + std::to_string(n) + "）",
                       "gives a negative colour count (" + std::to_string(n) + ")");
    const uint64_t needed = 4 + uint64_t(n) * colour_bytes;
    if (needed > size)
        return damaged("的颜色数 " + std::to_string(n) + " 需要 " + std::to_string(needed) + " 字节，文件只有 " +
                           std::to_string(size) + " 字节",
                       "gives " + std::to_string(n) + " colours, which need " + std::to_string(needed) +
                           " bytes, but it holds " + std::to_string(size));
    colour_list_read r;
    r.colours.resize(size_t(n));
    const uint8_t* p = data + 4;
    for (size_t i = 0; i < r.colours.size(); ++i, p += colour_bytes)
        r.colours[i] = t_color{p[0], p[1], p[2], p[3]};
    return r;
}

colour_list_read read_colour_table(std::string_view text)
{
    // A byte-order mark left by an editor is not part of the table.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    colour_list_read r;
    uint8_t channels[3] = {0, 0, 0};
    size_t numbers = 0;
    size_t line = 1;
    size_t i = 0;
    auto problem_at = [&](const std::string& cn, const std::string& en) {
        return damaged("第 " + std::to_string(line) + " 行" + cn, "has " + en + " on line " + std::to_string(line));
    };
    while (true) {
        // One field: blanks, a number 0-255, blanks, then a comma or the end.
        while (i < text.size() && is_blank(text[i])) {
            if (text[i] == '\n')
                ++line;
            ++i;
        }
        if (i == text.size())
            break; // the table ends after a separator (or is empty)
        if (text[i] < '0' || text[i] > '9') {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            char shown[8];
            std::snprintf(shown, sizeof shown, c >= 0x20 && c < 0x7F ? "'%c'" : "0x%02X", c);
            return problem_at(std::string("有非数字字符 ") + shown, std::string("the character ") + shown +
                                                                    " where a number 0-255 belongs");
        }
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + unsigned(text[i] - '0');
            if (value > 255)
                return problem_at("有大于 255 的数", "a number above 255");
            ++i;
        }
        while (i < text.size() && is_blank(text[i])) {
            if (text[i] == '\n')
                ++line;
            ++i;
        }
        channels[numbers % 3] = static_cast<uint8_t>(value);
        ++numbers;
        if (numbers % 3 == 0)
            r.colours.push_back(t_color{channels[0], channels[1], channels[2], 0});
        if (i == text.size())
            break;
        if (text[i] != ',')
            return problem_at("的数字之间缺少逗号", "numbers not separated by a comma");
        ++i;
    }
    if (numbers % 3 != 0)
        return damaged("在一个颜色中间结束（共 " + std::to_string(numbers) + " 个数，不是 3 的倍数）",
                       "ends inside a colour (" + std::to_string(numbers) +
                           " numbers, not a multiple of 3)");
    return r;
}

bool is_colour_table_path(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext == ".txt";
}

colour_list_read read_colour_list_file(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        const std::string why = error_text(errno);
        return damaged("无法打开（" + why + "）", "cannot be opened (" + why + ")");
    }
    std::vector<uint8_t> bytes;
    std::string error;
    bool ok = true;
    if (is_colour_table_path(path)) {
        std::error_code e;
        const uint64_t on_disk = fs::file_size(fs::path(path), e);
        if (!e && !fits_in_memory(on_disk)) {
            std::fclose(f);
            return damaged("太大，内存不足", "is too large for the memory");
        }
        ok = read_up_to(f, std::numeric_limits<size_t>::max(), bytes, error);
    } else {
        // Only the count and the colours it names are read; the count is
        // checked against what the file really holds.
        ok = read_up_to(f, 4, bytes, error);
        if (ok && bytes.size() == 4) {
            const int32_t n = get_i32_le(bytes.data());
            if (n > 0) {
                // A regular file's size bounds the read at once; anything
                // else is read as far as it goes. A short file is then
                // named with its real size.
                const uint64_t needed = 4 + uint64_t(n) * colour_bytes;
                std::error_code e;
                const uint64_t on_disk = fs::file_size(fs::path(path), e);
                ok = read_up_to(f, size_t(e ? needed : std::min(needed, on_disk)), bytes, error);
            }
        }
    }
    std::fclose(f);
    if (!ok)
        return damaged("读取失败（" + error + "）", "could not be read (" + error + ")");
    if (is_colour_table_path(path))
        return read_colour_table(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return read_cli_bytes(bytes.data(), bytes.size());
}

colour_file_outcome open_colour_list(colour_editor_state& s, const std::string& path, std::string_view lg)
{
    colour_list_read r = read_colour_list_file(path);
    if (!r.problem && !fits_in_memory((uint64_t(s.Tcolortlist.size()) + r.colours.size()) * sizeof(t_color)))
        r.problem = colour_file_problem{"的颜色太多，内存不足", "holds more colours than memory allows"};
    if (!r.problem && uint64_t(s.Tcolortlist.size()) + r.colours.size() > uint64_t(std::numeric_limits<int32_t>::max()))
        r.problem = colour_file_problem{"的颜色太多", "holds too many colours for the list"};
    if (r.problem)
        return {false, problem_message(lg, path, *r.problem)};
    insert_colours(s, r.colours);
    return {true, bilingual_message(lg, "调入完成", "Loaded")};
}

bool cli_cli(const std::vector<t_color>& colours, const std::string& path, std::string& error)
{
    const std::vector<uint8_t> bytes = cli_bytes(colours);
    return write_whole_file(path, bytes.data(), bytes.size(), error);
}

bool cli_txt(const std::vector<t_color>& colours, const std::string& path, std::string& error)
{
    const std::string text = colour_table_text(colours);
    return write_whole_file(path, text.data(), text.size(), error);
}

colour_file_outcome save_colour_list(const colour_editor_state& s, const std::string& path,
                                     std::string_view lg)
{
    const std::string ext = fs::path(path).extension().string();
    std::string error;
    if (ext == ".txt") {
        if (s.Tcolortlist.empty())
            return {false, bilingual_message(lg, "颜色列表为空，“" + path + "”未保存",
                                             "The colour list is empty; \"" + path + "\" was not written")};
        if (!cli_txt(s.Tcolortlist, path, error))
            return {false, bilingual_message(lg, "无法保存“" + path + "”（" + error + "）",
                                             "Could not write \"" + path + "\" (" + error + ")")};
    } else if (ext == ".cli") {
        if (!cli_cli(s.Tcolortlist, path, error))
            return {false, bilingual_message(lg, "无法保存“" + path + "”（" + error + "）",
                                             "Could not write \"" + path + "\" (" + error + ")")};
    } else {
        return {false, bilingual_message(lg, "“" + path + "”未保存：扩展名须为 .cli 或 .txt",
                                         "\"" + path + "\" was not written: the name must end in .cli or .txt")};
    }
    return {true, bilingual_message(lg, "保存完成", "Saved")};
}
