// Undo and redo. The random sessions make the edits a user makes — region
// fills and module stamps (also on several layers), single dots painted in
// strokes, new ports, moves and deletions of selections, effects added and
// deleted, frames from generators and the timeline's paste, cut, delete,
// raise and white conversions — and undo and redo at random in between.
// They keep their own copy of the whole document for every position of the
// history and compare the document with it after every step, saved bytes
// included.
#include "canvas.h"
#include "canvas_interaction.h"
#include "edit_history.h"
#include "edit_recording.h"
#include "frame_store.h"
#include "layout_checks.h"
#include "project_file.h"
#include "region_fill.h"
#include "selection.h"
#include "timeline_edit.h"
#include "tool_state.h"
#include "white_channel.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ------------------------------------------------------------- snapshot

// The whole document as the history must give it back. A selection is how
// the dots are shown, not what they are: a selected dot counts with its own
// colour, and the marks are left out (undo ends a selection first). Screen
// positions are kept: no step here moves the view.
struct snapshot {
    std::vector<std::string> controllers; // head and every dot, as text
    std::vector<std::string> cells;       // every grid cell, as text
    std::string cursor;
    std::vector<std::vector<frame>> effects;
    std::vector<int32_t> effect_numbers;
    int32_t current_effect = 0, total = 0, playhead = 0;
    project_bytes saved;
};

std::string point_text(const m_Tpoint& p)
{
    std::ostringstream o;
    o << p.x << "," << p.y << "," << p.z;
    return o.str();
}

std::string colour_text(const gl_color& c)
{
    std::ostringstream o;
    o << c.r << "," << c.g << "," << c.b << "," << c.a;
    return o.str();
}

std::string address_of(const Tcontroll_pix& a)
{
    return address_text(a);
}

// What a record is, without the marks and colours a selection paints.
std::string record_text(const z_back_Tcontroller& d)
{
    std::ostringstream o;
    o << "at " << point_text(d.pix) << " node " << point_text(d.dot_t) << " size " << int(d.d_size)
      << " shown " << d.display << " invalid " << d.Invalid << " wired " << d.has_cir << " address "
      << address_of(d.t_array) << " layer " << d.layer;
    return o.str();
}

snapshot take(const project_document& doc)
{
    snapshot s;
    std::map<std::tuple<int, int, int>, gl_color> own;
    for (const g_tclass& e : doc.select_dot)
        own[{e.dot_cs.t_array.tcontoller_n, e.dot_cs.t_array.port_n, e.dot_cs.t_array.pix}] = e.dot.color;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const TController_Class& k = doc.Tcontroller[c];
        std::ostringstream o;
        o << "controller " << c << " now " << address_of(k.now_port_fix) << " counts";
        for (int32_t n : k.port_count)
            o << " " << n;
        o << " layer type " << k.auto_layer_type << " ports " << k.port_n << "/" << k.portlist.size() << " max "
          << k.port_nmax << "/" << k.port_nmax_t << " " << k.t_name << "\n";
        for (size_t p = 0; p < k.portlist.size(); ++p) {
            const tcontroller_cc& port = k.portlist[p];
            o << " port " << p << " colour " << colour_text(port.color) << " dots " << port.dot_cs.size() << "/"
              << port.dot.size() << "\n";
            for (size_t d = 0; d < port.dot_cs.size() && d < port.dot.size(); ++d) {
                const auto found = own.find({int(c), int(p), int(d)});
                const gl_color drawn = found != own.end() ? found->second : port.dot[d].color;
                o << "  " << d << " " << record_text(port.dot_cs[d]) << " drawn " << point_text(port.dot[d].pix)
                  << " " << colour_text(drawn) << "\n";
            }
        }
        s.controllers.push_back(o.str());
    }
    for (const z_back_Tcontroller& cell : doc.z_pbackdot->z_back_dot.dot_cs) {
        std::string t = record_text(cell) + " list";
        if (cell.t_array_dot)
            for (const Tcontroll_pix& a : *cell.t_array_dot)
                t += " " + address_of(a);
        s.cells.push_back(t);
    }
    const tcontrooler_type& t = doc.Tcontroller_t;
    s.cursor = std::to_string(t.d_point) + "," + std::to_string(t.d_port) + "," + std::to_string(t.pix) +
               " layers " + std::to_string(doc.p_canvas.layer_max);
    for (const tcolor_list_class& e : doc.ZTcolor_list) {
        s.effects.push_back(e.ZTcolor);
        s.effect_numbers.push_back(e.zt_n);
    }
    s.current_effect = doc.ZTColor_n;
    s.total = doc.TotalFrames;
    s.playhead = doc.TotalFrames_d;
    s.saved = encode_project(doc);
    return s;
}

