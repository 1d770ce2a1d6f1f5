#include "video_sampling.h"

#include <cstdlib>
#include <limits>

int32_t compute_xfang(int video_width, int video_height, int canvas_width, int canvas_height)
{
    if (canvas_width <= 0 || canvas_height <= 0 || video_width <= 0 || video_height <= 0)
        return 1;
    if (video_width % canvas_width != 0 || video_height % canvas_height != 0)
        return 1;
    const int q = video_width / canvas_width;
    if (q != video_height / canvas_height || q < 1)
        return 1;
    return q;
}

int32_t frames_for_picture(video_capture_state& state, int32_t n)
{
    if (n < state.start || n >= state.end)
        return 0;
    const int32_t k = state.jiep_pox;
    if (k == 0)
        return 1;
    if (k < 0) {
        // |k| copies after the picture itself; the slider keeps k small,
        // the 64-bit sum only keeps a stray value from overflowing.
        const int64_t copies = -int64_t(k);
        const int64_t total = copies + 1;
        return total > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                           : int32_t(total);
    }
    int32_t frames = 0;
    if (state.jiep_beishu >= k) {
        frames = 1;
        state.jiep_beishu = 0;
    }
    if (state.jiep_beishu < std::numeric_limits<int32_t>::max())
        ++state.jiep_beishu;
    return frames;
}

bool sample_picture(const uint8_t* bgr, int width, int height, int32_t xfang,
                    const z_canvas_class& canvas, frame& out)
{
    const int64_t cw = canvas.w;
    const int64_t ch = canvas.h;
    if (!bgr || width <= 0 || height <= 0 || xfang < 1 || cw <= 0 || ch <= 0)
        return false;
    // The last cell reads column (w - 1) * xfang of row (h - 1) * xfang.
    if ((cw - 1) * xfang >= width || (ch - 1) * xfang >= height)
        return false;

    frame f(size_t(cw * ch));
    const size_t row_bytes = size_t(width) * 3;
    const size_t step = size_t(xfang) * 3;
    const bool w_view = canvas.list_RGBWY_p != 0;
    t_color* cell = f.data();
    for (int64_t y = 0; y < ch; ++y) {
        const uint8_t* px = bgr + size_t(y * xfang) * row_bytes;
        for (int64_t x = 0; x < cw; ++x, px += step, ++cell) {
            if (w_view)
                *cell = t_color{0, 0, 0, px[2]};
            else
                *cell = t_color{px[2], px[1], px[0], 0};
        }
    }
    out = std::move(f);
    return true;
}
