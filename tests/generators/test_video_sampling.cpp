// Video sampling without a video: the sampling factor, the frame-rate
// rule over numbered pictures and the frame built from one picture.
#include "frame_store.h"
#include "video_sampling.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

z_canvas_class canvas(int w, int h, uint8_t view = rgb_view)
{
    z_canvas_class c;
    c.w = w;
    c.h = h;
    c.list_RGBWY_p = view;
    return c;
}

// A packed blue-green-red picture whose every pixel tells where it is:
// blue = x mod 256, green = y mod 256, red = (x + 3y) mod 256.
std::vector<uint8_t> numbered_picture(int w, int h)
{
    std::vector<uint8_t> p(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p[(size_t(y) * w + x) * 3];
            px[0] = uint8_t(x % 256);
            px[1] = uint8_t(y % 256);
            px[2] = uint8_t((x + 3 * y) % 256);
        }
    return p;
}

// Runs pictures 1 ... count through the rule; entry n - 1 is what picture n
// added.
std::vector<int32_t> added(video_capture_state& s, int count)
{
    std::vector<int32_t> v;
    for (int n = 1; n <= count; ++n)
        v.push_back(frames_for_picture(s, n));
    return v;
}

std::vector<int32_t> captured_numbers(const std::vector<int32_t>& per_picture)
{
    std::vector<int32_t> v;
    for (size_t i = 0; i < per_picture.size(); ++i)
        if (per_picture[i] > 0)
            v.push_back(int32_t(i) + 1);
    return v;
}

int32_t total(const std::vector<int32_t>& v)
{
    int32_t t = 0;
    for (int32_t x : v)
        t += x;
    return t;
}

} // namespace

TEST(VideoSampling, SamplingFactorIsTheCommonExactQuotient)
{
    struct row {
        int vw, vh, cw, ch, expected;
    } rows[] = {
        {1280, 640, 64, 32, 20}, // both exact, same quotient
        {100, 50, 64, 32, 1},    // not multiples
        {64, 32, 64, 32, 1},     // the canvas size itself
        {128, 96, 64, 32, 1},    // exact, but 2 across and 3 down
        {1300, 640, 64, 32, 1},  // width off by 20
        {32, 16, 64, 32, 1},     // smaller than the canvas: quotient 0
        {192, 96, 64, 32, 3},
        {0, 0, 64, 32, 1},       // no picture size
        {1280, 640, 0, 32, 1},   // no canvas
        {1280, 640, 64, -32, 1},
    };
    for (const row& r : rows)
        EXPECT_EQ(compute_xfang(r.vw, r.vh, r.cw, r.ch), r.expected)
            << r.vw << "x" << r.vh << " on " << r.cw << "x" << r.ch;
}

