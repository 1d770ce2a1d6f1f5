// What the view draws from besides the project: copies derived from it that
// no save writes. The window keeps one beside its view; showing a frame on
// the general page recolours the copy, and the paint draws it during
// playback.
#pragma once

#include "Tcontroller_c.h"
#include "pdat_class.h"

#include <vector>

struct view_copies {
    std::vector<TController_Class> Tcontroller_color; // copy recoloured by the general page
    z_canvas_class Tcontroller_color_view;            // the view the copy's positions were taken in
    // Work arrays of one paint: every wired dot, and the wiring segments
    // (two records per segment).
    std::vector<z_back_array_class> gl_dot, gl_line;
};

// Everything goes, memory included (a New, Open or the window's end).
void release_view_copies(view_copies& copies);
