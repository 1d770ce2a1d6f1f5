#include "text_scroller.h"

#include "frame_store.h"

#include <algorithm>

std::vector<std::string> direction_items(std::string_view lg)
{
    if (lg == "cn")
        return {"左", "右", "上", "下"};
    return {"Left", "Right", "Up", "Down"};
}

offset_sliders pdcombox(scroll_direction d)
{
    if (d == scroll_direction::left || d == scroll_direction::right)
        return {false, true};
    return {true, false};
}

void csh(text_scroller& s)
{
    s.mjs = 0;
}

namespace {

std::u32string first_character(const std::u32string& line)
{
    return line.empty() ? std::u32string() : line.substr(0, 1);
}

bool all_empty(const std::vector<std::u32string>& lines)
{
    return std::all_of(lines.begin(), lines.end(), [](const std::u32string& l) { return l.empty(); });
}

} // namespace

void measure_lines(text_scroller& s, const std::vector<std::u32string>& lines, text_painter& painter)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const text_extent line = painter.text_size(lines[i]);
        const text_extent first = painter.text_size(first_character(lines[i]));
        s.word_w = std::max(s.word_w, line.width);
        const int64_t block = int64_t(first.height) * int64_t(i + 1);
        s.word_h = std::max<int64_t>(s.word_h, std::min<int64_t>(block, INT32_MAX));
    }
}

void draw_lines(const text_scroller& s, const scroll_settings& settings,
                const std::vector<std::u32string>& lines, text_painter& painter, int32_t W, int32_t H)
{
    if (all_empty(lines))
        return;
    painter.fill(settings.background);
    // Offsets far outside the image are clipped by the painter; clamping
    // keeps the coordinates inside 32 bits.
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); };
    switch (settings.direction) {
    case scroll_direction::left:
    case scroll_direction::right:
        for (size_t k = 0; k < lines.size(); ++k) {
            const int64_t height = painter.text_size(lines[k]).height;
            const int64_t y = int64_t(k) * height + settings.vertical;
            const int64_t x = settings.direction == scroll_direction::left ? W + s.mjs : s.mjs - s.word_w;
            painter.draw_text(clamp(x), clamp(y), lines[k], settings.background);
        }
        break;
    case scroll_direction::up:
    case scroll_direction::down:
        for (size_t i = 0; i < lines.size(); ++i) {
            const text_extent first = painter.text_size(first_character(lines[i]));
            const int64_t x = int64_t(i) * first.width + settings.horizontal;
            for (size_t p = 0; p < lines[i].size(); ++p) {
                const int64_t along = int64_t(p) * first.height;
                const int64_t y = settings.direction == scroll_direction::up ? H + s.mjs + along : s.mjs - along;
                painter.draw_text(clamp(x), clamp(y), lines[i].substr(p, 1), settings.background);
            }
        }
        break;
    }
}

bool advance(text_scroller& s, const scroll_settings& settings, int32_t W, int32_t H)
{
    if (s.tick < settings.speed) {
        ++s.tick;
        return false;
    }
    s.tick = 0;
    switch (settings.direction) {
    case scroll_direction::left:
        s.mjs -= 1;
        if (s.mjs < -int64_t(s.word_w) - W)
            s.mjs = 0;
        break;
    case scroll_direction::right:
        s.mjs += 1;
        if (s.mjs > int64_t(s.word_w) + W)
            s.mjs = 0;
        break;
    case scroll_direction::up:
        s.mjs -= 1;
        if (s.mjs < -int64_t(s.word_h) - H)
            s.mjs = 0;
        break;
    case scroll_direction::down:
        s.mjs += 1;
        if (s.mjs > int64_t(s.word_h) + H)
            s.mjs = 0;
        break;
    }
    return true;
}

frame scroll_tick(text_scroller& s, const scroll_settings& settings,
                  const std::vector<std::u32string>& lines, text_painter& painter, int32_t W, int32_t H)
{
    if (W <= 0 || H <= 0 || all_empty(lines))
        return {};
    draw_lines(s, settings, lines, painter, W, H);
    advance(s, settings, W, H);
    return frame_from_image(painter.pixels(), W, H);
}

void start_capture(text_scroller& s, const project_document& doc)
{
    s.cj_bool = true;
    s.tick = 0;
    s.t_zj = current_frame_count(doc);
    s.mjs = 0;
}

bool capture_frame(text_scroller& s, project_document& doc, const frame& word_color)
{
    if (!s.cj_bool || word_color.empty())
        return false;
    // The frame always covers the canvas as it is now, even if the canvas
    // changed since the image was made.
    if (!append_frame(doc, fit_frame(word_color, canvas_cells(doc.p_canvas))))
        return false;
    s.t_zj = current_frame_count(doc);
    return true;
}

std::vector<std::u32string> memo_lines(const std::u32string& text)
{
    std::vector<std::u32string> lines;
    std::u32string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            lines.push_back(line);
            line.clear();
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
                ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}
