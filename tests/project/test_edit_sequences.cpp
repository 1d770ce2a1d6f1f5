// Random sequences of the editing gestures a user makes — fills (also on
// several layers), module stamps and single dots, click and rubber-band
// selections, tree highlights, right clicks, moves (also dropped off the
// grid) and deletions, saving and opening again, and the timeline's copy,
// cut, paste, delete and raise — checked after every step against a small
// model of what the user meant: which dots exist where and how they are
// drawn, which are selected, which addresses every cell holds, and which
// frames the effect and the clipboard hold.
#include "Tcontroller_c.h"
#include "canvas.h"
#include "canvas_interaction.h"
#include "frame_store.h"
#include "layout_checks.h"
#include "project_file.h"
#include "region_fill.h"
#include "selection.h"
#include "timeline_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using address = std::tuple<int, int, int>; // controller, port, pixel
using node = std::pair<int, int>;          // row, column

address key(const Tcontroll_pix& a)
{
    return {a.tcontoller_n, a.port_n, a.pix};
}

// What the user expects of the layout.
struct layout_model {
    int h = 0, w = 0;
    std::map<address, node> dots;              // every wired dot and its node
    std::map<node, std::vector<address>> cells; // addresses of a node, oldest first
    std::vector<address> selected;              // in the order they were selected
    std::map<address, gl_color> colour;         // wiring colour of every dot

    bool is_selected(const address& a) const
    {
        return std::find(selected.begin(), selected.end(), a) != selected.end();
    }
    bool cell_selected(node n) const
    {
        const auto found = cells.find(n);
        if (found == cells.end())
            return false;
        return std::any_of(found->second.begin(), found->second.end(),
                           [this](const address& a) { return is_selected(a); });
    }
    const std::vector<address>& at(node n) const
    {
        static const std::vector<address> none;
        const auto found = cells.find(n);
        return found == cells.end() ? none : found->second;
    }

    // After a placement: the dots the document gained are new and not
    // selected; the others must not have moved or been renumbered.
    void take_new_dots(const project_document& doc)
    {
        for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
            const auto& ports = doc.Tcontroller[c].portlist;
            for (size_t p = 0; p < ports.size(); ++p) {
                for (size_t k = 0; k < ports[p].dot_cs.size(); ++k) {
                    const address a{int(c), int(p), int(k)};
                    if (dots.count(a))
                        continue;
                    const m_Tpoint& t = ports[p].dot_cs[k].dot_t;
                    const node n{int(t.y), int(t.x)};
                    dots[a] = n;
                    cells[n].push_back(a);
                    // A port starts magenta; its other dots take their
                    // controller's colour when placed, and keep it.
                    colour[a] = k == 0 ? port_magenta : port_palette_color(int(c));
                }
            }
        }
    }

    void select_top(node n)
    {
        if (!at(n).empty())
            selected.push_back(at(n).back());
    }

    // The rubber band between next-node corners s and e (x column, y row).
    void select_band(TPoint s, TPoint e, int select_type, bool multi_layer)
    {
        selected.clear();
        if (select_type == 0)
            return;
        for (int r = std::max(std::min(s.y, e.y), 0); r < std::min(std::max(s.y, e.y), h); ++r)
            for (int c = std::max(std::min(s.x, e.x), 0); c < std::min(std::max(s.x, e.x), w); ++c) {
                const auto& list = at({r, c});
                if (list.empty())
                    continue;
                if (select_type == 1 && multi_layer)
                    selected.insert(selected.end(), list.begin(), list.end());
                else
                    selected.push_back(list.back());
            }
    }

    void highlight(int controller)
    {
        selected.clear();
        for (const auto& [a, n] : dots)
            if (std::get<0>(a) == controller)
                selected.push_back(a); // map order: port, then pixel
    }

    // A move of the selection by (dr, dc) nodes. False when refused.
    bool move(int dr, int dc, bool multi_layer)
    {
        for (const address& a : selected) {
            const node n = dots.at(a);
            if (n.first + dr < 0 || n.first + dr >= h || n.second + dc < 0 || n.second + dc >= w)
                return false;
        }
        auto lifted = cells;
        for (const address& a : selected) {
            auto& list = lifted[dots.at(a)];
            list.erase(std::find(list.begin(), list.end(), a));
        }
        if (!multi_layer)
            for (const address& a : selected) {
                const node n = dots.at(a);
                if (!lifted[{n.first + dr, n.second + dc}].empty())
                    return false;
            }
        for (const address& a : selected) {
            node& n = dots.at(a);
            n = {n.first + dr, n.second + dc};
            lifted[n].push_back(a);
        }
        cells = std::move(lifted);
        return true;
    }

    // Exactly the selected dots go; ports close up, empty controllers go,
    // and the cells list their addresses in address order again.
    void delete_selected()
    {
        // controller, port, dots in order with their colours
        std::map<int, std::map<int, std::vector<std::pair<node, gl_color>>>> kept;
        std::map<int, int> ports_of;
        for (const auto& [a, n] : dots) {
            ports_of[std::get<0>(a)] = std::max(ports_of[std::get<0>(a)], std::get<1>(a) + 1);
            if (!is_selected(a))
                kept[std::get<0>(a)][std::get<1>(a)].push_back({n, colour.at(a)});
        }
        dots.clear();
        cells.clear();
        colour.clear();
        int controller = 0;
        for (const auto& [c, ports] : kept) {
            for (const auto& [p, list] : ports)
                for (size_t k = 0; k < list.size(); ++k) {
                    dots[{controller, p, int(k)}] = list[k].first;
                    colour[{controller, p, int(k)}] = k == 0 ? port_magenta : list[k].second;
                }
            ++controller;
        }
        for (const auto& [a, n] : dots)
            cells[n].push_back(a);
        selected.clear();
    }
};

