// DXF import costs: following 500 wiring chains of 100 LEDs each (50,000
// LEDs) with the grid index against the plain search in list order, which
// is the baseline and must give the same chains; the whole import of such
// a drawing (reading, placement, grid) from its bytes; and reading a
// 200 MB file (one polyline of eight million vertices, or junk) against
// the baseline of reading the same bytes in the same chunks, with the
// memory the reader keeps.
#include "chain_trace.h"
#include "dxf_export.h"
#include "dxfclass.h"
#include "import_project.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int chains = 500;
constexpr int per_chain = 100;

// 500 serpentine chains on a 250 x 200 field, one drawing unit apart, the
// label half a unit off each chain's first LED; the segments and circles
// listed in a shuffled order, as a CAD file lists entities drawn by hand.
struct scene {
    std::vector<chain_start> labels;
    std::vector<dxf_line> segments;
    std::vector<dxf_cir> circles;
};

const scene& field()
{
    static const scene s = [] {
        scene out;
        std::mt19937 g(1);
        for (int c = 0; c < chains; ++c) {
            const double x0 = 1 + (c % 5) * 50.0, y0 = 1 + (c / 5) * 2.0;
            std::vector<dxf_cir> dots;
            for (int k = 0; k < per_chain; ++k) {
                const int row = k / 50, col = row % 2 ? 49 - k % 50 : k % 50;
                dots.push_back({x0 + col, y0 + row});
            }
            out.labels.push_back({dots[0].x - 1.5, dots[0].y + 0.5});
            out.segments.push_back({dots[0].x - 1.5, dots[0].y + 0.5, dots[0].x, dots[0].y, false});
            for (int k = 0; k + 1 < per_chain; ++k)
                out.segments.push_back({dots[size_t(k)].x, dots[size_t(k)].y, dots[size_t(k) + 1].x,
                                        dots[size_t(k) + 1].y, false});
            out.circles.insert(out.circles.end(), dots.begin(), dots.end());
        }
        std::shuffle(out.segments.begin(), out.segments.end(), g);
        std::shuffle(out.circles.begin(), out.circles.end(), g);
        return out;
    }();
    return s;
}

// Both searches give the same chains, each LED found once; checked once
// before anything is timed.
void check_same_result()
{
    static const bool checked = [] {
        const scene& s = field();
        const chain_result fast = trace_chains(s.labels, s.segments, s.circles, 0.5);
        const chain_result plain = trace_chains_reference(s.labels, s.segments, s.circles, 0.5);
        size_t found = 0;
        for (const auto& c : fast.circles)
            found += c.size();
        if (fast.circles != plain.circles || fast.segments != plain.segments || found != size_t(chains * per_chain)) {
            std::fprintf(stderr, "the grid index and the plain search disagree (%zu LEDs found)\n", found);
            std::abort();
        }
        return true;
    }();
    (void)checked;
}

void BM_baseline_plain_search(benchmark::State& state)
{
    check_same_result();
    const scene& s = field();
    for (auto _ : state) {
        chain_result r = trace_chains_reference(s.labels, s.segments, s.circles, 0.5);
        benchmark::DoNotOptimize(r);
    }
    state.counters["leds"] = chains * per_chain;
}

void BM_trace_grid_index(benchmark::State& state)
{
    check_same_result();
    const scene& s = field();
    for (auto _ : state) {
        chain_result r = trace_chains(s.labels, s.segments, s.circles, 0.5);
        benchmark::DoNotOptimize(r);
    }
    state.counters["leds"] = chains * per_chain;
}

// The drawing as a file: labels, LINE wiring and CIRCLEs, padded codes.
const std::string& drawing()
{
    static const std::string text = [] {
        const scene& s = field();
        std::string out = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
        auto pair = [&](const char* code, const std::string& value) { out += code, out += "\r\n", out += value, out += "\r\n"; };
        for (size_t i = 0; i < s.labels.size(); ++i) {
            pair("  0", "TEXT");
            pair(" 10", dxf_real(s.labels[i].x));
            pair(" 20", dxf_real(s.labels[i].y));
            pair("  1", "C" + std::to_string(i / 8 + 1) + "-P" + std::to_string(i % 8 + 1));
        }
        for (const dxf_line& l : s.segments) {
            pair("  0", "LINE");
            pair(" 10", dxf_real(l.x1));
            pair(" 20", dxf_real(l.y1));
            pair(" 11", dxf_real(l.x2));
            pair(" 21", dxf_real(l.y2));
        }
        for (const dxf_cir& c : s.circles) {
            pair("  0", "CIRCLE");
            pair(" 10", dxf_real(c.x));
            pair(" 20", dxf_real(c.y));
            pair(" 40", "0.5");
        }
        pair("  0", "ENDSEC");
        pair("  0", "EOF");
        return out;
    }();
    return text;
}

