#include "dxfclass.h"

#include "canvas.h"
#include "import_project.h"
#include "new_project.h"
#include "text_encoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>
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

// Lines of the file: LF, CR LF or a lone CR end a line.
class line_source {
public:
    explicit line_source(std::string_view text) : text_(text)
    {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3; // a byte-order mark some writers put before a UTF-8 drawing
    }

    bool next(std::string_view& line)
    {
        if (pos_ >= text_.size())
            return false;
        size_t end = pos_;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r')
            ++end;
        line = text_.substr(pos_, end - pos_);
        pos_ = end;
        if (pos_ < text_.size()) {
            if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')
                pos_ += 2;
            else
                pos_ += 1;
        }
        ++number_;
        return true;
    }
    size_t number() const { return number_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    size_t number_ = 0;
};

struct group {
    int32_t code = 0;
    std::string_view value; // trimmed
    size_t line = 0;        // line of the value, from 1
};

// Thrown inside the reader; becomes the message of a failed read.
struct read_failure {
    std::string cn, en;
};

// The entity being read: its name and its groups in file order.
struct entity {
    std::string_view name;
    std::vector<group> groups;
};

class dxf_parser {
public:
    dxf_parser(DXF_Class& out, const std::string& name) : out_(out), name_(name) {}

    void run(std::string_view text)
    {
        if (text.substr(0, 18) == "AutoCAD Binary DXF")
            throw read_failure{name_ + " 是二进制 DXF，请另存为文本（ASCII）DXF",
                               name_ + " is a binary DXF; save it as an ASCII DXF"};
        line_source lines(text);
        std::string_view code_line, value_line;
        bool section_name_next = false;
        for (;;) {
            // Blank lines where a group code belongs are skipped; a value
            // may be blank.
            bool more = lines.next(code_line);
            while (more && trimmed(code_line).empty())
                more = lines.next(code_line);
            if (!more)
                break;
            const size_t code_at = lines.number();
            const std::optional<int64_t> code = whole_number(code_line);
            if (!code || *code < -32768 || *code > 32767)
                throw read_failure{name_ + " 第 " + std::to_string(code_at) + " 行：组码“" + shown(code_line) +
                                       "”不是整数",
                                   name_ + ", line " + std::to_string(code_at) + ": the group code \"" +
                                       shown(code_line) + "\" is not a whole number"};
            if (!lines.next(value_line))
                throw read_failure{name_ + " 在第 " + std::to_string(code_at) + " 行的组码后结束",
                                   name_ + " ends after the group code on line " + std::to_string(code_at)};
            const group g{static_cast<int32_t>(*code), trimmed(value_line), lines.number()};
            if (g.code == 999)
                continue; // a comment
            if (g.code == 0) {
                finish_entity();
                section_name_next = false;
                if (g.value == "SECTION") {
                    section_name_next = true;
                } else if (g.value == "ENDSEC") {
                    if (section_ == "ENTITIES") {
                        entities_ended_ = true;
                        break; // nothing after the entities is read
                    }
                    section_ = {};
                } else if (g.value == "EOF") {
                    break;
                } else {
                    current_.name = g.value;
                }
                continue;
            }
            if (section_name_next && g.code == 2) {
                section_ = g.value;
                section_name_next = false;
                continue;
            }
            if (section_ == "HEADER") {
                header_value(g);
                continue;
            }
            if (!current_.name.empty())
                current_.groups.push_back(g);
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
    void header_value(const group& g)
    {
        if (g.code == 9) {
            variable_ = g.value;
            return;
        }
        if (variable_ == "$ACADVER" && g.code == 1)
            acadver_ = std::string(g.value);
        else if (variable_ == "$DWGCODEPAGE" && g.code == 3)
            codepage_ = std::string(g.value);
    }

    void finish_entity()
    {
        if (!current_.name.empty()) {
            if (section_ == "ENTITIES")
                entity_in_entities(current_);
            else if (section_ == "BLOCKS" && current_.name == "TEXT")
                add_label(current_, false); // labels before the entity section count too
        }
        current_.name = {};
        current_.groups.clear();
    }

    read_failure not_a_number(const group& g) const
    {
        return {name_ + " 第 " + std::to_string(g.line) + " 行：“" + shown(g.value) + "”不是数字（组码 " +
                    std::to_string(g.code) + "）",
                name_ + ", line " + std::to_string(g.line) + ": \"" + shown(g.value) + "\" is not a number (group code " +
                    std::to_string(g.code) + ")"};
    }

    double real(const group& g) const
    {
        const std::optional<double> v = real_number(g.value);
        if (!v)
            throw not_a_number(g);
        return *v;
    }

    int64_t integer(const group& g) const
    {
        const std::optional<int64_t> v = whole_number(g.value);
        if (!v)
            throw not_a_number(g);
        return *v;
    }

    // The first value of `code` in the entity, 0 without one.
    double value_of(const entity& e, int32_t code) const
    {
        for (const group& g : e.groups)
            if (g.code == code)
                return real(g);
        return 0.0;
    }

    // A mirrored 2-D entity (extrusion 0, 0, -1) keeps its points in a
    // coordinate system whose x runs the other way.
    double ocs_sign(const entity& e) const
    {
        bool found = false;
        double z = 1.0;
        for (const group& g : e.groups)
            if (g.code == 230 && !found) {
                z = real(g);
                found = true;
            }
        return z < 0 ? -1.0 : 1.0;
    }

    void entity_in_entities(const entity& e)
    {
        if (e.name != "VERTEX" && e.name != "SEQEND")
            end_polyline();
        if (e.name == "LINE") {
            out_.d_line.push_back({value_of(e, 10), value_of(e, 20), value_of(e, 11), value_of(e, 21), false});
        } else if (e.name == "CIRCLE") {
            const double s = ocs_sign(e);
            out_.CircuBanjing = value_of(e, 40);
            out_.circle_read = true;
            out_.d_cir.push_back({s * value_of(e, 10), value_of(e, 20)});
        } else if (e.name == "ELLIPSE") {
            out_.ELLIPSE_11 = value_of(e, 11);
            out_.ELLIPSE_21 = value_of(e, 21);
            out_.Is_ELLIPSE = 1;
            out_.d_cir.push_back({value_of(e, 10), value_of(e, 20)});
        } else if (e.name == "TEXT") {
            add_label(e, false);
        } else if (e.name == "MTEXT") {
            add_label(e, true);
        } else if (e.name == "LWPOLYLINE") {
            lwpolyline(e);
        } else if (e.name == "POLYLINE") {
            int64_t flags = 0;
            for (const group& g : e.groups)
                if (g.code == 70) {
                    flags = integer(g);
                    break;
                }
            in_polyline_ = true;
            // Meshes list their vertices as a net, not as a path.
            polyline_path_ = (flags & (16 | 64)) == 0;
            have_vertex_ = false;
            polyline_sign_ = (flags & 8) ? 1.0 : ocs_sign(e);
        } else if (e.name == "VERTEX") {
            vertex(e);
        } else if (e.name == "SEQEND") {
            end_polyline();
        }
    }

    void lwpolyline(const entity& e)
    {
        const double s = ocs_sign(e);
        for (const group& g : e.groups)
            if (g.code == 90)
                (void)integer(g); // the count must be a number, though the vertices themselves are followed
        bool have = false, x_waiting = false;
        double px = 0, py = 0, x = 0;
        for (const group& g : e.groups) {
            if (g.code == 10) {
                x = s * real(g);
                x_waiting = true;
            } else if (g.code == 20 && x_waiting) {
                const double y = real(g);
                x_waiting = false;
                if (have)
                    out_.d_line.push_back({px, py, x, y, false});
                px = x, py = y, have = true;
            }
        }
    }

    void vertex(const entity& e)
    {
        if (!in_polyline_ || !polyline_path_)
            return;
        int64_t flags = 0;
        for (const group& g : e.groups)
            if (g.code == 70) {
                flags = integer(g);
                break;
            }
        // Spline frame points and face records are not on the path.
        if (flags & (16 | 128))
            return;
        const double x = polyline_sign_ * value_of(e, 10), y = value_of(e, 20);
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

    void add_label(const entity& e, bool mtext)
    {
        dxf_txt t;
        t.x = (mtext ? 1.0 : ocs_sign(e)) * value_of(e, 10);
        t.y = value_of(e, 20);
        std::string raw;
        for (const group& g : e.groups) {
            if (mtext && g.code == 3)
                raw += std::string(g.value);
            if (g.code == 1) {
                raw += std::string(g.value);
                break;
            }
        }
        std::string text = ansi_to_utf8(raw, text_code_page());
        t.txt = mtext ? mtext_plain(text) : text;
        const label_numbers n = parse_label(t.txt);
        t.c = n.c;
        t.p = n.p;
        out_.d_txt.push_back(std::move(t));
    }

    DXF_Class& out_;
    const std::string& name_;
    std::string_view section_;
    std::string_view variable_;
    std::string acadver_, codepage_;
    entity current_;
    bool entities_ended_ = false;
    bool in_polyline_ = false, polyline_path_ = false, have_vertex_ = false;
    double polyline_sign_ = 1.0, last_x_ = 0.0, last_y_ = 0.0;
};

// Nearest whole number, halves to even.
int64_t round_even(double v)
{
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

message port_cut_message(int64_t port_nmax, int64_t cut)
{
    return chinese_message("当前端口最大" + std::to_string(port_nmax) + "," + std::to_string(cut) + "截去");
}

bool DXF_Class::read(std::string_view bytes, const std::string& name, const std::string& lg, message_sink& messages)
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
    name_ = name;
    try {
        dxf_parser(*this, name).run(bytes);
    } catch (const read_failure& f) {
        messages.show(bilingual_message(lg, f.cn, f.en));
        return false;
    } catch (const std::bad_alloc&) {
        messages.show(bilingual_message(lg, name + " 太大，内存不足", name + " is too large to read into memory"));
        return false;
    }
    // Entries whose fields are all zero are left-overs, not drawing.
    std::erase_if(d_line, [](const dxf_line& l) { return l.x1 == 0 && l.y1 == 0 && l.x2 == 0 && l.y2 == 0; });
    std::erase_if(d_cir, [](const dxf_cir& c) { return c.x == 0 && c.y == 0; });
    return true;
}

bool DXF_Class::opendxf(project_document& doc, const std::string& path, message_sink& messages)
{
    const std::string name = name_of(path);
    std::error_code e;
    if (!std::filesystem::is_regular_file(path, e)) {
        messages.show(bilingual_message(doc.lg, "找不到 DXF 文件 " + path, "The DXF file " + path + " does not exist"));
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) {
        try {
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::bad_alloc&) {
            messages.show(bilingual_message(doc.lg, name + " 太大，内存不足", name + " is too large to read into memory"));
            return false;
        }
    }
    if (!in && !in.eof()) {
        messages.show(bilingual_message(doc.lg, "无法读取 DXF 文件 " + path, "The DXF file " + path + " cannot be read"));
        return false;
    }
    if (!read(bytes, name, doc.lg, messages))
        return false;
    return dxf_jiexi(doc, messages);
}

void DXF_Class::map_coordinates(double xmin, double ymax)
{
    auto mx = [&](double x) { return x - xmin + 0.001; };
    auto my = [&](double y) { return ymax - y + 0.001; };
    for (dxf_cir& c : d_cir)
        c = {mx(c.x), my(c.y)};
    for (dxf_line& l : d_line)
        l = {mx(l.x1), my(l.y1), mx(l.x2), my(l.y2), l.valid};
    for (dxf_txt& t : d_txt) {
        t.x = mx(t.x), t.y = my(t.y);
        for (dxf_cir& c : t.cir)
            c = {mx(c.x), my(c.y)};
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
    std::erase_if(d_cir, [&](const dxf_cir& c) { return !seen.insert({c.x, c.y}).second; });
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
    const chain_result chains = trace_chains(starts, d_line, d_cir, CircuBanjing);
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
    summary_ = {};
    const std::string& lg = doc.lg;
    if (d_cir.empty()) {
        messages.show(bilingual_message(lg, name_ + " 中没有圆（LED），无法导入",
                                        name_ + " holds no circles (LEDs), so there is nothing to import"));
        return false;
    }
    // A drawing of ellipses only has no circle radius; the last ellipse's
    // major radius serves as the tolerance instead.
    if (!circle_read && Is_ELLIPSE)
        CircuBanjing = std::hypot(ELLIPSE_11, ELLIPSE_21);
    if (!(CircuBanjing >= min_circle_radius)) {
        messages.show(small_circle_message(lg));
        return false;
    }

    double xmin = d_cir[0].x, xmax = xmin, ymin = d_cir[0].y, ymax = ymin;
    for (const dxf_cir& c : d_cir) {
        xmin = std::min(xmin, c.x), xmax = std::max(xmax, c.x);
        ymin = std::min(ymin, c.y), ymax = std::max(ymax, c.y);
    }
    x1 = xmin, y1 = ymin, x2 = xmax, y2 = ymax;
    const double height = ymax - ymin + 0.001;
    const double width = xmax - xmin + 0.001;
    // One drawing unit is one grid cell: the canvas must hold the extent.
    if (!(height < static_cast<double>(max_side)) || !(width < static_cast<double>(max_side)) ||
        round_even(height) + 1 > max_side || round_even(width) + 1 > max_side) {
        const std::string h = std::isfinite(height) ? std::to_string(round_even(std::min(height, 1e15)) + 1) : "?";
        const std::string w = std::isfinite(width) ? std::to_string(round_even(std::min(width, 1e15)) + 1) : "?";
        messages.show(bilingual_message(
            lg,
            name_ + " 的 LED 分布需要 " + h + " 行 × " + w + " 列的画布，超过最大 " + std::to_string(max_side) +
                "（一个图纸单位为一个格点），请缩放图纸后再导入",
            name_ + " spreads its LEDs over " + h + " rows by " + w + " columns (one drawing unit is one grid cell); "
                "a canvas holds at most " + std::to_string(max_side) + " in each direction. Scale the drawing down "
                "and import it again."));
        return false;
    }
    const auto rows = static_cast<int32_t>(round_even(height) + 1);
    const auto columns = static_cast<int32_t>(round_even(width) + 1);
    if (const std::optional<message> refusal = single_port_refusal(doc, rows, columns)) {
        messages.show(*refusal);
        return false;
    }

    // Duplicates and chains are found on the drawing's own coordinates:
    // the mapping below only shifts and mirrors them, and its rounding
    // could otherwise bring an end that lies exactly r away within r (the
    // export puts every label half a unit from its neighbours).
    InsertSort_C();
    chacong_list();
    summary_.circles = d_cir.size();
    txt_add_lin();
    map_coordinates(xmin, ymax);

    // One controller per controller number, in ascending order, from the
    // labels whose chains reached an LED.
    d_txt1.clear();
    int32_t last = 0;
    for (const dxf_txt& t : d_txt) {
        if (!t.cir.empty() && t.c > last) {
            d_txt1.push_back(t);
            last = t.c;
        }
    }
    tcontroller_n = static_cast<int32_t>(d_txt1.size());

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
    if (d_txt1.empty()) {
        // The canvas stays, with the empty controller of a new project, so
        // that the LEDs can still be wired by hand.
        messages.show(bilingual_message(lg, name_ + " 中没有从标签（如 C1-P1）出发连到圆的连线，没有放置任何点",
                                        name_ + " has no wiring that runs from a label such as C1-P1 to a circle, "
                                                "so no LED was placed"));
    } else {
        doc.Tcontroller.clear();
        for (size_t i = 0; i < d_txt1.size(); ++i) {
            doc.Tcontroller.emplace_back(type.port_n, type.port_nmax, type.port_nmax_t, type.t_name);
            doc.Tcontroller.back().set_now(static_cast<int32_t>(i), 0, 0);
        }
    }

    Tp_back_dot& store = *doc.z_pbackdot;
    std::vector<std::string> bad_ports;
    size_t bad_port_leds = 0;
    for (size_t i = 0; i < d_txt1.size(); ++i) {
        TController_Class& controller = doc.Tcontroller[i];
        for (const dxf_txt& t : d_txt) {
            if (t.c != d_txt1[i].c || t.cir.empty())
                continue;
            if (t.p < 1 || t.p > type.port_n) {
                bad_ports.push_back(t.txt);
                bad_port_leds += t.cir.size();
                continue;
            }
            const auto n = static_cast<int64_t>(t.cir.size());
            if (n > type.port_nmax) {
                messages.show(port_cut_message(type.port_nmax, n - type.port_nmax));
                summary_.cut += static_cast<size_t>(n - type.port_nmax);
            }
            controller.set_now(static_cast<int32_t>(i), t.p - 1, 0);
            const auto take = static_cast<size_t>(std::min(n, type.port_nmax));
            size_t full = 0;
            for (size_t k = 0; k < take; ++k) {
                const int row = static_cast<int>(std::trunc(t.cir[k].y));
                const int column = static_cast<int>(std::trunc(t.cir[k].x));
                if (row < 0 || column < 0 || row >= rows || column >= columns)
                    continue; // cannot happen: the canvas was sized to the circles
                z_back_Tcontroller cell = store.get_arrayback_dot_cs(row, column, null_item());
                cell.has_cir = true;
                cell.layer += 1;
                if (!cell.t_array_dot)
                    cell.t_array_dot = std::make_shared<address_list>();
                cell.t_array_dot->push_back({static_cast<int32_t>(i), t.p - 1, 0});
                if (!controller.item(cell)) {
                    cell.t_array_dot->pop_back();
                    ++full;
                    continue;
                }
                cell.t_array = cell.t_array_dot->back();
                store.set_item(row, column, cell);
                ++summary_.placed;
            }
            if (full) {
                summary_.cut += full;
                messages.show(bilingual_message(
                    lg,
                    "标签 " + t.txt + " 的 " + std::to_string(full) + " 个点没有放置：控制器 " +
                        std::to_string(t.c) + " 从端口 " + std::to_string(t.p) + " 起已满",
                    std::to_string(full) + " LEDs of the label " + t.txt + " were not placed: the ports of controller " +
                        std::to_string(t.c) + " from port " + std::to_string(t.p) + " on are full"));
            }
        }
        controller.trim();
    }
    if (!bad_ports.empty()) {
        std::string list;
        for (size_t k = 0; k < bad_ports.size() && k < 5; ++k)
            list += (k ? ", " : "") + bad_ports[k];
        if (bad_ports.size() > 5)
            list += ", ...";
        summary_.cut += bad_port_leds;
        messages.show(bilingual_message(
            lg,
            "标签 " + list + " 的端口号不在 1 到 " + std::to_string(type.port_n) + " 之间（" + type.t_name + "），其 " +
                std::to_string(bad_port_leds) + " 个点没有放置",
            "The labels " + list + " name a port outside 1 to " + std::to_string(type.port_n) + " of the " + type.t_name +
                ": their " + std::to_string(bad_port_leds) + " LEDs were not placed"));
    }

    size_t reached = 0;
    for (const dxf_txt& t : d_txt)
        reached += t.cir.size();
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