// What the user expects of the current effect and the frame clipboard.
struct timeline_model {
    std::vector<frame> frames;
    std::vector<frame> clipboard; // an absent clipboard holds no frames

    int count() const { return int(frames.size()); }
    bool within(frame_range r) const { return r.first >= 0 && r.last >= 0 && r.first < count() && r.last < count(); }
    std::vector<frame> range(frame_range r) const
    {
        return r.first > r.last ? std::vector<frame>{}
                                : std::vector<frame>(frames.begin() + r.first, frames.begin() + r.last + 1);
    }
    // The clipboard over the frames from `at` on: existing frames take the
    // channels of the view only, the rest is appended whole.
    void paste(int at, bool w)
    {
        for (size_t i = 0; i < clipboard.size(); ++i) {
            const size_t t = size_t(at) + i;
            if (t >= frames.size()) {
                frames.push_back(clipboard[i]);
                continue;
            }
            for (size_t j = 0; j < frames[t].size(); ++j) {
                if (w) {
                    frames[t][j].w = clipboard[i][j].w;
                } else {
                    frames[t][j].r = clipboard[i][j].r;
                    frames[t][j].g = clipboard[i][j].g;
                    frames[t][j].b = clipboard[i][j].b;
                }
            }
        }
    }
};

void expect_timeline_matches(const project_document& doc, const timeline_model& model)
{
    const tcolor_list_class* effect = current_effect(doc);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->ZTcolor == model.frames) << "the effect's frames (" << effect->ZTcolor.size() << " of "
                                                 << model.frames.size() << ")";
    EXPECT_EQ(doc.TotalFrames, model.count()) << "TotalFrames";
    const std::vector<frame> clipboard = doc.ZTcolor_copy ? *doc.ZTcolor_copy : std::vector<frame>{};
    EXPECT_TRUE(clipboard == model.clipboard) << "the clipboard (" << clipboard.size() << " frames, expected "
                                              << model.clipboard.size() << ")";
}

node node_of(const z_back_Tcontroller& dot)
{
    return {int(dot.dot_t.y), int(dot.dot_t.x)};
}

