// Undo and redo in the main window: the edit history beside the document,
// the home menu's "Undo …" / "Redo …" items naming the step (greyed when
// there is none), Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y, the history's memory
// limit kept in the user's settings, and the calls the window's edits make
// so that each becomes one step.
#pragma once

#include "canvas_interaction.h"
#include "edit_history.h"

#include <QString>

#include <functional>

class QMenu;
class TForm1;

// The settings key of the history's memory limit, in MiB.
inline const char* const undo_memory_key = "undo/memory_mb";
inline constexpr int default_undo_memory_mb = 1024;

// Creates the actions (at the top of the home menu) and the history of this
// window.
void install_undo_actions(TForm1* window, QMenu* home_menu);
edit_history& undo_history(TForm1* window);

// A New, Open or import: a fresh history in which the project as it now is
// counts as saved. A save: this state is the saved one.
void undo_project_replaced(TForm1* window);
void undo_project_saved(TForm1* window);

// Mouse gestures on the drawing panel: before the gesture runs, and after
// it (a stroke of single dots stays one open step until its second click).
void undo_before_mouse_down(TForm1* window, mouse_button button, float x, float y);
void undo_before_mouse_move(TForm1* window, float x, float y);
void undo_after_gesture(TForm1* window);

// Runs `edit` as one step of `kind` over `scope`.
void undo_recorded(TForm1* window, edit_kind kind, const edit_scope& scope, const std::function<void()>& edit);

// Frames a generator appended (its dialog ends with the timeline refresh).
void undo_frames_appended(TForm1* window);

// Undo and redo as the menu items and keys run them: the document, the
// view, the trees, the timeline and the title show the state reached.
void undo_step(TForm1* window);
void redo_step(TForm1* window);
// The items' captions and whether they can be used; after every change.
void refresh_undo_actions(TForm1* window);
