// Small projects with effects for the effect tests: frames whose entries
// tell which frame and which cell they came from.
#pragma once

#include "frame_store.h"
#include "layout_checks.h"
#include "../layout/recording_view.h"

#include <cstdint>
#include <vector>

// Entry j of frame k: r = k, g = j, b = 7, w = 100 + k (bytes wrap).
inline frame numbered_frame(int k, size_t cells)
{
    frame f(cells);
    for (size_t j = 0; j < cells; ++j)
        f[j] = t_color{uint8_t(k), uint8_t(j), 7, uint8_t(100 + k)};
    return f;
}

// An h x w project whose current effect holds `frames` numbered frames.
inline project_document project_with_frames(int h, int w, int frames)
{
    project_document doc = small_project(h, w, 2, 16);
    for (int k = 0; k < frames; ++k)
        doc.ZTcolor_list[0].ZTcolor.push_back(numbered_frame(k, size_t(h) * size_t(w)));
    timeline_refresh(doc);
    return doc;
}

// The frame number (r) of every frame of the current effect, in order.
inline std::vector<int> frame_numbers(const project_document& doc)
{
    std::vector<int> out;
    for (const frame& f : current_effect(doc)->ZTcolor)
        out.push_back(f.empty() ? -1 : f[0].r);
    return out;
}
