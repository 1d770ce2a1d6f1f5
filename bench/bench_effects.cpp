// Frame costs: showing a frame on the edit page against a plain copy of the
// frame's bytes, and saving and opening a project with 256 MB of frames
// against writing and reading the same bytes with plain file I/O, each
// baseline taken in the same run.
#include "canvas.h"
#include "frame_store.h"
#include "project_file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What the viewport does with the grid is the GPU's cost, not ours.
struct no_view : dot_store_view {
    void updat_vabo_dot(const std::vector<z_back_array_class>& v) override { benchmark::DoNotOptimize(v.data()); }
    void updat_vabo_line(const std::vector<m_Tpoint>&) override {}
    void creat_vabo_sectline(const std::vector<m_Tpoint>&, int) override {}
    void updat_vabo_selectline(const std::vector<m_Tpoint>&) override {}
    void updat_text(const rgb_bitmap*, const std::vector<float>&) override {}
};

project_document canvas_of(int side)
{
    project_document doc;
    set_canvas_defaults(doc.p_canvas, 1200, 900);
    doc.p_canvas.h = side;
    doc.p_canvas.w = side;
    doc.p_canvas.jiange = 2;
    doc.Tcontroller_t = {"KT-60", 5, 0, 8, 1024, 1024, "", 0, 0, 0};
    recording_message_sink messages;
    new_canvas(doc, nullptr, nullptr, messages);
    return doc;
}

frame noise_frame(size_t cells, uint32_t seed)
{
    frame f(cells);
    for (size_t i = 0; i < cells; ++i) {
        seed = seed * 1664525u + 1013904223u;
        f[i] = t_color{uint8_t(seed), uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24)};
    }
    return f;
}

void BM_baseline_memcpy_frame(benchmark::State& state)
{
    const size_t cells = static_cast<size_t>(state.range(0) * state.range(0));
    const frame a = noise_frame(cells, 1);
    frame b(cells);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), cells * sizeof(t_color));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cells * sizeof(t_color)));
}

// The floor under showing a frame: the same number of bytes written into
// the grid's vertex list (28 bytes per node) and its cell records, by a
// plain copy.
void BM_baseline_memcpy_grid(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    project_document doc = canvas_of(side);
    auto& grid = doc.z_pbackdot->z_back_dot;
    const auto vertices = grid.dot;
    std::vector<char> cells(grid.dot_cs.size() * sizeof(z_back_Tcontroller)), cells_copy(cells.size());
    for (auto _ : state) {
        std::memcpy(grid.dot.data(), vertices.data(), vertices.size() * sizeof(z_back_array_class));
        if (state.range(1))
            std::memcpy(cells_copy.data(), cells.data(), cells.size());
        benchmark::DoNotOptimize(grid.dot.data());
        benchmark::DoNotOptimize(cells_copy.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(1) ? "vertices and cells" : "vertices");
}

// A timeline selection on the edit page: every cell's vertex and cell
// record take the frame's colour, then the grid goes to the view.
void BM_show_frame_edit_page(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    project_document doc = canvas_of(side);
    tool_state tools;
    view_copies copies;
    no_view view;
    doc.z_pbackdot->set_view(&view);
    const size_t cells = static_cast<size_t>(side) * side;
    doc.ZTcolor_list[0].ZTcolor = {noise_frame(cells, 1), noise_frame(cells, 2)};
    timeline_refresh(doc);
    int32_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(show_frame(doc, tools, copies, edit_page, k));
        k ^= 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cells * sizeof(t_color)));
}

// A generator's preview on the edit page: vertex colours only.
void BM_yanshi_edit_page(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    project_document doc = canvas_of(side);
    view_copies copies;
    no_view view;
    doc.z_pbackdot->set_view(&view);
    const size_t cells = static_cast<size_t>(side) * side;
    const frame frames[2] = {noise_frame(cells, 1), noise_frame(cells, 2)};
    recording_message_sink messages;
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(yanshi(doc, copies, edit_page, frames[k], messages));
        k ^= 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cells * sizeof(t_color)));
}

// 256 frames of 512 x 512 nodes: 256 MB, in two effects.
constexpr int big_side = 512;
constexpr int big_frames = 256;

