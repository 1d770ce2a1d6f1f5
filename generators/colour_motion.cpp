#include "colour_motion.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace {

// A cell as one 32-bit word, so that moving some channels and keeping the
// others is one masked copy per cell the compiler can vectorise.
constexpr uint32_t word(t_color c)
{
    return std::bit_cast<uint32_t>(c);
}
constexpr t_color cell(uint32_t w)
{
    return std::bit_cast<t_color>(w);
}
constexpr uint32_t rgb_bits = word(t_color{255, 255, 255, 0});
constexpr uint32_t w_bits = word(t_color{0, 0, 0, 255});

// Row `n` cells long: the channels in `moved` of every cell but the last
// take those of its right neighbour; the other channels stay.
void shift_channels_left(t_color* row, int32_t n, uint32_t moved)
{
    for (int32_t x = 0; x + 1 < n; ++x)
        row[x] = cell((word(row[x + 1]) & moved) | (word(row[x]) & ~moved));
}

void set_channels(t_color& target, t_color source, uint32_t moved)
{
    target = cell((word(source) & moved) | (word(target) & ~moved));
}

// Loads the channels in `channels` of the running canvas from a frame,
// over the entries both hold.
void load_channels(std::vector<t_color>& canvas, const frame& from, uint32_t channels)
{
    const size_t n = std::min(canvas.size(), from.size());
    for (size_t i = 0; i < n; ++i)
        canvas[i] = cell((word(from[i]) & channels) | (word(canvas[i]) & ~channels));
}

// One press: `beats` frames, written from frame `first` on (over existing
// frames, then appended). `step` changes the running canvas for one frame,
// given the colour fed in and the existing frame it will overwrite (null
// when the frame is new).
template <class Step>
std::optional<motion_result> press(colour_editor_state& s, project_document& doc, int32_t beats,
                                   bool from_playhead, message_sink& messages, Step step)
{
    tcolor_list_class* effect = current_effect(doc);
    const size_t cells = canvas_cells(doc.p_canvas);
    if (s.Tcolortlist.empty() || !effect || cells == 0)
        return std::nullopt;
    // The canvas may have changed since the dialog was shown.
    fit_running_canvas(s, doc.p_canvas);

    const int32_t count = static_cast<int32_t>(effect->ZTcolor.size());
    const int32_t first = from_playhead ? std::clamp(doc.TotalFrames_d, 0, count) : count;
    const int64_t frames = std::max(beats, 0);
    const int64_t appended = std::max<int64_t>(0, int64_t(first) + frames - count);
    const uint64_t bytes = uint64_t(appended) * (cells * sizeof(t_color) + sizeof(frame));
    if (int64_t(count) + appended > std::numeric_limits<int32_t>::max() || !fits_in_memory(bytes)) {
        const std::string n = std::to_string(appended);
        messages.show(bilingual_message(doc.lg, "内存不足，无法生成 " + n + " 帧",
                                        "Not enough memory for " + n + " frames"));
        return std::nullopt;
    }
    effect->ZTcolor.reserve(size_t(int64_t(count) + appended));

    std::vector<t_color>& canvas = s.t_canvs;
    const size_t colours = s.Tcolortlist.size();
    size_t j = 0;
    for (int64_t k = 0; k < frames; ++k) {
        const int64_t f = int64_t(first) + k;
        frame* existing = f < count ? &effect->ZTcolor[size_t(f)] : nullptr;
        step(canvas, s.Tcolortlist[j], existing);
        if (existing) {
            std::copy_n(canvas.data(), std::min(canvas.size(), existing->size()), existing->data());
        } else {
            // The new frame is the running canvas, one block copy.
            effect->ZTcolor.emplace_back(canvas.begin(), canvas.end());
        }
        j = j + 1 < colours ? j + 1 : 0;
    }
    return motion_result{timeline_refresh(doc), static_cast<int32_t>(frames)};
}

} // namespace

shift_region region_of(const z_canvas_class& canvas, const tool_state& tools)
{
    const int32_t w = std::max(canvas.w, 0);
    const int32_t h = std::max(canvas.h, 0);
    const int32_t xs = std::clamp(tools.m_info_s.x, 0, w), ys = std::clamp(tools.m_info_s.y, 0, h);
    const int32_t xe = std::clamp(tools.m_info_e_mov.x, 0, w), ye = std::clamp(tools.m_info_e_mov.y, 0, h);
    return {std::min(xs, xe), std::max(xs, xe), std::min(ys, ye), std::max(ys, ye)};
}

