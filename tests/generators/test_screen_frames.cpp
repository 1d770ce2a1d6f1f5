// Screen recording without a screen: regions, filters and the frames a
// grab becomes.
#include "frame_store.h"
#include "screen_frames.h"

#include <gtest/gtest.h>

namespace {

project_document canvas_project(int h, int w, uint8_t view = rgb_view)
{
    project_document doc;
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    doc.p_canvas.list_RGBWY_p = view;
    doc.ZTcolor_list.push_back(tcolor_list_class{});
    doc.ZTColor_n = 0;
    return doc;
}

// A grab in four quadrants: red, green / blue, grey 128.
pixel_image quadrants(int w, int h)
{
    pixel_image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            t_color c{128, 128, 128, 0};
            if (y < h / 2)
                c = x < w / 2 ? t_color{255, 0, 0, 0} : t_color{0, 255, 0, 0};
            else if (x < w / 2)
                c = t_color{0, 0, 255, 0};
            img.set(x, y, c);
        }
    return img;
}

} // namespace

TEST(ScreenRegion, MovingRegionIsCentredAndKeptOnTheScreen)
{
    struct row {
        int px, py, w, h;
        screen_rect expected;
    };
    const row rows[] = {
        {500, 400, 100, 60, {450, 370, 100, 60}}, // centred
        {10, 5, 100, 60, {0, 0, 100, 60}},        // pushed right and down
        {1270, 1020, 100, 60, {1180, 964, 100, 60}}, // pushed back inside
        {600, 500, 2000, 60, {0, 470, 1280, 60}},   // wider than the screen
    };
    for (const row& r : rows)
        EXPECT_EQ(moving_region(r.px, r.py, r.w, r.h, 1280, 1024), r.expected) << r.px << "," << r.py;
}

TEST(ScreenRegion, FullScreenIgnoresTheEditsAndStableKeepsThem)
{
    const screen_rect edits{10, 20, 64, 32};
    EXPECT_EQ(tick_region(region_type::FullScreen, edits, 5, 5, 1280, 1024), (screen_rect{0, 0, 1280, 1024}));
    EXPECT_EQ(tick_region(region_type::FixedStable, edits, 5, 5, 1280, 1024), edits);
    EXPECT_EQ(tick_region(region_type::FreeHand, edits, 5, 5, 1280, 1024), edits);
    EXPECT_EQ(tick_region(region_type::FixedMoving, edits, 500, 500, 1280, 1024), (screen_rect{468, 484, 64, 32}));
}

TEST(ScreenRegion, EditsEnabledByRegionType)
{
    EXPECT_EQ(controls_for(region_type::SelObject), (region_controls{false, false, false, false, true, false}));
    EXPECT_EQ(controls_for(region_type::FreeHand), (region_controls{false, false, false, false, true, false}));
    EXPECT_EQ(controls_for(region_type::FixedMoving), (region_controls{false, false, true, true, true, true}));
    EXPECT_EQ(controls_for(region_type::FixedStable), (region_controls{true, true, true, true, true, true}));
    EXPECT_EQ(controls_for(region_type::FullScreen), (region_controls{false, false, false, false, false, false}));
}

TEST(ScreenFrames, GrabStretchedOverTheCanvasRowMajor)
{
    project_document doc = canvas_project(32, 64);
    const pixel_image grab = quadrants(300, 300);
    ASSERT_TRUE(record_grab(doc, grab.view()));
    ASSERT_TRUE(record_grab(doc, grab.view()));
    ASSERT_EQ(current_frame_count(doc), 2);
    const frame& f = current_effect(doc)->ZTcolor[1];
    ASSERT_EQ(f.size(), 2048u);
    EXPECT_EQ(f[0], (t_color{255, 0, 0, 0}));
    EXPECT_EQ(f[31], (t_color{255, 0, 0, 0}));
    EXPECT_EQ(f[32], (t_color{0, 255, 0, 0}));
    EXPECT_EQ(f[size_t(15 * 64 + 63)], (t_color{0, 255, 0, 0}));
    EXPECT_EQ(f[size_t(16 * 64)], (t_color{0, 0, 255, 0}));
    EXPECT_EQ(f[size_t(31 * 64 + 63)], (t_color{128, 128, 128, 0}));
    // A smaller grab is stretched up just the same.
    const frame up = frame_from_grab(quadrants(2, 2).view(), 64, 32, rgb_view);
    EXPECT_EQ(up[size_t(31 * 64 + 63)], (t_color{128, 128, 128, 0}));
    EXPECT_EQ(up[size_t(15 * 64 + 31)], (t_color{255, 0, 0, 0}));
}

