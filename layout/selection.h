// Highlighting, selecting, moving and deleting wired dots, and the blinking
// region mark of the region operation.
#pragma once

#include "p_back_dot.h"
#include "project_document.h"
#include "tool_state.h"

// Highlights every dot of controller `controller` (the controller tree's
// click): each dot's port record and vertex are saved in select_dot, the
// grid cell and port record are marked selected and the vertex turns white.
// False when the index names no controller.
bool highlight_controller(project_document& doc, int controller);

// select_clear — ends the selection: every saved dot gets its colour back,
// its port entry and grid cell lose their selection mark and the cell takes
// the port's colour. Nothing else of the cell changes: what was placed or
// moved while the selection was open stays. The selection is emptied and
// the left gesture (tools.mouse_state[0]) closes. Entries whose dot no longer
// exists are dropped.
void select_clear(project_document& doc, tool_state& tools);

// The point the controller tree and the right click pass to end a selection.
inline constexpr float off_grid = -65536.0f;

// key_left_selectcir — the select tool's first click at (x, y): selects the
// dot under the pointer, starts a rubber band (left gesture key_type 2) or
// starts moving the selection (key_type 1, key_count 1). Works on the left
// gesture mirror tools.mouse_state[0]. At the off-grid point it only ends the
// selection.
void key_left_selectcir(project_document& doc, tool_state& tools, float x, float y);

// set_select_cir — selects the wired dots between the rubber band's corners
// (next-node coordinates), by select_type: 1 every layer when multi-layer
// placement is on, otherwise the top address; 2 the top address; 0 none.
void set_select_cir(project_document& doc, tool_state& tools, TPoint s, TPoint e);

// A selection is being moved: the select tool with its left gesture in the
// moving state.
bool move_under_way(const tool_state& tools);

// tcontroller_select_array — while a move runs, every entry takes the
// current positions of its dot, and pp1 becomes the anchor node's position.
// Whoever places the grid again (zoom, pan, resize, rebuild) calls it after,
// so a move goes on from where the dots now are.
void tcontroller_select_array(project_document& doc, tool_state& tools);

// selec_move — the moving selection follows the pointer (preview only).
void selec_move(project_document& doc, tool_state& tools, float x, float y);

// select_movecir_ok — drops the moving selection at the pointer. Refused
// without change when any dot would leave the grid; undone completely when
// a target is wired and multi-layer placement is off (the dots return to
// their cells at once). True when the dots moved.
bool select_movecir_ok(project_document& doc, tool_state& tools, float x, float y);

// A move dropped where it cannot go (off the grid): every moving dot goes
// back to its cell at once, and the view shows it there.
void refuse_move(project_document& doc);

// delselect — every selected address leaves its grid cell; the others in
// the cell stay (the deletion itself, delete_selection, lives with the grid
// rebuild).
void delselect(project_document& doc);

// quyu — one blink of the region mark (the dir flag keeps the phase);
// quyu_cancl — the grid back to white. Both push the grid to the view.
void quyu(project_document& doc, tool_state& tools);
void quyu_cancl(project_document& doc);
