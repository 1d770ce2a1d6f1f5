#include "screen_frames.h"

#include "frame_store.h"

#include <algorithm>
#include <cstdio>

screen_rect moving_region(int32_t pointer_x, int32_t pointer_y, int32_t width, int32_t height,
                          int32_t screen_width, int32_t screen_height)
{
    screen_rect r;
    r.width = std::clamp(width, 0, std::max(screen_width, 0));
    r.height = std::clamp(height, 0, std::max(screen_height, 0));
    r.left = std::clamp(pointer_x - r.width / 2, 0, std::max(screen_width - r.width, 0));
    r.top = std::clamp(pointer_y - r.height / 2, 0, std::max(screen_height - r.height, 0));
    return r;
}

screen_rect tick_region(region_type type, const screen_rect& stored, int32_t pointer_x, int32_t pointer_y,
                        int32_t screen_width, int32_t screen_height)
{
    switch (type) {
    case region_type::FixedMoving:
        return moving_region(pointer_x, pointer_y, stored.width, stored.height, screen_width, screen_height);
    case region_type::FullScreen:
        return screen_rect{0, 0, screen_width, screen_height};
    default:
        return stored;
    }
}

region_controls controls_for(region_type type)
{
    switch (type) {
    case region_type::SelObject:
    case region_type::FreeHand:
        return {false, false, false, false, true, false};
    case region_type::FixedMoving:
        return {false, false, true, true, true, true};
    case region_type::FixedStable:
        return {true, true, true, true, true, true};
    case region_type::FullScreen:
        return {false, false, false, false, false, false};
    }
    return {};
}

int32_t colour_mode_bits(int32_t mode)
{
    static constexpr int32_t bits[] = {8, 16, 24, 32};
    return bits[std::clamp(mode, 0, 3)];
}

void reverse_image(pixel_image& image)
{
    for (size_t i = 0; i + 3 < image.bytes.size(); i += 4) {
        image.bytes[i] = uint8_t(255 - image.bytes[i]);
        image.bytes[i + 1] = uint8_t(255 - image.bytes[i + 1]);
        image.bytes[i + 2] = uint8_t(255 - image.bytes[i + 2]);
    }
}

namespace {

// The top `bits` bits of v, repeated to fill eight bits again.
uint8_t keep_bits(uint8_t v, int bits)
{
    const unsigned top = unsigned(v) >> (8 - bits);
    unsigned out = 0;
    for (int filled = 0; filled < 8; filled += bits)
        out = (out << bits) | top;
    // The repeated pattern may run past eight bits; keep the high end.
    int total = ((8 + bits - 1) / bits) * bits;
    return uint8_t(out >> (total - 8));
}

} // namespace

void reduce_depth(pixel_image& image, int32_t bits)
{
    int red = 8, green = 8, blue = 8;
    if (bits <= 8) {
        red = 3;
        green = 3;
        blue = 2;
    } else if (bits <= 16) {
        red = green = blue = 5;
    } else {
        return;
    }
    for (size_t i = 0; i + 3 < image.bytes.size(); i += 4) {
        image.bytes[i] = keep_bits(image.bytes[i], red);
        image.bytes[i + 1] = keep_bits(image.bytes[i + 1], green);
        image.bytes[i + 2] = keep_bits(image.bytes[i + 2], blue);
    }
}

pixel_image stretch_image(const pixel_image_view& grab, int32_t width, int32_t height)
{
    pixel_image out(width, height);
    if (!grab.valid() || out.width == 0 || out.height == 0)
        return out;
    for (int32_t y = 0; y < out.height; ++y) {
        const int32_t sy = int32_t(int64_t(y) * grab.height / out.height);
        for (int32_t x = 0; x < out.width; ++x) {
            const int32_t sx = int32_t(int64_t(x) * grab.width / out.width);
            out.set(x, y, grab.at(sx, sy));
        }
    }
    return out;
}

frame frame_from_grab(const pixel_image_view& grab, int32_t canvas_w, int32_t canvas_h, uint8_t view)
{
    if (canvas_w <= 0 || canvas_h <= 0)
        return {};
    const pixel_image scaled = stretch_image(grab, canvas_w, canvas_h);
    frame f = frame_from_image(scaled.view(), canvas_w, canvas_h);
    if (view == w_view) {
        for (t_color& c : f) {
            if (c.r == c.g && c.g == c.b)
                c = t_color{0, 0, 0, c.r};
        }
    }
    return f;
}

bool record_grab(project_document& doc, const pixel_image_view& grab)
{
    if (canvas_cells(doc.p_canvas) == 0)
        return false;
    return append_frame(doc, frame_from_grab(grab, doc.p_canvas.w, doc.p_canvas.h, doc.p_canvas.list_RGBWY_p));
}

std::string elapsed_text(double seconds)
{
    const int64_t total = seconds > 0 ? int64_t(seconds) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    return text;
}

std::string status_text(const recording_status& s)
{
    char average[64];
    std::snprintf(average, sizeof average, "%f", s.average_ms_per_frame);
    return "Information :\nVideo Codec : " + s.codec + "\nElapsed Time : " + elapsed_text(s.elapsed_seconds) +
           "\nAvrage Record f/ms : " + average + "\nFrames Captured : " + std::to_string(s.frames) +
           "\nDroped Frames : " + std::to_string(s.dropped);
}
