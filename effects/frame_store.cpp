#include "frame_store.h"

#include "p_back_dot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <unistd.h>

size_t canvas_cells(const z_canvas_class& canvas)
{
    if (canvas.h <= 0 || canvas.w <= 0)
        return 0;
    return static_cast<size_t>(canvas.h) * static_cast<size_t>(canvas.w);
}

frame make_frame(const z_canvas_class& canvas)
{
    return frame(canvas_cells(canvas));
}

frame fit_frame(const frame& source, size_t cells)
{
    frame out(cells);
    std::copy_n(source.begin(), std::min(cells, source.size()), out.begin());
    return out;
}

bool fits_in_memory(uint64_t bytes)
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return true; // unknown: let the allocation decide
    return bytes <= static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) / 2;
}

tcolor_list_class* current_effect(project_document& doc)
{
    if (doc.ZTColor_n < 0 || static_cast<size_t>(doc.ZTColor_n) >= doc.ZTcolor_list.size())
        return nullptr;
    return &doc.ZTcolor_list[static_cast<size_t>(doc.ZTColor_n)];
}

const tcolor_list_class* current_effect(const project_document& doc)
{
    return current_effect(const_cast<project_document&>(doc));
}

int32_t current_frame_count(const project_document& doc)
{
    const tcolor_list_class* effect = current_effect(doc);
    return effect ? static_cast<int32_t>(effect->ZTcolor.size()) : 0;
}

bool append_frame(project_document& doc, frame f)
{
    tcolor_list_class* effect = current_effect(doc);
    if (!effect)
        return false;
    effect->ZTcolor.push_back(std::move(f));
    return true;
}

bool insert_frames(project_document& doc, int32_t at, std::vector<frame> frames)
{
    tcolor_list_class* effect = current_effect(doc);
    if (!effect || at < 0 || static_cast<size_t>(at) > effect->ZTcolor.size())
        return false;
    effect->ZTcolor.insert(effect->ZTcolor.begin() + at, std::make_move_iterator(frames.begin()),
                           std::make_move_iterator(frames.end()));
    return true;
}

std::string timeline_header(int32_t column)
{
    return std::to_string(static_cast<int64_t>(column) + 1);
}

std::string total_frames_text(int32_t count)
{
    return "TotalFrames:" + std::to_string(count);
}

timeline_view CellDraw(project_document& doc)
{
    timeline_view v;
    const int32_t frames = current_frame_count(doc);
    v.scroll_max = std::max(frames - 1, 0);
    doc.TotalFrames_d = v.scroll_max;
    v.columns = doc.TotalFrames;
    v.grid1_enabled = doc.TotalFrames >= 2;
    v.status = total_frames_text(doc.TotalFrames);
    return v;
}

timeline_view timeline_refresh(project_document& doc)
{
    doc.TotalFrames = current_frame_count(doc);
    return CellDraw(doc);
}

effect_tree left_tree2(const project_document& doc)
{
    effect_tree tree;
    tree.nodes.reserve(doc.ZTcolor_list.size());
    for (size_t i = 1; i <= doc.ZTcolor_list.size(); ++i)
        tree.nodes.push_back(effect_node_text(doc.lg, static_cast<int>(i)));
    if (doc.ZTColor_n >= 0 && static_cast<size_t>(doc.ZTColor_n) < tree.nodes.size())
        tree.current = tree.nodes[static_cast<size_t>(doc.ZTColor_n)];
    return tree;
}

timeline_view add_effect(project_document& doc)
{
    const auto n = static_cast<int32_t>(doc.ZTcolor_list.size());
    doc.ZTColor_n = n;
    doc.ZTcolor_list.push_back(tcolor_list_class{n, {}});
    return timeline_refresh(doc);
}

timeline_view delete_current_effect(project_document& doc)
{
    const int32_t n = doc.ZTColor_n;
    if (n >= 0 && static_cast<size_t>(n) < doc.ZTcolor_list.size()) {
        if (n < 1) {
            doc.ZTcolor_list[0].ZTcolor.clear();
            doc.ZTcolor_list[0].ZTcolor.shrink_to_fit();
        } else {
            doc.ZTcolor_list.erase(doc.ZTcolor_list.begin() + n);
        }
    }
    // There is always an effect to make current.
    if (doc.ZTcolor_list.empty())
        doc.ZTcolor_list.push_back(tcolor_list_class{0, {}});
    doc.ZTColor_n = std::max(static_cast<int32_t>(doc.ZTcolor_list.size()) - 1, 0);
    return timeline_refresh(doc);
}

std::optional<timeline_view> select_effect(project_document& doc, int index, int level)
{
    if (level != 0 || index < 0 || static_cast<size_t>(index) >= doc.ZTcolor_list.size())
        return std::nullopt;
    doc.ZTColor_n = index;
    doc.TotalFrames = current_frame_count(doc);
    doc.TotalFrames_d = doc.TotalFrames - 1;
    return CellDraw(doc);
}

