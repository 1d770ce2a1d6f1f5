// The command line as a user runs it: whole processes, started and waited
// for, side by side in the same run with
//   - `true`, what starting any program costs on this machine, and
//   - `cat` of the project's files, what reading them costs.
// `veltorpix info FILE` should take at most 5x `true` plus the reading,
// `veltorpix export-sd --help` at most 5x `true`. The project (a 256 x 256
// picture of dots, 65536 pixels) is made once with `veltorpix import-bmp`.
// The "side_by_side" case runs all four in turn every iteration and reports
// each one's mean and the two ratios to the target (at most 1 meets it):
//   info_vs_target = info / (5 x true + cat),  help_vs_target = help / (5 x true)
//   ./build-bench/bin/bench_command_line --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef VELTORPIX_PROGRAM
#error "VELTORPIX_PROGRAM names the veltorpix command to time"
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs the program with its output thrown away; its exit code.
int run(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

struct project {
    fs::path work; // removed when the run ends
    fs::path folder;
    fs::path file;
    std::vector<std::string> files; // everything in the project's folder
    ~project()
    {
        std::error_code ec;
        if (!work.empty())
            fs::remove_all(work, ec);
    }
};

void write_picture(const fs::path& path, int side)
{
    // A 24-bit BMP, every pixel lit.
    const int row = (side * 3 + 3) / 4 * 4;
    const uint32_t pixel_bytes = static_cast<uint32_t>(row * side);
    std::vector<unsigned char> out(54 + pixel_bytes, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, 54 + pixel_bytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(side));
    put32(22, static_cast<uint32_t>(side));
    out[26] = 1;
    out[28] = 24;
    put32(34, pixel_bytes);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            out[54 + static_cast<size_t>(y * row + x * 3 + 2)] = 255;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                               static_cast<std::streamsize>(out.size()));
}

const project& the_project()
{
    static const project p = [] {
        project made;
        char name[] = "/tmp/bench_command_line_XXXXXX";
        if (!mkdtemp(name))
            throw std::runtime_error("no temporary folder");
        const fs::path work = name;
        made.work = work;
        made.folder = work / "show";
        made.file = made.folder / "show.qv";
        write_picture(work / "dots.bmp", 256);
        if (run({VELTORPIX_PROGRAM, "import-bmp", (work / "dots.bmp").string(), "--chip", "WS2811", "--model",
                 "KT-60", "--out", made.file.string()}) != 0)
            throw std::runtime_error("veltorpix import-bmp failed");
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(made.folder))
            if (e.is_regular_file())
                made.files.push_back(e.path().string());
        return made;
    }();
    return p;
}

std::vector<std::string> true_command() { return {"true"}; }
std::vector<std::string> cat_command()
{
    std::vector<std::string> words{"cat"};
    for (const std::string& f : the_project().files)
        words.push_back(f);
    return words;
}
std::vector<std::string> info_command() { return {VELTORPIX_PROGRAM, "info", the_project().file.string()}; }
std::vector<std::string> help_command() { return {VELTORPIX_PROGRAM, "export-sd", "--help"}; }

void time_process(benchmark::State& state, const std::vector<std::string>& words)
{
    for (auto _ : state)
        if (run(words) != 0) {
            state.SkipWithError(("failed: " + words[0]).c_str());
            break;
        }
}

void BM_true(benchmark::State& state) { time_process(state, true_command()); }
void BM_cat_project(benchmark::State& state) { time_process(state, cat_command()); }
void BM_info(benchmark::State& state) { time_process(state, info_command()); }
void BM_export_sd_help(benchmark::State& state) { time_process(state, help_command()); }

void BM_side_by_side(benchmark::State& state)
{
    const std::vector<std::string> commands[] = {true_command(), cat_command(), info_command(), help_command()};
    double seconds[4] = {};
    for (auto _ : state)
        for (int i = 0; i < 4; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (run(commands[i]) != 0) {
                state.SkipWithError(("failed: " + commands[i][0]).c_str());
                return;
            }
            seconds[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    const double n = static_cast<double>(state.iterations());
    const double t = seconds[0] / n, cat = seconds[1] / n, info = seconds[2] / n, help = seconds[3] / n;
    state.counters["true_ms"] = t * 1e3;
    state.counters["cat_ms"] = cat * 1e3;
    state.counters["info_ms"] = info * 1e3;
    state.counters["help_ms"] = help * 1e3;
    state.counters["info_vs_target"] = info / (5 * t + cat);
    state.counters["help_vs_target"] = help / (5 * t);
}

} // namespace

BENCHMARK(BM_true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cat_project)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_info)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_export_sd_help)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_side_by_side)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