// The document against the model: dots, cells, and the selection with
// every mark that shows it — and no mark anywhere else.
void expect_matches(const project_document& doc, const layout_model& model)
{
    std::map<address, node> dots;
    std::set<address> marked;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
        for (size_t p = 0; p < doc.Tcontroller[c].portlist.size(); ++p) {
            const tcontroller_cc& port = doc.Tcontroller[c].portlist[p];
            for (size_t k = 0; k < port.dot_cs.size(); ++k) {
                const address a{int(c), int(p), int(k)};
                dots[a] = node_of(port.dot_cs[k]);
                if (port.dot_cs[k].sel_bool)
                    marked.insert(a);
            }
        }
    EXPECT_EQ(dots, model.dots) << "the dots and their nodes";

    std::vector<address> selected;
    for (const g_tclass& e : doc.select_dot)
        selected.push_back(key(e.dot_cs.t_array));
    EXPECT_EQ(selected, model.selected) << "the selection";
    EXPECT_EQ(marked, std::set<address>(model.selected.begin(), model.selected.end()))
        << "port entries marked selected";

    // Every wired dot is drawn on its node, white while selected and in its
    // wiring colour otherwise: magenta at the start of a port, its
    // controller's colour after it.
    const Tp_back_dot& grid = *doc.z_pbackdot;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
        for (size_t p = 0; p < doc.Tcontroller[c].portlist.size(); ++p) {
            const tcontroller_cc& port = doc.Tcontroller[c].portlist[p];
            for (size_t k = 0; k < port.dot.size() && k < port.dot_cs.size(); ++k) {
                const address a{int(c), int(p), int(k)};
                const node n = node_of(port.dot_cs[k]);
                if (n.first < 0 || n.first >= model.h || n.second < 0 || n.second >= model.w)
                    continue; // reported above
                const m_Tpoint& at = grid.z_back_dot.dot_cs[grid.cell_index(n.first, n.second)].pix;
                const z_back_array_class& drawn = port.dot[k];
                EXPECT_TRUE(drawn.pix.x == at.x && drawn.pix.y == at.y)
                    << "dot " << address_text({int(c), int(p), int(k)}) << " drawn at (" << drawn.pix.x << ","
                    << drawn.pix.y << "), its node at (" << at.x << "," << at.y << ")";
                const auto own = model.colour.find(a);
                if (own == model.colour.end())
                    continue; // reported above
                const gl_color want = model.is_selected(a) ? gl_color{1, 1, 1, 1} : own->second;
                // The project file keeps a colour as a byte.
                const auto near = [](float a, float b) { return std::fabs(a - b) <= 1.0f / 255.0f; };
                EXPECT_TRUE(near(drawn.color.r, want.r) && near(drawn.color.g, want.g) && near(drawn.color.b, want.b))
                    << "dot " << address_text({int(c), int(p), int(k)}) << " drawn in (" << drawn.color.r << ","
                    << drawn.color.g << "," << drawn.color.b << ")";
            }
        }

    const Tp_back_dot& store = *doc.z_pbackdot;
    for (int r = 0; r < model.h; ++r)
        for (int c = 0; c < model.w; ++c) {
            const z_back_Tcontroller& cell = store.z_back_dot.dot_cs[store.cell_index(r, c)];
            std::vector<address> listed;
            if (cell.t_array_dot)
                for (const Tcontroll_pix& a : *cell.t_array_dot)
                    listed.push_back(key(a));
            EXPECT_EQ(listed, model.at({r, c})) << "addresses of cell (" << r << "," << c << ")";
            EXPECT_EQ(cell.sel_bool, model.cell_selected({r, c})) << "mark of cell (" << r << "," << c << ")";
        }
}

struct session {
    project_document doc;
    tool_state tools;
    layout_model model;
    timeline_model timeline;
    recording_message_sink messages;
    recording_message_sink timeline_messages; // the timeline's reports and refusals
    std::mt19937 random;
    std::string log; // the steps so far, to replay a failure by hand

    session(unsigned seed, int h, int w, int ports, int capacity)
        : doc(small_project(h, w, ports, capacity)), random(seed)
    {
        model.h = h;
        model.w = w;
    }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    // Panel pixel of a node, or a few pixels before it (nearest to the node
    // but not on its dot).
    float px(int column, bool on_dot) const { return 100.0f + 10.0f * float(column) - (on_dot ? 0.0f : 4.0f); }
    float py(int row, bool on_dot) const { return 100.0f + 10.0f * float(row) - (on_dot ? 0.0f : 4.0f); }

    void left_click(node n, bool on_dot)
    {
        mouse_move(doc, tools, px(n.second, on_dot), py(n.first, on_dot));
        mouse_down(doc, tools, mouse_button::left, px(n.second, on_dot), py(n.first, on_dot));
        mouse_up(doc, tools, mouse_button::left, px(n.second, on_dot), py(n.first, on_dot));
    }

    node any_node() { return {pick(0, model.h - 1), pick(0, model.w - 1)}; }

    // One region over the whole canvas, serpentine from the top left.
    void fill_canvas()
    {
        tools.m_info_s = {0, 0};
        tools.m_info_e = {model.w, model.h};
        set_auto_m(doc, tools, 1);
        model.take_new_dots(doc);
    }

    // Where a region corner falls for a click at a node: the first node at or
    // after the pointer, and the node count at or past the last node.
    static int next_index(float p, int nodes)
    {
        if (100.0f > p)
            return 0;
        if (p >= 100.0f + 10.0f * float(nodes - 1))
            return nodes;
        return int(std::ceil((p - 100.0f) / 10.0f));
    }
    TPoint corner(node n, bool on_dot) const
    {
        return {next_index(px(n.second, on_dot), model.w), next_index(py(n.first, on_dot), model.h)};
    }

    void place()
    {
        set_multi_layer(doc, pick(0, 2) == 0);
        switch (pick(0, 2)) {
        case 0: {
            tools.m_info_s = {pick(0, model.w), pick(0, model.h)};
            tools.m_info_e = {pick(0, model.w), pick(0, model.h)};
            const int pattern = pick(1, 4);
            log += " fill" + std::to_string(pattern);
            set_auto_m(doc, tools, pattern);
            break;
        }
        case 1: {
            tools.mk_hw = {pick(1, 3), pick(1, 3)};
            tools.p_state.set_auto_layer_type_fx(pick(1, 4));
            tools.p_state.set_mk_port_dir(pick(1, 4));
            const node n = any_node();
            log += " module";
            place_module(doc, tools, {n.second, n.first}, pick(0, 1) == 1);
            break;
        }
        default: {
            const node n = any_node();
            log += " dot";
            add_onedot(doc, {n.second, n.first}, {});
        }
        }
        model.take_new_dots(doc);
    }