namespace {

// Channel byte to 0.0-1.0, the same value as c / 255.0f, without a division
// per entry.
const std::array<float, 256>& channel_table()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[static_cast<size_t>(c)] = static_cast<float>(c) / 255.0f;
        return t;
    }();
    return table;
}

// Writes the frame's colours into the edit page's grid, or into the dots of
// the view's copy Tcontroller_color on the general page. `cells_too` also gives the grid's
// cell records the colours, as a timeline selection does.
show_status paint_frame(project_document& doc, view_copies& copies, int page, const frame& f, bool cells_too)
{
    if (page != edit_page && page != general_page)
        return show_status::shown;
    // Every consumer bounds its reads by the frame's own length; a frame
    // made for a smaller canvas is not shown at all rather than in part.
    if (f.size() < canvas_cells(doc.p_canvas))
        return show_status::frame_too_short;

    const std::array<float, 256>& level = channel_table();
    const bool w = doc.p_canvas.list_RGBWY_p == w_view;
    auto colour_of = [&](const t_color& c) {
        return w ? gl_color{level[c.w], level[c.w], level[c.w], 0.5f}
                 : gl_color{level[c.r], level[c.g], level[c.b], 0.5f};
    };

    if (page == edit_page) {
        if (!doc.z_pbackdot)
            return show_status::shown;
        Tp_back_dot& store = *doc.z_pbackdot;
        auto& vertices = store.z_back_dot.dot;
        auto& cells = store.z_back_dot.dot_cs;
        if (f.size() < vertices.size())
            return show_status::frame_too_short;
        // One pass per list with the channel choice taken outside the loop:
        // this runs at every playback tick.
        const size_t n = vertices.size();
        const size_t m = cells_too ? std::min(n, cells.size()) : 0;
        auto fill = [&](auto colour) {
            const t_color* src = f.data();
            z_back_array_class* out = vertices.data();
            for (size_t i = 0; i < n; ++i)
                out[i].color = colour(src[i]);
            z_back_Tcontroller* cell = cells.data();
            for (size_t i = 0; i < m; ++i)
                cell[i].d_color = out[i].color;
        };
        if (w)
            fill([&](const t_color& c) { return gl_color{level[c.w], level[c.w], level[c.w], 0.5f}; });
        else
            fill([&](const t_color& c) { return gl_color{level[c.r], level[c.g], level[c.b], 0.5f}; });
        if (store.view())
            store.view()->updat_vabo_dot(vertices);
        return show_status::shown;
    }

    // General page: each dot takes the entry of its own grid cell, read from
    // the source's cell record (the copy holds drawing records only).
    // A copy placed before the view moved or the wiring changed follows the
    // source first, so that its entries line up with the source's dots.
    tcontroller_color_in_view(doc, copies);
    const double columns = doc.p_canvas.w;
    const size_t controllers = std::min(copies.Tcontroller_color.size(), doc.Tcontroller.size());
    for (size_t c = 0; c < controllers; ++c) {
        auto& ports = copies.Tcontroller_color[c].portlist;
        const auto& source_ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size() && p < source_ports.size(); ++p) {
            tcontroller_cc& port = ports[p];
            const auto& cells = source_ports[p].dot_cs;
            const size_t n = std::min(port.dot.size(), cells.size());
            for (size_t j = 0; j < n; ++j) {
                const m_Tpoint& at = cells[j].dot_t;
                const double index = std::trunc(at.y * columns + at.x);
                // A dot off the grid has no entry of its own.
                if (!(index >= 0.0 && index < static_cast<double>(f.size())))
                    continue;
                port.dot[j].color = colour_of(f[static_cast<size_t>(index)]);
            }
        }
    }
    return show_status::shown;
}

} // namespace

gl_color shown_colour(const t_color& c, uint8_t view)
{
    const std::array<float, 256>& level = channel_table();
    if (view == w_view)
        return {level[c.w], level[c.w], level[c.w], 0.5f};
    return {level[c.r], level[c.g], level[c.b], 0.5f};
}

show_status show_frame(project_document& doc, tool_state& tools, view_copies& copies, int page, int32_t k)
{
    const tcolor_list_class* effect = current_effect(doc);
    if (!effect || effect->ZTcolor.empty() || k < 0 || static_cast<size_t>(k) >= effect->ZTcolor.size())
        return show_status::nothing;
    doc.TotalFrames_d = k;
    tools.p_state.set_key_down(k_null);
    return paint_frame(doc, copies, page, effect->ZTcolor[static_cast<size_t>(k)], true);
}

show_status yanshi(project_document& doc, view_copies& copies, int page, const frame& f, message_sink& messages)
{
    const show_status s = paint_frame(doc, copies, page, f, false);
    if (s == show_status::frame_too_short)
        messages.show(failure_message(doc.lg, failure_point::show_frame, doc.support_address));
    return s;
}

bool selection_shows_frame(int grid, int row, uint8_t view)
{
    if (grid == 2)
        return true;
    return grid == 1 && row == static_cast<int>(view) + 1;
}
