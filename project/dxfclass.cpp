#include "dxfclass.h"

#include "canvas.h"
#include "import_project.h"
#include "new_project.h"
#include "text_encoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A value as a message shows it: printable ASCII, at most 40 characters.
std::string shown(std::string_view s)
{
    std::string out;
    for (char ch : s.substr(0, 40)) {
        const auto c = static_cast<unsigned char>(ch);
        out += c >= 0x20 && c < 0x7F ? ch : '?';
    }
    if (s.size() > 40)
        out += "...";
    return out;
}

std::optional<int64_t> whole_number(std::string_view s)
{
    s = trimmed(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 18)
        return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9')
            return std::nullopt;
    int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return negative ? -v : v;
}

std::optional<double> real_number(std::string_view s)
{
    s = trimmed(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    // from_chars also takes "inf" and "nan"; a coordinate must be finite.
    double v = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Nearest whole number, halves to even; values beyond what 64 bits hold
// (a damaged drawing's coordinates) stop at the largest one.
int64_t round_even(double v)
{
    constexpr double limit = 9.2e18;
    if (!(v > -limit))
        return v != v ? 0 : -static_cast<int64_t>(limit);
    if (v > limit)
        return static_cast<int64_t>(limit);
    return static_cast<int64_t>(std::nearbyint(v));
}

void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string name_of(const std::string& path)
{
    const std::filesystem::path p(path);
    return p.filename().empty() ? path : p.filename().string();
}

// A number as the summary shows it: at most 6 significant digits, with a
// point whatever the locale.
std::string short_number(double v)
{
    char s[64];
    const auto [end, error] = std::to_chars(s, s + sizeof s, v, std::chars_format::general, 6);
    return error == std::errc() ? std::string(s, end) : std::string("?");
}

// v to `digits` significant digits, so that a writer's rounding does not
// tell apart values meant to be the same.
double rounded(double v, int digits = 6)
{
    if (v == 0 || !std::isfinite(v))
        return v;
    const double f = std::pow(10.0, digits - 1 - std::floor(std::log10(std::fabs(v))));
    const double r = std::nearbyint(v * f) / f;
    return std::isfinite(r) ? r : v;
}

// Thrown inside the reader; becomes the message of a failed read.
struct read_failure {
    std::string cn, en;
};
struct read_cancelled {};

constexpr size_t chunk_size = size_t{1} << 20; // bytes read at a time
constexpr size_t max_value_line = size_t{1} << 20;
constexpr size_t max_code_line = 64; // a group code with any padding
constexpr size_t max_label_text = size_t{1} << 16;
// Circles that block insertions may make in one drawing; nested blocks
// multiply, and a hostile file must not make them multiply without end.
constexpr size_t max_block_circles = size_t{1} << 22;
constexpr int max_block_depth = 16;
constexpr int64_t max_array_places = int64_t{1} << 20; // of one MINSERT

// Lines of the file, read a chunk at a time: LF, CR LF or a lone CR end a
// line. Only the line being read is held, so memory does not grow with
// the file.
class line_source {
public:
    using fill_function = std::function<size_t(char*, size_t)>;

    line_source(const fill_function& fill, uint64_t total, const read_progress& progress)
        : fill_(fill), total_(total), progress_(progress)
    {
    }

    // The first bytes of the file, for the checks made before any line.
    std::string_view head(size_t n)
    {
        while (end_ - begin_ < n && !eof_)
            refill();
        return std::string_view(buffer_.data() + begin_, std::min(n, end_ - begin_));
    }
    void skip(size_t n) { begin_ += std::min(n, end_ - begin_); }

    enum class status { line, end, too_long };

    // The next line (valid until the next call). A line longer than
    // `limit` gives too_long, with `line` its first `limit` bytes.
    status next(std::string_view& line, size_t limit)
    {
        for (;;) {
            if (skip_lf_) {
                if (begin_ == end_ && !eof_) {
                    refill();
                    continue;
                }
                if (begin_ < end_ && buffer_[begin_] == '\n')
                    ++begin_;
                skip_lf_ = false;
            }
            const char* from = buffer_.data() + begin_ + scanned_;
            const char* to = buffer_.data() + end_;
            const char* eol = from;
            while (eol < to && *eol != '\n' && *eol != '\r')
                ++eol;
            const size_t length = static_cast<size_t>(eol - (buffer_.data() + begin_));
            if (length > limit) {
                ++number_;
                line = std::string_view(buffer_.data() + begin_, limit);
                return status::too_long;
            }
            if (eol < to) {
                line = std::string_view(buffer_.data() + begin_, length);
                skip_lf_ = *eol == '\r';
                begin_ += length + 1;
                scanned_ = 0;
                ++number_;
                return status::line;
            }
            scanned_ = length;
            if (eof_) {
                if (length == 0)
                    return status::end;
                line = std::string_view(buffer_.data() + begin_, length);
                begin_ = end_;
                scanned_ = 0;
                ++number_;
                return status::line;
            }
            refill();
        }
    }
    size_t number() const { return number_; }

private:
    void refill()
    {
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // A small file needs no more than its size (and one more byte to
        // see its end).
        size_t want = chunk_size;
        if (total_ > done_ && total_ - done_ < chunk_size)
            want = static_cast<size_t>(total_ - done_) + 1;
        else if (total_ > 0 && done_ >= total_)
            want = 4096; // the end, or a file that grew since it was measured
        if (buffer_.size() - end_ < want)
            buffer_.resize(end_ + want);
        const size_t n = fill_(buffer_.data() + end_, want);
        if (n == 0)
            eof_ = true;
        end_ += n;
        done_ += n;
        if (progress_ && !progress_(done_, std::max(total_, done_)))
            throw read_cancelled{};
    }

    const fill_function& fill_;
    uint64_t total_ = 0, done_ = 0;
    const read_progress& progress_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0, scanned_ = 0;
    bool eof_ = false, skip_lf_ = false;
    size_t number_ = 0;
};

// A group kept for an entity: its code, value and line.
struct kept_group {
    int32_t code = 0;
    std::string value;
    size_t line = 0;
};

// The codes an entity's reading looks at; every other group is passed over.
bool code_of_interest(int32_t code)
{
    switch (code) {
    case 1: case 2: case 3: case 10: case 11: case 20: case 21: case 40: case 41: case 42: case 44: case 45:
    case 50: case 70: case 71: case 72: case 73: case 90: case 230:
        return true;
    default:
        return false;
    }
}

// The entity being read: its name and the groups it needs, the first of
// each code (every code 3, the continuation of a long text).
struct entity {
    std::string name;
    std::vector<kept_group> groups;
    size_t text_bytes = 0;

    const kept_group* find(int32_t code) const
    {
        for (const kept_group& g : groups)
            if (g.code == code)
                return &g;
        return nullptr;
    }
    void clear()
    {
        name.clear();
        groups.clear();
        text_bytes = 0;
    }
};

// A circle of a block definition, in the block's own coordinates.
struct block_circle {
    double x = 0, y = 0, r = 0;
};

// Where an insertion puts a block: scaled about the block's base point,
// shifted by its place in a MINSERT array, rotated and moved to the
// insertion point; a mirrored (extrusion 0, 0, -1) insertion negates x.
struct insertion {
    double bx = 0, by = 0;     // base point of the block
    double sx = 1, sy = 1;     // scales
    double ox = 0, oy = 0;     // array offset
    double cos = 1, sin = 0;   // rotation
    double ix = 0, iy = 0;     // insertion point
    double sign = 1;

    void apply(double& x, double& y, double& r) const
    {
        const double lx = sx * (x - bx) + ox, ly = sy * (y - by) + oy;
        x = sign * (cos * lx - sin * ly + ix);
        y = sin * lx + cos * ly + iy;
        r *= std::max(std::fabs(sx), std::fabs(sy));
    }
};

struct block_insert {
    std::string name;
    std::vector<insertion> places;
};

struct block_definition {
    double bx = 0, by = 0;
    std::vector<block_circle> circles;
    std::vector<block_insert> inserts; // blocks inserted in this one
};

class dxf_parser {
public:
    dxf_parser(DXF_Class& out, const std::string& name) : out_(out), name_(name) {}

    void run(line_source& lines)
    {
        const std::string_view bom = lines.head(3);
        if (bom == "\xEF\xBB\xBF")
            lines.skip(3); // a byte-order mark some writers put before a UTF-8 drawing
        if (lines.head(18) == "AutoCAD Binary DXF")
            throw read_failure{name_ + " 是二进制 DXF，请另存为文本（ASCII）DXF",
                               name_ + " is a binary DXF; save it as an ASCII DXF"};
        std::string_view code_line, value_line;
        bool section_name_next = false;
        bool first = true;
        for (;;) {
            // Blank lines where a group code belongs are skipped; a value
            // may be blank.
            line_source::status got = lines.next(code_line, max_code_line);
            while (got == line_source::status::line && trimmed(code_line).empty())
                got = lines.next(code_line, max_code_line);
            if (got == line_source::status::end)
                break;
            const size_t code_at = lines.number();
            const std::optional<int64_t> code =
                got == line_source::status::line ? whole_number(code_line) : std::nullopt;
            if (!code || *code < -32768 || *code > 32767)
                throw read_failure{name_ + " 第 " + std::to_string(code_at) + " 行：组码“" + shown(code_line) +
                                       "”不是整数",
                                   name_ + ", line " + std::to_string(code_at) + ": the group code \"" +
                                       shown(code_line) + "\" is not a whole number"};
            const line_source::status value_got = lines.next(value_line, max_value_line);
            if (value_got == line_source::status::end)
                throw read_failure{name_ + " 在第 " + std::to_string(code_at) + " 行的组码后结束",
                                   name_ + " ends after the group code on line " + std::to_string(code_at)};
            if (value_got == line_source::status::too_long)
                throw read_failure{name_ + " 第 " + std::to_string(lines.number()) + " 行太长，不是 DXF 图纸",
                                   name_ + ", line " + std::to_string(lines.number()) +
                                       ": the line is too long for a DXF drawing"};
            const int32_t c = static_cast<int32_t>(*code);
            const std::string_view value = trimmed(value_line);
            if (c == 999)
                continue; // a comment
            // A drawing begins with a section; anything else is not a
            // DXF, and is refused here rather than after reading it all.
            if (first) {
                first = false;
                if (c != 0 || value != "SECTION")
                    throw read_failure{name_ + " 不是 DXF 图纸（没有以 SECTION 开头）",
                                       name_ + " is not a DXF drawing (it does not begin with a SECTION)"};
            }
            if (c == 0) {
                finish_entity();
                section_name_next = false;
                if (value == "SECTION") {
                    section_name_next = true;
                } else if (value == "ENDSEC") {
                    if (section_ == "ENTITIES") {
                        entities_ended_ = true;
                        break; // nothing after the entities is read
                    }
                    section_.clear();
                } else if (value == "EOF") {
                    break;
                } else {
                    start_entity(value);
                }
                continue;
            }
            if (section_name_next && c == 2) {
                section_ = std::string(value);
                section_name_next = false;
                continue;
            }
            if (section_ == "HEADER") {
                header_value(c, value);
                continue;
            }
            if (!current_.name.empty())
                entity_group(c, value, lines.number());
        }
        finish_entity();
        end_polyline();
        // A drawing cut off inside its entities would otherwise import as
        // whatever part of it survived.
        if (section_ == "ENTITIES" && !entities_ended_)
            throw read_failure{name_ + " 不完整：实体段没有结束（文件可能被截断）",
                               name_ + " is incomplete: its entity section does not end (the file may be cut off)"};
    }

private:
    void header_value(int32_t code, std::string_view value)
    {
        if (code == 9) {
            variable_ = std::string(value);
            return;
        }
        if (variable_ == "$ACADVER" && code == 1)
            acadver_ = std::string(value.substr(0, 16));
        else if (variable_ == "$DWGCODEPAGE" && code == 3)
            codepage_ = std::string(value.substr(0, 32));
    }

    void start_entity(std::string_view name)
    {
        current_.name = std::string(name.substr(0, 32));
        if (section_ == "ENTITIES" && current_.name == "LWPOLYLINE") {
            lw_first_ = out_.d_line.size();
            lw_have_ = lw_x_waiting_ = false;
        }
    }

    void entity_group(int32_t code, std::string_view value, size_t line)
    {
        // A lightweight polyline's vertices become segments as they come:
        // a polyline of millions of vertices keeps only its segments.
        if (section_ == "ENTITIES" && current_.name == "LWPOLYLINE" && (code == 10 || code == 20)) {
            if (code == 10) {
                lw_x_ = real(code, value, line);
                lw_x_waiting_ = true;
            } else if (lw_x_waiting_) {
                const double y = real(code, value, line);
                lw_x_waiting_ = false;
                if (lw_have_)
                    out_.d_line.push_back({lw_px_, lw_py_, lw_x_, y, false});
                lw_px_ = lw_x_, lw_py_ = y, lw_have_ = true;
            }
            return;
        }
        if (!code_of_interest(code))
            return;
        if (code == 3) {
            // The parts of a long MTEXT, kept up to a label's worth.
            if (current_.text_bytes + value.size() > max_label_text)
                return;
            current_.text_bytes += value.size();
            current_.groups.push_back({code, std::string(value), line});
            return;
        }
        if (current_.find(code))
            return;
        if (code == 1) {
            value = value.substr(0, max_label_text);
        } else if (code == 2) {
            value = value.substr(0, 512);
        } else if (value.size() > 64) {
            // No number is this long; keep enough to name it.
            value = value.substr(0, 64);
        }
        current_.groups.push_back({code, std::string(value), line});
    }

    read_failure not_a_number(int32_t code, std::string_view value, size_t line) const
    {
        return {name_ + " 第 " + std::to_string(line) + " 行：“" + shown(value) + "”不是数字（组码 " +
                    std::to_string(code) + "）",
                name_ + ", line " + std::to_string(line) + ": \"" + shown(value) + "\" is not a number (group code " +
                    std::to_string(code) + ")"};
    }

    double real(int32_t code, std::string_view value, size_t line) const
    {
        const std::optional<double> v = real_number(value);
        if (!v)
            throw not_a_number(code, value, line);
        return *v;
    }

    // The value of `code` in the current entity as a number; nullopt
    // without one.
    std::optional<double> number(int32_t code) const
    {
        const kept_group* g = current_.find(code);
        if (!g)
            return std::nullopt;
        return real(g->code, g->value, g->line);
    }
    double number_or(int32_t code, double otherwise) const { return number(code).value_or(otherwise); }

    int64_t integer_or(int32_t code, int64_t otherwise) const
    {
        const kept_group* g = current_.find(code);
        if (!g)
            return otherwise;
        const std::optional<int64_t> v = whole_number(g->value);
        if (!v)
            throw not_a_number(g->code, g->value, g->line);
        return *v;
    }

    // A mirrored 2-D entity (extrusion 0, 0, -1) keeps its points in a
    // coordinate system whose x runs the other way.
    double ocs_sign() const { return number_or(230, 1.0) < 0 ? -1.0 : 1.0; }

    void finish_entity()
    {
        if (!current_.name.empty()) {
            if (section_ == "ENTITIES")
                entity_in_entities();
            else if (section_ == "BLOCKS")
                entity_in_blocks();
        }
        current_.clear();
    }

    void entity_in_blocks()
    {
        const std::string& name = current_.name;
        if (name == "BLOCK") {
            const kept_group* n = current_.find(2);
            block_ = &blocks_[n ? n->value : std::string()];
            *block_ = {};
            block_->bx = number_or(10, 0.0);
            block_->by = number_or(20, 0.0);
        } else if (name == "ENDBLK") {
            block_ = nullptr;
        } else if (name == "TEXT") {
            add_label(false); // labels before the entity section count too
        } else if (block_ && (name == "CIRCLE" || name == "ELLIPSE")) {
            const std::optional<led> l = circle_or_ellipse(name == "ELLIPSE");
            if (l)
                block_->circles.push_back({l->x, l->y, l->r});
        } else if (block_ && name == "INSERT") {
            block_insert b;
            b.name = insert_name();
            b.places = insertions();
            block_->inserts.push_back(std::move(b));
        }
    }

    struct led {
        double x = 0, y = 0, r = 0;
    };

    // A circle, or an ellipse taken as the circle of its major radius; an
    // entity without its centre is no LED.
    std::optional<led> circle_or_ellipse(bool ellipse)
    {
        const std::optional<double> x = number(10), y = number(20);
        if (!x || !y)
            return std::nullopt;
        if (ellipse) {
            const double ex = number_or(11, 0.0), ey = number_or(21, 0.0);
            out_.ELLIPSE_11 = ex;
            out_.ELLIPSE_21 = ey;
            out_.Is_ELLIPSE = 1;
            return led{ocs_sign() * *x, *y, std::hypot(ex, ey)};
        }
        out_.circle_read = true;
        return led{ocs_sign() * *x, *y, std::fabs(number_or(40, 0.0))};
    }

    std::string insert_name() const
    {
        const kept_group* n = current_.find(2);
        return n ? n->value : std::string();
    }

    // The places of an INSERT: one, or columns x rows of a MINSERT.
    std::vector<insertion> insertions() const
    {
        insertion base;
        base.ix = number_or(10, 0.0);
        base.iy = number_or(20, 0.0);
        base.sx = number_or(41, 1.0);
        base.sy = number_or(42, 1.0);
        const double angle = number_or(50, 0.0) * std::acos(-1.0) / 180.0;
        base.cos = std::cos(angle);
        base.sin = std::sin(angle);
        base.sign = ocs_sign();
        const int64_t columns = std::clamp<int64_t>(integer_or(70, 1), 1, 1 << 20);
        const int64_t rows = std::clamp<int64_t>(integer_or(71, 1), 1, 1 << 20);
        const double column_step = number_or(44, 0.0), row_step = number_or(45, 0.0);
        if (columns * rows > max_array_places)
            throw too_many_in_blocks();
        std::vector<insertion> places;
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < columns; ++c) {
                insertion p = base;
                p.ox = static_cast<double>(c) * column_step;
                p.oy = static_cast<double>(r) * row_step;
                places.push_back(p);
            }
        return places;
    }

    read_failure too_many_in_blocks() const
    {
        return {name_ + " 的图块插入产生的圆太多，无法导入",
                name_ + " makes too many circles through its block insertions to be imported"};
    }

    // The circles of block `name` placed by the insertions in `stack`
    // (innermost last), block definitions nested inside it included.
    void expand(const std::string& name, std::vector<insertion>& stack, int depth)
    {
        // Every visit counts, so that blocks inserting each other without
        // circles cannot keep the reader busy for ever either.
        if (++expanded_ > max_block_circles)
            throw too_many_in_blocks();
        const auto found = blocks_.find(name);
        if (found == blocks_.end() || depth > max_block_depth)
            return;
        const block_definition& b = found->second;
        // The insertion scales and turns the block about its base point.
        stack.back().bx = b.bx;
        stack.back().by = b.by;
        for (const block_circle& c : b.circles) {
            if (++expanded_ > max_block_circles)
                throw too_many_in_blocks();
            double x = c.x, y = c.y, r = c.r;
            for (size_t k = stack.size(); k-- > 0;)
                stack[k].apply(x, y, r);
            if (std::isfinite(x) && std::isfinite(y) && std::isfinite(r))
                out_.d_cir.push_back({x, y, r});
        }
        for (const block_insert& inner : b.inserts) {
            for (insertion place : inner.places) {
                // The inner insertion is in the coordinates of this block.
                stack.push_back(place);
                expand(inner.name, stack, depth + 1);
                stack.pop_back();
            }
        }
    }

    void entity_in_entities()
    {
        const std::string& name = current_.name;
        if (name != "VERTEX" && name != "SEQEND")
            end_polyline();
        if (name == "LINE") {
            const std::optional<double> ax = number(10), ay = number(20), bx = number(11), by = number(21);
            if (ax && ay && bx && by) {
                const double s = ocs_sign();
                out_.d_line.push_back({s * *ax, *ay, s * *bx, *by, false});
            }
        } else if (name == "CIRCLE" || name == "ELLIPSE") {
            if (const std::optional<led> l = circle_or_ellipse(name == "ELLIPSE"))
                out_.d_cir.push_back({l->x, l->y, l->r});
        } else if (name == "INSERT") {
            const std::string block = insert_name();
            for (const insertion& place : insertions()) {
                std::vector<insertion> stack{place};
                expand(block, stack, 0);
            }
        } else if (name == "TEXT") {
            add_label(false);
        } else if (name == "MTEXT") {
            add_label(true);
        } else if (name == "LWPOLYLINE") {
            (void)integer_or(90, 0); // the count must be a number, though the vertices themselves are followed
            if (ocs_sign() < 0)
                for (size_t k = lw_first_; k < out_.d_line.size(); ++k)
                    out_.d_line[k].x1 = -out_.d_line[k].x1, out_.d_line[k].x2 = -out_.d_line[k].x2;
        } else if (name == "POLYLINE") {
            const int64_t flags = integer_or(70, 0);
            in_polyline_ = true;
            // Meshes list their vertices as a net, not as a path.
            polyline_path_ = (flags & (16 | 64)) == 0;
            have_vertex_ = false;
            polyline_sign_ = (flags & 8) ? 1.0 : ocs_sign();
        } else if (name == "VERTEX") {
            vertex();
        } else if (name == "SEQEND") {
            end_polyline();
        }
    }

    void vertex()
    {
        if (!in_polyline_ || !polyline_path_)
            return;
        const int64_t flags = integer_or(70, 0);
        // Spline frame points and face records are not on the path.
        if (flags & (16 | 128))
            return;
        const double x = polyline_sign_ * number_or(10, 0.0), y = number_or(20, 0.0);
        if (have_vertex_)
            out_.d_line.push_back({last_x_, last_y_, x, y, false});
        last_x_ = x, last_y_ = y, have_vertex_ = true;
    }

    void end_polyline()
    {
        in_polyline_ = false;
        have_vertex_ = false;
    }

    const char* text_code_page() const
    {
        // From AutoCAD 2007 (AC1021) on, text in a DXF is UTF-8.
        if (acadver_.size() == 6 && acadver_.compare(0, 2, "AC") == 0 && acadver_ >= "AC1021")
            return "UTF-8";
        if (codepage_ == "ANSI_1252")
            return "CP1252";
        if (codepage_ == "ANSI_950")
            return "BIG5";
        if (codepage_ == "ANSI_932")
            return "SHIFT_JIS";
        return default_ansi_code_page;
    }

    void add_label(bool mtext)
    {
        dxf_txt t;
        // A TEXT justified other than left (or aligned and fitted, which
        // run from the first point) is placed by its alignment point; an
        // MTEXT's insertion point is always its attachment point.
        const int64_t h = mtext ? 0 : integer_or(72, 0);
        const int64_t v = mtext ? 0 : integer_or(73, 0);
        const bool aligned = (h != 0 || v != 0) && !(v == 0 && (h == 3 || h == 5));
        const std::optional<double> ax = number(11), ay = number(21);
        const double s = mtext ? 1.0 : ocs_sign();
        if (aligned && ax && ay) {
            t.x = s * *ax;
            t.y = *ay;
        } else {
            t.x = s * number_or(10, 0.0);
            t.y = number_or(20, 0.0);
        }
        std::string raw;
        for (const kept_group& g : current_.groups)
            if (mtext && g.code == 3)
                raw += g.value;
        if (const kept_group* g = current_.find(1))
            raw += g->value;
        std::string text = ansi_to_utf8(raw, text_code_page());
        t.txt = mtext ? mtext_plain(text) : text;
        const label_numbers n = parse_label(t.txt);
        t.c = n.c;
        t.p = n.p;
        out_.d_txt.push_back(std::move(t));
    }

    DXF_Class& out_;
    const std::string& name_;
    std::string section_;
    std::string variable_;
    std::string acadver_, codepage_;
    entity current_;
    bool entities_ended_ = false;
    bool in_polyline_ = false, polyline_path_ = false, have_vertex_ = false;
    double polyline_sign_ = 1.0, last_x_ = 0.0, last_y_ = 0.0;
    size_t lw_first_ = 0;
    bool lw_have_ = false, lw_x_waiting_ = false;
    double lw_px_ = 0, lw_py_ = 0, lw_x_ = 0;
    std::unordered_map<std::string, block_definition> blocks_;
    block_definition* block_ = nullptr;
    size_t expanded_ = 0;
};

} // namespace
label_numbers parse_label(std::string_view text)
{
    auto number = [](std::string_view s) -> int32_t {
        s = trimmed(s);
        if (s.empty() || s.size() > 9)
            return -1;
        for (char c : s)
            if (c < '0' || c > '9')
                return -1;
        int32_t v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    };
    const size_t dash = text.rfind('-');
    const size_t c_at = text.find_last_of("Cc");
    const size_t p_at = text.find_last_of("Pp");
    label_numbers n;
    if (c_at != std::string_view::npos && dash != std::string_view::npos && c_at < dash)
        n.c = number(text.substr(c_at + 1, dash - c_at - 1));
    if (p_at != std::string_view::npos)
        n.p = number(text.substr(p_at + 1));
    return n;
}

