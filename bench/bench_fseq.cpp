// FSEQ export speed: 8 controllers x 8 ports x 1024 RGB pixels (65536
// pixels, 196608 channels) and one effect of 1000 frames of moving
// gradients, as
//   - per-controller files (uncompressed) against writing the same bytes
//     with plain writes in the same run: the export should reach half the
//     plain speed or more;
//   - the whole show compressed with zstd at its default level against the
//     zstd command compressing the same frame bytes (zstd -3): about as
//     fast, within a fifth either way.
// Files are not flushed to the disk in either, so the disk's speed does not
// drown the comparison.
//   ./build-bench/bin/bench_fseq --benchmark_min_time=1
#include "fseq_export.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int controllers = 8, ports = 8, pixels = 1024, frames = 1000, grid_side = 256;

const project_document& big_project()
{
    static const project_document doc = [] {
        project_document d;
        d.Tcontroller.clear();
        d.ZTcolor_list.clear();
        d.Tcontroller_t = {"KT-60", 5, 0, ports, pixels, pixels, "", 0, 0, 0};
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
        tcolor_list_class effect;
        effect.ZTcolor.resize(frames, frame(static_cast<size_t>(grid_side) * grid_side));
        for (int f = 0; f < frames; ++f)
            for (int y = 0; y < grid_side; ++y)
                for (int x = 0; x < grid_side; ++x)
                    effect.ZTcolor[static_cast<size_t>(f)][static_cast<size_t>(y * grid_side + x)] = {
                        static_cast<uint8_t>(x + f), static_cast<uint8_t>(y * 2 - f), static_cast<uint8_t>((x ^ y) + f / 4),
                        0};
        d.ZTcolor_list.push_back(std::move(effect));
        return d;
    }();
    return doc;
}

fseq_export_options options(fseq_kind kind)
{
    fseq_export_options o;
    o.kind = kind;
    o.effects = {0};
    o.tables = setgamaa(1.8, {255, 255, 255, 255}, false);
    o.sync = false;
    o.unique_id = 1;
    return o;
}

fs::path scratch()
{
    const fs::path p = fs::temp_directory_path() / ("veltorpix_bench_fseq_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
}

void write_plain(const fs::path& file, const std::vector<uint8_t>& bytes, size_t chunk)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    for (size_t at = 0; at < bytes.size(); at += chunk)
        if (::write(fd, bytes.data() + at, std::min(chunk, bytes.size() - at)) < 0)
            std::abort();
    ::close(fd);
}

void BM_PlainWriteOfTheControllerFiles(benchmark::State& state)
{
    const project_document& doc = big_project();
    std::vector<std::vector<uint8_t>> files;
    for (int c = 0; c < controllers; ++c)
        files.push_back(fseq_bytes(doc, 0, options(fseq_kind::per_controller), c));
    const fs::path dir = scratch();
    uint64_t bytes = 0;
    for (auto _ : state)
        for (size_t c = 0; c < files.size(); ++c) {
            write_plain(dir / (std::to_string(c) + ".fseq"), files[c], 1 << 20);
            bytes += files[c].size();
        }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    fs::remove_all(dir);
}

void BM_ExportPerController(benchmark::State& state)
{
    const project_document& doc = big_project();
    const fs::path dir = scratch();
    uint64_t bytes = 0;
    for (auto _ : state) {
        const fseq_export_result r = export_fseq(doc, dir, options(fseq_kind::per_controller));
        if (!r.written)
            state.SkipWithError("export failed");
        bytes += r.bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    fs::remove_all(dir);
}

void BM_ExportWholeShowZstd(benchmark::State& state)
{
    const project_document& doc = big_project();
    const fs::path dir = scratch();
    for (auto _ : state)
        if (!export_fseq(doc, dir, options(fseq_kind::whole_show)).written)
            state.SkipWithError("export failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frames * controllers * ports * pixels * 3);
    fs::remove_all(dir);
}

// The same frame bytes through the zstd command at its default level.
void BM_ZstdCommandOnTheSameFrames(benchmark::State& state)
{
    const project_document& doc = big_project();
    fseq_export_options o = options(fseq_kind::per_controller);
    std::vector<uint8_t> all;
    std::vector<std::vector<uint8_t>> parts;
    for (int c = 0; c < controllers; ++c)
        parts.push_back(fseq_bytes(doc, 0, o, c));
    const size_t per_controller = static_cast<size_t>(ports) * pixels * 3;
    const size_t header = parts[0].size() - per_controller * frames;
    for (int f = 0; f < frames; ++f)
        for (const auto& p : parts)
            all.insert(all.end(), p.begin() + static_cast<long>(header + f * per_controller),
                       p.begin() + static_cast<long>(header + (f + 1) * per_controller));
    const fs::path dir = scratch();
    write_plain(dir / "frames", all, 1 << 20);
    const std::string command = "zstd -3 -q -f -T1 " + (dir / "frames").string() + " -o " + (dir / "frames.zst").string();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("zstd failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(BM_PlainWriteOfTheControllerFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportPerController)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZstdCommandOnTheSameFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportWholeShowZstd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
