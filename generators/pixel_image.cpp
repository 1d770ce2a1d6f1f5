#include "pixel_image.h"

#include <algorithm>

bool pixel_image_view::valid() const
{
    if (width <= 0 || height <= 0 || bytes == nullptr)
        return false;
    if (stride < 0 || size_t(stride) < size_t(width) * 4)
        return false;
    // The last row needs only width x 4 bytes, not a whole stride.
    const size_t needed = size_t(stride) * size_t(height - 1) + size_t(width) * 4;
    return needed <= size;
}

t_color pixel_image_view::at(int32_t x, int32_t y) const
{
    const uint8_t* p = bytes + size_t(y) * size_t(stride) + size_t(x) * 4;
    return t_color{p[0], p[1], p[2], 0};
}

pixel_image::pixel_image(int32_t w, int32_t h, t_color fill)
    : width(std::max(w, 0)), height(std::max(h, 0)), bytes(size_t(width) * size_t(height) * 4)
{
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        bytes[i] = fill.r;
        bytes[i + 1] = fill.g;
        bytes[i + 2] = fill.b;
        bytes[i + 3] = 255;
    }
}

pixel_image_view pixel_image::view() const
{
    return pixel_image_view{bytes.data(), bytes.size(), width, height, width * 4};
}

void pixel_image::set(int32_t x, int32_t y, t_color c)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    uint8_t* p = bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
}

frame frame_from_image(const pixel_image_view& image, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0)
        return {};
    frame f(size_t(w) * size_t(h));
    if (!image.valid())
        return f;
    const int32_t rows = std::min(h, image.height);
    const int32_t columns = std::min(w, image.width);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x)
            f[size_t(y) * size_t(w) + size_t(x)] = image.at(x, y);
    return f;
}