    // A click of the select tool, with the second click a band or a move
    // needs. The model follows the select tool's rules.
    void select_gesture()
    {
        const int type = pick(1, 2);
        choose_select_tool(doc, tools, type);
        const bool multi_layer = pick(0, 2) == 0;
        set_multi_layer(doc, multi_layer);
        // Often a click on the selection itself, which starts a move.
        node n = any_node();
        if (!model.selected.empty() && pick(0, 1) == 0)
            n = model.dots.at(model.selected[size_t(pick(0, int(model.selected.size()) - 1))]);
        const bool on_dot = pick(0, 2) != 0;
        const bool wired = !model.at(n).empty();
        log += " select" + std::to_string(type) + (multi_layer ? "L" : "") + "@" + std::to_string(n.first) +
               "," + std::to_string(n.second) + (on_dot ? "" : "~");

        enum { none, band, move } follow = none;
        if (model.selected.empty()) {
            if (wired && on_dot)
                model.select_top(n);
            else
                follow = band;
        } else if (!wired) {
            model.selected.clear();
            follow = band;
        } else if (!model.cell_selected(n)) {
            model.selected.clear();
            if (on_dot)
                model.select_top(n);
        } else {
            follow = move;
        }
        left_click(n, on_dot);

        if (follow == band) {
            const node e = any_node();
            log += " band@" + std::to_string(e.first) + "," + std::to_string(e.second);
            left_click(e, false);
            model.select_band(corner(n, on_dot), corner(e, false), type, multi_layer);
        } else if (follow == move && pick(0, 4) == 0) {
            // Dropped off the grid, to the left of or above the first node:
            // refused, every dot back on its node.
            const float x = pick(0, 1) ? 100.0f - 6.0f - 10.0f * float(pick(0, 3)) : px(pick(0, model.w - 1), true);
            const float y = x >= 100.0f || pick(0, 1) ? 100.0f - 6.0f - 10.0f * float(pick(0, 3)) : py(0, true);
            log += " drop-off@" + std::to_string(int(x)) + "," + std::to_string(int(y));
            mouse_move(doc, tools, x, y);
            mouse_down(doc, tools, mouse_button::left, x, y);
            mouse_up(doc, tools, mouse_button::left, x, y);
        } else if (follow == move) {
            const node t = any_node();
            log += " drop@" + std::to_string(t.first) + "," + std::to_string(t.second);
            left_click(t, true);
            model.move(t.first - n.first, t.second - n.second, multi_layer);
        }
    }

    // Save and open again, as the program does it, with the view set back to
    // this session's pan and zoom. The selection ends and the clipboard
    // goes with the project it was taken from; the layout, its colours and
    // the frames stay.
    void save_and_open()
    {
        log += " save-open";
        const project_bytes files = encode_project(doc);
        ASSERT_EQ(open_project_bytes(doc, files, "/edit/p.qv", nullptr, messages), open_status::opened);
        z_canvas_class& c = doc.p_canvas;
        c.jiange = 10;
        c.left_top = {100, 100};
        c.can_w = c.w * 10;
        c.can_h = c.h * 10;
        doc.z_pbackdot->set_p_zcanvas(c);
        doc.z_pbackdot->rsize(c, doc, nullptr);
        model.selected.clear();
        timeline.clipboard.clear();
        // Opening lists every cell's addresses in address order.
        model.cells.clear();
        for (const auto& [a, n] : model.dots)
            model.cells[n].push_back(a);
    }

