// Highlighting and selecting wired dots, and ending a selection.
#pragma once

#include "project_document.h"

// Highlights every dot of controller `controller` (the controller tree's
// click): each dot's port record and vertex are saved in select_dot, the
// grid cell and port record are marked selected and the vertex turns white.
// False when the index names no controller.
bool highlight_controller(project_document& doc, int controller);

// select_clear — ends the selection: every saved dot gets its colour back,
// its grid cell is unmarked and takes the port's colour; the selection is
// emptied and the left gesture closes. Entries whose dot no longer exists
// are dropped.
void select_clear(project_document& doc);
