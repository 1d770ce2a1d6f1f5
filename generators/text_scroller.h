// The text scroller ("文字"): the memo's lines drawn onto an image of
// exactly the canvas size, one pixel per cell, moved one pixel per step in
// one of four directions; every timer tick can be captured as a frame.
// The dialog (TForm13) owns the image and implements text_painter with
// QPainter; everything here is the stepping, which tests drive with a
// painter of their own.
#pragma once

#include "pdat_class.h"
#include "pixel_image.h"
#include "project_document.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class scroll_direction { left = 0, right = 1, up = 2, down = 3 };

// ComboBox1's items: "左" "右" "上" "下" in Chinese, "Left" "Right" "Up"
// "Down" in any other language, in the order of scroll_direction.
std::vector<std::string> direction_items(std::string_view lg);

// pdcombox: which offset slider a direction uses. The horizontal offset
// ("水平", TrackBar1) moves the columns of "上" and "下"; the vertical offset
// ("垂直", TrackBar2) moves the lines of "左" and "右".
struct offset_sliders {
    bool horizontal = false;
    bool vertical = false;
    friend bool operator==(const offset_sliders&, const offset_sliders&) = default;
};
offset_sliders pdcombox(scroll_direction d);

struct text_extent {
    int32_t width = 0;
    int32_t height = 0;
};

// Drawing on the dialog's image (wbmp) with the memo's font.
class text_painter {
public:
    virtual ~text_painter() = default;
    // Width and height of `text` in the drawing font (TextWidth, TextHeight);
    // an empty text has width 0 and the font's height.
    virtual text_extent text_size(const std::u32string& text) = 0;
    // The whole image in one colour.
    virtual void fill(t_color background) = 0;
    // `text` with its top-left corner at (x, y), the background colour
    // behind the glyphs. Anything outside the image is clipped.
    virtual void draw_text(int32_t x, int32_t y, const std::u32string& text, t_color background) = 0;
    // The image as it stands now.
    virtual pixel_image_view pixels() const = 0;
};

// The scroller's state between ticks.
struct text_scroller {
    int64_t mjs = 0;    // scroll offset in pixels
    int32_t word_w = 0; // widest line's width; only grows
    int32_t word_h = 0; // height of the text block; only grows
    int32_t tick = 0;   // timer ticks since the last one-pixel step
    bool cj_bool = false; // capturing
    int32_t t_zj = 0;     // index of the next captured frame
};

// What the sliders and colour box say.
struct scroll_settings {
    scroll_direction direction = scroll_direction::left;
    int32_t horizontal = 0; // "水平", -50 ... 50
    int32_t vertical = 0;   // "垂直", -50 ... 50
    int32_t speed = 0;      // "速度", 0 ... 100: extra ticks between two steps
    t_color background{0, 0, 0, 0};
};

// csh: the offset back to 0 (the size of the image is the shell's).
void csh(text_scroller& s);

// Memo change: word_w and word_h grow to the widest line and to the line
// count times the height of each line's first character.
void measure_lines(text_scroller& s, const std::vector<std::u32string>& lines, text_painter& painter);

// The lines drawn at the current offset for the direction, after the image
// is filled with the background. Does nothing for an empty memo.
void draw_lines(const text_scroller& s, const scroll_settings& settings,
                const std::vector<std::u32string>& lines, text_painter& painter, int32_t W, int32_t H);

// The speed counter and the one-pixel step with its restart rule (movel,
// mover, moveu, moved after their drawing). True when the offset moved.
bool advance(text_scroller& s, const scroll_settings& settings, int32_t W, int32_t H);

// One timer tick: draw, advance, and the image as a frame of W x H entries
// (word_color, W channel 0). Empty for an empty memo or a canvas without
// cells: the animation is idle then.
frame scroll_tick(text_scroller& s, const scroll_settings& settings,
                  const std::vector<std::u32string>& lines, text_painter& painter, int32_t W, int32_t H);

// "采集": capturing from the effect's end, the text restarting from its
// entry position.
void start_capture(text_scroller& s, const project_document& doc);

// The dialog's yanshi after a tick, while capturing: the image becomes a
// new frame at the end of the current effect. True when a frame was
// appended (the shell then refreshes the timeline).
bool capture_frame(text_scroller& s, project_document& doc, const frame& word_color);

// The memo's text as lines (split at line breaks; a final break makes no
// extra line).
std::vector<std::u32string> memo_lines(const std::u32string& text);
