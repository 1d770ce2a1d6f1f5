// Moving white between the colour channels and the fourth channel W over a
// frame range of the current effect: the "颜色通道" items of the timeline
// grids' popup menus.
#pragma once

#include "messages.h"
#include "pdat_class.h"
#include "project_document.h"
#include "timeline_edit.h"

#include <cstdint>

enum class white_item {
    RGBWRGB1,   // "RGB通道的白->W通道(删除原RGB白)"
    RGBWRGB2,   // "RGB通道的白->W通道(保留RGB白)"
    MenuItem13, // "W通道->RGB通道的白(删除W)"
    MenuItem14, // "W通道->RGB通道的白(保留W)"
};

// One entry under `item` in `view`. In the RGB view only grey entries
// (r = g = b = L) change: the "delete" items give (0, 0, 0, L), the "keep"
// items (L, L, L, L). In the W view every entry becomes grey at its w: the
// "delete" items give (w, w, w, 0), the "keep" items (w, w, w, w); RGBWRGB2,
// a "keep" item, keeps w there too.
t_color convert_white(t_color c, white_item item, uint8_t view);
// The conversion over one whole frame.
void convert_white(frame& f, white_item item, uint8_t view);

// The menu item's work: the range comes from the grid of the current view;
// RGBWRGB1 and RGBWRGB2 empty the frame clipboard first. Ends with the
// timeline refresh and "从第 a 到第 b 帧转换完成". Nothing happens without
// frames; a range outside the effect is refused with a message.
edit_outcome convert_white_range(project_document& doc, white_item item, const timeline_selection& s,
                                 message_sink& messages);