std::string mtext_plain(std::string_view v)
{
    std::string out;
    size_t i = 0;
    while (i < v.size()) {
        const char c = v[i];
        if (c == '{' || c == '}') {
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= v.size()) {
            out += c;
            ++i;
            continue;
        }
        const char k = v[i + 1];
        i += 2;
        switch (k) {
        case '\\': case '{': case '}':
            out += k;
            break;
        case 'P': case 'X': case '~':
            out += ' ';
            break;
        case 'L': case 'l': case 'O': case 'o': case 'K': case 'k':
            break; // underline, overline, strike-through switches
        case 'U':
            // \U+XXXX
            if (i < v.size() && v[i] == '+' && i + 5 <= v.size()) {
                uint32_t cp = 0;
                const auto [end, error] = std::from_chars(v.data() + i + 1, v.data() + i + 5, cp, 16);
                if (error == std::errc() && end == v.data() + i + 5) {
                    append_utf8(out, cp);
                    i += 5;
                    break;
                }
            }
            out += "\\U";
            break;
        case 'S': {
            // Stacked text "\Sa^b;": both parts, with a slash.
            const size_t end = v.find(';', i);
            const std::string_view stack = v.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
            for (char s : stack)
                out += (s == '^' || s == '#') ? '/' : s;
            i = end == std::string_view::npos ? v.size() : end + 1;
            break;
        }
        default: {
            // Codes with an argument up to ';' (\A1; \C1; \fArial|b0; \H2x; ...).
            const size_t end = v.find(';', i);
            i = end == std::string_view::npos ? v.size() : end + 1;
            break;
        }
        }
    }
    return out;
}