// The first difference, or empty.
std::string difference(const snapshot& want, const snapshot& got)
{
    if (want.controllers.size() != got.controllers.size())
        return "controllers: " + std::to_string(got.controllers.size()) + " instead of " +
               std::to_string(want.controllers.size());
    for (size_t c = 0; c < want.controllers.size(); ++c)
        if (want.controllers[c] != got.controllers[c])
            return "controller " + std::to_string(c) + ":\n" + got.controllers[c] + "instead of\n" +
                   want.controllers[c];
    if (want.cells.size() != got.cells.size())
        return "grid size";
    for (size_t i = 0; i < want.cells.size(); ++i)
        if (want.cells[i] != got.cells[i])
            return "cell " + std::to_string(i) + ": " + got.cells[i] + "\ninstead of " + want.cells[i];
    if (want.cursor != got.cursor)
        return "cursor " + got.cursor + " instead of " + want.cursor;
    if (want.effect_numbers != got.effect_numbers)
        return "effects: " + std::to_string(got.effect_numbers.size()) + " instead of " +
               std::to_string(want.effect_numbers.size());
    for (size_t e = 0; e < want.effects.size(); ++e)
        if (want.effects[e] != got.effects[e])
            return "frames of effect " + std::to_string(e) + ": " + std::to_string(got.effects[e].size()) +
                   " (expected " + std::to_string(want.effects[e].size()) + ")";
    if (want.current_effect != got.current_effect || want.total != got.total || want.playhead != got.playhead)
        return "current effect, frame count and playhead " + std::to_string(got.current_effect) + " " +
               std::to_string(got.total) + " " + std::to_string(got.playhead) + " instead of " +
               std::to_string(want.current_effect) + " " + std::to_string(want.total) + " " +
               std::to_string(want.playhead);
    if (want.saved.text != got.saved.text)
        return "the saved project file";
    if (want.saved.dat != got.saved.dat)
        return "the saved dat files";
    return {};
}

// -------------------------------------------------------------- session

struct session {
    project_document doc;
    tool_state tools;
    edit_history history;
    recording_message_sink messages;
    std::mt19937 random;
    std::vector<snapshot> states; // one per history position, oldest first
    size_t at = 0;                // the position the document is in
    std::string log;
    int h, w;

