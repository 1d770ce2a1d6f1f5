#include "colour_editor.h"

#include "frame_store.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace {

uint8_t clamp_byte(int32_t v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Writes a palette run into entries 0 ... num-1 (forward) and its reverse
// into the palette seven further on.
void store_with_reverse(palette_set& out, int p, std::vector<t_color> run)
{
    out[size_t(p) + 7] = std::vector<t_color>(run.rbegin(), run.rend());
    out[size_t(p)] = std::move(run);
}

int32_t held_insertion_point(const colour_editor_state& s)
{
    return std::clamp<int32_t>(s.dangqian_js, 0, static_cast<int32_t>(s.Tcolortlist.size()));
}

// In append mode new colours always go to the end, whatever the point was
// left at by the buttons that append without moving it.
void point_to_end_in_append_mode(colour_editor_state& s)
{
    if (s.dangqing_index == append_mode)
        s.dangqian_js = static_cast<int32_t>(s.Tcolortlist.size());
    s.dangqian_js = held_insertion_point(s);
}

bool list_fits(const colour_editor_state& s, uint64_t more)
{
    const uint64_t total = uint64_t(s.Tcolortlist.size()) + more;
    // The insertion point and the grid's columns count in 32 bits.
    return total <= uint64_t(std::numeric_limits<int32_t>::max()) && fits_in_memory(total * sizeof(t_color));
}

} // namespace

palette_set tiaose_s(int32_t num)
{
    palette_set out;
    if (num <= 0)
        return out;
    const int32_t step = 256 / num;
    std::vector<int32_t> levels(static_cast<size_t>(num));
    int32_t level = 0;
    for (int32_t k = 0; k < num; ++k) {
        levels[size_t(k)] = level;
        level = std::min(level + step, 255);
    }
    // Channels lit per palette: red, green, blue, yellow, magenta, cyan, white.
    static constexpr bool lit[7][3] = {{true, false, false}, {false, true, false}, {false, false, true},
                                       {true, true, false},  {true, false, true},  {false, true, true},
                                       {true, true, true}};
    for (int p = 0; p < 7; ++p) {
        std::vector<t_color> run(static_cast<size_t>(num));
        for (size_t k = 0; k < run.size(); ++k) {
            const uint8_t l = clamp_byte(levels[k]);
            run[k] = t_color{lit[p][0] ? l : uint8_t(0), lit[p][1] ? l : uint8_t(0),
                             lit[p][2] ? l : uint8_t(0), 0};
        }
        store_with_reverse(out, p, std::move(run));
    }
    return out;
}

palette_set tiaose_f(int32_t num)
{
    palette_set out;
    if (num <= 0)
        return out;
    const int32_t step = 256 / num;
    // One running colour carried from palette to palette. Palettes 7-13 run
    // the same sequence from 0 again, so they are the reverses.
    int32_t r = 0, g = 0, b = 0;
    for (int p = 0; p < 7; ++p) {
        std::vector<t_color> run(static_cast<size_t>(num));
        for (size_t k = 0; k < run.size(); ++k) {
            if (p == 0)
                r = 255;
            run[k] = t_color{clamp_byte(r), clamp_byte(g), clamp_byte(b), 0};
            switch (p) {
            case 0: r = 255; g += step; break; // red -> yellow
            case 1: r -= step; break;          // yellow -> green
            case 2: b += step; break;          // green -> cyan
            case 3: g -= step; break;          // cyan -> blue
            case 4: r += step; break;          // blue -> magenta
            case 5: g += step; break;          // magenta -> white
            case 6: g -= 17; b -= 17; break;   // white -> red, a fixed pace
            }
            r = std::clamp(r, 0, 255);
            g = std::clamp(g, 0, 255);
            b = std::clamp(b, 0, 255);
        }
        store_with_reverse(out, p, std::move(run));
    }
    return out;
}

std::vector<t_color> custom_gradient(t_color from, t_color to, int32_t subdivision)
{
    std::vector<t_color> out;
    if (subdivision <= 0)
        return out;
    const int32_t step = 256 / subdivision;
    if (step <= 0)
        return out;
    const int32_t start[3] = {from.r, from.g, from.b};
    const int32_t end[3] = {to.r, to.g, to.b};
    int32_t distance = 0;
    for (int c = 0; c < 3; ++c)
        distance = std::max(distance, std::abs(end[c] - start[c]));
    int32_t current[3] = {start[0], start[1], start[2]};
    out.reserve(size_t(distance / step + 1));
    for (int32_t s = 0; s <= distance; s += step) {
        for (int c = 0; c < 3; ++c)
            current[c] = start[c] < end[c] ? std::min(current[c] + step, end[c])
                                           : std::max(current[c] - step, end[c]);
        out.push_back(t_color{clamp_byte(current[0]), clamp_byte(current[1]), clamp_byte(current[2]), 0});
    }
    return out;
}

uint32_t packed_colour(t_color c)
{
    return uint32_t(c.r) + 256u * uint32_t(c.g) + 65536u * uint32_t(c.b);
}

t_color unpacked_colour(uint32_t packed)
{
    return t_color{uint8_t(packed & 0xFFu), uint8_t((packed >> 8) & 0xFFu), uint8_t((packed >> 16) & 0xFFu), 0};
}

uint32_t swatch_fill(t_color entry, bool selected)
{
    const uint32_t own = packed_colour(entry);
    if (!selected)
        return own;
    return own == selection_highlight ? 0u : selection_highlight;
}

