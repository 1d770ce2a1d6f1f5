#include "project_file.h"

#include "canvas.h"
#include "file_set_update.h"
#include "frame_store.h"
#include "text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// Frames go to and from the files as they lie in memory: four bytes r, g,
// b, w per entry, which is exactly the file's layout.
static_assert(sizeof(t_color) == 4 && offsetof(t_color, r) == 0 && offsetof(t_color, g) == 1 &&
              offsetof(t_color, b) == 2 && offsetof(t_color, w) == 3);

void put_u16(uint8_t* out, int64_t v)
{
    const auto low = static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu);
    out[0] = static_cast<uint8_t>(low >> 8);
    out[1] = static_cast<uint8_t>(low & 0xFFu);
}

uint16_t get_u16(const uint8_t* in)
{
    return static_cast<uint16_t>((in[0] << 8) | in[1]);
}

namespace {

constexpr std::string_view crlf = "\r\n";
constexpr const char* tcontroller_name = "tcontroller.bin";
constexpr const char* bmp_name = "bmp.bin";

std::string mov_name(size_t n)
{
    return "mov" + std::to_string(n) + ".bin";
}

std::string dat_name(const std::string& file)
{
    return "dat/" + file;
}

// A channel 0.0-1.0 as a byte: x 255, truncated, held within 0-255.
uint8_t channel_byte(float c)
{
    const double v = std::trunc(static_cast<double>(c) * 255.0);
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : static_cast<uint8_t>(v);
}

int64_t truncated(float v)
{
    const double t = std::trunc(static_cast<double>(v));
    if (!(t == t))
        return 0;
    return static_cast<int64_t>(std::clamp(t, -9.0e18, 9.0e18));
}

// ------------------------------------------------------------ encoding

bool has_line_break(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

// Every line break of the remark as CR LF, the file's line end.
std::string remark_text(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            out += crlf;
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string encode_text(const project_document& doc)
{
    std::string t;
    auto line = [&t](const std::string& s) {
        t += s;
        t += crlf;
    };
    auto number = [&line](int64_t v) { line(std::to_string(v)); };
    const tcontrooler_type& type = doc.Tcontroller_t;
    number(doc.P_ic.ID);
    line(utf8_to_ansi(doc.P_ic.com_name));
    number(doc.P_ic.controllerID);
    number(doc.P_ic.ff_chip);
    number(doc.p_canvas.h);
    number(doc.p_canvas.w);
    line(utf8_to_ansi(type.t_name));
    number(type.t_num);
    number(type.RGB_Class);
    number(type.port_n);
    number(type.port_nmax);
    number(type.port_nmax_t);
    number(static_cast<int64_t>(doc.Tcontroller.size()));
    number(static_cast<int64_t>(doc.ZTcolor_list.size()));
    for (const tcolor_list_class& effect : doc.ZTcolor_list)
        number(static_cast<int64_t>(effect.ZTcolor.size()));
    for (const TController_Class& controller : doc.Tcontroller) {
        for (int64_t p = 0; p < type.port_n; ++p) {
            const tcontroller_cc& port = controller.portlist[static_cast<size_t>(p)];
            number(static_cast<int64_t>(port.dot.size()));
            for (float c : {port.color.r, port.color.g, port.color.b, port.color.a})
                number(channel_byte(c));
        }
    }
    t += utf8_to_ansi(remark_text(type.beiz));
    return t;
}

void encode_dot(uint8_t* r, const z_back_Tcontroller& cell, const z_back_array_class& drawn)
{
    // The screen position is view state that loading does not use: its low
    // 16 bits are kept as they come.
    put_u16(r + 0, truncated(cell.pix.x));
    put_u16(r + 2, truncated(cell.pix.y));
    r[4] = 1;
    r[5] = channel_byte(drawn.color.r);
    r[6] = channel_byte(drawn.color.g);
    r[7] = channel_byte(drawn.color.b);
    r[8] = 0;
    r[9] = cell.d_size;
    put_u16(r + 10, truncated(cell.dot_t.x));
    put_u16(r + 12, truncated(cell.dot_t.y));
    r[14] = 1;
    r[15] = cell.display ? 1 : 0;
    r[16] = cell.Invalid ? 1 : 0;
    r[17] = cell.has_cir ? 1 : 0;
    put_u16(r + 18, cell.t_array.tcontoller_n);
    put_u16(r + 20, cell.t_array.port_n);
    put_u16(r + 22, cell.t_array.pix);
    put_u16(r + 24, cell.layer);
    r[26] = 0;
    r[27] = 0;
}

using byte_output = std::function<bool(const void*, size_t)>;

// tcontroller.bin, one block per port.
bool write_dots(const project_document& doc, const byte_output& out)
{
    // A selection or a controller's highlight paints its dots white on the
    // screen only: the file keeps each dot's own colour, which the selection
    // holds while it lasts.
    std::map<std::tuple<int32_t, int32_t, int32_t>, gl_color> own_colour;
    for (const g_tclass& e : doc.select_dot) {
        const Tcontroll_pix& a = e.dot_cs.t_array;
        own_colour.emplace(std::tuple{a.tcontoller_n, a.port_n, a.pix}, e.dot.color);
    }
    std::vector<uint8_t> block;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const TController_Class& controller = doc.Tcontroller[c];
        for (int64_t p = 0; p < doc.Tcontroller_t.port_n; ++p) {
            const tcontroller_cc& port = controller.portlist[static_cast<size_t>(p)];
            const size_t n = port.dot.size();
            block.assign(n * dot_record_size, 0);
            for (size_t k = 0; k < n; ++k) {
                z_back_array_class drawn = port.dot[k];
                if (!own_colour.empty()) {
                    const auto found = own_colour.find(
                        {static_cast<int32_t>(c), static_cast<int32_t>(p), static_cast<int32_t>(k)});
                    if (found != own_colour.end())
                        drawn.color = found->second;
                }
                encode_dot(block.data() + k * dot_record_size, port.dot_cs[k], drawn);
            }
            if (n && !out(block.data(), block.size()))
                return false;
        }
    }
    return true;
}

// bmp.bin: every node's coordinates with its background colour.
bool write_background(const project_document& doc, const byte_output& out)
{
    const size_t w = doc.p_canvas.w > 0 ? static_cast<size_t>(doc.p_canvas.w) : 0;
    const size_t n = canvas_cells(doc.p_canvas);
    std::vector<uint8_t> block;
    constexpr size_t per_block = 65536;
    for (size_t start = 0; start < n; start += per_block) {
        const size_t count = std::min(per_block, n - start);
        block.assign(count * bmp_record_size, 0);
        for (size_t k = 0; k < count; ++k) {
            const size_t i = start + k;
            uint8_t* r = block.data() + k * bmp_record_size;
            put_u16(r + 0, static_cast<int64_t>(i % w));
            put_u16(r + 2, static_cast<int64_t>(i / w));
            r[4] = 0;
            if (i < doc.bmp_dat.size()) {
                const gl_color& c = doc.bmp_dat[i].color;
                r[5] = channel_byte(c.r);
                r[6] = channel_byte(c.g);
                r[7] = channel_byte(c.b);
                r[8] = channel_byte(c.a);
            }
        }
        if (!out(block.data(), block.size()))
            return false;
    }
    return true;
}

// mov<n>.bin: each frame as h x w entries; a frame of another length is
// cut or filled with zeros so the file stays readable frame by frame.
bool write_frames(const project_document& doc, const tcolor_list_class& effect, const byte_output& out)
{
    const size_t cells = canvas_cells(doc.p_canvas);
    const std::vector<t_color> padding(cells);
    for (const frame& f : effect.ZTcolor) {
        const size_t have = std::min(f.size(), cells);
        if (have && !out(f.data(), have * sizeof(t_color)))
            return false;
        if (have < cells && !out(padding.data(), (cells - have) * sizeof(t_color)))
            return false;
    }
    return true;
}

// ------------------------------------------------------------ checking

struct field_problem {
    std::string cn, en;
};

std::optional<field_problem> check_fields(const project_document& doc)
{
    const tcontrooler_type& type = doc.Tcontroller_t;
    if (has_line_break(doc.P_ic.com_name))
        return field_problem{"芯片名称含有换行", "the chip name holds a line break"};
    if (has_line_break(type.t_name))
        return field_problem{"控制器型号名称含有换行", "the controller model name holds a line break"};
    if (doc.p_canvas.h < 0 || doc.p_canvas.w < 0)
        return field_problem{"画布大小无效", "the canvas size is negative"};

    auto fits = [](double v) { return v >= 0.0 && v <= 65535.0; };
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const TController_Class& controller = doc.Tcontroller[c];
        if (static_cast<int64_t>(controller.portlist.size()) != type.port_n) {
            const std::string n = std::to_string(controller.portlist.size());
            const std::string m = std::to_string(type.port_n);
            return field_problem{"控制器 " + std::to_string(c + 1) + " 有 " + n + " 个端口，项目为 " + m + " 个",
                                 "controller " + std::to_string(c + 1) + " has " + n + " ports, the project " + m};
        }
        for (size_t p = 0; p < controller.portlist.size(); ++p) {
            const tcontroller_cc& port = controller.portlist[p];
            if (port.dot.size() != port.dot_cs.size())
                return field_problem{"控制器 " + std::to_string(c + 1) + " 端口 " + std::to_string(p + 1) + " 的数据不一致",
                                     "the lists of controller " + std::to_string(c + 1) + ", port " +
                                         std::to_string(p + 1) + " differ in length"};
            for (size_t k = 0; k < port.dot_cs.size(); ++k) {
                const z_back_Tcontroller& d = port.dot_cs[k];
                const char* cn = nullptr;
                const char* en = nullptr;
                double value = 0;
                const std::pair<double, std::pair<const char*, const char*>> fields[] = {
                    {std::trunc(d.dot_t.x), {"列", "column"}},
                    {std::trunc(d.dot_t.y), {"行", "row"}},
                    {double(d.t_array.tcontoller_n), {"控制器号", "controller number"}},
                    {double(d.t_array.port_n), {"端口号", "port number"}},
                    {double(d.t_array.pix), {"点号", "pixel number"}},
                    {double(d.layer), {"层数", "layer count"}},
                };
                for (const auto& [v, names] : fields) {
                    if (!fits(v)) {
                        value = v, cn = names.first, en = names.second;
                        break;
                    }
                }
                if (cn) {
                    const std::string where_cn = "控制器 " + std::to_string(c + 1) + " 端口 " +
                                                 std::to_string(p + 1) + " 第 " + std::to_string(k + 1) + " 点";
                    const std::string where_en = "controller " + std::to_string(c + 1) + ", port " +
                                                 std::to_string(p + 1) + ", pixel " + std::to_string(k + 1);
                    const std::string v = std::isfinite(value) && std::fabs(value) < 9.0e18
                                              ? std::to_string(static_cast<int64_t>(value))
                                              : std::string("out of range");
                    return field_problem{where_cn + "的" + cn + " " + v + " 超出 0 到 65535，tcontroller.bin 无法保存",
                                         "the " + std::string(en) + " " + v + " of " + where_en +
                                             " does not fit the 0-65535 of tcontroller.bin"};
                }
            }
        }
    }
    if (!doc.bmp_dat.empty() && (doc.p_canvas.w > 65536 || doc.p_canvas.h > 65536))
        return field_problem{"画布超出 bmp.bin 的 65536 行列", "the canvas exceeds the 65536 rows and columns of bmp.bin"};
    return std::nullopt;
}

message saving_refusal(const project_document& doc, const field_problem& p)
{
    return bilingual_message(doc.lg, "项目无法保存：" + p.cn + "。磁盘上的文件没有改变。",
                             "The project cannot be saved: " + p.en + ". The files on disk were left as they were.");
}

// ---------------------------------------------------------- file output

std::string error_text(int error)
{
    return std::generic_category().message(error);
}

// A save replaces the project file and the files of "dat" as one set (see
// file_set_update.h); its journal lies in "dat", which every project file
// of the folder shares, so whichever of them is opened next finishes it.
constexpr const char* save_journal = "dat/save.journal";

// "mov<n>.bin" as the writer names it: n in decimal without leading zeros.
bool is_effect_file_name(std::string_view name)
{
    if (!name.starts_with("mov") || !name.ends_with(".bin"))
        return false;
    const std::string_view n = name.substr(3, name.size() - 7);
    if (n.empty() || n.size() > 10 || (n.size() > 1 && n[0] == '0'))
        return false;
    return std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_dat_file_name(std::string_view name)
{
    return name == tcontroller_name || name == bmp_name || is_effect_file_name(name);
}

bool is_dat_entry(std::string_view name)
{
    return name.starts_with("dat/") && is_dat_file_name(name.substr(4));
}

// The journal may put in place a project file of the folder or a file of
// "dat", and remove only files of "dat".
file_set_names project_set_names()
{
    file_set_names names;
    names.may_put = [](std::string_view name) {
        const bool project_file = name.find('/') == std::string_view::npos && name != "dat" &&
                                  !name.ends_with(file_set_temporary_suffix);
        return project_file || is_dat_entry(name);
    };
    names.may_remove = [](std::string_view name) { return is_dat_entry(name); };
    return names;
}

// The files of "dat" a save writes ("dat/mov3.bin"), or those whose
// temporaries lie there, as found on disk.
std::vector<std::string> dat_entries(const fs::path& dat, bool temporaries)
{
    std::vector<std::string> found;
    std::error_code e;
    for (fs::directory_iterator it(dat, e), end; !e && it != end; it.increment(e)) {
        std::error_code type_error;
        if (it->is_directory(type_error))
            continue;
        std::string name = it->path().filename().string();
        if (temporaries) {
            if (!name.ends_with(file_set_temporary_suffix))
                continue;
            name.resize(name.size() - file_set_temporary_suffix.size());
        }
        if (is_dat_file_name(name))
            found.push_back("dat/" + name);
    }
    return found;
}

// Finishes or clears a save of the folder `base` that was interrupted;
// `project_file` is the project file's name in it.
file_set_recovery finish_interrupted_save(const fs::path& base, const std::string& project_file)
{
    std::vector<std::string> litter = dat_entries(base / "dat", true);
    litter.push_back(project_file);
    return finish_file_set_update(base, save_journal, project_set_names(), litter);
}


// ---------------------------------------------------------- text input

// Lines of the project file: CR LF, LF or a lone CR ends a line.
class line_reader {
public:
    explicit line_reader(std::string_view text) : text_(text) {}

    bool next(std::string_view& line)
    {
        if (pos_ >= text_.size())
            return false;
        const size_t end = text_.find_first_of("\r\n", pos_);
        if (end == std::string_view::npos) {
            line = text_.substr(pos_);
            pos_ = text_.size();
        } else {
            line = text_.substr(pos_, end - pos_);
            pos_ = end + 1;
            if (text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n')
                ++pos_;
        }
        ++number_;
        return true;
    }
    std::string_view rest() const { return text_.substr(std::min(pos_, text_.size())); }
    int number() const { return number_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    int number_ = 0;
};

// A decimal integer with an optional sign, blanks around it allowed.
std::optional<int64_t> parse_integer(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty() || (s.size() == 1 && s[0] == '-'))
        return std::nullopt;
    int64_t v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::string decimal(unsigned __int128 v)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v);
    return digits;
}

std::string shown(std::string_view line)
{
    std::string s = ansi_to_utf8(line.substr(0, 40));
    if (line.size() > 40)
        s += "…";
    return s;
}

struct problem {
    std::string cn, en;
};

struct header {
    ic_class ic;
    int32_t h = 0, w = 0;
    tcontrooler_type type;
    int32_t controllers = 0;
    std::vector<int32_t> frame_counts;
};

// Lines 1-14 and the frame counts; a problem when any is missing or
// unusable.
std::optional<problem> read_header(line_reader& lines, header& out, const open_options& options)
{
    std::string_view line;
    auto text_line = [&](const char* what_cn, const char* what_en, std::string& into) -> std::optional<problem> {
        if (!lines.next(line))
            return problem{std::string("文件在第 ") + std::to_string(lines.number() + 1) + " 行（" + what_cn + "）之前结束",
                           "the file ends before line " + std::to_string(lines.number() + 1) + " (" + what_en + ")"};
        into = ansi_to_utf8(line);
        return std::nullopt;
    };
    auto number_line = [&](const char* what_cn, const char* what_en, int64_t lo, int64_t hi,
                           int64_t& into) -> std::optional<problem> {
        if (!lines.next(line))
            return problem{std::string("文件在第 ") + std::to_string(lines.number() + 1) + " 行（" + what_cn + "）之前结束",
                           "the file ends before line " + std::to_string(lines.number() + 1) + " (" + what_en + ")"};
        const std::optional<int64_t> v = parse_integer(line);
        const std::string at_cn = "第 " + std::to_string(lines.number()) + " 行（" + what_cn + "）";
        const std::string at_en = "line " + std::to_string(lines.number()) + " (" + what_en + ")";
        if (!v)
            return problem{at_cn + "“" + shown(line) + "”不是数字", at_en + " \"" + shown(line) + "\" is not a number"};
        if (*v < lo || *v > hi)
            return problem{at_cn + " " + std::to_string(*v) + " 不在 " + std::to_string(lo) + " 到 " +
                               std::to_string(hi) + " 之间",
                           at_en + " " + std::to_string(*v) + " is not from " + std::to_string(lo) + " to " +
                               std::to_string(hi)};
        into = *v;
        return std::nullopt;
    };
    constexpr int64_t i32_min = std::numeric_limits<int32_t>::min();
    constexpr int64_t i32_max = std::numeric_limits<int32_t>::max();
    constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();
    int64_t v = 0;
    std::optional<problem> p;
#define VELTORPIX_NUMBER(cn, en, lo, hi, into)                                                                   \
    if ((p = number_line(cn, en, lo, hi, v)))                                                                    \
        return p;                                                                                                \
    into = static_cast<decltype(into)>(v);

    VELTORPIX_NUMBER("芯片编号", "chip ID", i32_min, i32_max, out.ic.ID)
    if ((p = text_line("芯片名称", "chip name", out.ic.com_name)))
        return p;
    VELTORPIX_NUMBER("芯片控制器编号", "chip controller ID", i32_min, i32_max, out.ic.controllerID)
    VELTORPIX_NUMBER("芯片类型", "chip type", i32_min, i32_max, out.ic.ff_chip)
    VELTORPIX_NUMBER("画布行数", "canvas rows", 0, options.max_canvas_side, out.h)
    VELTORPIX_NUMBER("画布列数", "canvas columns", 0, options.max_canvas_side, out.w)
    if ((p = text_line("控制器型号", "controller model", out.type.t_name)))
        return p;
    VELTORPIX_NUMBER("型号序号", "model index", 0, model_count - 1, out.type.t_num)
    VELTORPIX_NUMBER("灯具类型", "lamp type", 0, 2, out.type.RGB_Class)
    VELTORPIX_NUMBER("端口数", "ports", 1, max_ports_per_controller, out.type.port_n)
    VELTORPIX_NUMBER("端口最大点数", "port limit", 0, i64_max, out.type.port_nmax)
    VELTORPIX_NUMBER("端口点数", "pixels per port", 1, i64_max, out.type.port_nmax_t)
    VELTORPIX_NUMBER("控制器数", "controllers", 0, i32_max, out.controllers)
    int32_t effects = 0;
    VELTORPIX_NUMBER("花样数", "effects", 0, i32_max, effects)
    for (int32_t n = 0; n < effects; ++n) {
        int32_t count = 0;
        VELTORPIX_NUMBER("帧数", "frame count", 0, i32_max, count)
        out.frame_counts.push_back(count);
    }
#undef VELTORPIX_NUMBER
    return std::nullopt;
}

// ---------------------------------------------------------- byte input

class binary_input {
public:
    virtual ~binary_input() = default;
    virtual uint64_t size() const = 0;
    // Exactly n bytes, or false with error() set.
    virtual bool read(void* into, size_t n) = 0;
    virtual std::string error() const = 0;
};

class memory_input : public binary_input {
public:
    explicit memory_input(std::string_view bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(void* into, size_t n) override
    {
        if (n > bytes_.size() - pos_)
            return false;
        if (n)
            std::memcpy(into, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    std::string error() const override { return "the file ends early"; }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

class file_input : public binary_input {
public:
    file_input(std::FILE* f, uint64_t size) : file_(f), size_(size) {}
    ~file_input() override { std::fclose(file_); }
    uint64_t size() const override { return size_; }
    bool read(void* into, size_t n) override
    {
        if (n == 0)
            return true;
        if (std::fread(into, 1, n, file_) == n)
            return true;
        error_ = std::ferror(file_) ? error_text(errno ? errno : EIO) : "the file ends early";
        return false;
    }
    std::string error() const override { return error_; }

private:
    std::FILE* file_;
    uint64_t size_;
    std::string error_;
};

struct opened_input {
    std::unique_ptr<binary_input> input; // null when the file is missing or unreadable
    std::string error;                   // why it could not be opened; empty when missing
};

class project_source {
public:
    virtual ~project_source() = default;
    virtual bool has_dat() const = 0;
    virtual opened_input open_dat(const std::string& name) const = 0;
};

class memory_source : public project_source {
public:
    explicit memory_source(const project_bytes& files) : files_(files) {}
    bool has_dat() const override { return files_.has_dat; }
    opened_input open_dat(const std::string& name) const override
    {
        if (!files_.has_dat)
            return {};
        const auto it = files_.dat.find(name);
        if (it == files_.dat.end())
            return {};
        return {std::make_unique<memory_input>(it->second), {}};
    }

private:
    const project_bytes& files_;
};

class folder_source : public project_source {
public:
    explicit folder_source(fs::path dat) : dat_(std::move(dat)) {}
    bool has_dat() const override
    {
        std::error_code e;
        return fs::is_directory(dat_, e);
    }
    opened_input open_dat(const std::string& name) const override
    {
        const fs::path path = dat_ / name;
        std::error_code e;
        if (!fs::exists(path, e))
            return {};
        const uint64_t size = fs::file_size(path, e);
        if (e)
            return {nullptr, e.message()};
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return {nullptr, error_text(errno)};
        return {std::make_unique<file_input>(f, size), {}};
    }

private:
    fs::path dat_;
};

// ------------------------------------------------------------- opening

class project_opener {
public:
    project_opener(project_document& doc, const project_source& source, std::string name,
                   message_sink& messages, const open_options& options)
        : doc_(doc), source_(source), name_(std::move(name)), messages_(messages), options_(options)
    {
    }

    open_status run(std::string_view text, const std::string& path, dot_store_view* view)
    {
        line_reader lines(text);
        header h;
        if (const std::optional<problem> p = read_header(lines, h, options_)) {
            messages_.show(bilingual_message(doc_.lg, "无法打开项目 " + name_ + "：" + p->cn + "。",
                                             "Cannot open the project " + name_ + ": " + p->en + "."));
            return open_status::not_opened;
        }
        try {
            // The header holds: the old project goes and this one takes its place.
            reset_project(doc_, nullptr);
            doc_.p_savepath = path;
            read_rest(lines, h);
        } catch (const std::bad_alloc&) {
            add("内存不足，项目没有全部读入", "there was not enough memory to read all of it");
        } catch (const std::exception& e) {
            add(std::string("读入时出错：") + e.what(), std::string("reading stopped: ") + e.what());
        }
        finish();
        if (doc_.z_pbackdot)
            doc_.z_pbackdot->set_view(view);
        report();
        return problems_.empty() ? open_status::opened : open_status::incomplete;
    }

private:
    void add(std::string cn, std::string en) { problems_.push_back({std::move(cn), std::move(en)}); }

    void note_once(bool& shown, const message& m)
    {
        if (!shown)
            messages_.show(m);
        shown = true;
    }

    void read_rest(line_reader& lines, const header& h)
    {
        doc_.P_ic = h.ic;
        z_canvas_class& canvas = doc_.p_canvas;
        canvas.h = h.h;
        canvas.w = h.w;
        tcontrooler_type& type = doc_.Tcontroller_t;
        type.t_name = h.type.t_name;
        type.t_num = h.type.t_num;
        type.RGB_Class = h.type.RGB_Class;
        type.port_n = h.type.port_n;
        type.port_nmax = h.type.port_nmax;
        type.port_nmax_t = h.type.port_nmax_t;
        type.beiz.clear();
        type.d_point = type.d_port = type.pix = 0;

        doc_.ZTcolor_list.clear();
        for (int32_t count : h.frame_counts)
            doc_.ZTcolor_list.push_back(tcolor_list_class{count, {}});
        if (doc_.ZTcolor_list.empty()) {
            // There is always an effect.
            doc_.ZTcolor_list.push_back(tcolor_list_class{0, {}});
            add(name_ + " 没有列出花样", name_ + " lists no effect");
        }

        canvas.jiange = 16.0f;
        canvas.can_w = static_cast<int32_t>(std::trunc(canvas.w * 16.0));
        canvas.can_h = static_cast<int32_t>(std::trunc(canvas.h * 16.0));
        canvas.layer_max = 0;
        Tp_back_dot& store = *doc_.z_pbackdot;
        store.set_p_zcanvas(canvas);
        if (options_.grid) {
            store.create_dot(canvas);
            store.create_line(canvas);
        }

        read_ports(lines, h);
        // The remark keeps its line breaks, each as one '\n' whatever the
        // file's line end (saving writes them back as CR LF).
        std::string remark;
        const std::string_view rest = lines.rest();
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '\r') {
                remark += '\n';
                if (i + 1 < rest.size() && rest[i + 1] == '\n')
                    ++i;
            } else {
                remark += rest[i];
            }
        }
        type.beiz = ansi_to_utf8(remark);

        if (options_.grid) {
            if (!doc_.Tcontroller.empty()) {
                try {
                    tcontroller_to_z_pbackdot(doc_, messages_);
                } catch (const std::exception& e) {
                    add(std::string("布局无法重建：") + e.what(), std::string("the layout cannot be rebuilt: ") + e.what());
                }
            }
            set_juzhong(canvas);
            store.set_p_zcanvas(canvas);
            try {
                store.rsize(canvas, doc_, nullptr);
            } catch (const std::exception& e) {
                add(std::string("布局无法定位：") + e.what(), std::string("the layout cannot be placed: ") + e.what());
            }
        }
        if (!source_.has_dat())
            note_once(no_layout_shown_, bilingual_message(doc_.lg, "没有布局信息",
                                                           "No layout information: the folder dat is missing."));
        read_background();
        read_frames();
    }

    // Controllers from the port lines and tcontroller.bin. The port lines
    // are consumed even when the binary file cannot be read, so that the
    // remark after them stays the remark.
    void read_ports(line_reader& lines, const header& h)
    {
        if (h.controllers == 0)
            return;
        const bool dat = source_.has_dat();
        opened_input dots;
        if (!dat) {
            messages_.show(bilingual_message(doc_.lg, "有控制器信息",
                                             "The project has controllers but the folder dat is missing."));
            add("缺少 dat 文件夹，" + std::to_string(h.controllers) + " 个控制器的布局没有读入",
                "the folder dat is missing, so the layout of its " + std::to_string(h.controllers) +
                    " controllers was not read");
        } else {
            dots = source_.open_dat(tcontroller_name);
            if (!dots.input) {
                if (dots.error.empty()) {
                    messages_.show(bilingual_message(doc_.lg, "no file tcontroller.bin", "no file tcontroller.bin"));
                    add("缺少 dat/tcontroller.bin，布局没有读入", "dat/tcontroller.bin is missing, so the layout was not read");
                } else {
                    add("dat/tcontroller.bin 无法读取（" + dots.error + "）",
                        "dat/tcontroller.bin cannot be read (" + dots.error + ")");
                }
            }
        }
        dot_reading r;
        r.in = dots.input.get();
        r.left = r.in ? r.in->size() : 0;
        const auto port_n = static_cast<size_t>(doc_.Tcontroller_t.port_n);
        std::string_view line;

        for (int32_t c = 0; c < h.controllers; ++c) {
            // A controller is made only once all its lines are there.
            int64_t values[max_ports_per_controller][5] = {};
            bool count_known[max_ports_per_controller] = {};
            for (size_t p = 0; p < port_n; ++p) {
                for (size_t v = 0; v < 5; ++v) {
                    if (!lines.next(line)) {
                        add(name_ + " 在第 " + std::to_string(c + 1) + " 个控制器的端口行中结束",
                            name_ + " ends within the port lines of controller " + std::to_string(c + 1));
                        r.finish(*this);
                        return;
                    }
                    const std::optional<int64_t> parsed = parse_integer(line);
                    if (!parsed || (v == 0 && *parsed < 0)) {
                        if (!r.bad_line_reported)
                            add(name_ + " 第 " + std::to_string(lines.number()) + " 行“" + shown(line) + "”不是有效的端口数据",
                                "line " + std::to_string(lines.number()) + " of " + name_ + " \"" + shown(line) +
                                    "\" is not valid port data");
                        r.bad_line_reported = true;
                        continue;
                    }
                    values[p][v] = *parsed;
                    if (v == 0)
                        count_known[p] = true;
                }
            }
            if (!r.in)
                continue;
            const tcontrooler_type& type = doc_.Tcontroller_t;
            doc_.Tcontroller.emplace_back(type.port_n, type.port_nmax, type.port_nmax_t, type.t_name);
            TController_Class& controller = doc_.Tcontroller.back();
            controller.now_port_fix = {c, 0, 0};
            for (size_t p = 0; p < port_n; ++p) {
                tcontroller_cc& port = controller.portlist[p];
                port.color = {values[p][1] / 255.0f, values[p][2] / 255.0f, values[p][3] / 255.0f,
                              values[p][4] / 255.0f};
                // Without its count, where the later records begin is unknown.
                if (!count_known[p])
                    r.lost = true;
                read_port_dots(r, c, p, port, values[p][0]);
                controller.port_count[p] =
                    static_cast<int32_t>(std::min<size_t>(port.dot.size(), std::numeric_limits<int32_t>::max()));
            }
        }
        r.finish(*this);
    }

    struct dot_reading {
        binary_input* in = nullptr;
        uint64_t left = 0;
        bool short_file = false;
        bool lost = false;
        bool bad_line_reported = false;
        // Counts of the text file reach 2^63 - 1 each; their sum is kept
        // exactly, so the message names what the file really lists.
        unsigned __int128 listed = 0;
        int64_t read = 0, off_canvas = 0;
        std::string first_cn, first_en;
        std::vector<uint8_t> block;

        void finish(project_opener& o) const
        {
            if (short_file)
                o.add("dat/tcontroller.bin 只有 " + std::to_string(read + off_canvas) + " 个点，" + o.name_ +
                          " 列出 " + decimal(listed) + " 个",
                      "dat/tcontroller.bin holds " + std::to_string(read + off_canvas) + " of the " +
                          decimal(listed) + " dots listed in " + o.name_);
            if (off_canvas)
                o.add("dat/tcontroller.bin 中 " + std::to_string(off_canvas) + " 个点在画布之外，没有读入（首个：" +
                          first_cn + "）",
                      "dat/tcontroller.bin places " + std::to_string(off_canvas) + " dots outside the " +
                          std::to_string(o.doc_.p_canvas.h) + " x " + std::to_string(o.doc_.p_canvas.w) +
                          " canvas; they were left out (first: " + first_en + ")");
        }
    };

    // The d records of one port, as far as the file holds them.
    void read_port_dots(dot_reading& r, int32_t c, size_t p, tcontroller_cc& port, int64_t d)
    {
        // The count is weighed against the records the file has left
        // before anything is added or allocated.
        const uint64_t available = r.short_file || r.lost ? 0 : r.left / dot_record_size;
        const uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(d), available);
        if (take < static_cast<uint64_t>(d) && !r.lost)
            r.short_file = true;
        r.listed += static_cast<uint64_t>(d);
        if (take == 0)
            return;
        r.block.resize(static_cast<size_t>(take) * dot_record_size);
        if (!r.in->read(r.block.data(), r.block.size())) {
            add("dat/tcontroller.bin 无法读取（" + r.in->error() + "）",
                "dat/tcontroller.bin cannot be read (" + r.in->error() + ")");
            r.lost = true;
            return;
        }
        r.left -= r.block.size();
        port.dot_cs.reserve(static_cast<size_t>(take));
        port.dot.reserve(static_cast<size_t>(take));
        for (uint64_t k = 0; k < take; ++k) {
            const uint8_t* b = r.block.data() + k * dot_record_size;
            const int column = get_u16(b + 10), row = get_u16(b + 12);
            // A checker without a grid keeps such dots so it can name each one.
            if ((column >= doc_.p_canvas.w || row >= doc_.p_canvas.h) && (options_.grid || !options_.keep_off_canvas)) {
                if (r.off_canvas++ == 0) {
                    const std::string pixel = std::to_string(k + 1);
                    r.first_cn = "控制器 " + std::to_string(c + 1) + " 端口 " + std::to_string(p + 1) + " 第 " +
                                 pixel + " 点在第 " + std::to_string(column) + " 列第 " + std::to_string(row) + " 行";
                    r.first_en = "controller " + std::to_string(c + 1) + ", port " + std::to_string(p + 1) +
                                 ", pixel " + pixel + " at column " + std::to_string(column) + ", row " +
                                 std::to_string(row);
                }
                continue;
            }
            z_back_Tcontroller cell;
            cell.pix = {0.0f, 0.0f, 0.5f};
            cell.d_color = {1.0f, 1.0f, 1.0f, 0.0f};
            cell.d_size = b[9];
            cell.dot_t = {static_cast<float>(column), static_cast<float>(row), 0.5f};
            cell.display = b[15] == 1;
            cell.Invalid = b[16] == 1;
            cell.has_cir = b[17] == 1;
            cell.sel_bool = false;
            cell.t_array = {get_u16(b + 18), get_u16(b + 20), get_u16(b + 22)};
            cell.layer = get_u16(b + 24);
            port.dot_cs.push_back(std::move(cell));
            port.dot.push_back({{0.0f, 0.0f, 0.5f}, {b[5] / 255.0f, b[6] / 255.0f, b[7] / 255.0f, b[8] / 255.0f}});
            ++r.read;
        }
    }

    void read_background()
    {
        if (!source_.has_dat())
            return;
        const size_t cells = canvas_cells(doc_.p_canvas);
        if (cells == 0)
            return;
        opened_input file = source_.open_dat(bmp_name);
        if (!file.input) {
            if (!file.error.empty())
                add("dat/bmp.bin 无法读取（" + file.error + "）", "dat/bmp.bin cannot be read (" + file.error + ")");
            return;
        }
        binary_input& in = *file.input;
        const uint64_t wanted = static_cast<uint64_t>(cells) * bmp_record_size;
        const size_t records = static_cast<size_t>(std::min<uint64_t>(in.size(), wanted) / bmp_record_size);
        if (records < cells)
            add("dat/bmp.bin 只有 " + std::to_string(records) + " 个节点的底色，画布有 " + std::to_string(cells) + " 个",
                "dat/bmp.bin holds the background of " + std::to_string(records) + " of the " +
                    std::to_string(cells) + " nodes");
        if (!options_.grid || records == 0)
            return;
        auto& vertices = doc_.z_pbackdot->z_back_dot.dot;
        doc_.bmp_dat = vertices;
        doc_.bmp_dat.resize(cells);
        const size_t w = static_cast<size_t>(doc_.p_canvas.w);
        std::vector<uint8_t> block;
        size_t elsewhere = 0;
        constexpr size_t per_block = 65536;
        for (size_t start = 0; start < records; start += per_block) {
            const size_t count = std::min(per_block, records - start);
            block.resize(count * bmp_record_size);
            if (!in.read(block.data(), block.size())) {
                add("dat/bmp.bin 无法读取（" + in.error() + "）", "dat/bmp.bin cannot be read (" + in.error() + ")");
                return;
            }
            for (size_t k = 0; k < count; ++k) {
                const size_t i = start + k;
                const uint8_t* r = block.data() + k * bmp_record_size;
                // Record i is node i; coordinates that say otherwise are
                // damage, and the node keeps its own.
                if (get_u16(r) != i % w || get_u16(r + 2) != i / w)
                    ++elsewhere;
                const gl_color colour{r[5] / 255.0f, r[6] / 255.0f, r[7] / 255.0f, r[8] / 255.0f};
                doc_.bmp_dat[i].color = colour;
                if (i < vertices.size())
                    vertices[i].color = colour;
            }
        }
        if (elsewhere)
            add("dat/bmp.bin 中 " + std::to_string(elsewhere) + " 条记录的坐标与其位置不符",
                "dat/bmp.bin has " + std::to_string(elsewhere) + " records whose coordinates are not their node's");
    }

    void read_frames()
    {
        const size_t cells = canvas_cells(doc_.p_canvas);
        const uint64_t frame_bytes = static_cast<uint64_t>(cells) * sizeof(t_color);
        for (size_t n = 0; n < doc_.ZTcolor_list.size(); ++n) {
            tcolor_list_class& effect = doc_.ZTcolor_list[n];
            const int32_t listed = effect.zt_n;
            if (listed <= 0)
                continue;
            const std::string file = dat_name(mov_name(n));
            if (!source_.has_dat()) {
                add("缺少 dat 文件夹，花样 " + std::to_string(n + 1) + " 的帧没有读入",
                    "the folder dat is missing, so the frames of effect " + std::to_string(n + 1) + " were not read");
                continue;
            }
            if (cells == 0) {
                add("花样 " + std::to_string(n + 1) + " 有 " + std::to_string(listed) + " 帧，但画布没有节点",
                    "effect " + std::to_string(n + 1) + " lists " + std::to_string(listed) +
                        " frames but the canvas has no nodes");
                continue;
            }
            opened_input opened = source_.open_dat(mov_name(n));
            if (!opened.input) {
                if (opened.error.empty())
                    add("缺少 " + file, file + " is missing");
                else
                    add(file + " 无法读取（" + opened.error + "）", file + " cannot be read (" + opened.error + ")");
                continue;
            }
            binary_input& in = *opened.input;
            const uint64_t whole = in.size() / frame_bytes;
            const auto take = static_cast<size_t>(std::min<uint64_t>(whole, static_cast<uint64_t>(listed)));
            if (take < static_cast<size_t>(listed))
                add(file + " 只有 " + std::to_string(take) + " 帧，" + name_ + " 列出 " + std::to_string(listed) + " 帧",
                    file + " holds " + std::to_string(take) + " of the " + std::to_string(listed) +
                        " frames listed in " + name_);
            if (!options_.frames || take == 0)
                continue;
            if (!fits_in_memory(static_cast<uint64_t>(take) * frame_bytes)) {
                add(file + " 的帧超出内存", "the frames of " + file + " do not fit in memory");
                continue;
            }
            effect.ZTcolor.reserve(take);
            for (size_t k = 0; k < take; ++k) {
                frame f(cells);
                if (!in.read(f.data(), static_cast<size_t>(frame_bytes))) {
                    add(file + " 无法读取（" + in.error() + "）", file + " cannot be read (" + in.error() + ")");
                    break;
                }
                effect.ZTcolor.push_back(std::move(f));
            }
        }
    }

    void finish()
    {
        if (doc_.ZTcolor_list.empty())
            doc_.ZTcolor_list.push_back(tcolor_list_class{0, {}});
        doc_.ZTColor_n = 0;
        timeline_refresh(doc_);
    }

    void report()
    {
        if (problems_.empty())
            return;
        std::string cn = "项目 " + name_ + " 不完整：", en = "The project " + name_ + " is incomplete: ";
        for (size_t i = 0; i < problems_.size(); ++i) {
            cn += (i ? "；" : "") + problems_[i].cn;
            en += (i ? "; " : "") + problems_[i].en;
        }
        messages_.show(bilingual_message(doc_.lg, cn + "。", en + "."));
    }

    project_document& doc_;
    const project_source& source_;
    std::string name_;
    message_sink& messages_;
    const open_options& options_;
    std::vector<problem> problems_;
    bool no_layout_shown_ = false;
};

std::string display_name(const std::string& path)
{
    const fs::path p(path);
    return p.filename().empty() ? path : p.filename().string();
}

} // namespace

// ------------------------------------------------------------------ saving

std::optional<message> check_project_for_saving(const project_document& doc)
{
    if (const std::optional<field_problem> p = check_fields(doc))
        return saving_refusal(doc, *p);
    return std::nullopt;
}

std::optional<file_set_plan> parse_save_journal(std::string_view text, std::string* why)
{
    return parse_file_set_journal(text, project_set_names(), why);
}

project_bytes encode_project(const project_document& doc)
{
    if (const std::optional<field_problem> p = check_fields(doc))
        throw std::invalid_argument("the project cannot be saved: " + p->en);
    project_bytes out;
    out.text = encode_text(doc);
    auto into = [](std::string& s) {
        return [&s](const void* data, size_t n) {
            s.append(static_cast<const char*>(data), n);
            return true;
        };
    };
    write_dots(doc, into(out.dat[tcontroller_name]));
    if (!doc.bmp_dat.empty())
        write_background(doc, into(out.dat[bmp_name]));
    for (size_t n = 0; n < doc.ZTcolor_list.size(); ++n)
        write_frames(doc, doc.ZTcolor_list[n], into(out.dat[mov_name(n)]));
    return out;
}

bool savePrj(const project_document& doc, message_sink& messages)
{
    return save_project(doc, doc.p_savepath, messages);
}

bool save_project(const project_document& doc, const std::string& path, message_sink& messages)
{
    auto failed = [&](const std::string& file, const std::string& why) {
        messages.show(bilingual_message(doc.lg, "保存失败：无法写入 " + file + "（" + why + "）。磁盘上的项目没有改变。",
                                        "Saving failed: cannot write " + file + " (" + why +
                                            "). The project on disk was left as it was."));
        return false;
    };
    if (path.empty())
        return failed("the project file", "no path was chosen");
    if (const std::optional<message> refusal = check_project_for_saving(doc)) {
        messages.show(*refusal);
        return false;
    }

    const fs::path project_file(path);
    const fs::path base = project_file.parent_path();
    const std::string file_name = project_file.filename().string();
    if (file_name.empty() || file_name == "." || file_name == ".." || file_name == "dat")
        return failed(path, "not a file name");
    const fs::path dat = base / "dat";
    std::error_code e;
    fs::create_directories(dat, e);
    if (e || !fs::is_directory(dat, e))
        return failed(dat.string(), e ? e.message() : "not a folder");

    try {
        // An earlier save cut short is finished (or its leftovers cleared)
        // first, so that its journal and files do not mix with this one's.
        finish_interrupted_save(base, file_name);

        file_set_update update(base, save_journal);
        auto write = [&](const std::string& name, const std::function<bool(const byte_output&)>& body) {
            if (!update.begin(name))
                return false;
            const bool written = body([&update](const void* data, size_t n) { return update.write(data, n); });
            return update.end() && written;
        };
        auto fail_on_last = [&] { return failed((base / update.failed_name()).string(), update.error()); };

        if (!write(dat_name(tcontroller_name), [&](const byte_output& out) { return write_dots(doc, out); }))
            return fail_on_last();
        if (!doc.bmp_dat.empty() &&
            !write(dat_name(bmp_name), [&](const byte_output& out) { return write_background(doc, out); }))
            return fail_on_last();
        for (size_t n = 0; n < doc.ZTcolor_list.size(); ++n) {
            const tcolor_list_class& effect = doc.ZTcolor_list[n];
            if (!write(dat_name(mov_name(n)), [&](const byte_output& out) { return write_frames(doc, effect, out); }))
                return fail_on_last();
        }
        const std::string text = encode_text(doc);
        if (!write(file_name, [&](const byte_output& out) { return out(text.data(), text.size()); }))
            return fail_on_last();

        // Files of the previous save that this one has no place for: a
        // background would come back on opening, and effect files past the
        // last effect are only litter.
        if (doc.bmp_dat.empty())
            update.remove(dat_name(bmp_name));
        for (const std::string& name : dat_entries(dat, false)) {
            const std::string_view file = std::string_view(name).substr(4);
            if (is_effect_file_name(file) &&
                std::stoull(std::string(file.substr(3, file.size() - 7))) >= doc.ZTcolor_list.size())
                update.remove(name);
        }

        switch (update.commit()) {
        case file_set_update::outcome::done:
            return true;
        case file_set_update::outcome::unchanged:
            return fail_on_last();
        case file_set_update::outcome::unfinished: {
            const std::string file = (base / update.failed_name()).string();
            messages.show(bilingual_message(
                doc.lg,
                "保存未完成：无法替换 " + file + "（" + update.error() + "）。新的文件都已写好，下次打开或保存项目时会完成替换。",
                "Saving did not finish: cannot replace " + file + " (" + update.error() +
                    "). Every new file is written; the next opening or saving of the project completes the save."));
            return false;
        }
        }
        return false;
    } catch (const std::exception& x) {
        return failed(path, x.what());
    }
}

// ----------------------------------------------------------------- opening

open_status open_project(project_document& doc, const std::string& path, dot_store_view* view,
                         message_sink& messages, const open_options& options)
{
    const std::string name = path;
    const fs::path project_file(path);
    // A save cut short is finished (every file of it was written) or its
    // leftovers cleared (it never took effect) before anything is read, so
    // the project opens as one save or the other, never a mix.
    const file_set_recovery recovery = finish_interrupted_save(project_file.parent_path(),
                                                               project_file.filename().string());
    const std::string shown_name = display_name(path);
    bool damaged_journal = false;
    switch (recovery.what) {
    case file_set_recovery::nothing:
        break;
    case file_set_recovery::cleared:
        messages.show(bilingual_message(
            doc.lg, shown_name + " 旁有一次保存被中断，文件没有全部写好：未完成的文件已删除，项目保持那次保存前的样子。",
            "A save beside " + shown_name + " was interrupted before its files were all written: they were removed, "
            "and the project is as it was before that save."));
        break;
    case file_set_recovery::completed: {
        std::string saved = shown_name;
        for (const std::string& n : recovery.put)
            if (!n.starts_with("dat/"))
                saved = n;
        damaged_journal = !recovery.mismatch.empty();
        if (recovery.mismatch.empty())
            messages.show(bilingual_message(
                doc.lg, "上次保存 " + saved + " 时在替换文件的过程中被中断；新的文件都已写好，现已完成保存。",
                "The last save of " + saved + " was interrupted while its files were being replaced; every new file "
                "had been written, and the save has now been completed."));
        else
            messages.show(bilingual_message(
                doc.lg, "上次保存 " + saved + " 时被中断，现已完成，但 " + recovery.mismatch + " 的大小与保存时写入的不同，项目可能已损坏。",
                "The last save of " + saved + " was interrupted and has been completed, but " + recovery.mismatch +
                    " is not the size that save wrote; the project may be damaged."));
        break;
    }
    case file_set_recovery::damaged:
        damaged_journal = true;
        messages.show(bilingual_message(
            doc.lg, "无法完成被中断的保存（" + recovery.detail + "）。项目可能新旧混杂。",
            "An interrupted save cannot be finished (" + recovery.detail + "). The project may mix two saves."));
        break;
    case file_set_recovery::failed:
        messages.show(bilingual_message(
            doc.lg, "无法打开项目 " + shown_name + "：上次保存被中断，无法完成（" + recovery.detail + "）。",
            "Cannot open the project " + shown_name + ": its last save was interrupted and cannot be finished (" +
                recovery.detail + ")."));
        return open_status::not_opened;
    }

    std::string text;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            const int error = errno;
            messages.show(bilingual_message(doc.lg, "无法读取项目文件 " + name + "（" + error_text(error) + "）",
                                            "Cannot read the project file " + name + " (" + error_text(error) + ")."));
            return open_status::not_opened;
        }
        char buffer[65536];
        size_t n = 0;
        try {
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                text.append(buffer, n);
        } catch (const std::bad_alloc&) {
            std::fclose(f);
            messages.show(bilingual_message(doc.lg, "项目文件 " + name + " 太大", "The project file " + name + " is too large."));
            return open_status::not_opened;
        }
        const bool error = std::ferror(f) != 0;
        const int code = errno;
        std::fclose(f);
        if (error) {
            messages.show(bilingual_message(doc.lg, "无法读取项目文件 " + name + "（" + error_text(code) + "）",
                                            "Cannot read the project file " + name + " (" + error_text(code) + ")."));
            return open_status::not_opened;
        }
    }
    const folder_source source(project_file.parent_path() / "dat");
    const open_status status = project_opener(doc, source, shown_name, messages, options).run(text, path, view);
    return damaged_journal && status == open_status::opened ? open_status::incomplete : status;
}

open_status open_project_bytes(project_document& doc, const project_bytes& files, const std::string& path,
                               dot_store_view* view, message_sink& messages, const open_options& options)
{
    const memory_source source(files);
    return project_opener(doc, source, display_name(path), messages, options).run(files.text, path, view);
}