fs::path bench_folder()
{
    const fs::path p = fs::temp_directory_path() / ("veltorpix_bench_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
}

const project_document& big_project()
{
    static const project_document doc = [] {
        project_document d = canvas_of(big_side);
        const size_t cells = static_cast<size_t>(big_side) * big_side;
        d.ZTcolor_list = {{0, {}}, {1, {}}};
        for (int k = 0; k < big_frames; ++k)
            d.ZTcolor_list[size_t(k % 2)].ZTcolor.push_back(noise_frame(cells, uint32_t(k)));
        return d;
    }();
    return doc;
}

constexpr int64_t big_bytes = int64_t(big_frames) * big_side * big_side * 4;

void BM_baseline_plain_write(benchmark::State& state)
{
    const project_document& doc = big_project();
    const fs::path folder = bench_folder();
    for (auto _ : state) {
        for (size_t n = 0; n < doc.ZTcolor_list.size(); ++n) {
            std::FILE* f = std::fopen((folder / ("plain" + std::to_string(n) + ".bin")).c_str(), "wb");
            for (const frame& fr : doc.ZTcolor_list[n].ZTcolor)
                std::fwrite(fr.data(), sizeof(t_color), fr.size(), f);
            std::fclose(f);
        }
    }
    state.SetBytesProcessed(state.iterations() * big_bytes);
    fs::remove_all(folder);
}

void BM_save_project(benchmark::State& state)
{
    const project_document& doc = big_project();
    const fs::path folder = bench_folder();
    const std::string path = (folder / "big.qv").string();
    recording_message_sink messages;
    for (auto _ : state) {
        if (!save_project(doc, path, messages))
            state.SkipWithError("saving failed");
    }
    state.SetBytesProcessed(state.iterations() * big_bytes);
    fs::remove_all(folder);
}

void BM_baseline_plain_read(benchmark::State& state)
{
    const project_document& doc = big_project();
    const fs::path folder = bench_folder();
    const size_t frame_bytes = size_t(big_side) * big_side * 4;
    std::vector<size_t> sizes;
    for (size_t n = 0; n < doc.ZTcolor_list.size(); ++n) {
        std::FILE* f = std::fopen((folder / ("plain" + std::to_string(n) + ".bin")).c_str(), "wb");
        for (const frame& fr : doc.ZTcolor_list[n].ZTcolor)
            std::fwrite(fr.data(), sizeof(t_color), fr.size(), f);
        std::fclose(f);
        sizes.push_back(doc.ZTcolor_list[n].ZTcolor.size() * frame_bytes);
    }
    // Range 1: the bytes land in freshly allocated memory, as they must when
    // a file is read into a program; range 0: in one buffer used again and
    // again, the cost of the copy alone.
    std::vector<char> reused(state.range(0) ? 0 : *std::max_element(sizes.begin(), sizes.end()));
    for (auto _ : state) {
        for (size_t n = 0; n < sizes.size(); ++n) {
            std::vector<char> fresh(state.range(0) ? sizes[n] : 0);
            std::vector<char>& bytes = state.range(0) ? fresh : reused;
            std::FILE* f = std::fopen((folder / ("plain" + std::to_string(n) + ".bin")).c_str(), "rb");
            benchmark::DoNotOptimize(std::fread(bytes.data(), 1, sizes[n], f));
            std::fclose(f);
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * big_bytes);
    fs::remove_all(folder);
}

void BM_open_project(benchmark::State& state)
{
    const fs::path folder = bench_folder();
    const std::string path = (folder / "big.qv").string();
    recording_message_sink messages;
    save_project(big_project(), path, messages);
    for (auto _ : state) {
        project_document doc;
        if (open_project(doc, path, nullptr, messages) != open_status::opened)
            state.SkipWithError("opening failed");
        benchmark::DoNotOptimize(doc.ZTcolor_list.data());
    }
    state.SetBytesProcessed(state.iterations() * big_bytes);
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(BM_baseline_memcpy_frame)->Arg(512);
BENCHMARK(BM_baseline_memcpy_grid)->Args({512, 0})->Args({512, 1});
BENCHMARK(BM_show_frame_edit_page)->Arg(512);
BENCHMARK(BM_yanshi_edit_page)->Arg(512);
BENCHMARK(BM_baseline_plain_write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_save_project)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_baseline_plain_read)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_open_project)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
