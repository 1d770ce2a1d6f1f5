// Why a click of the dot or module tool placed nothing, so that the window
// can say so instead of leaving the user to guess.
#pragma once

#include "messages.h"
#include "project_document.h"
#include "tool_state.h"

#include <optional>

enum class placing_tool { single_dot, module };

// The reason, in the document's language, that a click with the pointer at
// tools.pp2 places nothing; nullopt when the click would place something.
// The dot tool places within the footprint of the last module chosen
// (mk_hw), so after a module larger than 1 x 1 it needs that many free
// nodes; the message says so.
std::optional<message> placement_refusal(const project_document& doc, const tool_state& tools, placing_tool tool);

// A delete of the selected dots with none selected.
message nothing_selected_message(const project_document& doc);