std::optional<motion_result> lmove(colour_editor_state& s, project_document& doc, const tool_state& tools, int32_t beats,
                                   message_sink& messages)
{
    const int32_t W = doc.p_canvas.w, H = doc.p_canvas.h;
    if (doc.p_canvas.list_RGBWY_p == w_view) {
        return press(s, doc, beats, true, messages, [W, H](std::vector<t_color>& t, t_color c, const frame* f) {
            if (f)
                load_channels(t, *f, rgb_bits); // the frame keeps its colours
            for (int32_t y = 0; y < H; ++y) {
                t_color* row = t.data() + size_t(y) * size_t(W);
                shift_channels_left(row, W, w_bits);
                set_channels(row[W - 1], c, w_bits);
            }
        });
    }
    const bool region = tools.p_state.get_key_value() == m_mk;
    const shift_region r = region ? region_of(doc.p_canvas, tools) : shift_region{0, W, 0, H};
    return press(s, doc, beats, true, messages, [W, r](std::vector<t_color>& t, t_color c, const frame* f) {
        if (f)
            load_channels(t, *f, w_bits); // the frame keeps its W
        if (r.x1 <= r.x0)
            return; // an empty region moves nothing
        for (int32_t y = r.y0; y < r.y1; ++y) {
            t_color* row = t.data() + size_t(y) * size_t(W) + r.x0;
            const int32_t n = r.x1 - r.x0;
            shift_channels_left(row, n, rgb_bits);
            set_channels(row[n - 1], c, rgb_bits);
        }
    });
}

std::optional<motion_result> rmove(colour_editor_state& s, project_document& doc, int32_t beats,
                                   message_sink& messages)
{
    const int32_t W = doc.p_canvas.w, H = doc.p_canvas.h;
    return press(s, doc, beats, false, messages, [W, H](std::vector<t_color>& t, t_color c, const frame*) {
        for (int32_t y = 0; y < H; ++y) {
            t_color* row = t.data() + size_t(y) * size_t(W);
            std::memmove(row + 1, row, size_t(W - 1) * sizeof(t_color));
            row[0] = c;
        }
    });
}

std::optional<motion_result> umove(colour_editor_state& s, project_document& doc, int32_t beats,
                                   message_sink& messages)
{
    const int32_t W = doc.p_canvas.w, H = doc.p_canvas.h;
    return press(s, doc, beats, false, messages, [W, H](std::vector<t_color>& t, t_color c, const frame*) {
        const size_t row = size_t(W);
        std::memmove(t.data(), t.data() + row, (size_t(H) - 1) * row * sizeof(t_color));
        std::fill_n(t.data() + (size_t(H) - 1) * row, row, c);
    });
}

std::optional<motion_result> dmove(colour_editor_state& s, project_document& doc, int32_t beats,
                                   message_sink& messages)
{
    const int32_t W = doc.p_canvas.w, H = doc.p_canvas.h;
    return press(s, doc, beats, false, messages, [W, H](std::vector<t_color>& t, t_color c, const frame*) {
        const size_t row = size_t(W);
        std::memmove(t.data() + row, t.data(), (size_t(H) - 1) * row * sizeof(t_color));
        std::fill_n(t.data(), row, c);
    });
}

std::optional<motion_result> zt(colour_editor_state& s, project_document& doc, int32_t beats,
                                message_sink& messages)
{
    return press(s, doc, beats, false, messages, [](std::vector<t_color>& t, t_color c, const frame*) {
        std::fill(t.begin(), t.end(), c);
    });
}

std::optional<motion_result> run_action(int action, int kind, colour_editor_state& s, project_document& doc,
                                        const tool_state& tools, int32_t beats, message_sink& messages)
{
    if (kind == whole_kind)
        return action == 1 ? zt(s, doc, beats, messages) : std::nullopt;
    switch (action) {
    case 1: return lmove(s, doc, tools, beats, messages);
    case 2: return rmove(s, doc, beats, messages);
    case 3: return umove(s, doc, beats, messages);
    case 4: return dmove(s, doc, beats, messages);
    default: return std::nullopt;
    }
}
