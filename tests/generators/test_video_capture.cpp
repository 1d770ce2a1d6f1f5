// The capture pass without a video: a fake source plays numbered solid
// pictures on a thread of its own, and the test stands in for the window,
// taking what the pass has built whenever it is woken and inserting it into
// a document. Waits below are guards against a hang, never measurements.
#include "frame_store.h"
#include "p_back_dot.h"
#include "video_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int canvas_w = 4;
constexpr int canvas_h = 2;
constexpr size_t frame_bytes = size_t(canvas_w) * canvas_h * sizeof(t_color);

// The colour of picture n: red and green spell the number, blue is fixed.
t_color colour_of(int32_t n)
{
    return t_color{uint8_t(n & 0xff), uint8_t(n >> 8), 200, 0};
}

int32_t number_in(const frame& f)
{
    return f.empty() ? -1 : f[0].r + 256 * f[0].g;
}

// Plays pictures 1 ... count of the asked size, each one solid colour_of(n).
class fake_source : public picture_source {
public:
    int count = 10;
    int small_from = 0;  // from this picture on the pictures are 1 x 1
    int break_after = 0; // the stream breaks off after this many pictures
    bool refuse = false;

    std::atomic<int> entered{0}; // pictures handed to the pass so far
    std::atomic<int> closes{0};
    pass_end reported = pass_end::finished;

    ~fake_source() override
    {
        cancel();
        wait();
    }

    bool start(int width, int height, picture_fn on_picture, close_fn on_close, std::string& error) override
    {
        if (refuse) {
            error = "\"clip.mp4\" cannot be opened.";
            return false;
        }
        cancel_ = false;
        thread_ = std::thread([this, width, height, on_picture = std::move(on_picture),
                               on_close = std::move(on_close)] {
            pass_end end = pass_end::finished;
            std::string message;
            std::vector<uint8_t> bgr;
            for (int n = 1; n <= count; ++n) {
                if (cancel_) {
                    end = pass_end::cancelled;
                    break;
                }
                if (break_after && n > break_after) {
                    end = pass_end::failed;
                    message = "reading stopped after frame " + std::to_string(break_after);
                    break;
                }
                const bool small = small_from && n >= small_from;
                const int w = small ? 1 : width, h = small ? 1 : height;
                bgr.resize(size_t(w) * h * 3);
                const t_color c = colour_of(n);
                for (size_t i = 0; i < bgr.size(); i += 3) {
                    bgr[i] = c.b;
                    bgr[i + 1] = c.g;
                    bgr[i + 2] = c.r;
                }
                ++entered;
                on_picture(source_picture{w, h, n, bgr.data()});
                if (cancel_ && n < count) {
                    end = pass_end::cancelled;
                    break;
                }
            }
            // Counted before the call: the pass's lock orders it before
            // anything the window sees of the close.
            reported = end;
            ++closes;
            on_close(end, message);
        });
        return true;
    }
    void cancel() override { cancel_ = true; }
    void wait() override
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

// Stands in for the window's event loop: the pass's wake-ups are counted
// and answered on the test's thread.
struct window_loop {
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
    int total_wakes = 0;

