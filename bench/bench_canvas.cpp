// Canvas costs: building a new canvas, recomputing positions after a zoom,
// the next-node lookup that runs on every mouse move, and the memory a
// canvas takes per node. Each timing has a baseline from the same run: a
// plain pass writing as many vertex bytes, so results compare across
// machines as ratios.
#include "canvas.h"
#include "region_fill.h"
#include "selection.h"
#include "zoom.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

project_document parameters(int size)
{
    project_document doc;
    set_canvas_defaults(doc.p_canvas, 1200, 900);
    doc.p_canvas.h = size;
    doc.p_canvas.w = size;
    doc.p_canvas.jiange = 16;
    doc.p_canvas.cir_size = 8;
    doc.Tcontroller_t = {"KT-60", 5, 0, 8, 1024, 1024, "", 0, 0, 0};
    return doc;
}

// Time per node: the counter shows seconds per node of one iteration.
benchmark::Counter per_node(double nodes)
{
    return benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Resident memory of this process, from the kernel's own count.
long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void BM_baseline_vertex_write(benchmark::State& state)
{
    const size_t nodes = static_cast<size_t>(state.range(0) * state.range(0));
    std::vector<z_back_array_class> a(nodes), b(nodes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), nodes * sizeof(z_back_array_class));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_node"] = per_node(static_cast<double>(nodes));
}

void BM_new_canvas(benchmark::State& state)
{
    recording_message_sink messages;
    for (auto _ : state) {
        project_document doc = parameters(static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(new_canvas(doc, nullptr, nullptr, messages));
    }
    state.counters["ns_per_node"] = per_node(static_cast<double>(state.range(0) * state.range(0)));
}

void BM_rsize_after_zoom(benchmark::State& state)
{
    project_document doc = parameters(static_cast<int>(state.range(0)));
    tool_state tools;
    recording_message_sink messages;
    new_canvas(doc, nullptr, nullptr, messages);
    bool in = true;
    for (auto _ : state) {
        // Alternating in and out keeps the spacing between 16 and 32.
        in ? fangda(doc, tools, 300, 200) : suoxiao(doc, tools, 300, 200);
        in = !in;
    }
    state.counters["ns_per_node"] = per_node(static_cast<double>(state.range(0) * state.range(0)));
}

void BM_get_select_mouse_info(benchmark::State& state)
{
    project_document doc = parameters(static_cast<int>(state.range(0)));
    recording_message_sink messages;
    new_canvas(doc, nullptr, nullptr, messages);
    const Tp_back_dot& store = *doc.z_pbackdot;
    const z_canvas_class c = doc.p_canvas;
    float x = c.left_top.x, y = c.left_top.y;
    const float span = static_cast<float>(c.w) * c.jiange;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.get_select_mouse_info(x, y, c));
        x += 7.3f;
        y += 5.1f;
        if (x > c.left_top.x + span)
            x -= span;
        if (y > c.left_top.y + span)
            y -= span;
    }
}

// Memory of a canvas before any dot is placed: the grid store and its
// vertex list, measured as the growth of resident memory.
void BM_canvas_memory(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    recording_message_sink messages;
    double per_node = 0;
    long peak = 0;
    for (auto _ : state) {
        const long before = resident_kib();
        project_document doc = parameters(size);
        new_canvas(doc, nullptr, nullptr, messages);
        const long after = resident_kib();
        peak = std::max(peak, after);
        per_node = (after - before) * 1024.0 / (static_cast<double>(size) * size);
    }
    state.counters["bytes_per_node"] = per_node;
    state.counters["resident_MiB"] = peak / 1024.0;
}

// Wiring a whole canvas as one region: one cell copy out of the grid, one
// append to a port and one copy back per node.
void BM_region_fill(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    recording_message_sink messages;
    for (auto _ : state) {
        state.PauseTiming();
        project_document doc = parameters(size);
        tool_state tools;
        new_canvas(doc, nullptr, nullptr, messages);
        tools.m_info_s = {0, 0};
        tools.m_info_e = {size, size};
        state.ResumeTiming();
        set_auto_m1(doc, tools);
        benchmark::DoNotOptimize(doc.Tcontroller.size());
        state.PauseTiming();
        doc = project_document{}; // the release is not part of the fill
        state.ResumeTiming();
    }
    state.counters["ns_per_node"] = per_node(static_cast<double>(size) * size);
}

// Deleting a selection of state.range(1) dots from a wired size x size
// canvas, with the rebuild that renumbers the ports.
void BM_delete_selection(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1) / state.range(0));
    recording_message_sink messages;
    for (auto _ : state) {
        state.PauseTiming();
        project_document doc = parameters(size);
        tool_state tools;
        new_canvas(doc, nullptr, nullptr, messages);
        tools.m_info_s = {0, 0};
        tools.m_info_e = {size, size};
        set_auto_m1(doc, tools);
        doc.p_canvas.select_type = 1;
        set_select_cir(doc, tools, {0, 0}, {size, rows});
        state.ResumeTiming();
        delete_selection(doc, tools, messages);
        state.PauseTiming();
        doc = project_document{};
        state.ResumeTiming();
    }
    state.counters["ns_per_node"] = per_node(static_cast<double>(size) * size);
}

} // namespace

BENCHMARK(BM_region_fill)->Arg(256)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_delete_selection)->Args({1000, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baseline_vertex_write)->Arg(64)->Arg(256)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_new_canvas)->Arg(64)->Arg(256)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rsize_after_zoom)->Arg(64)->Arg(256)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_get_select_mouse_info)->Arg(64)->Arg(256)->Arg(1000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_canvas_memory)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
