// The colour-effect editor's motions: one press of 300 frames on a 256 x 256
// canvas, against the floor of making the same 300 frames by allocating
// each and copying a finished canvas into it. The ratio press / baseline is
// what to read (target: within 3x).
#include "colour_motion.h"
#include "frame_store.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int side = 256;
constexpr int32_t beats = 300;

project_document canvas_project()
{
    project_document doc;
    doc.p_canvas.h = side;
    doc.p_canvas.w = side;
    return doc;
}

colour_editor_state editor_for(const project_document& doc)
{
    colour_editor_state s;
    s.Tcolortlist = tiaose_f(32)[0];
    const std::vector<t_color> more = tiaose_f(32)[3];
    s.Tcolortlist.insert(s.Tcolortlist.end(), more.begin(), more.end());
    fit_running_canvas(s, doc.p_canvas);
    return s;
}

using motion = std::optional<motion_result> (*)(colour_editor_state&, project_document&, int32_t, message_sink&);

// One press appending 300 frames to an empty effect; the frames are
// released outside the timing.
void press(benchmark::State& state, motion m, uint8_t view)
{
    project_document doc = canvas_project();
    doc.p_canvas.list_RGBWY_p = view;
    colour_editor_state s = editor_for(doc);
    recording_message_sink messages;
    for (auto _ : state) {
        const auto r = m(s, doc, beats, messages);
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        current_effect(doc)->ZTcolor.clear();
        current_effect(doc)->ZTcolor.shrink_to_fit();
        doc.TotalFrames_d = 0;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * beats * side * side * int64_t(sizeof(t_color)));
}

// The same press writing over 300 existing frames from the playhead (the
// left shift's first path): no allocation at all.
void BM_press_lmove_over_frames(benchmark::State& state)
{
    project_document doc = canvas_project();
    tool_state tools;
    for (int k = 0; k < beats; ++k)
        append_frame(doc, make_frame(doc.p_canvas));
    colour_editor_state s = editor_for(doc);
    recording_message_sink messages;
    for (auto _ : state) {
        doc.TotalFrames_d = 0;
        benchmark::DoNotOptimize(lmove(s, doc, tools, beats, messages));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * beats * side * side * int64_t(sizeof(t_color)));
}

// The floor: 300 new frames, each allocated and filled with one memcpy of
// a finished canvas.
void BM_baseline_memcpy_frames(benchmark::State& state)
{
    const size_t cells = size_t(side) * size_t(side);
    std::vector<t_color> canvas(cells, t_color{1, 2, 3, 4});
    std::vector<std::unique_ptr<t_color[]>> frames;
    frames.reserve(beats);
    for (auto _ : state) {
        for (int32_t k = 0; k < beats; ++k) {
            auto f = std::make_unique_for_overwrite<t_color[]>(cells);
            std::memcpy(f.get(), canvas.data(), cells * sizeof(t_color));
            canvas[size_t(k)].r = uint8_t(k); // the canvas changes between frames
            frames.push_back(std::move(f));
        }
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        frames.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * beats * side * side * int64_t(sizeof(t_color)));
}

// No tool in use: the shift moves the whole canvas, as the other motions do.
std::optional<motion_result> lmove_whole(colour_editor_state& s, project_document& doc, int32_t beats,
                                         message_sink& messages)
{
    return lmove(s, doc, tool_state{}, beats, messages);
}

void BM_press_lmove_rgb(benchmark::State& state) { press(state, lmove_whole, rgb_view); }
void BM_press_lmove_w(benchmark::State& state) { press(state, lmove_whole, w_view); }
void BM_press_rmove(benchmark::State& state) { press(state, rmove, rgb_view); }
void BM_press_umove(benchmark::State& state) { press(state, umove, rgb_view); }
void BM_press_dmove(benchmark::State& state) { press(state, dmove, rgb_view); }
void BM_press_zt(benchmark::State& state) { press(state, zt, rgb_view); }

} // namespace

BENCHMARK(BM_baseline_memcpy_frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_press_lmove_rgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_press_lmove_w)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_press_rmove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_press_umove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_press_dmove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_press_zt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_press_lmove_over_frames)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
