// The video decoder against the ffmpeg command line: the files are made
// in the test run with ffmpeg, the frame counts come from ffprobe and the
// reference pictures from ffmpeg's own scaling of the same frames.
#include "video_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The command-line tools run without the sanitizer settings of a
// sanitizer build (a preloaded run-time would check ffmpeg itself).
std::string plain(const std::string& command)
{
    return "env -u LD_PRELOAD -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS " + command;
}

std::string run_output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(plain(command).c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool shell(const std::string& command)
{
    return std::system(plain(command).c_str()) == 0;
}

std::string quote(const fs::path& p)
{
    return "'" + p.string() + "'";
}

std::vector<uint8_t> read_all(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What a pass delivered, gathered on whichever thread ran it.
struct collected {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> numbers;
    int width = 0, height = 0;
    bool sizes_ok = true;
    int closes = 0;
    media::decode_end end = media::decode_end::finished;
    std::string error;
    std::thread::id thread;

    media::frame_decoder::frame_fn frame_fn(bool keep_pixels = true)
    {
        return [this, keep_pixels](const media::decoded_frame& f) {
            std::lock_guard<std::mutex> g(lock);
            thread = std::this_thread::get_id();
            if (f.width != width || f.height != height || !f.bgr)
                sizes_ok = false;
            numbers.push_back(f.frame_number);
            if (keep_pixels)
                frames.emplace_back(f.bgr, f.bgr + size_t(f.width) * f.height * 3);
        };
    }
    media::frame_decoder::close_fn close_fn()
    {
        return [this](media::decode_end e, const std::string& message) {
            std::lock_guard<std::mutex> g(lock);
            ++closes;
            end = e;
            error = message;
        };
    }
    bool numbered_from_one() const
    {
        for (size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] != int(i) + 1)
                return false;
        return true;
    }
};

// The test videos, made once for the whole program.
class video_files : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("veltorpix_video_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        ready_ = shell("ffmpeg -version > /dev/null 2>&1") &&
                 shell("ffprobe -version > /dev/null 2>&1");
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

protected:
    void SetUp() override
    {
        if (!ready_)
            GTEST_SKIP() << "the ffmpeg command line is not installed";
    }

    // Makes `name` with ffmpeg from `input_and_codec` unless it exists.
    static fs::path make(const std::string& name, const std::string& input_and_codec)
    {
        fs::path p = dir_ / name;
        if (!fs::exists(p)) {
            std::string cmd = "ffmpeg -hide_banner -nostdin -v error -y " + input_and_codec + " " +
                              quote(p);
            EXPECT_TRUE(shell(cmd)) << cmd;
        }
        return p;
    }

    static int ffprobe_frames(const fs::path& p)
    {
        std::string out = run_output("ffprobe -v error -count_frames -select_streams v:0 "
                                     "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                     quote(p));
        return std::atoi(out.c_str());
    }

    // ffmpeg's own pictures of every decoded frame, scaled to w x h as
    // packed bgr24, neither dropped nor repeated.
    static std::vector<uint8_t> reference(const fs::path& p, int w, int h)
    {
        fs::path raw = dir_ / (p.filename().string() + "." + std::to_string(w) + "x" +
                               std::to_string(h) + ".raw");
        std::string cmd = "ffmpeg -hide_banner -nostdin -v error -y -i " + quote(p) + " -s " +
                          std::to_string(w) + "x" + std::to_string(h) +
                          " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " + quote(raw);
        EXPECT_TRUE(shell(cmd)) << cmd;
        return read_all(raw);
    }

    static fs::path dir_;
    static bool ready_;
};

fs::path video_files::dir_;
bool video_files::ready_ = false;

struct container_case {
    const char* name;
    const char* make;  // ffmpeg input and codec options
    int width, height;
    const char* codec;
};

// Several containers and codecs; B-frames (h264) make the decoder hold
// frames back until the end, frame threads (vp9, h264) too, mjpeg is full
// range.
const container_case containers[] = {
    {"h264.mp4", "-f lavfi -i testsrc2=s=160x90:r=25:d=2 -c:v libx264 -pix_fmt yuv420p", 160, 90,
     "h264"},
    {"vp9.mkv",
     "-f lavfi -i testsrc=s=96x64:r=10:d=3 -c:v libvpx-vp9 -deadline realtime -cpu-used 8", 96,
     64, "vp9"},
    {"mjpeg.avi", "-f lavfi -i testsrc2=s=128x72:r=15:d=2 -c:v mjpeg -q:v 3", 128, 72, "mjpeg"},
    {"vp8.webm", "-f lavfi -i testsrc=s=80x48:r=12:d=2 -c:v libvpx -deadline realtime", 80, 48,
     "vp8"},
    {"mpeg4.mov", "-f lavfi -i testsrc2=s=100x56:r=20:d=2 -c:v mpeg4 -q:v 4", 100, 56, "mpeg4"},
    // Odd sizes and a source that is RGB already.
    {"ffv1_rgb.mkv", "-f lavfi -i testsrc=s=101x57:r=10:d=2 -c:v ffv1 -pix_fmt bgr0", 101, 57,
     "ffv1"},
    {"h264_odd.mkv", "-f lavfi -i testsrc=s=99x45:r=10:d=2 -c:v libx264 -pix_fmt yuv444p", 99,
     45, "h264"},
    {"h264_bt709.mkv",
     "-f lavfi -i testsrc2=s=128x64:r=10:d=2 -c:v libx264 -pix_fmt yuv420p -colorspace bt709 "
     "-color_primaries bt709 -color_trc bt709",
     128, 64, "h264"},
};

} // namespace

TEST_F(video_files, containers_probe_count_and_match_ffmpeg)
{
    ASSERT_TRUE(media::libraries_loaded());
    for (const container_case& c : containers) {
        SCOPED_TRACE(c.name);
        fs::path file = make(c.name, c.make);

        media::stream_info info;
        std::string error;
        ASSERT_TRUE(media::probe_video(file.string(), info, error)) << error;
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.codec_name, c.codec);
        EXPECT_GT(info.frame_rate, 0);
        EXPECT_GT(info.duration_seconds, 1.5);

        // The counting pass at 4 x 4 finds exactly the frames ffprobe reads.
        int expected = ffprobe_frames(file);
        ASSERT_GT(expected, 10);
        collected count;
        count.width = count.height = 4;
        media::decode_end end =
            media::frame_decoder::run(file.string(), 4, 4, count.frame_fn(false), error);
        EXPECT_EQ(end, media::decode_end::finished) << error;
        EXPECT_EQ(int(count.numbers.size()), expected);
        EXPECT_TRUE(count.numbered_from_one());
        EXPECT_TRUE(count.sizes_ok);

        // Down and up: every delivered picture equals ffmpeg's own.
        for (auto [w, h] : {std::pair{64, 32}, std::pair{c.width * 2, c.height * 2}}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            std::vector<uint8_t> ref = reference(file, w, h);
            const size_t frame_bytes = size_t(w) * h * 3;
            ASSERT_EQ(ref.size(), frame_bytes * expected);
            collected got;
            got.width = w;
            got.height = h;
            end = media::frame_decoder::run(file.string(), w, h, got.frame_fn(), error);
            EXPECT_EQ(end, media::decode_end::finished) << error;
            ASSERT_EQ(int(got.frames.size()), expected);
            int worst = 0;
            size_t differing = 0;
            for (int i = 0; i < expected; ++i)
                for (size_t b = 0; b < frame_bytes; ++b) {
                    int d = std::abs(int(got.frames[i][b]) - int(ref[i * frame_bytes + b]));
                    worst = std::max(worst, d);
                    differing += d != 0;
                }
            EXPECT_EQ(worst, 0) << differing << " of " << frame_bytes * expected
                                << " bytes differ";
        }
    }
}