    capture_pass::wake_fn wake()
    {
        return [this] {
            std::lock_guard lk(m);
            ++wakes;
            ++total_wakes;
            cv.notify_all();
        };
    }
    bool next_wake()
    {
        std::unique_lock lk(m);
        const bool woken = cv.wait_for(lk, 20s, [&] { return wakes > 0; });
        wakes = 0;
        return woken;
    }
};

bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 20000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

project_document canvas_document()
{
    project_document doc;
    doc.p_canvas.w = canvas_w;
    doc.p_canvas.h = canvas_h;
    doc.z_pbackdot = std::make_shared<Tp_back_dot>();
    return doc;
}

capture_setup capture_of(int32_t start, int32_t end, int32_t k = 0)
{
    capture_setup s;
    s.capture = true;
    s.width = canvas_w;
    s.height = canvas_h;
    s.rule.start = start;
    s.rule.end = end;
    s.rule.jiep_pox = k;
    return s;
}

// What the window does until the pass closes: take, insert, show progress.
struct run_result {
    std::vector<int32_t> progress; // last_frame of every take
    std::shared_ptr<const preview_picture> picture;
    bool closed = false;
};

run_result run_to_close(capture_pass& pass, window_loop& window, project_document& doc, int32_t& target)
{
    run_result r;
    while (window.next_wake()) {
        capture_batch b = pass.take();
        pass.insert(doc, target, b.frames);
        r.progress.push_back(b.last_frame);
        r.picture = b.picture;
        if (b.closed) {
            r.closed = true;
            break;
        }
    }
    return r;
}

std::vector<int32_t> numbers_in(const project_document& doc, size_t from = 0)
{
    std::vector<int32_t> v;
    const std::vector<frame>& frames = current_effect(doc)->ZTcolor;
    for (size_t i = from; i < frames.size(); ++i)
        v.push_back(number_in(frames[i]));
    return v;
}

} // namespace

// ------------------------------------------------------------ order

struct order_case {
    const char* name;
    int32_t start, end, k;
    size_t pending_frames; // queue limit in frames
    std::vector<int32_t> pictures; // the picture behind each new effect frame
    int32_t skip_counter_after;
};

class CaptureOrder : public testing::TestWithParam<order_case> {};

