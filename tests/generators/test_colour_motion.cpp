// The motions of the colour-effect editor, checked against a model of the
// canvas written here as a grid of rows, cell by cell.
#include "colour_motion.h"
#include "frame_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

t_color rgb(int r, int g, int b, int w = 0)
{
    return t_color{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(w)};
}

// The canvas as rows of cells.
using grid = std::vector<std::vector<t_color>>;

grid blank_grid(int h, int w, t_color fill = {})
{
    return grid(static_cast<size_t>(h), std::vector<t_color>(static_cast<size_t>(w), fill));
}

grid to_grid(const frame& f, int h, int w)
{
    grid g = blank_grid(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g[size_t(y)][size_t(x)] = f[size_t(y * w + x)];
    return g;
}

frame to_frame(const grid& g)
{
    frame f;
    for (const auto& row : g)
        f.insert(f.end(), row.begin(), row.end());
    return f;
}

enum class channels { rgb, w, all };

void copy_channels(t_color& to, t_color from, channels which)
{
    if (which != channels::w) {
        to.r = from.r;
        to.g = from.g;
        to.b = from.b;
    }
    if (which != channels::rgb)
        to.w = from.w;
}

// The model of one motion step. Directions: the colour enters at the right
// edge (left shift), the left edge (right shift), the bottom (up) or the
// top (down), and every earlier colour moves one cell away from it.
enum class direction { left, right, up, down };

void model_step(grid& g, direction d, t_color c, channels which, int x0, int x1, int y0, int y1)
{
    if (x1 <= x0 || y1 <= y0)
        return;
    grid before = g;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            int sx = x, sy = y;
            bool edge = false;
            switch (d) {
            case direction::left: sx = x + 1; edge = x == x1 - 1; break;
            case direction::right: sx = x - 1; edge = x == x0; break;
            case direction::up: sy = y + 1; edge = y == y1 - 1; break;
            case direction::down: sy = y - 1; edge = y == y0; break;
            }
            copy_channels(g[size_t(y)][size_t(x)], edge ? c : before[size_t(sy)][size_t(sx)], which);
        }
    }
}

// A project h x w whose current effect has `frames` frames; entry i of frame
// k is (k, i, 50, 100 + k).
project_document project(int h, int w, int frames)
{
    project_document doc;
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    for (int k = 0; k < frames; ++k) {
        frame f(size_t(h * w));
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = rgb(k, int(i), 50, 100 + k);
        append_frame(doc, std::move(f));
    }
    timeline_refresh(doc);
    return doc;
}

const std::vector<t_color> three_colours = {rgb(255, 0, 0, 10), rgb(0, 255, 0, 20), rgb(0, 0, 255, 30)};

colour_editor_state editor_with(const std::vector<t_color>& colours, const project_document& doc)
{
    colour_editor_state s;
    s.Tcolortlist = colours;
    fit_running_canvas(s, doc.p_canvas);
    return s;
}

} // namespace

TEST(ShiftLeft, FromTheCurrentFrameOverwritesThenAppends)
{
    const int h = 3, w = 4;
    project_document doc = project(h, w, 10);
    tool_state tools;
    const std::vector<frame> before = current_effect(doc)->ZTcolor;
    doc.TotalFrames_d = 7;
    colour_editor_state s = editor_with(three_colours, doc);
    s.t_canvs.assign(size_t(h * w), rgb(1, 2, 3, 4));
    recording_message_sink messages;

    const auto r = lmove(s, doc, tools, 5, messages);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->frames_written, 5);
    EXPECT_EQ(doc.TotalFrames, 12);
    EXPECT_EQ(r->timeline.columns, 12);
    EXPECT_EQ(doc.TotalFrames_d, 11); // the refresh moves the playhead to the last frame
    const std::vector<frame>& after = current_effect(doc)->ZTcolor;
    ASSERT_EQ(after.size(), 12u);
    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ(after[k], before[k]) << "frame " << k << " is before the playhead";

    grid model = blank_grid(h, w, rgb(1, 2, 3, 4));
    for (int k = 0; k < 5; ++k) {
        const size_t f = 7 + size_t(k);
        if (f < 10) {
            // The running canvas takes the frame's W before moving.
            const grid old = to_grid(before[f], h, w);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    model[size_t(y)][size_t(x)].w = old[size_t(y)][size_t(x)].w;
        }
        model_step(model, direction::left, three_colours[size_t(k) % 3], channels::rgb, 0, w, 0, h);
        EXPECT_EQ(after[f], to_frame(model)) << "frame " << f;
        for (size_t i = 0; f < 10 && i < after[f].size(); ++i)
            EXPECT_EQ(after[f][i].w, before[f][i].w) << "frame " << f << " keeps its W";
    }
    // The right edge of the last frame holds the colour fed last, the one
    // before it the colour fed the frame before.
    EXPECT_EQ(after[11][size_t(w - 1)].r, 0);
    EXPECT_EQ(after[11][size_t(w - 1)].g, 255);
    EXPECT_EQ(after[11][size_t(w - 2)].r, 255);
    EXPECT_TRUE(messages.shown.empty());
}