TEST(VideoSampling, FrameRateRuleOverARange)
{
    struct row {
        const char* what;
        int32_t start, end, k, pictures;
        std::vector<int32_t> captured; // picture numbers that add frames
        int32_t frames;                // frames added in all
    } rows[] = {
        // start 0, end N (the defaults after the analysis): the last picture is left out.
        {"k 0, defaults", 0, 10, 0, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9},
        {"k 0, whole range", 0, 11, 0, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10},
        {"k -2: three each", 0, 11, -2, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 30},
        {"k -10", 0, 3, -10, 5, {1, 2}, 22},
        {"k 3 fresh", 0, 100, 3, 12, {4, 7, 10}, 3},
        {"k 1: every picture after the first", 0, 100, 1, 7, {2, 3, 4, 5, 6, 7}, 6},
        {"k 3 from picture 5", 5, 20, 3, 25, {8, 11, 14, 17}, 4},
        {"start 3, end 6", 3, 6, 0, 10, {3, 4, 5}, 3},
        {"empty range", 6, 6, 0, 10, {}, 0},
        {"end before start", 8, 2, -3, 10, {}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        video_capture_state s;
        s.start = r.start;
        s.end = r.end;
        s.jiep_pox = r.k;
        std::vector<int32_t> per = added(s, r.pictures);
        EXPECT_EQ(captured_numbers(per), r.captured);
        EXPECT_EQ(total(per), r.frames);
        for (int32_t x : per)
            EXPECT_TRUE(x == 0 || x == (r.k < 0 ? 1 - r.k : 1)) << x;
    }
}

TEST(VideoSampling, SkipCounterCarriesOverBetweenCapturesAndOnlyCountsTheRange)
{
    video_capture_state s;
    s.start = 1;
    s.end = 6;
    s.jiep_pox = 3;
    // First capture: pictures 1 ... 5 in range; picture 4 is captured and
    // the counter ends at 2.
    EXPECT_EQ(captured_numbers(added(s, 9)), (std::vector<int32_t>{4}));
    EXPECT_EQ(s.jiep_beishu, 2);
    // A second capture over the same file starts from that counter.
    s.start = 0;
    s.end = 100;
    EXPECT_EQ(captured_numbers(added(s, 9)), (std::vector<int32_t>{2, 5, 8}));

    // Pictures outside the range leave the counter alone.
    video_capture_state t;
    t.start = 10;
    t.end = 20;
    t.jiep_pox = 2;
    for (int n = 1; n < 10; ++n)
        EXPECT_EQ(frames_for_picture(t, n), 0);
    EXPECT_EQ(t.jiep_beishu, 0);
    EXPECT_EQ(frames_for_picture(t, 10), 0);
    EXPECT_EQ(frames_for_picture(t, 11), 0);
    EXPECT_EQ(frames_for_picture(t, 12), 1); // third picture of the range

    // A stray factor far outside the slider's range does not overflow.
    video_capture_state u;
    u.end = 10;
    u.jiep_pox = INT_MIN;
    EXPECT_EQ(frames_for_picture(u, 1), INT_MAX);
}

TEST(VideoSampling, ReferenceSamplingTakesEveryXfangthPixelInBothViews)
{
    // 1280 x 640 on 64 x 32: xfang 20, cell (x, y) is pixel (20x, 20y).
    const int vw = 1280, vh = 640;
    std::vector<uint8_t> pic = numbered_picture(vw, vh);
    ASSERT_EQ(compute_xfang(vw, vh, 64, 32), 20);

    frame rgb;
    ASSERT_TRUE(sample_picture(pic.data(), vw, vh, 20, canvas(64, 32, rgb_view), rgb));
    frame w;
    ASSERT_TRUE(sample_picture(pic.data(), vw, vh, 20, canvas(64, 32, w_view), w));
    ASSERT_EQ(rgb.size(), 64u * 32);
    ASSERT_EQ(w.size(), 64u * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const int sx = 20 * x, sy = 20 * y;
            const t_color want{uint8_t((sx + 3 * sy) % 256), uint8_t(sy % 256), uint8_t(sx % 256), 0};
            const size_t i = size_t(y) * 64 + x; // the frame's row-major order
            ASSERT_EQ(rgb[i], want) << x << "," << y;
            ASSERT_EQ(w[i], (t_color{0, 0, 0, want.r})) << x << "," << y;
        }

    // "Normal" capture: the picture arrives at the canvas size, xfang 1,
    // every pixel is a cell.
    std::vector<uint8_t> small = numbered_picture(64, 32);
    frame f;
    ASSERT_TRUE(sample_picture(small.data(), 64, 32, 1, canvas(64, 32), f));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(f[size_t(y) * 64 + x],
                      (t_color{uint8_t((x + 3 * y) % 256), uint8_t(y), uint8_t(x), 0}));
}

TEST(VideoSampling, PicturesTooSmallForTheCanvasAreRefused)
{
    // At xfang 20 the last cell of a 64 x 32 canvas reads column 1260 and
    // row 620: one pixel more is enough, one less is not.
    struct row {
        int w, h, xfang;
        bool ok;
    } rows[] = {
        {1261, 621, 20, true}, {1260, 621, 20, false}, {1261, 620, 20, false},
        {64, 32, 1, true},     {63, 32, 1, false},     {64, 31, 1, false},
        {100, 50, 1, true},    // larger: the top-left 64 x 32 pixels
        {64, 32, 0, false},    {64, 32, -1, false},    {0, 0, 1, false},
    };
    const t_color marker{9, 9, 9, 9};
    for (const row& r : rows) {
        std::vector<uint8_t> pic = numbered_picture(std::max(r.w, 1), std::max(r.h, 1));
        frame out(3, marker);
        EXPECT_EQ(sample_picture(pic.data(), r.w, r.h, r.xfang, canvas(64, 32), out), r.ok)
            << r.w << "x" << r.h << " at " << r.xfang;
        if (!r.ok)
            EXPECT_EQ(out, frame(3, marker)); // left alone
        else
            EXPECT_EQ(out.size(), 64u * 32);
    }
    frame out;
    EXPECT_FALSE(sample_picture(nullptr, 64, 32, 1, canvas(64, 32), out));
    std::vector<uint8_t> pic = numbered_picture(64, 32);
    EXPECT_FALSE(sample_picture(pic.data(), 64, 32, 1, canvas(0, 32), out));
    EXPECT_TRUE(out.empty());
}
