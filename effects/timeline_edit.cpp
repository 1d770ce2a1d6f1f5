#include "timeline_edit.h"

#include "new_project.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr int64_t max_frames = std::numeric_limits<int32_t>::max();

message no_frames_message(const project_document& doc)
{
    return bilingual_message(doc.lg, "当前花样没有帧", "The current effect has no frames.");
}

message memory_message(const project_document& doc)
{
    return bilingual_message(doc.lg, "内存不足，帧没有改变",
                             "Not enough memory; the frames were left as they were.");
}

bool within(const project_document& doc, frame_range r)
{
    const int32_t n = current_frame_count(doc);
    return r.first >= 0 && r.last >= 0 && r.first < n && r.last < n;
}

// Runs an editing step that may run out of memory; each step builds its new
// frames before it changes anything, so a failure leaves the effect whole.
template <typename Step>
edit_outcome guarded(project_document& doc, message_sink& messages, Step step)
{
    try {
        return step();
    } catch (const std::bad_alloc&) {
        messages.show(memory_message(doc));
        return {};
    } catch (const std::length_error&) {
        messages.show(memory_message(doc));
        return {};
    }
}

edit_outcome refreshed(project_document& doc)
{
    edit_outcome out;
    out.done = true;
    out.timeline = timeline_refresh(doc);
    return out;
}

// A typed frame number (from 1) that names a frame of the current effect;
// reports and gives nullopt otherwise.
std::optional<int32_t> typed_frame(project_document& doc, std::string_view text, int32_t limit,
                                   message_sink& messages)
{
    const std::optional<int64_t> v = parse_count(text);
    if (!v || *v < 1 || *v > limit) {
        messages.show(frame_numbers_refusal(doc, limit));
        return std::nullopt;
    }
    return static_cast<int32_t>(*v);
}

// Both typed numbers of a range dialog, or nullopt after a message.
std::optional<std::pair<int32_t, int32_t>> typed_range(project_document& doc, std::string_view start,
                                                       std::string_view end, message_sink& messages)
{
    const int32_t n = current_frame_count(doc);
    if (n == 0) {
        messages.show(no_frames_message(doc));
        return std::nullopt;
    }
    const std::optional<int32_t> a = typed_frame(doc, start, n, messages);
    if (!a)
        return std::nullopt;
    const std::optional<int32_t> b = typed_frame(doc, end, n, messages);
    if (!b)
        return std::nullopt;
    return std::pair{*a, *b};
}

void remove_frames(project_document& doc, int32_t lo, int32_t hi)
{
    auto& frames = current_effect(doc)->ZTcolor;
    frames.erase(frames.begin() + lo, frames.begin() + hi + 1);
}

} // namespace

message frame_numbers_refusal(const project_document& doc, int32_t count)
{
    const std::string n = std::to_string(count);
    return bilingual_message(doc.lg, "帧号须在 1 到 " + n + " 之间",
                             "Frame numbers must be from 1 to " + n + ".");
}

int32_t clipboard_count(const project_document& doc)
{
    return doc.ZTcolor_copy ? static_cast<int32_t>(doc.ZTcolor_copy->size()) : 0;
}

bool frame_dialogs_available(const project_document& doc)
{
    return current_frame_count(doc) > 0;
}

bool paste_available(const project_document& doc)
{
    return clipboard_count(doc) > 0;
}

std::string range_done_text(frame_range range, std::string_view what)
{
    return "从第 " + std::to_string(static_cast<int64_t>(range.first) + 1) + " 到第 " +
           std::to_string(static_cast<int64_t>(range.last) + 1) + " 帧" + std::string(what);
}

void fill_clipboard(project_document& doc, frame_range range)
{
    // The copy is made before the old content goes: running out of memory
    // on the way leaves the clipboard as it was.
    std::vector<frame> copy;
    const tcolor_list_class* effect = current_effect(doc);
    if (effect && range.first <= range.last && within(doc, range)) {
        copy.reserve(static_cast<size_t>(range.last - range.first) + 1);
        for (int32_t k = range.first; k <= range.last; ++k)
            copy.push_back(effect->ZTcolor[static_cast<size_t>(k)]);
    }
    doc.ZTcolor_copy = std::move(copy);
}