TEST(ShiftLeft, WViewMovesWhiteAndKeepsTheFramesColours)
{
    const int h = 2, w = 5;
    project_document doc = project(h, w, 3);
    tool_state tools;
    const std::vector<frame> before = current_effect(doc)->ZTcolor;
    doc.p_canvas.list_RGBWY_p = w_view;
    doc.TotalFrames_d = 1;
    colour_editor_state s = editor_with(three_colours, doc);
    recording_message_sink messages;
    ASSERT_TRUE(lmove(s, doc, tools, 4, messages));
    const std::vector<frame>& after = current_effect(doc)->ZTcolor;
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0], before[0]);
    grid model = blank_grid(h, w);
    for (int k = 0; k < 4; ++k) {
        const size_t f = 1 + size_t(k);
        if (f < 3) {
            const grid old = to_grid(before[f], h, w);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    copy_channels(model[size_t(y)][size_t(x)], old[size_t(y)][size_t(x)], channels::rgb);
        }
        model_step(model, direction::left, three_colours[size_t(k) % 3], channels::w, 0, w, 0, h);
        EXPECT_EQ(after[f], to_frame(model)) << "frame " << f;
    }
}

TEST(ShiftLeft, RegionToolMovesOnlyTheMarkedRectangle)
{
    const int h = 6, w = 8;
    struct corner_case {
        grid_pos s, e_mov;
        int x0, x1, y0, y1;
    };
    const std::vector<corner_case> cases = {
        {{2, 1}, {6, 4}, 2, 6, 1, 4},     // as marked
        {{6, 4}, {2, 1}, 2, 6, 1, 4},     // marked upwards to the left
        {{5, 2}, {40, 30}, 5, 8, 2, 6},   // the second corner held to the canvas
        {{-1, -1}, {3, 2}, 0, 3, 0, 2},   // a start outside the grid held to it
        {{3, 1}, {3, 5}, 3, 3, 1, 5},     // no columns: nothing moves
    };
    for (const corner_case& c : cases) {
        project_document doc = project(h, w, 0);
        tool_state tools;
        tools.p_state.set_key_down(m_mk);
        tools.m_info_s = c.s;
        tools.m_info_e_mov = c.e_mov;
        tools.m_info_e = {1, 1}; // rewritten by later pointer moves; not the region
        EXPECT_EQ(region_of(doc.p_canvas, tools), (shift_region{c.x0, c.x1, c.y0, c.y1}));
        colour_editor_state s = editor_with(three_colours, doc);
        for (size_t i = 0; i < s.t_canvs.size(); ++i)
            s.t_canvs[i] = rgb(int(i), 9, 9, 200);
        grid model = to_grid(s.t_canvs, h, w);
        recording_message_sink messages;
        ASSERT_TRUE(lmove(s, doc, tools, 2, messages));
        const std::vector<frame>& after = current_effect(doc)->ZTcolor;
        ASSERT_EQ(after.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            model_step(model, direction::left, three_colours[size_t(k)], channels::rgb, c.x0, c.x1, c.y0, c.y1);
            EXPECT_EQ(after[size_t(k)], to_frame(model)) << "corner " << c.e_mov.x << "," << c.e_mov.y;
        }
        // Outside the rectangle every cell keeps its value.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x < c.x0 || x >= c.x1 || y < c.y0 || y >= c.y1) {
                    EXPECT_EQ(after[1][size_t(y * w + x)], rgb(y * w + x, 9, 9, 200));
                }
    }
}