    frame random_frame()
    {
        frame f(size_t(model.h * model.w));
        for (t_color& c : f)
            c = {uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), uint8_t(pick(0, 255))};
        return f;
    }
    // A range of the grids' columns, now and then past the last frame or
    // reversed.
    frame_range any_range()
    {
        const int n = std::max(timeline.count(), 1);
        int a = pick(0, n + 1), b = pick(0, n + 1);
        if (pick(0, 3) != 0 && a > b)
            std::swap(a, b);
        return {a, b};
    }

    // One step on the timeline. Every refusal shows one message and changes
    // nothing, the clipboard included.
    void timeline_step()
    {
        const bool w = pick(0, 3) == 0;
        doc.p_canvas.list_RGBWY_p = w ? w_view : rgb_view;
        const timeline_selection sel{any_range(), any_range()};
        const frame_range view_range = w ? sel.grid2 : sel.grid1;
        const size_t messages_before = timeline_messages.shown.size();
        size_t expected_messages = 0;
        const int op = pick(0, 6);
        log += " timeline" + std::to_string(op) + (w ? "W" : "") + "(" + std::to_string(sel.grid1.first) + "-" +
               std::to_string(sel.grid1.last) + "/" + std::to_string(sel.grid2.first) + "-" +
               std::to_string(sel.grid2.last) + ")";
        switch (op) {
        case 0: { // frames from a generator
            const int k = pick(1, 3);
            for (int i = 0; i < k; ++i) {
                frame f = random_frame();
                timeline.frames.push_back(f);
                append_frame(doc, std::move(f));
            }
            timeline_refresh(doc);
            break;
        }
        case 1: // copy
            popup_copy(doc, sel, timeline_messages);
            if (timeline.count() == 0) {
                timeline.clipboard.clear();
            } else if (timeline.within(view_range)) {
                timeline.clipboard = timeline.range(view_range);
                expected_messages = 1;
            } else {
                expected_messages = 1;
            }
            break;
        case 2: // cut
            popup_cut(doc, sel, timeline_messages);
            if (timeline.count() == 0)
                break;
            if (!timeline.within(sel.grid1) || sel.grid1.first > sel.grid1.last) {
                expected_messages = 1;
                break;
            }
            timeline.clipboard = timeline.range(sel.grid1);
            timeline.frames.erase(timeline.frames.begin() + sel.grid1.first,
                                  timeline.frames.begin() + sel.grid1.last + 1);
            break;
        case 3: // delete
            popup_delete(doc, sel, timeline_messages);
            if (timeline.count() == 0)
                break;
            expected_messages = 1; // done or refused
            if (sel.grid1.last >= sel.grid1.first && timeline.within(sel.grid1))
                timeline.frames.erase(timeline.frames.begin() + sel.grid1.first,
                                      timeline.frames.begin() + sel.grid1.last + 1);
            break;
        case 4: { // paste before or after the selected column
            const bool after = pick(0, 1) == 1;
            popup_paste(doc, sel, after, timeline_messages);
            if (timeline.clipboard.empty())
                break;
            const int at = view_range.first + (after ? 1 : 0);
            if (at < 0 || at > timeline.count()) {
                expected_messages = 1;
                break;
            }
            timeline.paste(at, w);
            break;
        }
        case 5: { // the copy dialog with typed numbers (from 1)
            const int a = pick(0, timeline.count() + 1), b = pick(0, timeline.count() + 1);
            copy_dialog(doc, std::to_string(a), std::to_string(b), timeline_messages);
            if (timeline.count() == 0 || a < 1 || b < 1 || a > timeline.count() || b > timeline.count()) {
                expected_messages = 1;
                break;
            }
            timeline.clipboard = timeline.range({a - 1, b - 1});
            break;
        }
        default: { // raise: every frame of the range repeated
            const int a = pick(0, timeline.count() + 1), b = pick(0, timeline.count() + 1), m = pick(0, 3);
            raise_dialog(doc, std::to_string(a), std::to_string(b), std::to_string(m), timeline_messages);
            if (timeline.count() == 0 || a < 1 || b < 1 || a > timeline.count() || b > timeline.count() || m < 1) {
                expected_messages = 1;
                break;
            }
            const int lo = std::min(a, b) - 1, hi = std::max(a, b) - 1;
            std::vector<frame> result(timeline.frames.begin(), timeline.frames.begin() + lo);
            for (int k = lo; k <= hi; ++k)
                for (int c = 0; c < m; ++c)
                    result.push_back(timeline.frames[size_t(k)]);
            result.insert(result.end(), timeline.frames.begin() + hi + 1, timeline.frames.end());
            timeline.frames = std::move(result);
            timeline.clipboard.clear();
        }
        }
        EXPECT_EQ(timeline_messages.shown.size() - messages_before, expected_messages) << "messages of the step";
    }

    void highlight()
    {
        if (doc.Tcontroller.empty())
            return;
        const int c = pick(0, int(doc.Tcontroller.size()) - 1);
        log += " tree" + std::to_string(c);
        // What a click on a controller node of the tree does.
        select_clear(doc, tools);
        highlight_controller(doc, c);
        model.highlight(c);
    }

    void right_click()
    {
        log += " right";
        const node n = any_node();
        mouse_down(doc, tools, mouse_button::right, px(n.second, true), py(n.first, true));
        model.selected.clear();
    }

    void remove()
    {
        log += " delete";
        delete_selection(doc, tools, messages);
        if (!model.selected.empty())
            model.delete_selected();
    }
};