TEST_F(video_files, solid_colours_arrive_as_blue_green_red)
{
    // Three one-second segments of pure colour at 10 frames a second.
    fs::path file = make("colours.mp4",
                         "-f lavfi -i color=c=red:s=64x32:d=1:r=10 "
                         "-f lavfi -i color=c=lime:s=64x32:d=1:r=10 "
                         "-f lavfi -i color=c=blue:s=64x32:d=1:r=10 "
                         "-filter_complex concat=n=3:v=1:a=0 -c:v libx264 -pix_fmt yuv420p");
    collected got;
    got.width = 64;
    got.height = 32;
    std::string error;
    ASSERT_EQ(media::frame_decoder::run(file.string(), 64, 32, got.frame_fn(), error),
              media::decode_end::finished)
        << error;
    ASSERT_EQ(got.frames.size(), 30u);
    const uint8_t expected_bgr[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    for (int i = 0; i < 30; ++i) {
        const uint8_t* want = expected_bgr[i / 10];
        // Middle pixel; video colours come back within a few steps.
        const uint8_t* px = got.frames[i].data() + (16 * 64 + 32) * 3;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(px[ch], want[ch], 4) << "frame " << i + 1 << " channel " << ch;
    }
}

TEST_F(video_files, resolution_change_mid_stream_keeps_the_output_size)
{
    // Two transport streams of different sizes joined byte for byte: the
    // decoder sees the picture size change after ten frames.
    fs::path a = make("small.ts", "-f lavfi -i testsrc=s=64x32:r=10:d=1 -c:v libx264 -pix_fmt yuv420p");
    fs::path b = make("large.ts", "-f lavfi -i testsrc=s=96x48:r=10:d=1 -c:v libx264 -pix_fmt yuv420p");
    fs::path joined = dir_ / "joined.ts";
    ASSERT_TRUE(shell("cat " + quote(a) + " " + quote(b) + " > " + quote(joined)));
    int expected = ffprobe_frames(joined);
    ASSERT_EQ(expected, 20);
    std::vector<uint8_t> ref = reference(joined, 32, 16);
    collected got;
    got.width = 32;
    got.height = 16;
    std::string error;
    EXPECT_EQ(media::frame_decoder::run(joined.string(), 32, 16, got.frame_fn(), error),
              media::decode_end::finished)
        << error;
    ASSERT_EQ(int(got.frames.size()), expected);
    EXPECT_TRUE(got.sizes_ok);
    const size_t frame_bytes = 32 * 16 * 3;
    ASSERT_EQ(ref.size(), frame_bytes * expected);
    for (int i = 0; i < expected; ++i)
        EXPECT_TRUE(std::equal(got.frames[i].begin(), got.frames[i].end(),
                               ref.begin() + i * frame_bytes))
            << "frame " << i + 1;
}

TEST_F(video_files, files_that_are_not_videos_are_refused_by_name)
{
    fs::path text = dir_ / "notes.mp4";
    std::ofstream(text) << "These are notes, not a film.\n";
    fs::path sound = make("tone.wav", "-f lavfi -i sine=frequency=440:duration=1");
    fs::path empty = dir_ / "empty.avi";
    std::ofstream(empty).close();
    fs::path missing = dir_ / "missing.mkv";
    fs::path folder = dir_;

    for (const fs::path& p : {text, sound, empty, missing, folder}) {
        SCOPED_TRACE(p.string());
        std::string error;
        media::stream_info info;
        EXPECT_FALSE(media::probe_video(p.string(), info, error));
        EXPECT_NE(error.find(p.string()), std::string::npos) << error;

        media::frame_decoder decoder;
        collected got;
        error.clear();
        EXPECT_FALSE(decoder.start(p.string(), 4, 4, got.frame_fn(), got.close_fn(), error));
        EXPECT_NE(error.find(p.string()), std::string::npos) << error;
        EXPECT_FALSE(decoder.running());
        decoder.wait();
        EXPECT_EQ(got.closes, 0);  // a refused start raises no close event

        error.clear();
        EXPECT_EQ(media::frame_decoder::run(p.string(), 4, 4, got.frame_fn(), error),
                  media::decode_end::failed);
        EXPECT_NE(error.find(p.string()), std::string::npos) << error;
        EXPECT_TRUE(got.numbers.empty());
    }
    EXPECT_NE([&] {
        std::string error;
        media::stream_info info;
        media::probe_video(sound.string(), info, error);
        return error;
    }().find("no video stream"),
              std::string::npos);
}

TEST_F(video_files, a_tiny_file_claiming_huge_pictures_is_refused)
{
    // A 60-byte uncompressed-video header announcing 9000 x 8000 pictures.
    fs::path file = dir_ / "huge.y4m";
    std::ofstream(file, std::ios::binary) << "YUV4MPEG2 W9000 H8000 F25:1 Ip A1:1 C420jpeg\n"
                                          << "FRAME\n" << std::string(16, '\x80');
    std::string error;
    media::stream_info info;
    EXPECT_FALSE(media::probe_video(file.string(), info, error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(media::frame_decoder::run(file.string(), 4, 4, nullptr, error),
              media::decode_end::failed);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST_F(video_files, output_sizes_out_of_range_are_refused)
{
    fs::path file = make("h264.mp4", containers[0].make);
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}, std::pair{100000, 4},
                        std::pair{16384, 16384}}) {
        media::frame_decoder decoder;
        collected got;
        std::string error;
        EXPECT_FALSE(decoder.start(file.string(), w, h, got.frame_fn(), got.close_fn(), error))
            << w << "x" << h;
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    }
}

TEST_F(video_files, truncated_files_deliver_the_frames_before_the_break)
{
    // Files cut in half: what decodes before the cut arrives numbered from
    // 1, then the pass ends (finished or failed), with no crash. Each mjpeg
    // frame stands alone, so its frames before the cut equal the full file's.
    struct cut_case {
        const char* name;
        const char* make;
    } cuts[] = {
        {"cut_mjpeg.avi", "-f lavfi -i testsrc2=s=128x72:r=15:d=2 -c:v mjpeg -q:v 3"},
        {"cut_h264.mp4",
         "-f lavfi -i testsrc2=s=160x90:r=25:d=2 -c:v libx264 -pix_fmt yuv420p -movflags +faststart"},
        {"cut_vp9.mkv",
         "-f lavfi -i testsrc=s=96x64:r=10:d=3 -c:v libvpx-vp9 -deadline realtime -cpu-used 8"},
        {"cut_h264.ts", "-f lavfi -i testsrc2=s=160x90:r=25:d=2 -c:v libx264 -pix_fmt yuv420p"},
    };
    for (const cut_case& c : cuts) {
        SCOPED_TRACE(c.name);
        fs::path full = make(c.name, c.make);
        int total = ffprobe_frames(full);
        std::vector<uint8_t> bytes = read_all(full);
        fs::path half = dir_ / ("half_" + std::string(c.name));
        std::ofstream(half, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() / 2));

        std::vector<uint8_t> ref = reference(full, 32, 16);
        collected got;
        got.width = 32;
        got.height = 16;
        std::string error;
        media::decode_end end =
            media::frame_decoder::run(half.string(), 32, 16, got.frame_fn(), error);
        EXPECT_NE(end, media::decode_end::cancelled);
        if (end == media::decode_end::failed) {
            EXPECT_NE(error.find(half.string()), std::string::npos) << error;
        }
        EXPECT_TRUE(got.numbered_from_one());
        EXPECT_GT(got.frames.size(), 0u);
        EXPECT_LT(int(got.frames.size()), total);
        if (std::string(c.name) == "cut_mjpeg.avi") {
            const size_t frame_bytes = 32 * 16 * 3;
            for (size_t i = 0; i + 1 < got.frames.size(); ++i)
                EXPECT_TRUE(std::equal(got.frames[i].begin(), got.frames[i].end(),
                                       ref.begin() + i * frame_bytes))
                    << "frame " << i + 1;
        }
    }
}

