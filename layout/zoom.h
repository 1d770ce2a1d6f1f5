// Zooming the canvas about a point of the drawing panel.
#pragma once

#include "project_document.h"
#include "tool_state.h"

// fangda — zoom in: doubles the spacing while it is below 128, keeping the
// point (x, y) where it is. False when the limit stopped it.
bool fangda(project_document& doc, tool_state& tools, float x, float y);
// suoxiao — zoom out: halves the spacing (truncated) while it is above 1.
bool suoxiao(project_document& doc, tool_state& tools, float x, float y);
