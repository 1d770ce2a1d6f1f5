// Undo and redo on a wired 1000 x 1000 canvas (KT-60, 1024 pixels per port,
// one region over everything), driven as the window drives them: each edit
// inside a step of the edit history, undo and redo through undo_edit and
// redo_edit, followed by the grid placement the window asks for.
//
// Baselines in the same run: the fill itself without a history (the undo
// and redo of the fill are measured against it), and a memcpy of the grid's
// vertex array (what one full upload of the grid costs). The counters give
// the bytes the history holds against the project's own.
//   ./build/bin/bench_undo --benchmark_filter=.
#include "canvas.h"
#include "canvas_interaction.h"
#include "edit_history.h"
#include "edit_recording.h"
#include "frame_store.h"
#include "region_fill.h"
#include "selection.h"
#include "timeline_edit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int canvas_size = 1000;

struct null_view : dot_store_view {
    void updat_vabo_dot(const std::vector<z_back_array_class>&) override {}
    void updat_vabo_line(const std::vector<m_Tpoint>&) override {}
    void creat_vabo_sectline(const std::vector<m_Tpoint>&, int) override {}
    void updat_vabo_selectline(const std::vector<m_Tpoint>&) override {}
    void updat_text(const rgb_bitmap*, const std::vector<float>&) override {}
};

struct project {
    null_view view;
    project_document doc;
    tool_state tools;
    edit_history history;
    recording_message_sink messages;

    project()
    {
        set_canvas_defaults(doc.p_canvas, 1200, 900);
        doc.p_canvas.h = canvas_size;
        doc.p_canvas.w = canvas_size;
        doc.p_canvas.jiange = 16.0f;
        doc.p_canvas.cir_size = 8;
        doc.Tcontroller_t = {"KT-60", 5, 0, 8, 1024, 1024, "", 0, 0, 0};
        new_canvas(doc, &view, nullptr, messages);
        history.clear(doc);
    }

    // A mouse press as the window sends it: inside a step when it edits.
    void press(float x, float y)
    {
        if (const auto plan = plan_mouse_down(doc, tools, mouse_button::left, x, y))
            begin_planned(history, doc, *plan);
        mouse_down(doc, tools, mouse_button::left, x, y);
        commit_unless_stroke(history, doc, tools);
    }

    // The region tool's two clicks over the whole canvas.
    void wire_everything(bool recorded)
    {
        choose_region_tool(doc, tools, 1);
        const float before = -doc.p_canvas.jiange / 2.0f;
        const float past = float(doc.p_canvas.w) * doc.p_canvas.jiange;
        const float x0 = doc.p_canvas.left_top.x + before, y0 = doc.p_canvas.left_top.y + before;
        const float x1 = doc.p_canvas.left_top.x + past, y1 = doc.p_canvas.left_top.y + past;
        if (recorded) {
            press(x0, y0);
            press(x1, y1);
        } else {
            mouse_down(doc, tools, mouse_button::left, x0, y0);
            mouse_down(doc, tools, mouse_button::left, x1, y1);
        }
    }

    void undo()
    {
        undo_edit(history, doc, tools);
        doc.z_pbackdot->rsize_if_needed(doc.p_canvas, doc, nullptr);
    }
    void redo()
    {
        redo_edit(history, doc, tools);
        doc.z_pbackdot->rsize_if_needed(doc.p_canvas, doc, nullptr);
    }

    // What the project itself holds: cells and vertices, dots and their
    // vertices, address lists, frames.
    double own_bytes() const
    {
        const auto& grid = doc.z_pbackdot->z_back_dot;
        double n = double(grid.dot_cs.size()) * sizeof(z_back_Tcontroller) + double(grid.dot.size()) * sizeof(z_back_array_class);
        for (const z_back_Tcontroller& c : grid.dot_cs)
            if (c.t_array_dot)
                n += sizeof(address_list) + double(c.t_array_dot->size()) * sizeof(Tcontroll_pix);
        for (const TController_Class& c : doc.Tcontroller)
            for (const tcontroller_cc& p : c.portlist)
                n += double(p.dot_cs.size()) * sizeof(z_back_Tcontroller) + double(p.dot.size()) * sizeof(z_back_array_class);
        for (const tcolor_list_class& e : doc.ZTcolor_list)
            for (const frame& f : e.ZTcolor)
                n += double(f.size()) * sizeof(t_color);
        return n;
    }
};

