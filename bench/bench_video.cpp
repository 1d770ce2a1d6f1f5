// Video capture throughput: decoding, scaling and sampling every frame of a
// 1280 x 640 h264 file through frame_decoder::run + sample_picture, against
// the ffmpeg command line decoding and scaling the same file to the same
// size into raw bgr24 (to /dev/null) in the same run. Read the "fps"
// counters side by side; the target is at least 0.8 of the command line's
// rate at every size. BM_capture_pass runs the same through the capture
// pass as the dialog does (worker thread, queue, a consumer thread that
// inserts into a document); its rate should stay close to BM_capture's.
//
// Sizes: 4 x 4 (the counting pass), 64 x 32 ("normal" capture on a 64 x 32
// canvas) and 1280 x 640 (reference capture, xfang 20: full size, every
// 20th pixel sampled).
#include "frame_store.h"
#include "p_back_dot.h"
#include "decoder_picture_source.h"
#include "video_capture.h"
#include "video_decoder.h"
#include "video_sampling.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int video_w = 1280;
constexpr int video_h = 640;
constexpr int canvas_w = 64;
constexpr int canvas_h = 32;

// The file is made once per run with the command line and removed at exit.
struct test_video {
    fs::path dir;
    fs::path file;
    int frames = 0;
    bool ok = false;

    test_video()
    {
        dir = fs::temp_directory_path() / ("veltorpix_bench_video_" + std::to_string(getpid()));
        fs::create_directories(dir);
        file = dir / "clip.mp4";
        const std::string cmd =
            "env -u LD_PRELOAD ffmpeg -hide_banner -nostdin -v error -y -f lavfi -i testsrc2=s=" +
            std::to_string(video_w) + "x" + std::to_string(video_h) +
            ":r=25:d=8 -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + file.string() + "'";
        ok = std::system(cmd.c_str()) == 0;
        if (ok) {
            std::string error;
            media::frame_decoder::run(
                file.string(), 4, 4, [this](const media::decoded_frame&) { ++frames; }, error);
            ok = frames > 0;
        }
    }
    ~test_video()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const test_video& video()
{
    static test_video v;
    return v;
}

void BM_ffmpeg_cli(benchmark::State& state)
{
    const test_video& v = video();
    if (!v.ok) {
        state.SkipWithError("the ffmpeg command line could not make the test video");
        return;
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::string cmd = "env -u LD_PRELOAD ffmpeg -hide_banner -nostdin -v error -y -i '" +
                            v.file.string() +
                            "' -s " + std::to_string(w) + "x" + std::to_string(h) +
                            " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 /dev/null";
    int64_t frames = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        frames += v.frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_capture(benchmark::State& state)
{
    const test_video& v = video();
    if (!v.ok) {
        state.SkipWithError("the ffmpeg command line could not make the test video");
        return;
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    // The canvas the pictures are sampled onto: 64 x 32, or the counting
    // pass's own 4 x 4.
    z_canvas_class canvas;
    canvas.w = std::min(w, canvas_w);
    canvas.h = std::min(h, canvas_h);
    const int32_t xfang = compute_xfang(w, h, canvas.w, canvas.h);
    int64_t frames = 0;
    int64_t sampled = 0;
    frame f;
    for (auto _ : state) {
        std::string error;
        auto end = media::frame_decoder::run(
            v.file.string(), w, h,
            [&](const media::decoded_frame& d) {
                ++frames;
                sampled += sample_picture(d.bgr, d.width, d.height, xfang, canvas, f);
            },
            error);
        if (end != media::decode_end::finished) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    if (sampled != frames)
        state.SkipWithError("a picture could not be sampled");
    benchmark::DoNotOptimize(f.data());
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}


void BM_capture_pass(benchmark::State& state)
{
    const test_video& v = video();
    if (!v.ok) {
        state.SkipWithError("the ffmpeg command line could not make the test video");
        return;
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    project_document doc;
    doc.p_canvas.w = std::min(w, canvas_w);
    doc.p_canvas.h = std::min(h, canvas_h);
    doc.z_pbackdot = std::make_shared<Tp_back_dot>();
    capture_setup setup;
    setup.capture = true;
    setup.width = w;
    setup.height = h;
    setup.xfang = compute_xfang(w, h, doc.p_canvas.w, doc.p_canvas.h);
    setup.rule.end = v.frames + 1;
    media::frame_decoder decoder;
    decoder_picture_source source(decoder);
    source.path = v.file.string();
    int64_t frames = 0;
    // The consumer's wake-ups; they outlive every pass's worker.
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
    for (auto _ : state) {
        current_effect(doc)->ZTcolor.clear();
        wakes = 0;
        capture_pass pass(setup, doc);
        std::string error;
        if (!pass.start(source, [&] {
                std::lock_guard lk(m);
                ++wakes;
                cv.notify_one();
            }, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        int32_t target = 0;
        for (bool closed = false; !closed;) {
            {
                std::unique_lock lk(m);
                cv.wait(lk, [&] { return wakes > 0; });
                wakes = 0;
            }
            capture_batch b = pass.take();
            pass.insert(doc, target, b.frames);
            closed = b.closed;
        }
        if (pass.outcome() != pass_outcome::captured || pass.inserted() != v.frames) {
            state.SkipWithError("the capture pass did not capture every picture");
            return;
        }
        frames += pass.inserted();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Args({4, 4})->Args({canvas_w, canvas_h})->Args({video_w, video_h});
}

} // namespace

BENCHMARK(BM_ffmpeg_cli)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_capture)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_capture_pass)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
