// The effect list and its frames: which effect is current, adding and
// deleting effects, the helpers the generators use to add frames, what the
// timeline grids show after a change, and showing one frame on the main
// view. The shell reads its widgets, calls these and reflects the results.
#pragma once

#include "messages.h"
#include "pdat_class.h"
#include "project_document.h"
#include "tool_state.h"
#include "view_copies.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Pages of the main toolbar (PageControl1's index).
inline constexpr int design_page = 0;
inline constexpr int edit_page = 1;
inline constexpr int general_page = 2;

// Channel views (p_canvas.list_RGBWY_p).
inline constexpr uint8_t rgb_view = 0;
inline constexpr uint8_t w_view = 1;

// ---------------------------------------------------------------- frames

// Entries of a frame that covers the canvas: h x w, 0 without a canvas.
size_t canvas_cells(const z_canvas_class& canvas);
// A frame for the current canvas, every channel 0.
frame make_frame(const z_canvas_class& canvas);
// A copy of `source` sized to `cells` entries: the common part copied, the
// rest 0. Frames made for another canvas size go through this.
frame fit_frame(const frame& source, size_t cells);

// Whether `bytes` of new frames leave room in this machine's memory (half
// of it at most). Operations that multiply frames check before they start,
// since an allocation that the system grants lazily can end the program
// later instead of failing.
bool fits_in_memory(uint64_t bytes);

// The current effect, or null when ZTColor_n names none.
tcolor_list_class* current_effect(project_document& doc);
const tcolor_list_class* current_effect(const project_document& doc);
// Frames of the current effect (0 when there is none).
int32_t current_frame_count(const project_document& doc);

// Appends one frame to the current effect; false when there is no current
// effect. The generators end with timeline_refresh.
bool append_frame(project_document& doc, frame f);
// Inserts frames at index `at` (0 ... frame count) of the current effect, in
// order; false (and nothing changes) when `at` is outside that range.
bool insert_frames(project_document& doc, int32_t at, std::vector<frame> frames);

// ---------------------------------------------------------- the timeline

// What the timeline widgets show after a refresh.
struct timeline_view {
    int32_t columns = 0;        // columns of StringGrid1 and StringGrid2 (= TotalFrames)
    int32_t scroll_max = 0;     // ScrollBar1's maximum: frames - 1, or 0
    bool grid1_enabled = false; // CellDraw enables StringGrid1 from two frames on
    std::string status;         // status panel 4: "TotalFrames:" + TotalFrames
    bool drawn = true;          // CellDraw's result

    friend bool operator==(const timeline_view&, const timeline_view&) = default;
};

// Text of header cell `column` of StringGrid1 (the frame number, from 1).
std::string timeline_header(int32_t column);
// "TotalFrames:" + count, as status panel 4 shows it.
std::string total_frames_text(int32_t count);

// CellDraw: the playhead TotalFrames_d moves to the last frame; the view
// data for the current TotalFrames.
timeline_view CellDraw(project_document& doc);
// The refresh every frame-changing operation ends with: TotalFrames := the
// current effect's frame count, then CellDraw.
timeline_view timeline_refresh(project_document& doc);

// ----------------------------------------------------------- effect tree

struct effect_tree {
    std::vector<std::string> nodes; // "花样[1]" ... or "Extract[1]" ...
    std::string current;            // Button2's caption: the current effect's node
};
// left_tree2: the tree's texts in the document's language.
effect_tree left_tree2(const project_document& doc);

// b_cj_addClick: appends an empty effect numbered by the effects before it
// and makes it current.
timeline_view add_effect(project_document& doc);
// b_cj_delClick: the first effect is emptied, any other removed; the last
// effect becomes current.
timeline_view delete_current_effect(project_document& doc);
// TreeView2Change: a top-level node (level 0) makes its effect current;
// nullopt (nothing changes) for a child node or an index naming no effect.
std::optional<timeline_view> select_effect(project_document& doc, int index, int level);

// ------------------------------------------------------- showing a frame

// Colour a frame entry is shown in: (r, g, b) / 255 in the RGB view, the
// grey w / 255 in the W view; alpha 0.5.
gl_color shown_colour(const t_color& c, uint8_t view);

enum class show_status {
    nothing,         // no frame to show: nothing changed
    shown,           // the colours were written; repaint
    frame_too_short, // the frame covers fewer cells than the canvas: nothing written; repaint
};

// StringGrid1SelectCell / StringGrid2SelectCell: shows frame k of the
// current effect on `page`. Sets the playhead to k and ends the active tool
// (the shell stops the blink timer when the result is not `nothing`). On the
// edit page the grid's drawing and cell colours change and the grid is
// pushed to its view; on the general page the dots of the view's copy
// Tcontroller_color change; on the design page nothing does. A frame shorter than the canvas
// shows nothing on every page, so the view keeps its last colours.
show_status show_frame(project_document& doc, tool_state& tools, view_copies& copies, int page, int32_t k);

// yanshi: shows a frame that is not part of an effect (a generator's
// preview). Only drawing colours change (the grid's cell records stay). A
// frame shorter than the canvas shows nothing and reports failure 5.
show_status yanshi(project_document& doc, view_copies& copies, int page, const frame& f, message_sink& messages);

// Whether selecting (grid, row) shows a frame: StringGrid1 (grid 1) only in
// the row of the current view (row 1 for RGB), StringGrid2 (grid 2) always.
bool selection_shows_frame(int grid, int row, uint8_t view);
