// The paint of the main view: what the drawing panel shows on each page of
// the main toolbar.
#pragma once

#include "messages.h"
#include "my_opengl.h"
#include "project_document.h"
#include "tool_state.h"
#include "view_copies.h"

struct paint_state {
    int page = 0;          // toolbar page: 0 design, 1 edit, 2 general
    int panel_width = 0;   // client size of the drawing panel
    int panel_height = 0;
    bool playing = false;  // the playback timer runs
    bool blinking = false; // the region mark blinks
};

// Paints the whole view. Design: every wired dot as a round spot in its
// wiring colour, the wiring lines, labels when the spacing is above 64
// pixels, the module preview, grid points, frame and rubber band. Edit: every
// cell in its colour with a mark on top (not while a region blinks), frame
// and rubber band. General: the wired dots, in the playing frame's colours
// during playback, and the frame. Any failure is caught and reported through
// `messages` as failure 1; the result is then false and the next paint tries
// again. The module preview comes from the tool state; the copy drawn during
// playback, and the paint's work arrays, from the view's copies.
bool FormPaint(const project_document& doc, const tool_state& tools, view_copies& copies, M_opengl& gl,
               const paint_state& s, message_sink& messages);