TEST(ShiftLeft, RegionColumnFiveTakesTheNewColour)
{
    project_document doc = project(6, 8, 0);
    tool_state tools;
    tools.p_state.set_key_down(m_mk);
    tools.m_info_s = {2, 1};
    tools.m_info_e_mov = {6, 4};
    colour_editor_state s = editor_with({rgb(11, 22, 33, 44)}, doc);
    recording_message_sink messages;
    ASSERT_TRUE(lmove(s, doc, tools, 1, messages));
    const frame& f = current_effect(doc)->ZTcolor[0];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool edge = x == 5 && y >= 1 && y <= 3;
            // The RGB view moves r, g, b; the running canvas's w stays 0.
            EXPECT_EQ(f[size_t(y * 8 + x)], edge ? rgb(11, 22, 33, 0) : t_color{}) << x << "," << y;
        }
}

TEST(ShiftRightUpDown, AlwaysAppendWholeColours)
{
    const int h = 3, w = 4;
    const struct {
        direction d;
        std::optional<motion_result> (*motion)(colour_editor_state&, project_document&, int32_t, message_sink&);
    } motions[] = {{direction::right, rmove}, {direction::up, umove}, {direction::down, dmove}};
    for (const auto& m : motions) {
        project_document doc = project(h, w, 10);
        tool_state tools;
        const std::vector<frame> before = current_effect(doc)->ZTcolor;
        doc.TotalFrames_d = 7;
        doc.p_canvas.list_RGBWY_p = w_view;  // ignored
        tools.p_state.set_key_down(m_mk);      // ignored
        tools.m_info_s = {1, 1};
        tools.m_info_e_mov = {2, 2};
        colour_editor_state s = editor_with(three_colours, doc);
        grid model = blank_grid(h, w);
        recording_message_sink messages;
        // Two presses: the second continues the canvas and starts again at
        // the first colour.
        for (int press : {0, 1}) {
            ASSERT_TRUE(m.motion(s, doc, 5, messages));
            const std::vector<frame>& after = current_effect(doc)->ZTcolor;
            ASSERT_EQ(after.size(), size_t(15 + 5 * press));
            for (int k = 0; k < 5; ++k) {
                model_step(model, m.d, three_colours[size_t(k) % 3], channels::all, 0, w, 0, h);
                EXPECT_EQ(after[size_t(10 + 5 * press + k)], to_frame(model)) << int(m.d) << " " << k;
            }
        }
        const std::vector<frame>& after = current_effect(doc)->ZTcolor;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    }
}

TEST(WholeMotion, ThreeColoursOverSevenFrames)
{
    project_document doc = project(2, 3, 0);
    tool_state tools;
    colour_editor_state s = editor_with(three_colours, doc);
    recording_message_sink messages;
    const auto r = run_action(1, whole_kind, s, doc, tools, 7, messages);
    ASSERT_TRUE(r);
    const std::vector<frame>& after = current_effect(doc)->ZTcolor;
    ASSERT_EQ(after.size(), 7u);
    const int expected[] = {0, 1, 2, 0, 1, 2, 0};
    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ(after[k], frame(6, three_colours[size_t(expected[k])])) << k;
    EXPECT_EQ(s.t_canvs, frame(6, three_colours[0]));
}

