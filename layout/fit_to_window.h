// "Fit to window": the node pitch that shows the whole grid in the drawing
// panel, with the margin the centring leaves.
#pragma once

#include "project_document.h"

// The largest whole pitch (1 … 256 pixels) at which an h × w grid fits a
// panel_w × panel_h panel with one pitch of margin on every side.
float fit_pitch(float panel_w, float panel_h, int32_t w, int32_t h);

// Sets the canvas to that pitch, centred, with its derived sizes (dot
// size, grid size in pixels). The grid store still has to follow (rsize).
void fit_canvas_to_window(z_canvas_class& c);
