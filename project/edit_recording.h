// What each edit of the window touches, worked out before it runs, so that
// the shell can open a step of the edit history around it; and undo and
// redo as the window runs them, ending first what a step cannot carry.
#pragma once

#include "canvas_interaction.h"
#include "edit_history.h"
#include "project_document.h"
#include "timeline_edit.h"
#include "tool_state.h"

#include <optional>
#include <string_view>

struct planned_edit {
    edit_kind kind;
    edit_scope scope;
};

// The edit a mouse press or move at panel pixel (x, y) is about to make,
// or nullopt when it makes none (a selection, a pan, a first corner).
std::optional<planned_edit> plan_mouse_down(const project_document& doc, const tool_state& tools, mouse_button button,
                                            float x, float y);
std::optional<planned_edit> plan_mouse_move(const project_document& doc, const tool_state& tools, float x, float y);
// Single dots are painted from the first click to the second: one step.
bool stroke_open(const tool_state& tools);

// Opens the planned step: a stroke under way takes the new cells into its
// open step, anything else starts a step of its own.
void begin_planned(edit_history& history, project_document& doc, const planned_edit& plan);
// Closes the open step unless a stroke goes on. True when a step was kept.
bool commit_unless_stroke(edit_history& history, project_document& doc, const tool_state& tools);

// The timeline's edits, with the arguments the operations take.
edit_scope popup_paste_scope(const project_document& doc, const timeline_selection& s, bool after);
edit_scope popup_range_scope(const project_document& doc, const timeline_selection& s); // cut, delete
edit_scope white_scope(const project_document& doc, const timeline_selection& s);
edit_scope paste_dialog_scope(const project_document& doc, std::string_view n, bool after);
// The cut, delete and raise dialogs: from the smaller typed number to the
// larger one.
edit_scope range_dialog_scope(const project_document& doc, std::string_view start, std::string_view end);
// Adding an effect, and deleting the current one.
edit_scope add_effect_scope(const project_document& doc);
edit_scope delete_effect_scope(const project_document& doc);

// A move under way goes back, the step is undone or redone, and then the
// selection ends (it is drawn from copies a step does not hold).
history_change undo_edit(edit_history& history, project_document& doc, tool_state& tools);
history_change redo_edit(edit_history& history, project_document& doc, tool_state& tools);
