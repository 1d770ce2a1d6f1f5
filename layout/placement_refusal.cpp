#include "placement_refusal.h"

#include "canvas_interaction.h"
#include "p_back_dot.h"

#include <algorithm>
#include <string>

std::optional<message> placement_refusal(const project_document& doc, const tool_state& tools, placing_tool tool)
{
    if (!has_canvas(doc))
        return no_project_message(doc);
    const Tp_back_dot& store = *doc.z_pbackdot;
    const z_canvas_class& canvas = doc.p_canvas;
    const TPoint n = store.get_mouse_info(static_cast<float>(tools.pp2.x), static_cast<float>(tools.pp2.y), canvas);
    const int row = n.y - 1, column = n.x - 1;
    if (row < 0 || column < 0 || row >= canvas.h || column >= canvas.w)
        return bilingual_message(doc.lg, "指针不在画布上，没有放置任何点。",
                                 "The pointer is off the grid: nothing was placed.");

    const int rows = std::max(tools.mk_hw.y, 1), columns = std::max(tools.mk_hw.x, 1);
    const std::string size = std::to_string(rows) + " × " + std::to_string(columns);
    const bool footprint = rows > 1 || columns > 1;
    if (row + rows > canvas.h || column + columns > canvas.w) {
        if (tool == placing_tool::module)
            return bilingual_message(doc.lg, "模块（" + size + "）超出画布边缘，没有放置。",
                                     "The module (" + size + " nodes) would reach past the edge of the grid: "
                                     "nothing was placed.");
        return bilingual_message(doc.lg,
                                 "单点添加沿用上次模块的 " + size + " 占位，这里超出画布边缘，没有放置。"
                                 "请在模块添加中选择 1 × 1 后再逐点添加。",
                                 "The dot tool still uses the last module's footprint of " + size +
                                     " nodes, which reaches past the edge of the grid here: nothing was placed. "
                                     "Choose a 1 × 1 module to place single dots anywhere.");
    }
    int taken = 0;
    for (int r = row; r < row + rows; ++r)
        for (int c = column; c < column + columns; ++c)
            taken += store.z_back_dot.dot_cs[store.cell_index(r, c)].has_cir ? 1 : 0;
    if (taken == 0)
        return std::nullopt;
    if (tool == placing_tool::module) {
        if (canvas.m_layer_down)
            return std::nullopt; // stacked on the dots there
        return bilingual_message(doc.lg,
                                 "模块会覆盖 " + std::to_string(taken) + " 个已有像素点的节点，没有放置。"
                                 "要叠放请打开“多层布点”。",
                                 "The module would cover " + std::to_string(taken) +
                                     " node(s) that already hold dots: nothing was placed. "
                                     "Turn on multi-layer dots to stack them.");
    }
    if (footprint)
        return bilingual_message(doc.lg,
                                 "单点添加沿用上次模块的 " + size + " 占位，其中 " + std::to_string(taken) +
                                     " 个节点已有像素点，没有放置。请在模块添加中选择 1 × 1 后再逐点添加。",
                                 "The dot tool still uses the last module's footprint of " + size + " nodes, and " +
                                     std::to_string(taken) + " of them already hold dots: nothing was placed. "
                                     "Choose a 1 × 1 module to place single dots next to others.");
    return bilingual_message(doc.lg, "该节点已有像素点，没有放置。", "This node already holds a dot: nothing was placed.");
}

message nothing_selected_message(const project_document& doc)
{
    if (!has_canvas(doc))
        return no_project_message(doc);
    return bilingual_message(doc.lg, "没有选中的像素点：先用“选择”单击像素点或拖框选中，再删除。",
                             "Nothing selected: use Select to click a dot or drag a box first.");
}