// Reading and placing the drawing: 63 KT-60 controllers of 8 ports.
void BM_import_whole_drawing(benchmark::State& state)
{
    const std::string& bytes = drawing();
    size_t placed = 0;
    for (auto _ : state) {
        project_document doc;
        doc.lg = "en";
        doc.p_canvas.w_width = 1200;
        doc.p_canvas.h = 64;
        doc.Tcontroller_t = {"KT-60", 5, 0, 8, 512, 512, "", 0, 0, 0};
        doc.p_canvas.jiange = 16;
        doc.p_canvas.cir_size = 8;
        recording_message_sink messages;
        DXF_Class reader;
        if (!reader.read(bytes, "field.dxf", "en", messages) || !reader.dxf_jiexi(doc, messages)) {
            state.SkipWithError("the drawing did not import");
            return;
        }
        placed = reader.summary().placed;
        benchmark::DoNotOptimize(doc);
    }
    state.counters["leds_placed"] = double(placed);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Reading only, for the share of the whole that parsing takes.
void BM_read_drawing(benchmark::State& state)
{
    const std::string& bytes = drawing();
    for (auto _ : state) {
        DXF_Class reader;
        recording_message_sink messages;
        benchmark::DoNotOptimize(reader.read(bytes, "field.dxf", "en", messages));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The 200 MB files, written once into the temporary folder and removed
// at exit.
struct large_files {
    std::filesystem::path folder, polyline, junk;
    large_files()
    {
        folder = std::filesystem::temp_directory_path() / ("veltorpix_bench_dxf_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        polyline = folder / "one_polyline.dxf";
        junk = folder / "junk.dxf";
        constexpr size_t target = size_t{200} << 20;
        {
            std::ofstream out(polyline, std::ios::binary);
            out << "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLWPOLYLINE\r\n  8\r\n0\r\n 90\r\n8000000\r\n";
            std::string block;
            size_t written = 0;
            for (size_t k = 0; written < target; ++k) {
                block += " 10\r\n" + dxf_real(double(k % 4000) + 0.25) + "\r\n 20\r\n" + dxf_real(double(k / 4000)) + "\r\n";
                if (block.size() > (1 << 20)) {
                    out << block;
                    written += block.size();
                    block.clear();
                }
            }
            out << block << "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
        }
        {
            std::ofstream out(junk, std::ios::binary);
            std::mt19937 g(5);
            std::string block(1 << 20, ' ');
            for (size_t written = 0; written < target; written += block.size()) {
                for (char& c : block)
                    c = static_cast<char>(g() & 0xFF);
                out << block;
            }
        }
    }
    ~large_files()
    {
        std::error_code e;
        std::filesystem::remove_all(folder, e);
    }
};

const large_files& files()
{
    static const large_files f;
    return f;
}

// Resident memory now, in MiB.
double resident_mib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// The baseline: the same bytes read in the same 1 MiB chunks, each line
// end counted (the least a line reader must do).
void BM_baseline_read_200mb(benchmark::State& state)
{
    const std::string path = files().polyline.string();
    std::vector<char> buffer(size_t{1} << 20);
    size_t bytes = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        size_t lines = 0;
        bytes = 0;
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) {
            bytes += n;
            lines += size_t(std::count(buffer.data(), buffer.data() + n, '\n'));
        }
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Reading the one-polyline drawing as the import does: what it keeps is
// its segments, whatever the file's size.
void BM_read_200mb_one_polyline(benchmark::State& state)
{
    const std::string path = files().polyline.string();
    const uint64_t size = std::filesystem::file_size(path);
    double kept = 0, grown = 0;
    for (auto _ : state) {
        const double before = resident_mib();
        DXF_Class reader;
        recording_message_sink messages;
        if (!reader.read_file(path, "en", messages)) {
            state.SkipWithError("the drawing was not read");
            return;
        }
        kept = double(reader.d_line.capacity() * sizeof(dxf_line)) / (1 << 20);
        grown = resident_mib() - before;
        benchmark::DoNotOptimize(reader.d_line.data());
    }
    state.counters["segments_kept_mib"] = kept;
    state.counters["resident_growth_mib"] = grown;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// 200 MB of junk: refused from its first line, so only the first chunk
// is read.
void BM_refuse_200mb_junk(benchmark::State& state)
{
    const std::string path = files().junk.string();
    uint64_t read = 0;
    for (auto _ : state) {
        DXF_Class reader;
        reader.progress = [&](uint64_t done, uint64_t) {
            read = done;
            return true;
        };
        recording_message_sink messages;
        if (reader.read_file(path, "en", messages)) {
            state.SkipWithError("junk was taken for a drawing");
            return;
        }
    }
    state.counters["bytes_read"] = double(read);
}

} // namespace

BENCHMARK(BM_baseline_read_200mb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_read_200mb_one_polyline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_refuse_200mb_junk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baseline_plain_search)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_trace_grid_index)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_drawing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_import_whole_drawing)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