message small_circle_message(const std::string& lg)
{
    const std::string_view text = "the diameter of the circle in .dxf file is < 1.0,please change it as >=1.0";
    return bilingual_message(lg, text, text);
}

message port_cut_message(int64_t port_nmax, int64_t cut, std::string_view lg)
{
    return bilingual_message(lg, "当前端口最大" + std::to_string(port_nmax) + "," + std::to_string(cut) + "截去",
                             "A port holds at most " + std::to_string(port_nmax) + " pixels; " +
                                 std::to_string(cut) + " were cut off");
}

double match_tolerance(const std::vector<dxf_cir>& leds, double r)
{
    if (!(r > 0) || !std::isfinite(r))
        return r;
    const double least = r / 128;
    const double same = r * 1e-6;
    // Centres in buckets of side r: a centre less than r away lies in one
    // of the nine buckets around. Each LED is compared with the LEDs kept
    // before it in those buckets; one within `same` of a kept LED is the
    // same LED and is not kept. Kept LEDs in a bucket are at least 2 * least
    // apart (or the search is over), so a bucket keeps at most 65 x 65; a
    // budget bounds the comparisons all the same, and running out of it
    // gives the least tolerance, which is what so crowded a drawing needs.
    struct key_hash {
        size_t operator()(const std::pair<int64_t, int64_t>& k) const
        {
            return std::hash<int64_t>()(k.first) * 1000003u ^ std::hash<int64_t>()(k.second);
        }
    };
    std::unordered_map<std::pair<int64_t, int64_t>, std::vector<uint32_t>, key_hash> buckets;
    uint64_t budget = 64 * static_cast<uint64_t>(leds.size()) + 1000000;
    double nearest = r; // the smallest distance below r between distinct LEDs
    constexpr double limit = 1e15;
    for (size_t i = 0; i < leds.size(); ++i) {
        const double fx = std::floor(leds[i].x / r), fy = std::floor(leds[i].y / r);
        if (!(std::fabs(fx) < limit) || !(std::fabs(fy) < limit))
            continue; // too far out to be matched by anything finer than r anyway
        const auto cx = static_cast<int64_t>(fx), cy = static_cast<int64_t>(fy);
        bool kept_already = false;
        for (int64_t dy = -1; dy <= 1 && !kept_already; ++dy) {
            for (int64_t dx = -1; dx <= 1 && !kept_already; ++dx) {
                const auto at = buckets.find({cx + dx, cy + dy});
                if (at == buckets.end())
                    continue;
                for (uint32_t j : at->second) {
                    if (budget-- == 0)
                        return least;
                    const double d =
                        std::max(std::fabs(leds[i].x - leds[j].x), std::fabs(leds[i].y - leds[j].y));
                    if (d < same) {
                        kept_already = true;
                        break;
                    }
                    nearest = std::min(nearest, d);
                }
            }
        }
        if (nearest <= 2 * least)
            return least;
        if (!kept_already)
            buckets[{cx, cy}].push_back(static_cast<uint32_t>(i));
    }
    return nearest < r ? std::max(nearest / 2, least) : r;
}