// A select click skips the full position pass when the grid store says
// nothing has moved since the last one. Whenever it says so, that pass must
// indeed change nothing: no vertex, no cell position, no wired dot.
bool expect_in_step_is_exact(project_document& doc)
{
    Tp_back_dot& store = *doc.z_pbackdot;
    if (!store.in_step(doc.p_canvas, doc))
        return false;
    auto bytes_of = [](const auto& list) {
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        return std::vector<unsigned char>(p, p + list.size() * sizeof(list[0]));
    };
    auto positions = [&] {
        std::vector<float> out;
        for (const z_back_Tcontroller& c : store.z_back_dot.dot_cs)
            out.insert(out.end(), {c.pix.x, c.pix.y, c.pix.z, c.d_color.r, c.d_color.g, c.d_color.b, c.d_color.a});
        for (const TController_Class& c : doc.Tcontroller)
            for (const tcontroller_cc& port : c.portlist) {
                for (const z_back_Tcontroller& d : port.dot_cs)
                    out.insert(out.end(), {d.pix.x, d.pix.y, d.pix.z});
                for (const z_back_array_class& d : port.dot)
                    out.insert(out.end(), {d.pix.x, d.pix.y, d.pix.z, d.color.r, d.color.g, d.color.b, d.color.a});
            }
        return out;
    };
    const auto vertices = bytes_of(store.z_back_dot.dot);
    const auto before = positions();
    store.rsize(doc.p_canvas, doc, nullptr);
    EXPECT_TRUE(vertices == bytes_of(store.z_back_dot.dot)) << "the grid's vertices were out of step";
    EXPECT_TRUE(before == positions()) << "cells or wired dots were out of step";
    return true;
}

} // namespace

// The steps of the faults users met: a selection that ended left its dot
// marked, so the next deletion took it too.
TEST(EditSequences, DeleteAfterAnEndedSelectionTakesOnlyTheNewOne)
{
    session s(1, 32, 32, 8, 1024);
    s.tools.m_info_s = {0, 0};
    s.tools.m_info_e = {3, 2};
    set_auto_m(s.doc, s.tools, 1); // six dots over rows 0-1, columns 0-2, serpentine
    s.model.take_new_dots(s.doc);
    choose_select_tool(s.doc, s.tools, 1);
    s.left_click({0, 0}, true);
    mouse_down(s.doc, s.tools, mouse_button::right, 500, 500);
    choose_select_tool(s.doc, s.tools, 1);
    s.left_click({1, 2}, true);
    ASSERT_EQ(s.doc.select_dot.size(), 1u);
    delete_selection(s.doc, s.tools, s.messages);
    EXPECT_EQ(s.doc.Tcontroller[0].get_dot_count(0), 5);
    EXPECT_EQ(s.doc.z_pbackdot->get_arrayback_dot_cs(0, 0, {}).t_array, (Tcontroll_pix{0, 0, 0}));
}

// Deleting both addresses of a cell of two layers: the grid keeps no
// address of a controller that is gone, and later gestures still work.
TEST(EditSequences, DeletingEveryLayerOfACellLeavesAConsistentGrid)
{
    session s(1, 1, 1, 1, 16);
    set_multi_layer(s.doc, true);
    s.tools.m_info_s = {0, 0};
    s.tools.m_info_e = {1, 1};
    set_auto_m(s.doc, s.tools, 1);
    set_auto_m(s.doc, s.tools, 1);
    ASSERT_EQ(s.doc.z_pbackdot->z_back_dot.dot_cs[0].layer, 2);
    s.doc.p_canvas.select_type = 1;
    set_select_cir(s.doc, s.tools, {0, 0}, {1, 1});
    ASSERT_EQ(s.doc.select_dot.size(), 2u);
    EXPECT_TRUE(delete_selection(s.doc, s.tools, s.messages));
    EXPECT_TRUE(s.doc.Tcontroller.empty());
    const z_back_Tcontroller& cell = s.doc.z_pbackdot->z_back_dot.dot_cs[0];
    EXPECT_FALSE(cell.has_cir);
    EXPECT_EQ(cell.layer, 0);
    EXPECT_EQ(cell.t_array, no_address);
    EXPECT_NO_THROW(mouse_down(s.doc, s.tools, mouse_button::right, 100, 100));
    EXPECT_NO_THROW(s.doc.z_pbackdot->rsize(s.doc.p_canvas, s.doc, nullptr));
    EXPECT_TRUE(s.messages.shown.empty());
}

