// Why a motion press of the colour-effect editor (Ctrl+A/D/W/S) would make
// no frames, so that the editor says so instead of doing nothing.
#pragma once

#include "colour_editor.h"
#include "messages.h"
#include "project_document.h"

#include <optional>

// The reason, in the document's language, that motion `action` (1-4) of
// kind `kind` (0 "推移" shift, 1 "整体" whole) makes no frames; nullopt
// when it would make some.
std::optional<message> motion_refusal(const colour_editor_state& s, const project_document& doc, int action,
                                      int kind, int32_t beats);