std::optional<double> parse_scale(std::string_view text)
{
    const std::optional<double> v = real_number(text);
    if (!v || !(*v > 0) || *v > 1e12)
        return std::nullopt;
    return v;
}

std::vector<std::string> summary_lines(const dxf_placement_summary& s, const std::string& lg)
{
    const bool cn = lg == "cn";
    std::vector<std::string> out;
    const std::string placed = std::to_string(s.placed) + " / " + std::to_string(s.circles);
    out.push_back(cn ? "已放置 LED：" + placed : "LEDs placed: " + std::to_string(s.placed) + " of " +
                                                   std::to_string(s.circles));
    out.push_back(cn ? "没有连线到达的 LED：" + std::to_string(s.unreached)
                     : "LEDs no chain reached: " + std::to_string(s.unreached));
    if (s.cut)
        out.push_back(cn ? "连线到达但未放置的 LED：" + std::to_string(s.cut)
                         : "LEDs reached but not placed: " + std::to_string(s.cut));
    out.push_back(cn ? "忽略的标签：" + std::to_string(s.ignored.size())
                     : "Labels ignored: " + std::to_string(s.ignored.size()));
    constexpr size_t listed = 8;
    for (size_t k = 0; k < s.ignored.size() && k < listed; ++k) {
        const ignored_label& l = s.ignored[k];
        std::string why;
        switch (l.why) {
        case label_problem::no_number:
            why = cn ? "没有控制器号和端口号（如 C1-P2）" : "names no controller and port (such as C1-P2)";
            break;
        case label_problem::no_controller:
            why = cn ? "控制器号不在 1 到 " + std::to_string(max_import_controllers) + " 之间"
                     : "the controller number is not from 1 to " + std::to_string(max_import_controllers);
            break;
        case label_problem::no_port:
            why = cn ? "控制器型号没有这个端口" : "the controller model has no such port";
            break;
        case label_problem::port_full:
            why = cn ? "端口已满" : "the port is full";
            break;
        case label_problem::no_led:
            why = cn ? "连线没有到达任何 LED" : "its wiring reaches no LED";
            break;
        }
        std::string line = "  \"" + l.text + "\": " + why;
        if (l.leds)
            line += cn ? "（" + std::to_string(l.leds) + " 个 LED 未放置）"
                       : " (" + std::to_string(l.leds) + " LEDs not placed)";
        out.push_back(line);
    }
    if (s.ignored.size() > listed)
        out.push_back("  ...");
    if (s.duplicates)
        out.push_back(cn ? "重复画出的 LED（只放置一次）：" + std::to_string(s.duplicates)
                         : "LEDs drawn more than once (placed once): " + std::to_string(s.duplicates));
    std::string radii;
    for (size_t k = 0; k < s.other_radii.size(); ++k)
        radii += (k ? ", " : "") + short_number(s.other_radii[k]);
    if (s.not_leds)
        out.push_back(cn ? "不作为 LED 的圆：" + std::to_string(s.not_leds) + "（半径 " + radii + "；LED 半径 " +
                               short_number(s.led_radius) + "）"
                         : "Circles not taken as LEDs: " + std::to_string(s.not_leds) + " (radius " + radii +
                               "; the LEDs' radius is " + short_number(s.led_radius) + ")");
    else
        out.push_back(cn ? "不作为 LED 的圆：0" : "Circles not taken as LEDs: 0");
    out.push_back(cn ? "比例：每个格点 " + short_number(s.scale) + " 个图纸单位（建议值 " +
                           short_number(s.proposed_scale) + "）"
                     : "Scale: " + short_number(s.scale) + " drawing units per grid node (proposed " +
                           short_number(s.proposed_scale) + ")");
    out.push_back(cn ? "画布：" + std::to_string(s.rows) + " 行 × " + std::to_string(s.columns) + " 列，" +
                           std::to_string(s.controllers) + " 个控制器"
                     : "Canvas: " + std::to_string(s.rows) + " rows x " + std::to_string(s.columns) + " columns, " +
                           std::to_string(s.controllers) + " controllers");
    return out;
}

