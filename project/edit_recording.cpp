#include "edit_recording.h"

#include "frame_store.h"
#include "new_project.h"
#include "p_back_dot.h"
#include "selection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The pointer as the gestures take it: whole pixels, bounded.
int32_t pixel(float v)
{
    constexpr float limit = static_cast<float>(std::numeric_limits<int32_t>::max() / 2);
    if (!(std::fabs(v) < limit))
        return v < 0 ? -static_cast<int32_t>(limit) : static_cast<int32_t>(limit);
    return static_cast<int32_t>(std::trunc(v));
}

bool valid(TPoint p)
{
    return p.x != -1 && p.y != -1;
}

// The node a single dot or a module's top-left goes to for the pointer.
TPoint placement_at(const project_document& doc, int32_t px, int32_t py)
{
    const TPoint n = doc.z_pbackdot->get_mouse_info(float(px), float(py), doc.p_canvas);
    if (!valid(n))
        return {-1, -1};
    return {n.x - 1, n.y - 1};
}

bool region_tool(key_lock k)
{
    return k >= k_add_m1 && k <= k_add_m4;
}

edit_kind placing(const project_document& doc, edit_kind kind)
{
    return doc.p_canvas.m_layer_down ? edit_kind::multi_layer : kind;
}

// The drop of a moving selection at pixel (px, py): the ports of the
// moving dots, every cell their dots occupy and every target cell, found as
// the drop finds them.
edit_scope drop_scope(const project_document& doc, const tool_state& tools, int32_t px, int32_t py)
{
    edit_scope s = move_scope(doc, 0, 0);
    const Tp_back_dot& store = *doc.z_pbackdot;
    for (const g_tclass& e : doc.select_dot) {
        const TPoint n = store.get_mouse_info(std::trunc(e.dot_cs.pix.x + float(px) - float(tools.pp1.x)),
                                              std::trunc(e.dot_cs.pix.y + float(py) - float(tools.pp1.y)),
                                              doc.p_canvas);
        if (valid(n))
            s.add_rect(doc, n.y - 1, n.x - 1, n.y, n.x);
    }
    return s;
}

} // namespace

bool stroke_open(const tool_state& tools)
{
    return tools.p_state.get_key_value() == k_dandian && tools.mouse_state[0].key_count == 1;
}

std::optional<planned_edit> plan_mouse_down(const project_document& doc, const tool_state& tools, mouse_button button,
                                            float x, float y)
{
    if (button != mouse_button::left || !has_canvas(doc))
        return std::nullopt;
    const key_lock tool = tools.p_state.get_key_value();
    const mouse_state_class left = tools.p_state.get_mouse(1);
    const int32_t px = pixel(x), py = pixel(y);
    if (left.key_count <= 0) {
        if (tool == k_dandian) {
            const TPoint s = placement_at(doc, px, py);
            return planned_edit{placing(doc, edit_kind::single_dots), fill_scope(doc, s.y, s.x, s.y + 1, s.x + 1)};
        }
        if (tool == k_mk) {
            const TPoint s = placement_at(doc, px, py);
            return planned_edit{placing(doc, edit_kind::module_stamp),
                                fill_scope(doc, s.y, s.x, s.y + tools.mk_hw.y, s.x + tools.mk_hw.x)};
        }
        return std::nullopt;
    }
    if (region_tool(tool)) {
        const TPoint e = doc.z_pbackdot->get_select_mouse_info(float(px), float(py), doc.p_canvas);
        return planned_edit{placing(doc, edit_kind::region_fill),
                            fill_scope(doc, tools.m_info_s.y, tools.m_info_s.x, e.y, e.x)};
    }
    if (tool == k_select && left.key_type == 1 && !doc.select_dot.empty())
        return planned_edit{edit_kind::move, drop_scope(doc, tools, px, py)};
    return std::nullopt;
}

std::optional<planned_edit> plan_mouse_move(const project_document& doc, const tool_state& tools, float x, float y)
{
    if (!has_canvas(doc) || !stroke_open(tools))
        return std::nullopt;
    const TPoint s = placement_at(doc, pixel(x), pixel(y));
    if (!valid(s))
        return std::nullopt;
    return planned_edit{placing(doc, edit_kind::single_dots), fill_scope(doc, s.y, s.x, s.y + 1, s.x + 1)};
}

void begin_planned(edit_history& history, project_document& doc, const planned_edit& plan)
{
    if (history.recording() && history.open_kind() == plan.kind)
        history.widen(doc, plan.scope);
    else
        history.begin(doc, plan.kind, plan.scope);
}

