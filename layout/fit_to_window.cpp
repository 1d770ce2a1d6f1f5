#include "fit_to_window.h"

#include <algorithm>
#include <cmath>

float fit_pitch(float panel_w, float panel_h, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0 || !(panel_w > 0) || !(panel_h > 0))
        return 1.0f;
    // w + 2 and h + 2: one pitch of margin on each side.
    const double across = static_cast<double>(panel_w) / (static_cast<double>(w) + 2.0);
    const double down = static_cast<double>(panel_h) / (static_cast<double>(h) + 2.0);
    const double pitch = std::floor(std::min(across, down));
    return static_cast<float>(std::clamp(pitch, 1.0, 256.0));
}

void fit_canvas_to_window(z_canvas_class& c)
{
    c.jiange = fit_pitch(c.w_width, c.w_height, c.w, c.h);
    // The same derived sizes a zoom step sets.
    c.cir_size = static_cast<int32_t>(std::trunc(c.jiange / 2.0));
    c.can_w = static_cast<int32_t>(std::trunc(c.w * static_cast<double>(c.jiange)));
    c.can_h = static_cast<int32_t>(std::trunc(c.h * static_cast<double>(c.jiange)));
    set_juzhong(c);
}