message summary_message(const dxf_placement_summary& s, const std::string& lg)
{
    std::string text;
    for (const std::string& line : summary_lines(s, lg))
        text += (text.empty() ? "" : "\n") + line;
    return bilingual_message(lg, text, text);
}

bool DXF_Class::read_from(const std::function<size_t(char*, size_t)>& fill, uint64_t total, const std::string& name,
                          const std::string& lg, message_sink& messages)
{
    d_line.clear();
    d_cir.clear();
    d_txt.clear();
    d_txt1.clear();
    CircuBanjing = 0.0;
    ELLIPSE_11 = ELLIPSE_21 = 0.0;
    Is_ELLIPSE = 0;
    circle_read = false;
    tcontroller_n = 0;
    cancelled_ = false;
    sorted_ = false;
    name_ = name;
    try {
        line_source lines(fill, total, progress);
        dxf_parser(*this, name).run(lines);
    } catch (const read_failure& f) {
        messages.show(bilingual_message(lg, f.cn, f.en));
        return false;
    } catch (const read_cancelled&) {
        cancelled_ = true;
        return false;
    } catch (const std::bad_alloc&) {
        messages.show(bilingual_message(lg, name + " 太大，内存不足", name + " is too large to read into memory"));
        return false;
    }
    return true;
}