edit_outcome pase(project_document& doc, int32_t jiep, message_sink& messages)
{
    tcolor_list_class* effect = current_effect(doc);
    if (!effect || clipboard_count(doc) == 0)
        return {};
    // The effect's own length, which TotalFrames mirrors.
    const auto t0 = static_cast<int32_t>(effect->ZTcolor.size());
    if (jiep < 0 || jiep > t0) {
        messages.show(frame_numbers_refusal(doc, std::max(t0, 1)));
        return {};
    }
    const std::vector<frame>& clip = *doc.ZTcolor_copy;
    const int64_t total = std::max<int64_t>(t0, static_cast<int64_t>(jiep) + static_cast<int64_t>(clip.size()));
    if (total > max_frames) {
        messages.show(memory_message(doc));
        return {};
    }
    return guarded(doc, messages, [&] {
        // New frames take the canvas's size so the effect stays uniform
        // even when the clipboard came from another canvas.
        size_t cells = canvas_cells(doc.p_canvas);
        std::vector<frame> appended;
        for (size_t i = 0; i < clip.size(); ++i) {
            if (static_cast<int64_t>(jiep) + static_cast<int64_t>(i) >= t0)
                appended.push_back(fit_frame(clip[i], cells ? cells : clip[i].size()));
        }
        effect->ZTcolor.reserve(static_cast<size_t>(total));

        const bool w = doc.p_canvas.list_RGBWY_p == w_view;
        for (size_t i = 0; i < clip.size(); ++i) {
            const int64_t t = static_cast<int64_t>(jiep) + static_cast<int64_t>(i);
            if (t >= t0)
                break;
            frame& target = effect->ZTcolor[static_cast<size_t>(t)];
            const frame& source = clip[i];
            const size_t n = std::min(target.size(), source.size());
            if (w) {
                for (size_t j = 0; j < n; ++j)
                    target[j].w = source[j].w;
            } else {
                for (size_t j = 0; j < n; ++j) {
                    target[j].r = source[j].r;
                    target[j].g = source[j].g;
                    target[j].b = source[j].b;
                }
            }
        }
        for (frame& f : appended)
            effect->ZTcolor.push_back(std::move(f));
        return refreshed(doc);
    });
}

edit_outcome del(project_document& doc, int32_t sta, int32_t en, message_sink& messages)
{
    if (!current_effect(doc))
        return {};
    if (en >= sta) {
        if (!within(doc, {sta, en})) {
            messages.show(frame_numbers_refusal(doc, current_frame_count(doc)));
            return {};
        }
        remove_frames(doc, sta, en);
    }
    edit_outcome out = refreshed(doc);
    out.select_column = 0;
    return out;
}

edit_outcome popup_copy(project_document& doc, const timeline_selection& s, message_sink& messages)
{
    const frame_range r = doc.p_canvas.list_RGBWY_p == w_view ? s.grid2 : s.grid1;
    if (current_frame_count(doc) == 0) {
        doc.ZTcolor_copy.reset(); // a copy of nothing
        return {};
    }
    // A refused copy leaves the clipboard as it was.
    if (!within(doc, r)) {
        messages.show(frame_numbers_refusal(doc, current_frame_count(doc)));
        return {};
    }
    edit_outcome out = guarded(doc, messages, [&] {
        fill_clipboard(doc, r);
        return refreshed(doc);
    });
    if (out.done)
        messages.show(bilingual_message(doc.lg, range_done_text(r, "Copy 完成"),
                                        "Frames " + std::to_string(r.first + 1) + " to " +
                                            std::to_string(r.last + 1) + ": copy done"));
    return out;
}

edit_outcome popup_paste(project_document& doc, const timeline_selection& s, bool after,
                         message_sink& messages)
{
    if (clipboard_count(doc) == 0)
        return {};
    const frame_range r = doc.p_canvas.list_RGBWY_p == w_view ? s.grid2 : s.grid1;
    return pase(doc, after ? r.first + 1 : r.first, messages);
}

edit_outcome popup_cut(project_document& doc, const timeline_selection& s, message_sink& messages)
{
    const frame_range r = s.grid1;
    if (current_frame_count(doc) == 0)
        return {};
    if (!within(doc, r) || r.first > r.last) {
        messages.show(frame_numbers_refusal(doc, current_frame_count(doc)));
        return {};
    }
    return guarded(doc, messages, [&] {
        fill_clipboard(doc, r);
        remove_frames(doc, r.first, r.last);
        return refreshed(doc);
    });
}

edit_outcome popup_delete(project_document& doc, const timeline_selection& s, message_sink& messages)
{
    const frame_range r = s.grid1;
    if (current_frame_count(doc) == 0)
        return {};
    edit_outcome out = del(doc, r.first, r.last, messages);
    if (out.done)
        messages.show(bilingual_message(doc.lg, range_done_text(r, "Del 完成"),
                                        "Frames " + std::to_string(r.first + 1) + " to " +
                                            std::to_string(r.last + 1) + ": deleted"));
    return out;
}