TEST(Actions, RouteByMotionKind)
{
    struct route {
        int action, kind;
        bool runs;
    };
    for (const route r : {route{1, shift_kind, true}, route{2, shift_kind, true}, route{3, shift_kind, true},
                          route{4, shift_kind, true}, route{1, whole_kind, true}, route{2, whole_kind, false},
                          route{3, whole_kind, false}, route{4, whole_kind, false}}) {
        project_document doc = project(2, 2, 0);
        tool_state tools;
        colour_editor_state s = editor_with(three_colours, doc);
        recording_message_sink messages;
        EXPECT_EQ(run_action(r.action, r.kind, s, doc, tools, 3, messages).has_value(), r.runs)
            << r.action << "/" << r.kind;
        EXPECT_EQ(doc.TotalFrames, r.runs ? 3 : 0);
    }
}

TEST(Motions, NothingWithoutColoursAndNoFramesForZeroBeats)
{
    project_document doc = project(2, 2, 4);
    tool_state tools;
    doc.TotalFrames_d = 1;
    colour_editor_state empty;
    recording_message_sink messages;
    EXPECT_FALSE(lmove(empty, doc, tools, 5, messages));
    EXPECT_FALSE(zt(empty, doc, 5, messages));
    EXPECT_EQ(doc.TotalFrames_d, 1); // the timeline was not touched

    colour_editor_state s = editor_with(three_colours, doc);
    for (int32_t beats : {0, -3}) {
        doc.TotalFrames_d = 1;
        const auto r = rmove(s, doc, beats, messages);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->frames_written, 0);
        EXPECT_EQ(doc.TotalFrames, 4);
        EXPECT_EQ(doc.TotalFrames_d, 3); // but the timeline was refreshed
    }
    project_document no_canvas = project(0, 0, 0);
    EXPECT_FALSE(zt(s, no_canvas, 5, messages));
    EXPECT_TRUE(messages.shown.empty());
}

TEST(Motions, RefuseFramesThatDoNotFitInMemory)
{
    project_document doc = project(256, 256, 0);
    colour_editor_state s = editor_with(three_colours, doc);
    recording_message_sink messages;
    EXPECT_FALSE(zt(s, doc, 2'000'000'000, messages));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("2000000000"), std::string::npos);
    EXPECT_EQ(current_frame_count(doc), 0);
}

TEST(Motions, RunningCanvasPersistsAcrossEffects)
{
    project_document doc = project(1, 3, 0);
    colour_editor_state s = editor_with({rgb(1, 1, 1), rgb(2, 2, 2)}, doc);
    recording_message_sink messages;
    ASSERT_TRUE(rmove(s, doc, 2, messages)); // canvas: 2 1 0
    add_effect(doc);
    ASSERT_TRUE(rmove(s, doc, 1, messages)); // continues: 1 2 1
    ASSERT_EQ(current_frame_count(doc), 1);
    EXPECT_EQ(current_effect(doc)->ZTcolor[0], (frame{rgb(1, 1, 1), rgb(2, 2, 2), rgb(1, 1, 1)}));
}

TEST(Motions, PlayheadPastTheEndAppends)
{
    project_document doc = project(1, 2, 3);
    tool_state tools;
    doc.TotalFrames_d = 50;
    colour_editor_state s = editor_with({rgb(5, 5, 5)}, doc);
    recording_message_sink messages;
    ASSERT_TRUE(lmove(s, doc, tools, 2, messages));
    EXPECT_EQ(current_frame_count(doc), 5);
}

TEST(Motions, FramesFromASmallerCanvasStayTheirSize)
{
    // Frames made before the canvas grew are overwritten only as far as they reach.
    project_document doc = project(1, 2, 2);
    tool_state tools;
    doc.p_canvas.w = 4;
    doc.TotalFrames_d = 0;
    colour_editor_state s = editor_with({rgb(5, 6, 7, 8)}, doc);
    recording_message_sink messages;
    ASSERT_TRUE(lmove(s, doc, tools, 3, messages));
    const std::vector<frame>& after = current_effect(doc)->ZTcolor;
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].size(), 2u);
    EXPECT_EQ(after[1].size(), 2u);
    EXPECT_EQ(after[2].size(), 4u);
    EXPECT_EQ(after[2][3], rgb(5, 6, 7, 0));
}