// A module stamped over a selected dot on a second layer, then the
// selection ends: the cell keeps both addresses and its newest one.
TEST(EditSequences, EndingASelectionKeepsWhatWasPlacedMeanwhile)
{
    session s(1, 4, 4, 1, 64);
    add_onedot(s.doc, {1, 1}, {});
    s.model.take_new_dots(s.doc);
    choose_select_tool(s.doc, s.tools, 1);
    s.left_click({1, 1}, true);
    set_multi_layer(s.doc, true);
    s.tools.mk_hw = {2, 2};
    s.tools.p_state.set_auto_layer_type_fx(1);
    s.tools.p_state.set_mk_port_dir(1);
    place_module(s.doc, s.tools, {0, 0}, false);
    s.model.take_new_dots(s.doc);
    mouse_down(s.doc, s.tools, mouse_button::right, 500, 500);
    s.model.selected.clear();
    expect_matches(s.doc, s.model);
    const z_back_Tcontroller& cell = s.doc.z_pbackdot->get_arrayback_dot_cs(1, 1, {});
    EXPECT_EQ(cell.layer, 2);
    EXPECT_EQ(cell.t_array, cell.t_array_dot->back());
}

// Deleting a damaged layout is refused with a message and changes nothing.
TEST(EditSequences, ADamagedLayoutIsNotHalfDeleted)
{
    session s(1, 4, 4, 1, 64);
    s.tools.m_info_s = {0, 0};
    s.tools.m_info_e = {4, 1};
    set_auto_m(s.doc, s.tools, 1);
    s.doc.p_canvas.select_type = 1;
    set_select_cir(s.doc, s.tools, {0, 0}, {2, 1});
    s.doc.Tcontroller[0].portlist[0].dot_cs[3].dot_t.x = 9; // outside the 4 x 4 canvas
    const size_t before = s.doc.Tcontroller[0].portlist[0].dot_cs.size();
    EXPECT_FALSE(delete_selection(s.doc, s.tools, s.messages));
    ASSERT_EQ(s.messages.shown.size(), 1u);
    EXPECT_NE(s.messages.shown[0].text.find("outside"), std::string::npos) << s.messages.shown[0].text;
    EXPECT_EQ(s.doc.Tcontroller[0].portlist[0].dot_cs.size(), before);
    EXPECT_EQ(s.doc.select_dot.size(), 2u);
}

// A move whose second click lands off the grid is refused: every dot goes
// back to its node at once, and stays there once the selection ends.
TEST(EditSequences, AMoveDroppedOffTheGridPutsEveryDotBack)
{
    session s(1, 2, 7, 1, 64);
    s.fill_canvas();
    choose_select_tool(s.doc, s.tools, 1);
    s.left_click({0, 0}, false); // the band starts before the first node
    mouse_move(s.doc, s.tools, 200, 200); // and ends past the last one
    mouse_down(s.doc, s.tools, mouse_button::left, 200, 200);
    mouse_up(s.doc, s.tools, mouse_button::left, 200, 200);
    ASSERT_EQ(s.doc.select_dot.size(), 14u);
    s.model.select_band({0, 0}, {7, 2}, 1, false);

    s.left_click({1, 3}, true); // press on a selected dot: the move starts
    mouse_move(s.doc, s.tools, 60, 70);  // left of and above the first node
    mouse_down(s.doc, s.tools, mouse_button::left, 60, 70);
    mouse_up(s.doc, s.tools, mouse_button::left, 60, 70);
    expect_matches(s.doc, s.model);
    mouse_down(s.doc, s.tools, mouse_button::right, 500, 500); // the selection ends
    s.model.selected.clear();
    expect_matches(s.doc, s.model);
}

// A controller highlighted in the tree at the moment of saving comes back in
// its own colours, with nothing selected.
TEST(EditSequences, SavingWhileHighlightedKeepsTheDotsColours)
{
    session s(1, 3, 4, 1, 64);
    s.fill_canvas();
    select_clear(s.doc, s.tools);
    highlight_controller(s.doc, 0);
    s.model.highlight(0);
    expect_matches(s.doc, s.model);
    s.save_and_open();
    expect_matches(s.doc, s.model);
    EXPECT_TRUE(s.doc.select_dot.empty());
}

// A refused copy leaves the clipboard as the cut before it filled it.
TEST(EditSequences, ARefusedCopyKeepsTheClipboard)
{
    session s(1, 2, 2, 1, 8);
    for (int i = 0; i < 3; ++i) {
        frame f = s.random_frame();
        s.timeline.frames.push_back(f);
        append_frame(s.doc, std::move(f));
    }
    timeline_refresh(s.doc);
    ASSERT_TRUE(popup_cut(s.doc, {{0, 0}, {0, 0}}, s.timeline_messages).done);
    const std::vector<frame> cut{s.timeline.frames[0]};
    ASSERT_EQ(*s.doc.ZTcolor_copy, cut);

    EXPECT_FALSE(popup_copy(s.doc, {{1, 4}, {1, 4}}, s.timeline_messages).done);
    ASSERT_EQ(s.timeline_messages.shown.size(), 1u);
    EXPECT_EQ(*s.doc.ZTcolor_copy, cut);
    EXPECT_FALSE(copy_dialog(s.doc, "2", "5", s.timeline_messages).done);
    EXPECT_FALSE(raise_dialog(s.doc, "1", "2", "0", s.timeline_messages).done);
    EXPECT_FALSE(popup_cut(s.doc, {{1, 4}, {1, 4}}, s.timeline_messages).done);
    EXPECT_EQ(s.timeline_messages.shown.size(), 4u);
    EXPECT_EQ(*s.doc.ZTcolor_copy, cut);
}