colour_editor_state::colour_editor_state() : tiaose_port(tiaose_s(default_subdivision)) {}

void fit_running_canvas(colour_editor_state& s, const z_canvas_class& canvas)
{
    s.t_canvs.resize(canvas_cells(canvas), t_color{});
}

bool is_white_palette(int palette)
{
    return palette == 6 || palette == 13;
}

std::optional<message> add_palette(colour_editor_state& s, palette_page page, int palette,
                                   uint8_t view, std::string_view lg)
{
    if (palette < 0 || palette >= palette_count)
        return std::nullopt;
    const std::vector<t_color>& entries = s.tiaose_port[size_t(palette)];
    if (!list_fits(s, entries.size()))
        return bilingual_message(lg, "内存不足，颜色未加入", "Not enough memory; no colours added");
    if (page == palette_page::full) {
        s.Tcolortlist.insert(s.Tcolortlist.end(), entries.begin(), entries.end());
        return std::nullopt;
    }
    if (view == w_view) {
        if (!is_white_palette(palette))
            return bilingual_message(lg, "白色通道请选择单白色", "W CH please select W Color");
        for (const t_color& e : entries)
            s.Tcolortlist.push_back(t_color{0, 0, 0, e.r});
        return std::nullopt;
    }
    insert_colours(s, entries);
    return std::nullopt;
}

bool add_typed_colour(colour_editor_state& s, t_color typed, t_color swatch, int32_t num, uint8_t view)
{
    if (num < 1)
        return true;
    if (!list_fits(s, uint64_t(num)))
        return false;
    t_color c{typed.r, typed.g, typed.b, 0};
    if (view == w_view) {
        const bool grey = swatch.r == swatch.g && swatch.g == swatch.b;
        c = t_color{0, 0, 0, grey ? swatch.r : uint8_t(0)};
    }
    point_to_end_in_append_mode(s);
    s.Tcolortlist.insert(s.Tcolortlist.begin() + s.dangqian_js, size_t(num), c);
    return true;
}

void add_custom_gradient(colour_editor_state& s, t_color from, t_color to, int32_t subdivision)
{
    const std::vector<t_color> run = custom_gradient(from, to, subdivision);
    s.Tcolortlist.insert(s.Tcolortlist.end(), run.begin(), run.end());
}

void insert_colours(colour_editor_state& s, const std::vector<t_color>& colours)
{
    point_to_end_in_append_mode(s);
    s.Tcolortlist.insert(s.Tcolortlist.begin() + s.dangqian_js, colours.begin(), colours.end());
    s.dangqian_js += static_cast<int32_t>(colours.size());
}

void set_insertion_mode(colour_editor_state& s, int32_t mode, int32_t current_column)
{
    const int32_t length = static_cast<int32_t>(s.Tcolortlist.size());
    const int32_t column = std::clamp(current_column, 0, std::max(length - 1, 0));
    switch (mode) {
    case insert_before_mode:
        s.dangqing_index = insert_before_mode;
        s.dangqian_js = std::min(column, length);
        break;
    case insert_after_mode:
        s.dangqing_index = insert_after_mode;
        s.dangqian_js = std::min(column + 1, length);
        break;
    default:
        s.dangqing_index = append_mode;
        s.dangqian_js = length;
        break;
    }
}

std::string insertion_mode_text(const colour_editor_state& s, std::string_view lg)
{
    const bool cn = lg == "cn";
    const std::string point = std::to_string(s.dangqian_js);
    switch (s.dangqing_index) {
    case insert_before_mode: return point + (cn ? "前插入" : " insert before");
    case insert_after_mode: return point + (cn ? "后插入" : " insert after");
    default: return cn ? "末尾追加" : "Append at end";
    }
}

void delete_colours(colour_editor_state& s, const project_document& doc, int32_t first, int32_t last)
{
    if (s.Tcolortlist.empty())
        return;
    const int32_t length = static_cast<int32_t>(s.Tcolortlist.size());
    if (first > last)
        std::swap(first, last);
    first = std::clamp(first, 0, length - 1);
    last = std::clamp(last, 0, length - 1);
    s.Tcolortlist.erase(s.Tcolortlist.begin() + first, s.Tcolortlist.begin() + last + 1);
    if (s.Tcolortlist.empty() && current_frame_count(doc) == 0)
        std::fill(s.t_canvs.begin(), s.t_canvs.end(), t_color{});
    s.dangqian_js = std::min(s.dangqian_js, static_cast<int32_t>(s.Tcolortlist.size()));
}

void clear_colours(colour_editor_state& s, const project_document& doc)
{
    s.Tcolortlist.clear();
    s.dangqian_js = 0;
    if (current_frame_count(doc) == 0)
        std::fill(s.t_canvs.begin(), s.t_canvs.end(), t_color{});
}

colour_grid_view set_frams_rect(const colour_editor_state& s)
{
    colour_grid_view v;
    v.columns = static_cast<int32_t>(s.Tcolortlist.size());
    v.selected_column = std::clamp(s.dangqian_js, 0, std::max(v.columns - 1, 0));
    v.count_text = std::to_string(v.columns);
    v.enabled = v.columns >= 2;
    return v;
}

std::optional<int32_t> parse_number_field(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

message conversion_error(std::string_view lg, std::string_view text)
{
    const std::string quoted = "'" + std::string(text) + "'";
    return bilingual_message(lg, quoted + " 不是有效的整数值", quoted + " is not a valid integer value");
}
