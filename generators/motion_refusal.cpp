#include "motion_refusal.h"

#include "frame_store.h"

std::optional<message> motion_refusal(const colour_editor_state& s, const project_document& doc, int action,
                                      int kind, int32_t beats)
{
    if (canvas_cells(doc.p_canvas) == 0 || !current_effect(doc))
        return bilingual_message(doc.lg, "没有画布：请先新建或打开项目。",
                                 "There is no canvas: make or open a project first.");
    if (s.Tcolortlist.empty())
        return bilingual_message(doc.lg, "颜色列表是空的：请先在颜色列表中加入颜色（或打开颜色列表文件），再生成动作。",
                                 "The colour list is empty: add colours to it (or open a colour list file) "
                                 "before running a motion.");
    if (kind == 1 && action != 1)
        return bilingual_message(doc.lg, "“整体”动作只有 Ctrl+A；要上下左右推移请选择“推移”。",
                                 "The whole motion has only Ctrl+A; choose the shift motion to move right, "
                                 "up or down.");
    if (beats <= 0)
        return bilingual_message(doc.lg, "节拍数为 0：请填写要生成的帧数。",
                                 "The number of beats is 0: enter how many frames to make.");
    return std::nullopt;
}