bool DXF_Class::read(std::string_view bytes, const std::string& name, const std::string& lg, message_sink& messages)
{
    size_t at = 0;
    const auto fill = [&](char* to, size_t n) {
        n = std::min(n, bytes.size() - at);
        std::memcpy(to, bytes.data() + at, n);
        at += n;
        return n;
    };
    return read_from(fill, bytes.size(), name, lg, messages);
}

bool DXF_Class::read_file(const std::string& path, const std::string& lg, message_sink& messages)
{
    const std::string name = name_of(path);
    std::error_code e;
    if (!std::filesystem::is_regular_file(path, e)) {
        messages.show(bilingual_message(lg, "找不到 DXF 文件 " + path, "The DXF file " + path + " does not exist"));
        return false;
    }
    const uint64_t total = std::filesystem::file_size(path, e);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        messages.show(bilingual_message(lg, "无法读取 DXF 文件 " + path, "The DXF file " + path + " cannot be read"));
        return false;
    }
    bool failed = false;
    const auto fill = [&](char* to, size_t n) {
        const size_t got = std::fread(to, 1, n, file.get());
        failed = failed || std::ferror(file.get());
        return got;
    };
    const bool ok = read_from(fill, e ? 0 : total, name, lg, messages);
    if (failed) {
        if (ok)
            messages.show(bilingual_message(lg, "无法读取 DXF 文件 " + path, "The DXF file " + path + " cannot be read"));
        return false;
    }
    return ok;
}

bool DXF_Class::opendxf(project_document& doc, const std::string& path, message_sink& messages)
{
    if (!read_file(path, doc.lg, messages))
        return false;
    return dxf_jiexi(doc, messages);
}

void DXF_Class::sort_out_leds()
{
    if (sorted_)
        return;
    sorted_ = true;
    summary_.not_leds = 0;
    summary_.other_radii.clear();
    // The LEDs' radius is the one most circles share (to six digits, so
    // that a writer's rounding does not split them); outlines, holes and
    // marks drawn as circles far larger or smaller are not LEDs.
    std::map<double, std::pair<size_t, double>> counts; // rounded radius: count, a radius as drawn
    for (const dxf_cir& c : d_cir) {
        const double key = c.r > 0 ? rounded(c.r) : 0.0;
        auto& slot = counts[key];
        if (slot.first++ == 0)
            slot.second = c.r;
    }
    double radius = 0.0;
    size_t best = 0;
    for (const auto& [key, slot] : counts)
        if (slot.first > best) // ties go to the smaller radius, met first
            best = slot.first, radius = slot.second;
    CircuBanjing = radius;
    summary_.led_radius = radius;
    if (!(radius > 0))
        return;
    constexpr double spread = 2.5;
    std::vector<dxf_cir> leds;
    leds.reserve(d_cir.size());
    for (const dxf_cir& c : d_cir) {
        if (c.r * spread >= radius && c.r <= radius * spread) {
            leds.push_back(c);
            continue;
        }
        ++summary_.not_leds;
        if (summary_.other_radii.size() < 5 &&
            std::find(summary_.other_radii.begin(), summary_.other_radii.end(), c.r) == summary_.other_radii.end())
            summary_.other_radii.push_back(c.r);
    }
    d_cir = std::move(leds);
}

