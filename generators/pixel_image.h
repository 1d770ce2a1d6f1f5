// A picture handed to the core by the shell as plain bytes: four bytes a
// pixel in the order r, g, b, x (QImage::Format_RGBX8888), rows `stride`
// bytes apart. The core never owns the shell's image; it only reads it.
#pragma once

#include "pdat_class.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct pixel_image_view {
    const uint8_t* bytes = nullptr;
    size_t size = 0; // bytes available from `bytes`
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0; // bytes from one row to the next

    // Whether every pixel of width x height lies inside the bytes.
    bool valid() const;
    // Pixel (x, y) as (r, g, b, w = 0); the caller keeps x, y inside.
    t_color at(int32_t x, int32_t y) const;
};

// An image the core made itself (scaled grabs, test pictures), in the
// same byte order with a stride of width x 4.
struct pixel_image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;

    pixel_image() = default;
    pixel_image(int32_t w, int32_t h, t_color fill = {});
    pixel_image_view view() const;
    void set(int32_t x, int32_t y, t_color c);
    t_color at(int32_t x, int32_t y) const { return view().at(x, y); }
};

// A frame of w x h entries in frame order from the image: entry y*w + x is
// pixel (x, y) with w = 0. Pixels outside the image (a picture smaller
// than the canvas, or one that is not valid) give 0 entries.
frame frame_from_image(const pixel_image_view& image, int32_t w, int32_t h);