bool commit_unless_stroke(edit_history& history, project_document& doc, const tool_state& tools)
{
    if (!history.recording() || stroke_open(tools))
        return false;
    return history.commit(doc);
}

// ------------------------------------------------------------- timeline

namespace {

int32_t frames_now(const project_document& doc)
{
    return current_frame_count(doc);
}

edit_scope span(const project_document& doc, int32_t first, int32_t last)
{
    const int32_t n = frames_now(doc);
    if (first > last || first < 0 || first >= n)
        return frames_scope(doc, 0, 0);
    last = std::min(last, n - 1);
    return frames_scope(doc, first, last - first + 1);
}

edit_scope paste_at(const project_document& doc, int32_t at)
{
    const int32_t n = frames_now(doc);
    if (at < 0 || at > n)
        return frames_scope(doc, 0, 0);
    const int32_t clip = clipboard_count(doc);
    return frames_scope(doc, at, std::min(clip, n - at));
}

} // namespace

edit_scope popup_paste_scope(const project_document& doc, const timeline_selection& s, bool after)
{
    const frame_range r = doc.p_canvas.list_RGBWY_p == w_view ? s.grid2 : s.grid1;
    return paste_at(doc, after ? r.first + 1 : r.first);
}

edit_scope popup_range_scope(const project_document& doc, const timeline_selection& s)
{
    return span(doc, s.grid1.first, s.grid1.last);
}

edit_scope white_scope(const project_document& doc, const timeline_selection& s)
{
    const frame_range r = doc.p_canvas.list_RGBWY_p == w_view ? s.grid2 : s.grid1;
    return span(doc, std::min(r.first, r.last), std::max(r.first, r.last));
}

edit_scope paste_dialog_scope(const project_document& doc, std::string_view n, bool after)
{
    const std::optional<int64_t> number = parse_count(n);
    if (!number || *number < 1 || *number > std::numeric_limits<int32_t>::max())
        return frames_scope(doc, 0, 0);
    const int32_t count = frames_now(doc);
    return paste_at(doc, std::min(after ? int32_t(*number) : int32_t(*number) - 1, count));
}

edit_scope range_dialog_scope(const project_document& doc, std::string_view start, std::string_view end)
{
    const std::optional<int64_t> a = parse_count(start), b = parse_count(end);
    if (!a || !b || *a < 1 || *b < 1 || *a > std::numeric_limits<int32_t>::max() ||
        *b > std::numeric_limits<int32_t>::max())
        return frames_scope(doc, 0, 0);
    return span(doc, int32_t(std::min(*a, *b)) - 1, int32_t(std::max(*a, *b)) - 1);
}

edit_scope add_effect_scope(const project_document& doc)
{
    edit_scope s;
    s.effect = int32_t(doc.ZTcolor_list.size());
    return s;
}

edit_scope delete_effect_scope(const project_document& doc)
{
    edit_scope s;
    s.effect = doc.ZTColor_n;
    s.effect_goes = true;
    return s;
}

// ---------------------------------------------------------- undo, redo

namespace {

// A move under way goes back first, and the selection ends (the step may
// take the dots it marks away); a gesture left half done would go on from a
// state that is gone.
void end_gestures(project_document& doc, tool_state& tools)
{
    if (move_under_way(tools))
        refuse_move(doc);
    if (!doc.select_dot.empty())
        select_clear(doc, tools);
    tools.mouse_state = {};
    tools.p_state.set_mouse(mouse_state_class{0, 0, 0});
}

// The selection also ends after the step is in place: the step may have
// brought back dots that were selected when it was made (a deletion or a
// move).
history_change end_selection(project_document& doc, tool_state& tools, history_change change)
{
    if (!doc.select_dot.empty()) {
        select_clear(doc, tools);
        change.layout = true;
    }
    return change;
}

} // namespace

history_change undo_edit(edit_history& history, project_document& doc, tool_state& tools)
{
    if (history.recording())
        history.commit(doc);
    if (!history.can_undo())
        return {};
    end_gestures(doc, tools);
    return end_selection(doc, tools, history.undo(doc));
}

history_change redo_edit(edit_history& history, project_document& doc, tool_state& tools)
{
    if (history.recording())
        history.commit(doc);
    if (!history.can_redo())
        return {};
    end_gestures(doc, tools);
    return end_selection(doc, tools, history.redo(doc));
}
