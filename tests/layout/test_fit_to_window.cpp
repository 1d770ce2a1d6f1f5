#include "fit_to_window.h"

#include <gtest/gtest.h>

TEST(FitToWindow, WholeGridWithAMarginAtTheLargestPitch)
{
    const struct {
        float panel_w, panel_h;
        int32_t w, h;
        float pitch;
    } cases[] = {
        {820, 500, 64, 64, 7},      // 500 / 66 = 7.5
        {1000, 1000, 1000, 1000, 1}, // too large for one pixel each: the floor of 1
        {800, 600, 2, 2, 150},
        {5000, 5000, 1, 1, 256},    // a single node stops at 256
        {0, 600, 10, 10, 1},        // a panel not laid out yet
        {800, 600, 0, 10, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_pitch(c.panel_w, c.panel_h, c.w, c.h), c.pitch)
            << c.panel_w << "x" << c.panel_h << " grid " << c.w << "x" << c.h;
}

TEST(FitToWindow, CanvasIsCentredAndInsideThePanel)
{
    z_canvas_class c{};
    c.w = 120;
    c.h = 40;
    c.w_width = 700;
    c.w_height = 450;
    c.jiange = 64; // zoomed in far beyond the panel
    c.left_top = {-5000, -300};
    fit_canvas_to_window(c);
    EXPECT_EQ(c.jiange, 5.0f); // 700 / 122
    EXPECT_EQ(c.can_w, 600);
    EXPECT_EQ(c.can_h, 200);
    EXPECT_EQ(c.cir_size, 2);
    EXPECT_GE(c.left_top.x, 0);
    EXPECT_GE(c.left_top.y, 0);
    EXPECT_LE(c.left_top.x + c.can_w, c.w_width);
    EXPECT_LE(c.left_top.y + c.can_h, c.w_height);
}