TEST(ScreenFrames, WViewGreyGoesToWhiteChannelColoursStayColours)
{
    const frame f = frame_from_grab(quadrants(4, 4).view(), 4, 4, w_view);
    EXPECT_EQ(f[0], (t_color{255, 0, 0, 0}));
    EXPECT_EQ(f[15], (t_color{0, 0, 0, 128}));
    const frame grey = frame_from_grab(pixel_image(3, 3, t_color{128, 128, 128, 0}).view(), 5, 2, w_view);
    for (const t_color& c : grey)
        EXPECT_EQ(c, (t_color{0, 0, 0, 128}));
    const frame white = frame_from_grab(pixel_image(3, 3, t_color{255, 255, 255, 0}).view(), 2, 2, rgb_view);
    EXPECT_EQ(white[3], (t_color{255, 255, 255, 0}));
}

TEST(ScreenFrames, ReversedColoursAndColourDepths)
{
    pixel_image img(2, 1);
    img.set(0, 0, t_color{255, 255, 255, 0});
    img.set(1, 0, t_color{10, 128, 200, 0});
    reverse_image(img);
    EXPECT_EQ(img.at(0, 0), (t_color{0, 0, 0, 0}));
    EXPECT_EQ(img.at(1, 0), (t_color{245, 127, 55, 0}));

    struct row {
        int bits;
        t_color in, out;
    };
    const row rows[] = {
        {32, {13, 77, 201, 0}, {13, 77, 201, 0}},
        {24, {13, 77, 201, 0}, {13, 77, 201, 0}},
        {16, {255, 255, 255, 0}, {255, 255, 255, 0}},
        {16, {13, 77, 201, 0}, {8, 74, 206, 0}}, // 5 bits: 1, 9, 25
        {8, {255, 255, 255, 0}, {255, 255, 255, 0}},
        {8, {13, 77, 201, 0}, {0, 73, 255, 0}}, // 3-3-2 bits: 0, 2, 3
        {8, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        pixel_image one(1, 1, r.in);
        reduce_depth(one, r.bits);
        EXPECT_EQ(one.at(0, 0), r.out) << r.bits;
    }
    EXPECT_EQ(colour_mode_bits(0), 8);
    EXPECT_EQ(colour_mode_bits(3), 32);
}

TEST(ScreenFrames, NoCanvasOrBadGrabNeverReadsOutside)
{
    project_document doc = canvas_project(0, 0);
    EXPECT_FALSE(record_grab(doc, pixel_image(4, 4).view()));
    std::vector<uint8_t> short_bytes(10, 255);
    const pixel_image_view bad{short_bytes.data(), short_bytes.size(), 4, 4, 16};
    const frame f = frame_from_grab(bad, 3, 2, rgb_view);
    EXPECT_EQ(f, frame(6));
}

TEST(ScreenFrames, StatusTextLines)
{
    recording_status s;
    s.elapsed_seconds = 3725;
    s.frames = 42;
    s.average_ms_per_frame = 30.5;
    EXPECT_EQ(status_text(s), "Information :\nVideo Codec : none (frames into the effect)\nElapsed Time : 1:02:05\n"
                              "Avrage Record f/ms : 30.500000\nFrames Captured : 42\nDroped Frames : 0");
}