TEST_F(video_files, a_video_whose_pictures_are_all_damaged_fails_by_name)
{
    // The container is intact but every byte of the picture data is 0xff:
    // the file opens, nothing decodes, and the pass must not call that a
    // finished capture.
    fs::path file = make("h264.mp4", containers[0].make);
    std::vector<uint8_t> bytes = read_all(file);
    const std::string tag = "mdat";
    auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(at, bytes.end());
    const size_t pos = size_t(at - bytes.begin());
    ASSERT_GE(pos, 4u);
    const size_t box = (size_t(bytes[pos - 4]) << 24) | (size_t(bytes[pos - 3]) << 16) |
                       (size_t(bytes[pos - 2]) << 8) | bytes[pos - 1];
    ASSERT_LE(pos - 4 + box, bytes.size());
    std::fill(bytes.begin() + pos + 4, bytes.begin() + (pos - 4 + box), uint8_t(0xff));
    fs::path damaged = dir_ / "damaged.mp4";
    std::ofstream(damaged, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    media::frame_decoder decoder;
    collected got;
    std::string error;
    ASSERT_TRUE(decoder.start(damaged.string(), 4, 4, got.frame_fn(), got.close_fn(), error))
        << error;
    decoder.wait();
    EXPECT_EQ(got.closes, 1);
    EXPECT_EQ(got.end, media::decode_end::failed);
    EXPECT_TRUE(got.numbers.empty());
    EXPECT_NE(got.error.find(damaged.string()), std::string::npos) << got.error;
}

TEST_F(video_files, worker_delivers_then_closes_once_on_its_own_thread)
{
    fs::path file = make("h264.mp4", containers[0].make);
    media::frame_decoder decoder;
    collected got;
    got.width = 16;
    got.height = 8;
    std::string error;
    ASSERT_TRUE(decoder.start(file.string(), 16, 8, got.frame_fn(), got.close_fn(), error))
        << error;
    decoder.wait();
    EXPECT_FALSE(decoder.running());
    EXPECT_EQ(got.closes, 1);
    EXPECT_EQ(got.end, media::decode_end::finished);
    EXPECT_TRUE(got.error.empty()) << got.error;
    EXPECT_EQ(got.numbers.size(), 50u);
    EXPECT_TRUE(got.numbered_from_one());
    EXPECT_NE(got.thread, std::this_thread::get_id());
    decoder.wait();  // a second wait returns at once

    // The same decoder runs a second pass.
    collected again;
    again.width = again.height = 4;
    ASSERT_TRUE(decoder.start(file.string(), 4, 4, again.frame_fn(), again.close_fn(), error));
    decoder.wait();
    EXPECT_EQ(again.closes, 1);
    EXPECT_EQ(again.numbers.size(), 50u);
    EXPECT_EQ(got.closes, 1);
}

TEST_F(video_files, cancel_stops_a_pass_part_way)
{
    fs::path file = make("h264.mp4", containers[0].make);

    // From the user-interface side, while frames are arriving.
    {
        media::frame_decoder decoder;
        collected got;
        got.width = got.height = 8;
        std::atomic<int> seen{0};
        auto inner = got.frame_fn();
        auto slow = [&](const media::decoded_frame& f) {
            inner(f);
            ++seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        std::string error;
        ASSERT_TRUE(decoder.start(file.string(), 8, 8, slow, got.close_fn(), error));
        while (seen < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        decoder.cancel();
        decoder.wait();
        EXPECT_EQ(got.closes, 1);
        EXPECT_EQ(got.end, media::decode_end::cancelled);
        EXPECT_LT(got.numbers.size(), 50u);
        EXPECT_TRUE(got.numbered_from_one());
    }
    // From inside a frame callback: nothing after that frame.
    {
        media::frame_decoder decoder;
        collected got;
        got.width = got.height = 8;
        auto inner = got.frame_fn();
        auto stop_at_five = [&](const media::decoded_frame& f) {
            inner(f);
            if (f.frame_number == 5)
                decoder.cancel();
        };
        std::string error;
        ASSERT_TRUE(decoder.start(file.string(), 8, 8, stop_at_five, got.close_fn(), error));
        decoder.wait();
        EXPECT_EQ(got.end, media::decode_end::cancelled);
        EXPECT_EQ(got.numbers.size(), 5u);
    }
    // The synchronous pass with its own flag.
    {
        std::atomic<bool> stop{false};
        int frames = 0;
        std::string error;
        auto end = media::frame_decoder::run(
            file.string(), 8, 8,
            [&](const media::decoded_frame&) {
                if (++frames == 7)
                    stop = true;
            },
            error, &stop);
        EXPECT_EQ(end, media::decode_end::cancelled);
        EXPECT_EQ(frames, 7);
    }
    // Destroying a decoder mid-pass cancels it and still closes once.
    {
        collected got;
        got.width = got.height = 8;
        std::atomic<int> seen{0};
        auto inner = got.frame_fn();
        {
            media::frame_decoder decoder;
            std::string error;
            ASSERT_TRUE(decoder.start(
                file.string(), 8, 8,
                [&](const media::decoded_frame& f) {
                    inner(f);
                    ++seen;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                },
                got.close_fn(), error));
            while (seen < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(got.closes, 1);
        EXPECT_EQ(got.end, media::decode_end::cancelled);
    }
}

TEST_F(video_files, a_throwing_frame_callback_fails_the_pass_without_ending_the_program)
{
    fs::path file = make("h264.mp4", containers[0].make);
    media::frame_decoder decoder;
    collected got;
    std::string error;
    ASSERT_TRUE(decoder.start(
        file.string(), 4, 4,
        [](const media::decoded_frame& f) {
            if (f.frame_number == 3)
                throw std::runtime_error("out of frames");
        },
        got.close_fn(), error));
    decoder.wait();
    EXPECT_EQ(got.closes, 1);
    EXPECT_EQ(got.end, media::decode_end::failed);
    EXPECT_NE(got.error.find("out of frames"), std::string::npos) << got.error;
}