TEST(EditSequences, RandomGesturesDoWhatTheUserMeant)
{
    // A longer search: VELTORPIX_EDIT_SEEDS=3000 VELTORPIX_EDIT_STEPS=200.
    const auto setting = [](const char* name, int fallback) {
        const char* v = std::getenv(name);
        return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
    };
    const int seeds = setting("VELTORPIX_EDIT_SEEDS", 150);
    const int steps = setting("VELTORPIX_EDIT_STEPS", 50);
    int deleted = 0, moved = 0, stacked = 0, in_step = 0, reopened = 0, pasted = 0;
    for (unsigned seed = 1; seed <= unsigned(seeds); ++seed) {
        session s(seed, 5 + int(seed % 3), 6, 1 + int(seed % 3), 3 + int(seed % 7));
        for (int step = 0; step < steps; ++step) {
            const size_t dots_before = s.model.dots.size();
            const auto nodes_before = s.model.dots;
            const auto frames_before = s.timeline.frames;
            switch (s.pick(0, 12)) {
            case 0:
            case 1:
            case 2: s.place(); break;
            case 3:
            case 4:
            case 5: s.select_gesture(); break;
            case 6: s.highlight(); break;
            case 7: s.right_click(); break;
            case 8:
            case 9: s.remove(); break;
            case 10:
                s.save_and_open();
                ++reopened;
                break;
            default: s.timeline_step(); break;
            }
            deleted += int(dots_before - std::min(dots_before, s.model.dots.size()));
            moved += s.model.dots.size() == dots_before && s.model.dots != nodes_before;
            pasted += s.timeline.frames != frames_before;
            ASSERT_NO_FATAL_FAILURE(expect_matches(s.doc, s.model));
            ASSERT_NO_FATAL_FAILURE(expect_timeline_matches(s.doc, s.timeline));
            in_step += expect_in_step_is_exact(s.doc);
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "seed " << seed << ", steps:" << s.log;
                return;
            }
        }
        ASSERT_NO_FATAL_FAILURE(expect_layout_invariants(s.doc)) << "seed " << seed << ":" << s.log;
        EXPECT_TRUE(s.messages.shown.empty()) << "seed " << seed;
        for (const auto& [n, list] : s.model.cells)
            stacked += list.size() > 1;
    }
    // The sequences must have reached the cases that matter.
    EXPECT_GT(deleted, 500);
    EXPECT_GT(moved, 50);
    EXPECT_GT(stacked, 20);
    EXPECT_GT(in_step, 500);
    EXPECT_GT(reopened, 200);
    EXPECT_GT(pasted, 150);
}

TEST(EditSequences, GridIsOutOfStepWhileDotsLeaveTheirNodes)
{
    session s(7, 5, 6, 1, 8);
    add_onedot(s.doc, {2, 1}, {});
    Tp_back_dot& store = *s.doc.z_pbackdot;
    store.rsize(s.doc.p_canvas, s.doc, nullptr);
    ASSERT_TRUE(store.in_step(s.doc.p_canvas, s.doc));

    choose_select_tool(s.doc, s.tools, 1);
    s.left_click({1, 2}, true); // selects the dot
    ASSERT_EQ(s.doc.select_dot.size(), 1u);
    s.left_click({1, 2}, true); // presses on the selection: a move starts
    mouse_move(s.doc, s.tools, s.px(4, true), s.py(3, true));
    EXPECT_FALSE(store.in_step(s.doc.p_canvas, s.doc)) << "the moving dot is off its node";
    mouse_down(s.doc, s.tools, mouse_button::right, 600, 450);
    EXPECT_TRUE(expect_in_step_is_exact(s.doc));

    s.tools.m_info_s = {0, 0};
    s.tools.m_info_e_mov = {2, 2};
    quyu(s.doc, s.tools);
    EXPECT_FALSE(store.in_step(s.doc.p_canvas, s.doc)) << "the region mark recoloured the grid";
    // A moved canvas needs the position pass again.
    s.doc.p_canvas.left_top.x += 10.0f;
    EXPECT_FALSE(store.in_step(s.doc.p_canvas, s.doc));
}