double seconds_of(auto&& run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// --- baselines ------------------------------------------------------------

void BM_baseline_memcpy_vertices(benchmark::State& state)
{
    const size_t n = size_t(canvas_size) * canvas_size;
    std::vector<z_back_array_class> a(n), b(n);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n * sizeof(z_back_array_class));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

// The fill of every node, without a history and with one.
void BM_fill(benchmark::State& state)
{
    const bool recorded = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto p = std::make_unique<project>();
        state.ResumeTiming();
        p->wire_everything(recorded);
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
    state.SetLabel(recorded ? "recorded" : "no history");
}

// Undo, then redo, of the fill of every node; each timed alone. The ratio
// is each against the fill without a history, measured in this run.
void BM_undo_redo_fill(benchmark::State& state)
{
    double fill = 0, undo = 0, redo = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            project bare;
            fill += seconds_of([&] { bare.wire_everything(false); });
        }
        project p;
        p.wire_everything(true);
        undo += seconds_of([&] { p.undo(); });
        redo += seconds_of([&] { p.redo(); });
        ++runs;
        state.counters["history_MB"] = double(p.history.bytes()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["fill_ms"] = fill / runs * 1e3;
    state.counters["undo_ms"] = undo / runs * 1e3;
    state.counters["redo_ms"] = redo / runs * 1e3;
    state.counters["undo_per_fill"] = undo / fill;
    state.counters["redo_per_fill"] = redo / fill;
}

// One wired project shared by the benchmarks below.
project& shared()
{
    static project* p = [] {
        auto* q = new project;
        q->wire_everything(false);
        q->history.clear(q->doc);
        return q;
    }();
    return *p;
}

// A 48-dot selection (8 x 6 nodes in the middle) deleted as a step; then its
// undo and redo timed.
void BM_undo_delete_48(benchmark::State& state)
{
    project& p = shared();
    double del = 0, undo = 0, redo = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.doc.p_canvas.select_type = 2;
        set_select_cir(p.doc, p.tools, {500, 500}, {508, 506});
        // This layout is deleted in place (the narrow scope); range 0 takes
        // the scope of a deletion that rebuilds the grid, every cell and port.
        const edit_scope scope = delete_scope(p.doc, state.range(0) != 0);
        del += seconds_of([&] {
            p.history.begin(p.doc, edit_kind::delete_dots, scope);
            delete_selection(p.doc, p.tools, p.messages);
            p.history.commit(p.doc);
        });
        const uint64_t step_bytes = p.history.bytes();
        state.ResumeTiming();
        undo += seconds_of([&] { p.undo(); });
        state.PauseTiming();
        redo += seconds_of([&] { p.redo(); });
        // Back to the whole layout for the next round.
        p.undo();
        p.history.clear(p.doc);
        ++runs;
        state.counters["step_KB"] = double(step_bytes) / 1e3;
        state.ResumeTiming();
    }
    state.counters["delete_ms"] = del / runs * 1e3;
    state.counters["undo_ms"] = undo / runs * 1e3;
    state.counters["redo_ms"] = redo / runs * 1e3;
    state.counters["project_MB"] = p.own_bytes() / 1e6;
}

// Ten frames pasted into an effect of 40 frames, as a step; its undo timed.
void BM_undo_paste_10(benchmark::State& state)
{
    project& p = shared();
    auto& frames = p.doc.ZTcolor_list[0].ZTcolor;
    frames.assign(40, make_frame(p.doc.p_canvas));
    timeline_refresh(p.doc);
    fill_clipboard(p.doc, {0, 9});
    p.history.clear(p.doc);
    double undo = 0, redo = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const timeline_selection sel{{35, 35}, {35, 35}};
        p.history.begin(p.doc, edit_kind::timeline_paste, popup_paste_scope(p.doc, sel, false));
        popup_paste(p.doc, sel, false, p.messages);
        p.history.commit(p.doc);
        state.ResumeTiming();
        undo += seconds_of([&] { p.undo(); });
        state.PauseTiming();
        redo += seconds_of([&] { p.redo(); });
        p.undo();
        p.history.clear(p.doc);
        ++runs;
        state.ResumeTiming();
    }
    state.counters["undo_ms"] = undo / runs * 1e3;
    state.counters["redo_ms"] = redo / runs * 1e3;
    frames.clear();
    p.doc.ZTcolor_copy.reset();
    timeline_refresh(p.doc);
}

// 100 small edits (single dots placed on a second layer, one step each):
// what the history holds against the project's own bytes.
void BM_history_after_100_dots(benchmark::State& state)
{
    project& p = shared();
    for (auto _ : state) {
        state.PauseTiming();
        p.history.clear(p.doc);
        set_multi_layer(p.doc, true);
        choose_single_dot_tool(p.doc, p.tools, false);
        state.ResumeTiming();
        for (int k = 0; k < 100; ++k) {
            const float x = p.doc.p_canvas.left_top.x + float(k * 7 % canvas_size) * p.doc.p_canvas.jiange;
            const float y = p.doc.p_canvas.left_top.y + float(k * 13 % canvas_size) * p.doc.p_canvas.jiange;
            mouse_move(p.doc, p.tools, x, y);
            p.press(x, y); // first click: a dot, the stroke opens
            p.press(x, y); // second click ends the stroke: one step
        }
        state.PauseTiming();
        state.counters["steps"] = double(p.history.undo_steps());
        state.counters["history_KB"] = double(p.history.bytes()) / 1e3;
        state.counters["project_MB"] = p.own_bytes() / 1e6;
        state.counters["history_per_project_percent"] = 100.0 * double(p.history.bytes()) / p.own_bytes();
        while (p.history.can_undo())
            p.undo();
        set_multi_layer(p.doc, false);
        p.history.clear(p.doc);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_baseline_memcpy_vertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_undo_redo_fill)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_undo_delete_48)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_undo_paste_10)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_history_after_100_dots)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
