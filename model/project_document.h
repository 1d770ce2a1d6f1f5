// The project as a save writes it and an open reads it, with the little the
// program keeps per project besides (language, paths, the frame clipboard).
// The main window owns one document and hands it to the dialogs; pure
// project logic works on it without any window. What the user is doing with
// the tools lives beside it (tool_state.h), and the view's derived copies
// with the view (view_copies.h).
#pragma once

#include "Tcontroller_c.h"
#include "ic.h"
#include "messages.h"
#include "pdat_class.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Tp_back_dot; // the canvas grid store, built by the layout library

// A picture as the project keeps it: rows top to bottom, 3 bytes b, g, r.
struct rgb_bitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgr;
};

struct project_document {
    project_document();

    // Controllers and chip type.
    std::vector<TController_Class> Tcontroller;       // address order; primary store of the wiring
    tcontrooler_type Tcontroller_t;                   // model, limits, remark, wiring cursor
    ic_class P_ic;                                    // the project's chip type
    std::vector<TIC_Class> Com_IC; // chip groups of the current model

    // Canvas.
    z_canvas_class p_canvas;
    // Shared pointer so that this header can hold the store without the
    // layout library, which depends on this one.
    std::shared_ptr<Tp_back_dot> z_pbackdot;

    // Effects and frames.
    std::vector<tcolor_list_class> ZTcolor_list;
    int32_t ZTColor_n = 0;                      // current effect
    std::optional<std::vector<frame>> ZTcolor_copy; // frame clipboard
    int32_t TotalFrames = 0;   // frames of the current effect
    int32_t TotalFrames_d = 0; // current frame

    std::vector<z_back_array_class> bmp_dat; // background colour per node, or empty
    std::optional<rgb_bitmap> TextBmp;       // background picture behind the grid
    // Highlighted dots as they were. A highlight paints its dots white in
    // the port lists, so while it lasts this holds the dots' own colours,
    // which a save writes; it stays with the project for that reason.
    std::vector<g_tclass> select_dot;

    out_class output;
    std::string p_savepath; // project file path
    std::string fmov_path;  // video being sampled
    int32_t p_cout = 0;     // playback counter
    bool tree_chang_bool = false; // the controller tree must be rebuilt
    bool suoxiao_bool = false;    // suoxiao — zoom-out flag of the canvas
    int32_t dxf_bmp = 0;          // import mode of the import dialog

    std::string lg = "cn"; // interface language
    std::string z_path;    // SD export folder name
    std::string s_dxf_1;   // DXF header template
    std::string support_address{default_support_address}; // named in failure messages

    // Counts every change of the wiring (a dot placed, moved or deleted),
    // so the window knows when the layout has unsaved changes.
    uint64_t layout_revision = 0;
};

// Release of the project: everything it holds goes, in the fixed order.
void FormDestroy(project_document& doc);
// Returns the heap's free pages to the system; for whoever releases large
// lists after FormDestroy (the view's buffers and copies).
void hand_back_free_memory();
// The empty project: no controllers, one empty effect that is current. The
// grid store is left to the caller, which knows how to build one; the tool
// state and the view's copies to their owners (reset_tools,
// release_view_copies).
void chs(project_document& doc);

// Canvas defaults for a drawing panel of the given size.
void set_canvas_defaults(z_canvas_class& canvas, float panel_width, float panel_height);
// set_juzhong — centres the grid in the panel; when it does not fit, the
// grid starts jiange + 10 pixels from that edge.
void set_juzhong(z_canvas_class& canvas);

// Text of the effect tree's node i (1-based) in the language lg.
std::string effect_node_text(const std::string& lg, int i);

struct tool_state;
// A change of toolbar page ends whatever tool was in use: no tool, both
// mouse gestures reset, no wiring pattern (the current controller's
// included), no module preview.
void clear_tool_state(project_document& doc, tool_state& tools);
