// Turning the project parameters into a canvas, and rebuilding the grid's
// addresses from the controllers' port lists.
#pragma once

#include "dot_store_view.h"
#include "messages.h"
#include "p_back_dot.h"
#include "project_document.h"
#include "tool_state.h"

// Releases the project and leaves the empty one, with a new grid store that
// pushes to `view`.
void reset_project(project_document& doc, dot_store_view* view);

// The canvas steps of a new project: centring, extents, the grid (plain, or
// coloured from `bitmap`, which must be w x h), its frame and background
// quad, and one empty controller of the project's model. With a bitmap,
// bmp_dat keeps the grid's colours. Throws on failure.
void build_canvas(project_document& doc, const rgb_bitmap* bitmap);

// A new project from the parameters the caller set in the document:
// reset_project then build_canvas. A failure is reported through `messages`
// (numbered failure 4, or 3 for the bitmap form) and gives false; the
// project is then in whatever state the failed step left.
bool new_canvas(project_document& doc, dot_store_view* view, const rgb_bitmap* bitmap,
                message_sink& messages);

// Re-creates the grid and fills its cells' addresses and layer counts from
// the port lists; the first dot of every port turns magenta. A failure to
// re-create the grid is reported as failure 4 and the addressing still runs.
// A dot whose grid position lies outside the canvas raises std::out_of_range.
// Without controllers an existing grid is re-created without addresses
// (after the last dot was deleted); without a grid nothing happens.
void tcontroller_to_z_pbackdot(project_document& doc, message_sink& messages);

// How a deletion was carried out.
enum class delete_route {
    nothing,  // nothing selected, or refused (no grid, a damaged layout)
    in_place, // only the ports that lost dots, and the cells of the dots that
              // went or moved down, were rewritten
    rebuilt,  // through the rebuild of the whole grid
};

// delcirClick's work — deletes exactly the selected dots (every selected
// address, also in cells of several layers), removes the controllers left
// without dots, renumbers the ports that lost dots and leaves the grid as
// tcontroller_to_z_pbackdot and a full position pass would (plain white
// cells, addresses in controller, port, pixel order), pushing to the view
// what changed. Nothing happens without a selection. A layout that cannot
// be rebuilt (no grid, a dot outside the canvas) is reported through
// `messages` before anything changes. True when dots were deleted.
bool delete_selection(project_document& doc, tool_state& tools, message_sink& messages);

// delete_selection, telling how it went. The deletion is done in place
// when the layout allows it (no background picture, a grid of this canvas
// whose cells list exactly the ports' dots, no controller to renumber):
// only the ports that lose dots and the cells of the dots that go or move
// down are rewritten, after one read of every dot and every cell. The
// document is then exactly as the rebuild would leave it, and a grid store
// that was in step stays in step. Otherwise the rebuild does the deletion.
delete_route delete_selected_dots(project_document& doc, tool_state& tools, message_sink& messages);

// The same deletion through the rebuild of the whole grid
// (tcontroller_to_z_pbackdot, then a full position pass): what the deletion
// in place falls back on, and the reference it must equal.
bool delete_selection_rebuilding(project_document& doc, tool_state& tools, message_sink& messages);
