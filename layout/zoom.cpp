#include "zoom.h"

#include "p_back_dot.h"
#include "selection.h"

#include <cmath>

namespace {

// Derived sizes, then every position follows through the grid store.
void apply(project_document& doc, tool_state& tools)
{
    z_canvas_class& c = doc.p_canvas;
    c.cir_size = static_cast<int32_t>(std::trunc(c.jiange / 2.0));
    c.can_w = static_cast<int32_t>(std::trunc(c.w * static_cast<double>(c.jiange)));
    c.can_h = static_cast<int32_t>(std::trunc(c.h * static_cast<double>(c.jiange)));
    if (doc.z_pbackdot) {
        doc.z_pbackdot->set_p_zcanvas(c);
        doc.z_pbackdot->rsize(c, doc, doc.TextBmp ? &*doc.TextBmp : nullptr);
        tcontroller_select_array(doc, tools);
    }
}

} // namespace

bool fangda(project_document& doc, tool_state& tools, float x, float y)
{
    z_canvas_class& c = doc.p_canvas;
    if (!(c.jiange < 128.0f))
        return false;
    c.jiange *= 2.0f;
    c.left_top.x = (c.left_top.x - x) * 2.0f + x;
    c.left_top.y = (c.left_top.y - y) * 2.0f + y;
    apply(doc, tools);
    return true;
}

bool suoxiao(project_document& doc, tool_state& tools, float x, float y)
{
    z_canvas_class& c = doc.p_canvas;
    if (!(c.jiange > 1.0f))
        return false;
    c.jiange = std::trunc(c.jiange / 2.0f);
    c.left_top.x = (c.left_top.x - x) / 2.0f + x;
    c.left_top.y = (c.left_top.y - y) / 2.0f + y;
    apply(doc, tools);
    return true;
}
