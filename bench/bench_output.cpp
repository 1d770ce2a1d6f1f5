// SD-card export speed: a KT-60 project of 8 controllers x 8 ports x 1024
// RGB pixels with one effect of 1000 frames (8 files of 24 MiB), against
// writing the same files with the same block size through plain file
// output in the same run. The export writes the card beside the folder and
// moves it in at the end; by default it also flushes every file to the
// disk, which the comparison does once with (argument 1) and once without
// (argument 0), the plain writing doing the same. The encoder is also
// timed alone, per frame block.
//   ./build/bin/bench_output --benchmark_min_time=2
#include "sd_writer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int controllers = 8;
constexpr int ports = 8;
constexpr int pixels = 1024;
constexpr int frames = 1000;
constexpr int grid_side = 256; // 256 x 256 nodes = 8 x 8 x 1024 dots

// Every node carries one dot; controller c, port p, pixel x sit on node
// (c * 8 + p) * 1024 + x, so the dots of a port run along two grid rows.
const project_document& big_project()
{
    static const project_document doc = [] {
        project_document d;
        d.Tcontroller.clear();
        d.ZTcolor_list.clear();
        d.Tcontroller_t = {"KT-60", 5, 0, ports, pixels, pixels, "", 0, 0, 0};
        d.P_ic.controllerID = 151;
        d.p_canvas.h = grid_side;
        d.p_canvas.w = grid_side;
        for (int c = 0; c < controllers; ++c) {
            d.Tcontroller.emplace_back(ports, pixels, pixels, "KT-60");
            for (int p = 0; p < ports; ++p) {
                tcontroller_cc& port = d.Tcontroller.back().portlist[static_cast<size_t>(p)];
                for (int x = 0; x < pixels; ++x) {
                    const int node = (c * ports + p) * pixels + x;
                    z_back_Tcontroller dot;
                    dot.dot_t = {static_cast<float>(node % grid_side), static_cast<float>(node / grid_side), 0.0f};
                    port.dot_cs.push_back(dot);
                    port.dot.push_back({});
                }
            }
        }
        std::mt19937 rng(1);
        tcolor_list_class effect;
        effect.ZTcolor.resize(frames, frame(static_cast<size_t>(grid_side) * grid_side));
        for (frame& f : effect.ZTcolor)
            for (t_color& col : f)
                col = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0};
        d.ZTcolor_list.push_back(std::move(effect));
        return d;
    }();
    return doc;
}

sd_export_settings settings(bool flush = false)
{
    sd_export_settings s;
    s.tables = setgamaa(1.8, {255, 255, 255, 255}, false);
    s.seed = 1;
    s.sync = flush;
    return s;
}

constexpr size_t block_size = static_cast<size_t>(ports) * pixels * 3;
constexpr uint64_t card_bytes = static_cast<uint64_t>(controllers) * (512 + static_cast<uint64_t>(frames) * block_size);

fs::path bench_folder()
{
    const fs::path p = fs::temp_directory_path() / "veltorpix_bench_output";
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// The baseline: the same folders and files, the same header and block
// sizes, one write per block, bytes already at hand; each file flushed to
// the disk when the export does so too.
void plain_write(const fs::path& root, const std::vector<char>& block, bool flush = false)
{
    const std::vector<char> header(512, 1);
    for (int c = 1; c <= controllers; ++c) {
        const fs::path folder = root / std::to_string(c);
        fs::create_directories(folder);
        const int fd = ::open((folder / "0.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0)
            return;
        bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
        for (int f = 0; f < frames && ok; ++f)
            ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
        if (flush)
            ::fdatasync(fd);
        ::close(fd);
    }
}

void clear(const fs::path& root)
{
    for (int c = 1; c <= controllers; ++c)
        fs::remove_all(root / std::to_string(c));
}

void BM_plain_file_write(benchmark::State& state)
{
    const fs::path root = bench_folder();
    const std::vector<char> block(block_size, 7);
    for (auto _ : state) {
        plain_write(root, block);
        state.PauseTiming();
        clear(root);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * card_bytes));
    fs::remove_all(root);
}

void BM_export_sd(benchmark::State& state)
{
    const project_document& doc = big_project();
    const fs::path root = bench_folder();
    const sd_export_settings s = settings();
    for (auto _ : state) {
        const sd_export_result r = out_bin(doc, root, s);
        if (r.status != sd_export_status::written || r.bytes != card_bytes)
            state.SkipWithError("the export did not write the whole card");
        state.PauseTiming();
        clear(root);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * card_bytes));
    fs::remove_all(root);
}

// Both in alternation, so that the page cache and disk see the same load;
// the counter export_vs_plain is the export's speed as a share of plain
// writing (the target is at least 0.5). Argument 1: both flush every file
// to the disk, as the program's export does.
void BM_export_vs_plain(benchmark::State& state)
{
    const project_document& doc = big_project();
    const fs::path root = bench_folder();
    const bool flush = state.range(0) != 0;
    const sd_export_settings s = settings(flush);
    const std::vector<char> block(block_size, 7);
    using clock = std::chrono::steady_clock;
    double plain_seconds = 0, export_seconds = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        plain_write(root, block, flush);
        const auto t1 = clock::now();
        clear(root);
        const auto t2 = clock::now();
        const sd_export_result r = out_bin(doc, root, s);
        const auto t3 = clock::now();
        clear(root);
        if (r.status != sd_export_status::written)
            state.SkipWithError("the export failed");
        plain_seconds += std::chrono::duration<double>(t1 - t0).count();
        export_seconds += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
    }
    const double mib = static_cast<double>(card_bytes) * static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
    state.counters["plain_MiB_per_s"] = mib / plain_seconds;
    state.counters["export_MiB_per_s"] = mib / export_seconds;
    state.counters["export_vs_plain"] = plain_seconds / export_seconds;
    fs::remove_all(root);
}

// The encoder alone: one frame block of 24 KiB per call.
void BM_encode_frame_block(benchmark::State& state)
{
    const project_document& doc = big_project();
    const sd_model_format& format = *sd_model_format_named("KT-60");
    const sd_export_settings s = settings();
    frame_encoder encoder(format, doc, doc.Tcontroller[3], s);
    size_t f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder.encode(doc.ZTcolor_list[0].ZTcolor[f]).data());
        f = (f + 1) % frames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoder.block_size()));
}

// Copying the same number of bytes with memcpy: what one pass over a
// block costs at the least.
void BM_baseline_block_copy(benchmark::State& state)
{
    std::vector<uint8_t> a(block_size, 3), b(block_size);
    for (auto _ : state) {
        std::copy(a.begin(), a.end(), b.begin());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block_size));
}

} // namespace

BENCHMARK(BM_plain_file_write)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_export_sd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_export_vs_plain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Arg(0)->Arg(1);
BENCHMARK(BM_baseline_block_copy);
BENCHMARK(BM_encode_frame_block);

BENCHMARK_MAIN();