edit_outcome copy_dialog(project_document& doc, std::string_view start, std::string_view end,
                         message_sink& messages)
{
    const auto typed = typed_range(doc, start, end, messages);
    if (!typed)
        return {};
    return guarded(doc, messages, [&] {
        fill_clipboard(doc, {typed->first - 1, typed->second - 1});
        return refreshed(doc);
    });
}

edit_outcome paste_dialog(project_document& doc, std::string_view n, bool after, message_sink& messages)
{
    if (!current_effect(doc) || clipboard_count(doc) == 0)
        return {};
    const int32_t count = current_frame_count(doc);
    // An empty effect takes a paste at its start only.
    const std::optional<int32_t> number = typed_frame(doc, n, std::max(count, 1), messages);
    if (!number)
        return {};
    const int32_t jiep = std::min(after ? *number : *number - 1, count);
    return pase(doc, jiep, messages);
}

edit_outcome cut_dialog(project_document& doc, std::string_view start, std::string_view end,
                        message_sink& messages)
{
    const auto typed = typed_range(doc, start, end, messages);
    if (!typed)
        return {};
    const int32_t lo = std::min(typed->first, typed->second) - 1;
    const int32_t hi = std::max(typed->first, typed->second) - 1;
    edit_outcome out = guarded(doc, messages, [&] {
        fill_clipboard(doc, {lo, hi});
        remove_frames(doc, lo, hi);
        return refreshed(doc);
    });
    if (out.done)
        out.select_column = 0;
    return out;
}

edit_outcome delete_dialog(project_document& doc, std::string_view start, std::string_view end,
                           message_sink& messages)
{
    const auto typed = typed_range(doc, start, end, messages);
    if (!typed)
        return {};
    return del(doc, std::min(typed->first, typed->second) - 1, std::max(typed->first, typed->second) - 1,
               messages);
}

edit_outcome raise_frames(project_document& doc, int32_t lo, int32_t hi, int64_t m, message_sink& messages)
{
    tcolor_list_class* effect = current_effect(doc);
    if (!effect || effect->ZTcolor.empty())
        return {};
    if (lo > hi || !within(doc, {lo, hi})) {
        messages.show(frame_numbers_refusal(doc, current_frame_count(doc)));
        return {};
    }
    if (m < 1) {
        messages.show(bilingual_message(doc.lg, "倍数须至少为 1", "The multiple must be at least 1."));
        return {};
    }
    auto& frames = effect->ZTcolor;
    const int64_t span = static_cast<int64_t>(hi) - lo + 1;
    // span and m are both below 2^31, so the product fits.
    const int64_t total = m > max_frames ? max_frames + 1 : static_cast<int64_t>(frames.size()) - span + span * m;
    if (total > max_frames) {
        messages.show(bilingual_message(doc.lg, "加倍后帧数过多",
                                        "Raising these frames would make more than " +
                                            std::to_string(max_frames) + " frames."));
        return {};
    }
    uint64_t block_bytes = 0;
    for (int32_t k = lo; k <= hi; ++k)
        block_bytes += frames[static_cast<size_t>(k)].size() * sizeof(t_color);
    if (!fits_in_memory(block_bytes * static_cast<uint64_t>(m))) {
        messages.show(memory_message(doc));
        return {};
    }
    return guarded(doc, messages, [&] {
        // The stretched block goes through the clipboard, which is left
        // empty once the raise is done (and as it was when it fails).
        std::vector<frame> block;
        block.reserve(static_cast<size_t>(span * m));
        for (int32_t k = lo; k <= hi; ++k)
            for (int64_t c = 0; c < m; ++c)
                block.push_back(frames[static_cast<size_t>(k)]);
        std::vector<frame> result;
        result.reserve(static_cast<size_t>(total));
        // Nothing below throws: frames only move from here on.
        for (int32_t k = 0; k < lo; ++k)
            result.push_back(std::move(frames[static_cast<size_t>(k)]));
        for (frame& f : block)
            result.push_back(std::move(f));
        for (size_t k = static_cast<size_t>(hi) + 1; k < frames.size(); ++k)
            result.push_back(std::move(frames[k]));
        frames = std::move(result);
        doc.ZTcolor_copy.emplace();
        return refreshed(doc);
    });
}

edit_outcome raise_dialog(project_document& doc, std::string_view start, std::string_view end,
                          std::string_view multiple, message_sink& messages)
{
    const auto typed = typed_range(doc, start, end, messages);
    if (!typed)
        return {};
    const std::optional<int64_t> m = parse_count(multiple);
    if (!m || *m < 1) {
        messages.show(bilingual_message(doc.lg, "倍数须至少为 1", "The multiple must be at least 1."));
        return {};
    }
    return raise_frames(doc, std::min(typed->first, typed->second) - 1,
                        std::max(typed->first, typed->second) - 1, *m, messages);
}
