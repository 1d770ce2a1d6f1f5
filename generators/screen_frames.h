// Screen recording's arithmetic: where the region lies for each region
// type, which edits the dialog enables, what a grab looks like after the
// colour filter and the colour depth, and how a grab becomes a frame of
// the canvas. The capture component (capture/ScrCam.h) grabs the desktop
// and calls these, so they are tested without a display.
#pragma once

#include "pdat_class.h"
#include "pixel_image.h"
#include "project_document.h"

#include <cstdint>
#include <string>

// FScreenRegion.
enum class region_type : int32_t {
    SelObject = 0,   // a window picked by the user
    FreeHand = 1,    // a rectangle drawn by the user
    FixedMoving = 2, // a fixed-size rectangle centred on the mouse pointer
    FixedStable = 3, // a fixed rectangle
    FullScreen = 4,
};

struct screen_rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const screen_rect&, const screen_rect&) = default;
};

// The region centred on the pointer and kept inside the screen: left and
// top at least 0, right and bottom at most the screen's size. A region
// larger than the screen shrinks to it.
screen_rect moving_region(int32_t pointer_x, int32_t pointer_y, int32_t width, int32_t height,
                          int32_t screen_width, int32_t screen_height);

// The region grabbed on a tick: the pointer's region for FixedMoving, the
// whole screen for FullScreen (whatever the edits say), the stored one
// otherwise.
screen_rect tick_region(region_type type, const screen_rect& stored, int32_t pointer_x, int32_t pointer_y,
                        int32_t screen_width, int32_t screen_height);

// Which of the dialog's controls the region type enables.
struct region_controls {
    bool top = false, left = false, width = false, height = false;
    bool rectangle_boxes = false; // "Draw rectangle around area capture", "Draw cross rectangle line"
    bool region_from_edits = false; // the region is taken from the four edits
    friend bool operator==(const region_controls&, const region_controls&) = default;
};
region_controls controls_for(region_type type);

// FFilterCopy.
inline constexpr int32_t original_colours = 0;
inline constexpr int32_t reverse_colours = 1;
// Colour modes 0-3: 8, 16, 24 and 32 bits per pixel of the grab.
int32_t colour_mode_bits(int32_t mode);

// Each channel v becomes 255 - v.
void reverse_image(pixel_image& image);
// The grab as it looks at a lower colour depth: 8 bits keep 3-3-2 bits of
// red, green, blue, 16 bits 5-5-5; kept bits are spread back over 0-255 so
// full white stays 255. 24 and 32 bits change nothing.
void reduce_depth(pixel_image& image, int32_t bits);

// A copy of the grab (any valid view) stretched over width x height pixels,
// each target pixel taking the nearest source pixel. An invalid or empty
// grab gives an image of that size in black.
pixel_image stretch_image(const pixel_image_view& grab, int32_t width, int32_t height);

// Frame from a grab: the grab stretched over the canvas, then row by row,
// pixel by pixel: in the RGB view (r, g, b, w = 0); in the W view a grey
// pixel (r = g = b) sets only w to its level and a coloured pixel only r,
// g, b (the channels it does not set are 0).
frame frame_from_grab(const pixel_image_view& grab, int32_t canvas_w, int32_t canvas_h, uint8_t view);

// One recording tick: the grab as a new frame at the end of the current
// effect. False (nothing appended) when there is no canvas or no current
// effect.
bool record_grab(project_document& doc, const pixel_image_view& grab);

// What the "Information :" label shows.
struct recording_status {
    std::string codec = "none (frames into the effect)";
    double elapsed_seconds = 0.0;
    double average_ms_per_frame = 0.0;
    int64_t frames = 0;
    int64_t dropped = 0;
};
std::string status_text(const recording_status& s);
// Elapsed time as h:mm:ss.
std::string elapsed_text(double seconds);
