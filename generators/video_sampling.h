// Sampling decoded video pictures onto the canvas grid: the sampling factor,
// the frame-rate rule and the frame built from one picture. The dialog runs
// the decoder and hands each picture here.
#pragma once

#include "frame_store.h"

#include <cstdint>
#include <string>

// The sampling factor: q when the video's width and height are both exact
// multiples q of the canvas width and height, else 1.
int32_t compute_xfang(int video_width, int video_height, int canvas_width, int canvas_height);

// What a capture carries from one delivered picture to the next.
struct video_capture_state {
    int32_t start = 0;        // "开始": pictures numbered start <= n < end are considered
    int32_t end = 0;          // "结束"
    int32_t jiep_pox = 0;     // the frame-rate factor k ("采集倍数", -10 ... 10)
    int32_t jiep_beishu = 0;  // the skip counter (not reset between captures)
};

// How many frames picture number n adds under the frame-rate rule: 0 when
// it is outside the range or skipped, 1 normally, |k| + 1 when k < 0.
// Advances the skip counter as the rule says.
int32_t frames_for_picture(video_capture_state& state, int32_t n);

// The frame for one picture of `width` x `height` packed blue-green-red
// pixels: cell (x, y) takes the pixel in column x * xfang of row y * xfang.
// RGB view: (r, g, b, 0); W view: (0, 0, 0, r). Returns false (and leaves
// `out` alone) when the picture is too small for the canvas at that factor.
bool sample_picture(const uint8_t* bgr, int width, int height, int32_t xfang,
                    const z_canvas_class& canvas, frame& out);