TEST_P(CaptureOrder, FramesGoInAfterTheTargetInPictureOrder)
{
    const order_case& c = GetParam();
    project_document doc = canvas_document();
    const frame first(size_t(canvas_w) * canvas_h, t_color{1, 2, 3, 4});
    ASSERT_TRUE(append_frame(doc, first));
    ASSERT_TRUE(append_frame(doc, first));
    int32_t target = 1; // between the two frames already there

    fake_source source;
    window_loop window;
    capture_setup setup = capture_of(c.start, c.end, c.k);
    setup.pending_limit = c.pending_frames * frame_bytes;
    capture_pass pass(setup, doc);
    std::string error;
    ASSERT_TRUE(pass.start(source, window.wake(), error)) << error;
    const run_result r = run_to_close(pass, window, doc, target);
    ASSERT_TRUE(r.closed);

    const std::vector<frame>& frames = current_effect(doc)->ZTcolor;
    ASSERT_EQ(frames.size(), c.pictures.size() + 2);
    EXPECT_EQ(frames.front(), first);
    EXPECT_EQ(frames.back(), first);
    std::vector<int32_t> got(c.pictures.size());
    for (size_t i = 0; i < got.size(); ++i) {
        got[i] = number_in(frames[i + 1]);
        EXPECT_EQ(frames[i + 1], frame(frames[i + 1].size(), colour_of(got[i]))) << "frame " << i + 1;
    }
    EXPECT_EQ(got, c.pictures);
    EXPECT_EQ(target, 1 + int32_t(c.pictures.size()));
    EXPECT_EQ(pass.inserted(), int32_t(c.pictures.size()));
    EXPECT_EQ(pass.skip_counter(), c.skip_counter_after);
    EXPECT_EQ(pass.outcome(), pass_outcome::captured);

    // Progress never goes back and ends at the last picture, which is the
    // one the preview shows.
    ASSERT_FALSE(r.progress.empty());
    for (size_t i = 1; i < r.progress.size(); ++i)
        EXPECT_LE(r.progress[i - 1], r.progress[i]);
    EXPECT_EQ(r.progress.back(), source.count);
    EXPECT_EQ(pass.last_frame(), source.count);
    ASSERT_TRUE(r.picture);
    EXPECT_EQ(r.picture->frame_number, source.count);
    ASSERT_EQ(r.picture->bgr.size(), size_t(canvas_w) * canvas_h * 3);
    EXPECT_EQ(r.picture->bgr[2], colour_of(source.count).r);
    EXPECT_EQ(source.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    VideoCapture, CaptureOrder,
    testing::Values(
        // Start 0, end N: the last picture is not captured.
        order_case{"every_picture", 0, 10, 0, 64, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
        // No room at all: the worker waits after every picture.
        order_case{"every_picture_no_room", 0, 10, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
        order_case{"each_three_times", 2, 5, -2, 1, {2, 2, 2, 3, 3, 3, 4, 4, 4}, 0},
        order_case{"one_in_three", 0, 11, 3, 0, {4, 7, 10}, 1},
        order_case{"empty_range", 10, 10, 0, 0, {}, 0}),
    [](const testing::TestParamInfo<order_case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- analysis

struct analysis_case {
    const char* name;
    int count, break_after;
    pass_outcome outcome;
    int32_t last_frame;
};

class Analysis : public testing::TestWithParam<analysis_case> {};

TEST_P(Analysis, CountsThePicturesAndAddsNothing)
{
    const analysis_case& c = GetParam();
    project_document doc = canvas_document();
    fake_source source;
    source.count = c.count;
    source.break_after = c.break_after;
    window_loop window;
    capture_setup setup;
    setup.width = setup.height = 4;
    setup.pending_limit = 0;
    capture_pass pass(setup, doc);
    std::string error;
    ASSERT_TRUE(pass.start(source, window.wake(), error)) << error;
    int32_t target = 0;
    const run_result r = run_to_close(pass, window, doc, target);
    ASSERT_TRUE(r.closed);
    EXPECT_EQ(pass.outcome(), c.outcome);
    EXPECT_EQ(pass.last_frame(), c.last_frame);
    EXPECT_EQ(r.progress.back(), c.last_frame);
    EXPECT_FALSE(r.picture); // nothing worth previewing
    EXPECT_TRUE(current_effect(doc)->ZTcolor.empty());
    EXPECT_EQ(target, 0);
    if (c.break_after)
        EXPECT_NE(pass.error().find("after frame"), std::string::npos) << pass.error();
}

INSTANTIATE_TEST_SUITE_P(VideoCapture, Analysis,
                         testing::Values(analysis_case{"whole", 25, 0, pass_outcome::analysed, 25},
                                         analysis_case{"broke_off", 25, 6, pass_outcome::analysis_broke_off, 6},
                                         analysis_case{"nothing_read", 25, -1, pass_outcome::analysis_failed, 0}),
                         [](const testing::TestParamInfo<analysis_case>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------ back-pressure

struct pressure_case {
    const char* name;
    int32_t k;
    size_t limit_frames;
    int pictures_before_waiting; // the picture that overfills the queue is the last taken in
};

class BackPressure : public testing::TestWithParam<pressure_case> {};

TEST_P(BackPressure, TheWorkerWaitsOnceTheQueueIsPastItsLimit)
{
    const pressure_case& c = GetParam();
    project_document doc = canvas_document();
    fake_source source;
    source.count = 12;
    window_loop window;
    capture_setup setup = capture_of(0, 13, c.k);
    setup.pending_limit = c.limit_frames * frame_bytes;
    capture_pass pass(setup, doc);
    std::string error;
    ASSERT_TRUE(pass.start(source, window.wake(), error)) << error;

    // The window takes nothing: the worker stops right after the picture
    // that took the queue past its limit, and stays there.
    ASSERT_TRUE(eventually([&] { return pass.waiting_for_room(); }));
    EXPECT_EQ(source.entered, c.pictures_before_waiting);
    const size_t per_picture = (c.k < 0 ? size_t(1 - c.k) : 1) * frame_bytes;
    EXPECT_EQ(pass.pending_bytes(), size_t(c.pictures_before_waiting) * per_picture);
    EXPECT_GT(pass.pending_bytes(), setup.pending_limit);
    EXPECT_LE(pass.pending_bytes(), setup.pending_limit + per_picture);
    EXPECT_EQ(source.closes, 0);

    // Taking the queue lets it go on to the end; nothing is lost.
    int32_t target = 0;
    capture_batch b = pass.take();
    EXPECT_EQ(b.frames.size() * frame_bytes, size_t(c.pictures_before_waiting) * per_picture);
    pass.insert(doc, target, b.frames);
    ASSERT_TRUE(run_to_close(pass, window, doc, target).closed);
    const size_t copies = c.k < 0 ? size_t(1 - c.k) : 1;
    EXPECT_EQ(current_effect(doc)->ZTcolor.size(), 12 * copies);
    EXPECT_EQ(numbers_in(doc).back(), 12);
}

INSTANTIATE_TEST_SUITE_P(VideoCapture, BackPressure,
                         testing::Values(pressure_case{"one_frame_each", 0, 3, 4},
                                         pressure_case{"three_frames_each", -2, 3, 2},
                                         pressure_case{"no_room", 0, 0, 1}),
                         [](const testing::TestParamInfo<pressure_case>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------ cancel

TEST(VideoCapture, CancelPartWayKeepsEveryFrameBuiltSoFarAndNothingMore)
{
    project_document doc = canvas_document();
    fake_source source;
    source.count = 300;
    window_loop window;
    capture_setup setup = capture_of(0, 301);
    setup.pending_limit = 0; // the worker waits after every picture
    capture_pass pass(setup, doc);
    std::string error;
    ASSERT_TRUE(pass.start(source, window.wake(), error)) << error;
    int32_t target = 0;

    // Three pictures taken and inserted, the fourth built but not taken.
    for (int taken = 1; taken <= 3; ++taken) {
        ASSERT_TRUE(eventually([&] { return source.entered == taken && pass.waiting_for_room(); }));
        capture_batch b = pass.take();
        ASSERT_EQ(b.frames.size(), 1u);
        EXPECT_EQ(b.last_frame, taken);
        pass.insert(doc, target, b.frames);
    }
    ASSERT_TRUE(eventually([&] { return source.entered == 4 && pass.waiting_for_room(); }));

    capture_batch rest = pass.stop();
    EXPECT_TRUE(rest.closed);
    pass.insert(doc, target, rest.frames);
    EXPECT_EQ(numbers_in(doc), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(target, 4);
    EXPECT_EQ(pass.inserted(), 4);
    EXPECT_EQ(pass.outcome(), pass_outcome::capture_cancelled);
    EXPECT_EQ(source.closes, 1);
    EXPECT_EQ(source.reported, pass_end::cancelled);
    EXPECT_EQ(source.entered, 4);

    // Nothing arrives later.
    capture_batch after = pass.take();
    EXPECT_TRUE(after.frames.empty());
    EXPECT_TRUE(after.closed);
    EXPECT_EQ(current_effect(doc)->ZTcolor.size(), 4u);
}

TEST(VideoCapture, APassGoneWhileTheWorkerWaitsEndsItsSource)
{
    project_document doc = canvas_document();
    fake_source source;
    source.count = 300;
    window_loop window;
    {
        capture_setup setup = capture_of(0, 301);
        setup.pending_limit = 0;
        capture_pass pass(setup, doc);
        std::string error;
        ASSERT_TRUE(pass.start(source, window.wake(), error)) << error;
        ASSERT_TRUE(eventually([&] { return pass.waiting_for_room(); }));
    }
    EXPECT_EQ(source.closes, 1);
    EXPECT_EQ(source.reported, pass_end::cancelled);
    EXPECT_TRUE(current_effect(doc)->ZTcolor.empty());
}

TEST(VideoCapture, ASourceThatCannotStartLeavesNothingToTake)
{
    project_document doc = canvas_document();
    fake_source source;
    source.refuse = true;
    window_loop window;
    capture_pass pass(capture_of(0, 10), doc);
    std::string error;
    EXPECT_FALSE(pass.start(source, window.wake(), error));
    EXPECT_EQ(error, "\"clip.mp4\" cannot be opened.");
    EXPECT_EQ(pass.outcome(), pass_outcome::running);
    EXPECT_EQ(window.total_wakes, 0);
}

// ------------------------------------------------------------ giving up

struct give_up_case {
    const char* name;
    int small_from;        // pictures too small from here on
    int memory_frames;     // the effect may grow by this many frames (0: no limit)
    int break_after;       // the stream breaks off
    pass_outcome outcome;
    std::vector<int32_t> kept;
};

class GivingUp : public testing::TestWithParam<give_up_case> {};

TEST_P(GivingUp, KeepsTheFramesBeforeTheCause)
{
    const give_up_case& c = GetParam();
    project_document doc = canvas_document();
    ASSERT_TRUE(append_frame(doc, frame(size_t(canvas_w) * canvas_h, t_color{9, 9, 9, 9})));
    fake_source source;
    source.count = 40;
    source.small_from = c.small_from;
    source.break_after = c.break_after;
    window_loop window;
    capture_setup setup = capture_of(0, 41);
    setup.pending_limit = 0;
    if (c.memory_frames)
        setup.memory_budget = frame_bytes * uint64_t(1 + c.memory_frames); // the frame already there counts
    capture_pass pass(setup, doc);
    std::string error;
    ASSERT_TRUE(pass.start(source, window.wake(), error)) << error;
    int32_t target = 1;
    ASSERT_TRUE(run_to_close(pass, window, doc, target).closed);
    EXPECT_EQ(pass.outcome(), c.outcome);
    EXPECT_EQ(numbers_in(doc, 1), c.kept);
    EXPECT_EQ(source.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    VideoCapture, GivingUp,
    testing::Values(give_up_case{"pictures_too_small", 4, 0, 0, pass_outcome::pictures_too_small, {1, 2, 3}},
                    give_up_case{"out_of_memory", 0, 2, 0, pass_outcome::out_of_memory, {1, 2}},
                    give_up_case{"stream_broke_off", 0, 0, 5, pass_outcome::capture_broke_off, {1, 2, 3, 4, 5}}),
    [](const testing::TestParamInfo<give_up_case>& info) { return std::string(info.param.name); });

// ------------------------------------------------------- where frames go

struct insert_case {
    const char* name;
    std::function<void(project_document&)> change; // what happens to the document meanwhile
    int32_t target;
    bool project_gone;
    std::vector<int32_t> numbers_after; // the effect afterwards (0 for the frames already there)
    int32_t target_after;
};

class Insertion : public testing::TestWithParam<insert_case> {};

TEST_P(Insertion, FramesGoWhereTheDocumentNowSays)
{
    const insert_case& c = GetParam();
    project_document doc = canvas_document();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(append_frame(doc, frame(size_t(canvas_w) * canvas_h, colour_of(0))));
    capture_pass pass(capture_of(0, 10), doc);
    c.change(doc);
    std::vector<frame> frames{frame(size_t(canvas_w) * canvas_h, colour_of(5)),
                              frame(size_t(canvas_w) * canvas_h, colour_of(6))};
    int32_t target = c.target;
    const capture_pass::insert_result r = pass.insert(doc, target, frames);
    EXPECT_EQ(r.project_gone, c.project_gone);
    EXPECT_EQ(target, c.target_after);
    if (current_effect(doc))
        EXPECT_EQ(numbers_in(doc), c.numbers_after);
    EXPECT_EQ(pass.inserted(), r.added);
    if (c.project_gone) {
        pass.stop();
        EXPECT_EQ(pass.outcome(), pass_outcome::project_replaced);
    }
}

INSTANTIATE_TEST_SUITE_P(
    VideoCapture, Insertion,
    testing::Values(
        insert_case{"at_the_target", [](project_document&) {}, 1, false, {0, 5, 6, 0}, 3},
        insert_case{"past_the_end_goes_at_the_end", [](project_document&) {}, 7, false, {0, 0, 5, 6}, 4},
        insert_case{"another_project", [](project_document& d) { d.z_pbackdot = std::make_shared<Tp_back_dot>(); },
                    1, true, {0, 0}, 1},
        insert_case{"canvas_resized", [](project_document& d) { d.p_canvas.w = canvas_w + 1; }, 1, true, {0, 0}, 1},
        insert_case{"no_current_effect", [](project_document& d) { d.ZTColor_n = 5; }, 1, false, {}, 1}),
    [](const testing::TestParamInfo<insert_case>& info) { return std::string(info.param.name); });
