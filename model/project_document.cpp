#include "project_document.h"

#include "release.h"
#include "tool_state.h"
#include "view_copies.h"

#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

project_document::project_document()
{
    chs(*this);
}

void FormDestroy(project_document& doc)
{
    // Every list is swapped for an empty one rather than cleared: a large
    // layout's memory goes back with the project, not at the program's end.
    doc.TotalFrames = 0;
    doc.z_pbackdot.reset();
    release(doc.bmp_dat);
    doc.TextBmp.reset();
    for (tcolor_list_class& effect : doc.ZTcolor_list)
        release(effect.ZTcolor);
    doc.ZTcolor_copy.reset();
    release(doc.Com_IC);
    release(doc.Tcontroller);
    release(doc.select_dot);
    hand_back_free_memory();
}

void hand_back_free_memory()
{
#ifdef __GLIBC__
    // The allocator keeps the freed pages of its heap otherwise.
    malloc_trim(0);
#endif
}

void chs(project_document& doc)
{
    doc.p_canvas.layer_max = 0;
    doc.p_canvas.m_layer_down = false;
    doc.Tcontroller.clear();

    doc.ZTcolor_list.clear();
    doc.ZTcolor_list.push_back(tcolor_list_class{0, {}});
    doc.ZTColor_n = 0;

    doc.Com_IC.clear();
    doc.z_pbackdot.reset();
    doc.TotalFrames = 0;
}

void set_canvas_defaults(z_canvas_class& canvas, float panel_width, float panel_height)
{
    canvas.w_width = panel_width;
    canvas.w_height = panel_height;
    canvas.h = 64;
    canvas.w = 64;
    canvas.cir_size = 5;
    canvas.jiange = 10.0f;
    canvas.layer_max = 0;
    canvas.select_type = 0;
    canvas.m_layer_down = false;
    canvas.list_RGBWY_p = 0;
}

void set_juzhong(z_canvas_class& canvas)
{
    const float free_x = (canvas.w_width - static_cast<float>(canvas.w) * canvas.jiange) / 2.0f;
    const float free_y = (canvas.w_height - static_cast<float>(canvas.h) * canvas.jiange) / 2.0f;
    canvas.left_top.x = free_x > 0.0f ? free_x : canvas.jiange + 10.0f;
    canvas.left_top.y = free_y > 0.0f ? free_y : canvas.jiange + 10.0f;
}

std::string effect_node_text(const std::string& lg, int i)
{
    return (lg == "cn" ? "花样[" : "Extract[") + std::to_string(i) + "]";
}

void clear_tool_state(project_document& doc, tool_state& tools)
{
    tools.mouse_state = {};
    tools.p_state.set_key_down(k_null);
    tools.p_state.set_mouse(mouse_state_class{0, 0, 0});
    const int32_t current = doc.Tcontroller_t.d_point;
    if (current >= 0 && static_cast<size_t>(current) < doc.Tcontroller.size())
        doc.Tcontroller[static_cast<size_t>(current)].set_auto_layer_type(0);
    tools.gl_MKdot.clear();
    tools.p_state.set_auto_layer_type_fx(0);
}

void reset_tools(tool_state& tools)
{
    const grid_pos module_size = tools.mk_hw;
    release(tools.gl_MKdot);
    tools = tool_state{};
    tools.mk_hw = module_size;
}

void release_view_copies(view_copies& copies)
{
    release(copies.Tcontroller_color);
    release(copies.gl_dot);
    release(copies.gl_line);
}