double DXF_Class::proposed_scale()
{
    sort_out_leds();
    if (d_cir.size() < 2)
        return 1.0;
    double xmin = d_cir[0].x, ymin = d_cir[0].y;
    for (const dxf_cir& c : d_cir)
        xmin = std::min(xmin, c.x), ymin = std::min(ymin, c.y);
    // Whether (nearly) every LED lies on a lattice of pitch p.
    const auto on_lattice = [&](double p) {
        size_t off = 0;
        for (const dxf_cir& c : d_cir) {
            const double u = (c.x - xmin) / p, v = (c.y - ymin) / p;
            if (std::fabs(u - std::nearbyint(u)) > 0.2 || std::fabs(v - std::nearbyint(v)) > 0.2)
                ++off;
        }
        return off * 20 <= d_cir.size();
    };
    // The most common gap between neighbouring columns and rows of LEDs;
    // gaps below the LEDs' radius are a writer's jitter, or LEDs drawn
    // overlapping on one node, not a pitch.
    std::map<double, size_t> gaps;
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<double> v;
        v.reserve(d_cir.size());
        for (const dxf_cir& c : d_cir)
            v.push_back(axis ? c.y : c.x);
        std::sort(v.begin(), v.end());
        const double least = std::max(CircuBanjing, 1e-9);
        double last = v[0];
        for (size_t k = 1; k < v.size(); ++k) {
            const double g = v[k] - last;
            if (g < least)
                continue;
            last = v[k];
            ++gaps[rounded(g, 4)];
        }
    }
    if (gaps.empty())
        return 1.0;
    double pitch = 1.0;
    size_t best = 0;
    for (const auto& [g, n] : gaps)
        if (n > best)
            best = n, pitch = g;
    // A drawing of LEDs half a unit or less in radius, a unit or more
    // apart and each on a whole unit, is drawn in grid nodes (as the export
    // writes it), however sparse its LEDs are.
    if (CircuBanjing <= 0.5 && pitch >= 1.0 && on_lattice(1.0))
        return 1.0;
    // Some LEDs may sit between the common pitch (half a pitch along): the
    // largest fraction of it that gives every LED a node of its own is the
    // scale. LEDs drawn overlapping (centres within the radius) are the
    // layers of one node and may share it.
    const auto separate = [&](double p) {
        std::unordered_map<uint64_t, std::pair<double, double>> nodes;
        nodes.reserve(d_cir.size());
        for (const dxf_cir& c : d_cir) {
            const auto u = static_cast<uint64_t>(round_even((c.x - xmin) / p));
            const auto v = static_cast<uint64_t>(round_even((c.y - ymin) / p));
            const auto [at, fresh] = nodes.try_emplace(u * 0x9E3779B97F4A7C15ull ^ v, c.x, c.y);
            if (!fresh && !within_box(at->second.first, at->second.second, c.x, c.y, CircuBanjing))
                return false;
        }
        return true;
    };
    for (int k = 1; k <= 8; ++k)
        if (separate(pitch / k))
            return rounded(pitch / k);
    return pitch;
}

void DXF_Class::map_coordinates(double xmin, double ymax, double s)
{
    auto mx = [&](double x) { return (x - xmin) / s; };
    auto my = [&](double y) { return (ymax - y) / s; };
    for (dxf_cir& c : d_cir)
        c = {mx(c.x), my(c.y), c.r / s};
    for (dxf_line& l : d_line)
        l = {mx(l.x1), my(l.y1), mx(l.x2), my(l.y2), l.valid};
    for (dxf_txt& t : d_txt) {
        t.x = mx(t.x), t.y = my(t.y);
        for (dxf_cir& c : t.cir)
            c = {mx(c.x), my(c.y), c.r / s};
        for (dxf_line& l : t.line)
            l = {mx(l.x1), my(l.y1), mx(l.x2), my(l.y2), l.valid};
    }
}

void DXF_Class::InsertSort_C()
{
    // Insertion sort by controller number: equal numbers keep their order.
    std::stable_sort(d_txt.begin(), d_txt.end(), [](const dxf_txt& a, const dxf_txt& b) { return a.c < b.c; });
}

void DXF_Class::chacong_list()
{
    // chacong — find duplicates: one LED per exact position, the first kept.
    struct key_hash {
        size_t operator()(const std::pair<double, double>& k) const
        {
            return std::hash<double>()(k.first) * 1000003u ^ std::hash<double>()(k.second);
        }
    };
    std::unordered_set<std::pair<double, double>, key_hash> seen;
    seen.reserve(d_cir.size());
    summary_.duplicates = std::erase_if(d_cir, [&](const dxf_cir& c) { return !seen.insert({c.x, c.y}).second; });
}

void DXF_Class::txt_add_lin()
{
    // Only texts that name a controller and a port start chains; any other
    // text in the drawing (a title, a note) is not a label.
    std::vector<chain_start> starts;
    std::vector<size_t> owner;
    for (size_t i = 0; i < d_txt.size(); ++i) {
        d_txt[i].cir.clear();
        d_txt[i].line.clear();
        if (d_txt[i].c >= 0 && d_txt[i].p >= 0) {
            starts.push_back({d_txt[i].x, d_txt[i].y});
            owner.push_back(i);
        }
    }
    const chain_result chains = trace_chains(starts, d_line, d_cir, tolerance);
    for (size_t k = 0; k < owner.size(); ++k) {
        dxf_txt& t = d_txt[owner[k]];
        for (uint32_t c : chains.circles[k])
            t.cir.push_back(d_cir[c]);
        for (uint32_t s : chains.segments[k])
            t.line.push_back(d_line[s]);
    }
}