    session(unsigned seed, int h_, int w_, int ports, int capacity)
        : doc(small_project(h_, w_, ports, capacity)), random(seed), h(h_), w(w_)
    {
        history.clear(doc);
        states.push_back(take(doc));
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    float px(int column) const { return 100.0f + 10.0f * float(column); }
    float py(int row) const { return 100.0f + 10.0f * float(row); }
    // A panel pixel on a node or just before one, now and then past the grid.
    float any_x() { return px(pick(0, w)) - float(pick(0, 1) * 4); }
    float any_y() { return py(pick(0, h)) - float(pick(0, 1) * 4); }

    // A new position after a recorded step; the positions after the old one
    // (what there was to redo) go.
    void recorded()
    {
        states.resize(at + 1);
        states.push_back(take(doc));
        ++at;
        // The history may have dropped its oldest steps.
        const size_t kept = history.undo_steps();
        if (kept < at) {
            states.erase(states.begin(), states.begin() + std::ptrdiff_t(at - kept));
            at = kept;
        }
    }

    void after_gesture()
    {
        if (commit_unless_stroke(history, doc, tools))
            recorded();
    }

    void move_to(float x, float y)
    {
        if (const auto plan = plan_mouse_move(doc, tools, x, y))
            begin_planned(history, doc, *plan);
        mouse_move(doc, tools, x, y);
        after_gesture();
    }

    void click(float x, float y, mouse_button b = mouse_button::left)
    {
        move_to(x, y);
        if (const auto plan = plan_mouse_down(doc, tools, b, x, y))
            begin_planned(history, doc, *plan);
        mouse_down(doc, tools, b, x, y);
        mouse_up(doc, tools, b, x, y);
        after_gesture();
    }

    template <typename Edit>
    void edit(edit_kind kind, const edit_scope& scope, Edit run)
    {
        history.begin(doc, kind, scope);
        run();
        if (history.commit(doc))
            recorded();
    }

    // ------------------------------------------------------------ edits

    void fill()
    {
        set_multi_layer(doc, pick(0, 3) == 0);
        const int pattern = pick(1, 4);
        log += " fill" + std::to_string(pattern);
        choose_region_tool(doc, tools, pattern);
        click(any_x(), any_y());
        click(any_x(), any_y());
    }

    void module()
    {
        set_multi_layer(doc, pick(0, 3) == 0);
        log += " module";
        if (confirm_module(doc, tools, std::to_string(pick(1, 3)), std::to_string(pick(1, 3)), pick(1, 4),
                           pick(1, 4)))
            return;
        click(px(pick(0, w - 1)), py(pick(0, h - 1)));
    }

    void stroke()
    {
        set_multi_layer(doc, pick(0, 4) == 0);
        log += " stroke";
        choose_single_dot_tool(doc, tools, false);
        click(px(pick(0, w - 1)), py(pick(0, h - 1)));
        for (int k = pick(0, 4); k > 0; --k)
            move_to(px(pick(0, w - 1)), py(pick(0, h - 1)));
        click(px(pick(0, w - 1)), py(pick(0, h - 1)));
    }

    void new_port()
    {
        log += " new-port";
        edit(edit_kind::new_port, {}, [&] { choose_single_dot_tool(doc, tools, true); });
    }

    // A rubber band over part of the grid (or a click on a dot).
    void select()
    {
        set_multi_layer(doc, pick(0, 2) == 0);
        log += " select";
        choose_select_tool(doc, tools, pick(1, 2));
        click(any_x(), any_y());
        if (tools.mouse_state[0].key_count == 1 && tools.mouse_state[0].key_type == 2)
            click(any_x(), any_y());
        // Selecting is no edit, but it copies a cell's record into the port
        // entry of a dot it selects, and that stays: what the position shows.
        if (!history.recording())
            states[at] = take(doc);
    }

    void move()
    {
        select();
        if (doc.select_dot.empty())
            return;
        log += " move";
        const Tcontroll_pix a = doc.select_dot[size_t(pick(0, int(doc.select_dot.size()) - 1))].dot_cs.t_array;
        const z_back_Tcontroller& d = doc.Tcontroller[size_t(a.tcontoller_n)].portlist[size_t(a.port_n)].dot_cs[size_t(a.pix)];
        click(px(int(d.dot_t.x)), py(int(d.dot_t.y)));
        if (move_under_way(tools))
            click(px(pick(0, w - 1)), py(pick(0, h - 1)));
    }

    void remove()
    {
        select();
        log += " delete";
        edit(edit_kind::delete_dots, delete_scope(doc),
             [&] { delete_selection(doc, tools, messages); });
    }

    frame random_frame()
    {
        frame f(size_t(h * w));
        for (t_color& c : f)
            c = {uint8_t(pick(0, 3) * 85), uint8_t(pick(0, 3) * 85), uint8_t(pick(0, 3) * 85), uint8_t(pick(0, 255))};
        return f;
    }

    frame_range any_range()
    {
        const int n = std::max(current_frame_count(doc), 1);
        int a = pick(0, n), b = pick(0, n);
        if (a > b && pick(0, 3) != 0)
            std::swap(a, b);
        return {a, b};
    }

    void timeline()
    {
        doc.p_canvas.list_RGBWY_p = pick(0, 3) == 0 ? w_view : rgb_view;
        const timeline_selection sel{any_range(), any_range()};
        const int op = pick(0, 9);
        log += " timeline" + std::to_string(op);
        switch (op) {
        case 0:
        case 1: { // a generator appends
            for (int k = pick(1, 3); k > 0; --k)
                append_frame(doc, random_frame());
            timeline_refresh(doc);
            if (history.record_appended_frames(doc, edit_kind::text_scroller))
                recorded();
            break;
        }
        case 2: // copy: the clipboard is no part of the history
            popup_copy(doc, sel, messages);
            states[at] = take(doc);
            break;
        case 3:
        case 4: {
            const bool after = op == 4;
            edit(edit_kind::timeline_paste, popup_paste_scope(doc, sel, after),
                 [&] { popup_paste(doc, sel, after, messages); });
            break;
        }
        case 5:
            edit(edit_kind::timeline_cut, popup_range_scope(doc, sel), [&] { popup_cut(doc, sel, messages); });
            break;
        case 6:
            edit(edit_kind::timeline_delete, popup_range_scope(doc, sel), [&] { popup_delete(doc, sel, messages); });
            break;
        case 7: {
            const std::string a = std::to_string(pick(0, current_frame_count(doc) + 1));
            const std::string b = std::to_string(pick(0, current_frame_count(doc) + 1));
            const std::string m = std::to_string(pick(0, 3));
            edit(edit_kind::timeline_raise, range_dialog_scope(doc, a, b),
                 [&] { raise_dialog(doc, a, b, m, messages); });
            break;
        }
        case 8: {
            const auto item = static_cast<white_item>(pick(0, 3));
            edit(edit_kind::white_conversion, white_scope(doc, sel),
                 [&] { convert_white_range(doc, item, sel, messages); });
            break;
        }
        default: {
            const std::string n = std::to_string(pick(0, current_frame_count(doc) + 1));
            const bool after = pick(0, 1) == 1;
            edit(edit_kind::timeline_paste, paste_dialog_scope(doc, n, after),
                 [&] { paste_dialog(doc, n, after, messages); });
        }
        }
    }

    void effects()
    {
        switch (pick(0, 2)) {
        case 0:
            log += " add-effect";
            edit(edit_kind::add_effect, add_effect_scope(doc), [&] { add_effect(doc); });
            break;
        case 1:
            log += " delete-effect";
            edit(edit_kind::delete_effect, delete_effect_scope(doc), [&] { delete_current_effect(doc); });
            break;
        default: {
            // Choosing an effect is no edit; the position shows the choice.
            const int e = pick(0, int(doc.ZTcolor_list.size()) - 1);
            log += " effect" + std::to_string(e);
            select_effect(doc, e, 0);
            states[at] = take(doc);
        }
        }
    }

    // The window after an undo or redo places the grid again if needed.
    void undo()
    {
        log += " undo";
        const bool possible = history.can_undo();
        undo_edit(history, doc, tools);
        doc.z_pbackdot->rsize_if_needed(doc.p_canvas, doc, nullptr);
        if (possible)
            --at;
    }

    void redo()
    {
        log += " redo";
        const bool possible = history.can_redo();
        redo_edit(history, doc, tools);
        doc.z_pbackdot->rsize_if_needed(doc.p_canvas, doc, nullptr);
        if (possible)
            ++at;
    }

    void step()
    {
        switch (pick(0, 13)) {
        case 0: fill(); break;
        case 1: module(); break;
        case 2: stroke(); break;
        case 3: new_port(); break;
        case 4: move(); break;
        case 5: remove(); break;
        case 6:
        case 7: timeline(); break;
        case 8: effects(); break;
        case 9:
        case 10:
        case 11: undo(); break;
        default: redo();
        }
    }

    // The document against the position it is in.
    ::testing::AssertionResult matches()
    {
        if (history.recording())
            return ::testing::AssertionSuccess();
        if (at != history.undo_steps())
            return ::testing::AssertionFailure()
                   << "the history is at " << history.undo_steps() << " steps, the session at " << at;
        const std::string d = difference(states[at], take(doc));
        if (!d.empty())
            return ::testing::AssertionFailure() << d;
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST(EditHistory, RandomEditsUndoneAndRedoneGiveBackEveryState)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        session s(seed, 9, 11, 2, 7);
        for (int k = 0; k < 160; ++k) {
            s.step();
            ASSERT_TRUE(s.matches()) << "seed " << seed << " after" << s.log;
        }
        // All the way back and forward again.
        while (s.history.can_undo()) {
            s.undo();
            ASSERT_TRUE(s.matches()) << "seed " << seed << " after" << s.log;
        }
        while (s.history.can_redo()) {
            s.redo();
            ASSERT_TRUE(s.matches()) << "seed " << seed << " after" << s.log;
        }
    }
}

// ------------------------------------------------------------ the rules

TEST(EditHistory, StepsAreNamedInBothLanguages)
{
    const struct {
        edit_kind kind;
        const char* en;
        const char* cn;
    } cases[] = {
        {edit_kind::region_fill, "Undo region fill", "撤销 区域填充"},
        {edit_kind::delete_dots, "Undo delete", "撤销 删除"},
        {edit_kind::timeline_paste, "Undo paste frames", "撤销 粘贴帧"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(undo_text(c.kind, "en"), c.en);
        EXPECT_EQ(undo_text(c.kind, "cn"), c.cn);
    }
    EXPECT_EQ(redo_text(edit_kind::region_fill, "en"), "Redo region fill");
    EXPECT_EQ(redo_text(edit_kind::region_fill, "cn"), "重做 区域填充");
}

namespace {

// n single dots on the first free nodes in row order, one step each.
void place_dots(session& s, int n)
{
    int from = 0;
    while (s.doc.z_pbackdot->z_back_dot.dot_cs[size_t(from)].has_cir)
        ++from;
    for (int k = from; k < from + n; ++k)
        s.edit(edit_kind::single_dots, fill_scope(s.doc, k / s.w, k % s.w, k / s.w + 1, k % s.w + 1),
               [&] { add_onedot(s.doc, {k % s.w, k / s.w}, {}); });
}

} // namespace

TEST(EditHistory, TheSavedStateIsKnownAgainAfterUndoAndRedo)
{
    session s(1, 4, 4, 1, 64);
    EXPECT_TRUE(s.history.at_saved());
    place_dots(s, 2);
    EXPECT_FALSE(s.history.at_saved());
    s.history.mark_saved();
    place_dots(s, 1);
    EXPECT_FALSE(s.history.at_saved());
    s.undo();
    EXPECT_TRUE(s.history.at_saved());
    s.undo();
    EXPECT_FALSE(s.history.at_saved());
    s.redo();
    EXPECT_TRUE(s.history.at_saved());
    // A new edit after an undo drops what there was to redo, and the saved
    // state with it when that lay ahead.
    s.redo();
    s.undo();
    s.undo();
    place_dots(s, 1);
    EXPECT_FALSE(s.history.can_redo());
    EXPECT_FALSE(s.history.at_saved());
    s.undo();
    EXPECT_FALSE(s.history.at_saved());
}

TEST(EditHistory, AnEditThatChangesNothingIsNoStep)
{
    session s(1, 4, 4, 1, 64);
    place_dots(s, 1);
    // The same node again: skipped, not wired twice.
    s.edit(edit_kind::single_dots, fill_scope(s.doc, 0, 0, 1, 1), [&] { add_onedot(s.doc, {0, 0}, {}); });
    EXPECT_EQ(s.history.undo_steps(), 1u);
}

TEST(EditHistory, OldestStepsGoFirstAndTheNewestStays)
{
    session s(1, 12, 12, 8, 1024);
    s.history.set_max_steps(5);
    EXPECT_EQ(s.history.max_steps(), 100u);
    place_dots(s, 120);
    EXPECT_EQ(s.history.undo_steps(), 100u);
    // Undoing every kept step leaves the first 20 dots.
    while (s.history.can_undo())
        s.history.undo(s.doc);
    EXPECT_EQ(s.doc.Tcontroller[0].get_dot_count(0), 20);

    session m(1, 12, 12, 8, 1024);
    m.history.set_memory_limit(1);
    place_dots(m, 3);
    EXPECT_EQ(m.history.undo_steps(), 1u);
    EXPECT_TRUE(m.history.can_undo());
}

// A delete keeps the ports it shortened and the cells it rewrote, not the
// layout: on a wired 200 x 200 canvas far less than the layout itself.
TEST(EditHistory, ADeleteKeepsWhatItChangedOnly)
{
    const int n = 200;
    session s(1, n, n, 8, 1024);
    s.edit(edit_kind::region_fill, fill_scope(s.doc, 0, 0, n, n), [&] {
        s.tools.m_info_s = {0, 0};
        s.tools.m_info_e = {n, n};
        set_auto_m(s.doc, s.tools, 1);
    });
    ASSERT_EQ(s.history.undo_steps(), 1u);
    const uint64_t fill_bytes = s.history.bytes();
    s.doc.p_canvas.select_type = 2;
    set_select_cir(s.doc, s.tools, {90, 90}, {98, 96}); // 8 x 6 = 48 dots
    ASSERT_EQ(s.doc.select_dot.size(), 48u);
    delete_route route = delete_route::nothing;
    s.edit(edit_kind::delete_dots, delete_scope(s.doc),
           [&] { route = delete_selected_dots(s.doc, s.tools, s.messages); });
    ASSERT_EQ(route, delete_route::in_place);
    ASSERT_EQ(s.history.undo_steps(), 2u);
    const uint64_t delete_bytes = s.history.bytes() - fill_bytes;
    // Every node holds a dot: a cell and its vertex, a port entry and its
    // vertex.
    const uint64_t layout_bytes = uint64_t(n) * n * 2 * (sizeof(z_back_Tcontroller) + sizeof(z_back_array_class));
    EXPECT_LT(delete_bytes * 20, layout_bytes) << delete_bytes << " bytes for the delete";
    s.undo();
    EXPECT_TRUE(s.matches());
    s.redo();
    EXPECT_TRUE(s.matches());
}