bool DXF_Class::dxf_jiexi(project_document& doc, message_sink& messages)
{
    const dxf_placement_summary kept = summary_;
    summary_ = {};
    summary_.not_leds = kept.not_leds;
    summary_.other_radii = kept.other_radii;
    summary_.led_radius = kept.led_radius;
    const std::string& lg = doc.lg;
    sort_out_leds();
    if (d_cir.empty()) {
        messages.show(bilingual_message(lg, name_ + " 中没有圆（LED），无法导入",
                                        name_ + " holds no circles (LEDs), so there is nothing to import"));
        return false;
    }
    summary_.proposed_scale = proposed_scale();
    const double s = scale > 0 && std::isfinite(scale) ? scale : summary_.proposed_scale;
    summary_.scale = s;
    // LEDs too small to wire to: in grid units as the drawing was always
    // read, and in proportion for a drawing scaled down.
    if (!(CircuBanjing >= min_circle_radius * std::min(1.0, s))) {
        messages.show(small_circle_message(lg));
        return false;
    }

    double xmin = d_cir[0].x, xmax = xmin, ymin = d_cir[0].y, ymax = ymin;
    for (const dxf_cir& c : d_cir) {
        xmin = std::min(xmin, c.x), xmax = std::max(xmax, c.x);
        ymin = std::min(ymin, c.y), ymax = std::max(ymax, c.y);
    }
    x1 = xmin, y1 = ymin, x2 = xmax, y2 = ymax;
    const double height = (ymax - ymin) / s;
    const double width = (xmax - xmin) / s;
    // The canvas must hold the extent, one grid node per scale.
    if (!(height + 1 < static_cast<double>(max_side)) || !(width + 1 < static_cast<double>(max_side)) ||
        round_even(height) + 1 > max_side || round_even(width) + 1 > max_side) {
        const std::string h = std::isfinite(height) ? std::to_string(round_even(std::min(height, 1e15)) + 1) : "?";
        const std::string w = std::isfinite(width) ? std::to_string(round_even(std::min(width, 1e15)) + 1) : "?";
        messages.show(bilingual_message(
            lg,
            name_ + " 的 LED 分布需要 " + h + " 行 × " + w + " 列的画布，超过最大 " + std::to_string(max_side) +
                "（每个格点 " + short_number(s) + " 个图纸单位），请加大比例后再导入",
            name_ + " spreads its LEDs over " + h + " rows by " + w + " columns (" + short_number(s) +
                " drawing units per grid node); a canvas holds at most " + std::to_string(max_side) +
                " in each direction. Import it with a larger scale."));
        return false;
    }
    const auto rows = static_cast<int32_t>(round_even(height) + 1);
    const auto columns = static_cast<int32_t>(round_even(width) + 1);
    if (const std::optional<message> refusal = single_port_refusal(doc, rows, columns)) {
        messages.show(*refusal);
        return false;
    }

    // Duplicates and chains are found on the drawing's own coordinates:
    // the mapping below only shifts, scales and mirrors them, and its
    // rounding could otherwise bring an end that lies exactly r away
    // within r (the export puts every label half a unit from its
    // neighbours).
    // The placement's steps each give the progress a chance to cancel.
    const auto go_on = [&] {
        if (progress && !progress(1, 1)) {
            cancelled_ = true;
            return false;
        }
        return true;
    };
    if (!go_on())
        return false;
    InsertSort_C();
    chacong_list();
    summary_.circles = d_cir.size();
    tolerance = match_tolerance(d_cir, CircuBanjing);
    txt_add_lin();
    map_coordinates(xmin, ymax, s);
    if (!go_on())
        return false;

    // One controller per controller number up to the highest a label
    // names, so that controller n keeps its number (and every address)
    // when a lower one has nothing wired; d_txt1 keeps the first label of
    // each number.
    int32_t highest = 0;
    d_txt1.clear();
    for (const dxf_txt& t : d_txt) {
        if (t.c < 1 || t.p < 1 || t.c > max_import_controllers)
            continue;
        if (t.c > highest)
            d_txt1.push_back(t);
        highest = std::max(highest, t.c);
    }
    tcontroller_n = highest;

    doc.p_canvas.h = rows;
    doc.p_canvas.w = columns;
    try {
        reset_project(doc, nullptr);
        build_canvas(doc, nullptr);
    } catch (const std::exception&) {
        messages.show(failure_message(lg, failure_point::new_canvas_or_rebuild, doc.support_address));
        return false;
    }
    summary_.rows = rows;
    summary_.columns = columns;

    const tcontrooler_type& type = doc.Tcontroller_t;
    if (highest > 0) {
        // Otherwise the canvas stays, with the empty controller of a new
        // project, so that the LEDs can still be wired by hand.
        doc.Tcontroller.clear();
        for (int32_t i = 0; i < highest; ++i) {
            doc.Tcontroller.emplace_back(type.port_n, type.port_nmax, type.port_nmax_t, type.t_name);
            doc.Tcontroller.back().set_now(i, 0, 0);
        }
    }

    Tp_back_dot& store = *doc.z_pbackdot;
    size_t reached = 0;
    for (const dxf_txt& t : d_txt) {
        reached += t.cir.size();
        const auto ignore = [&](label_problem why, size_t leds) {
            summary_.ignored.push_back({t.txt, why, leds});
            summary_.cut += leds;
        };
        if (t.c < 0 || t.p < 0) {
            ignore(label_problem::no_number, t.cir.size());
            continue;
        }
        if (t.c < 1 || t.c > highest) {
            ignore(label_problem::no_controller, t.cir.size());
            continue;
        }
        if (t.p < 1 || t.p > type.port_n) {
            ignore(label_problem::no_port, t.cir.size());
            continue;
        }
        if (t.cir.empty()) {
            ignore(label_problem::no_led, 0);
            continue;
        }
        const int32_t i = t.c - 1;
        TController_Class& controller = doc.Tcontroller[static_cast<size_t>(i)];
        const auto n = static_cast<int64_t>(t.cir.size());
        if (n > type.port_nmax) {
            messages.show(port_cut_message(type.port_nmax, n - type.port_nmax, doc.lg));
            ignore(label_problem::port_full, static_cast<size_t>(n - type.port_nmax));
        }
        controller.set_now(i, t.p - 1, 0);
        const auto take = static_cast<size_t>(std::min(n, type.port_nmax));
        size_t full = 0;
        for (size_t k = 0; k < take; ++k) {
            const auto row = static_cast<int>(round_even(t.cir[k].y));
            const auto column = static_cast<int>(round_even(t.cir[k].x));
            if (row < 0 || column < 0 || row >= rows || column >= columns)
                continue; // cannot happen: the canvas was sized to the circles
            z_back_Tcontroller cell = store.get_arrayback_dot_cs(row, column, null_item());
            cell.has_cir = true;
            cell.layer += 1;
            if (!cell.t_array_dot)
                cell.t_array_dot = std::make_shared<address_list>();
            cell.t_array_dot->push_back({i, t.p - 1, 0});
            if (!controller.item(cell)) {
                cell.t_array_dot->pop_back();
                ++full;
                continue;
            }
            cell.t_array = cell.t_array_dot->back();
            store.set_item(row, column, cell);
            ++summary_.placed;
        }
        if (full)
            ignore(label_problem::port_full, full);
    }
    for (TController_Class& controller : doc.Tcontroller)
        controller.trim();
    summary_.unreached = d_cir.size() - reached;
    summary_.controllers = doc.Tcontroller.size();

    tcontroller_to_z_pbackdot(doc, messages);
    z_canvas_class& canvas = doc.p_canvas;
    set_juzhong(canvas);
    store.set_p_zcanvas(canvas);
    store.rsize(canvas, doc, nullptr);
    doc.tree_chang_bool = true;
    ++doc.layout_revision;
    return true;
}
