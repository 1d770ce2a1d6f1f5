// The mouse gestures of the drawing panel and the choice of the design
// tools. Every function works on the document and the tool state beside it,
// without a window, and returns what the window has to do afterwards
// (repaint, refresh the controller tree, status texts, the blink timer, a
// cursor, a menu or a message), so the window only applies the answer.
#pragma once

#include "messages.h"
#include "p_back_dot.h"
#include "project_document.h"
#include "tool_state.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

enum class mouse_button { left, middle, right };

// The region operation's blinking mark (the window's 500 ms timer).
enum class timer_request { keep, start, stop };

// Pop-up menus a tool button opens below itself.
enum class tool_menu { none, single_dot, region };

// The design page's tool buttons, as far as a choice changes them.
enum class tool_button { keep, release_all, s_addcir, block, select };

// Cursor files, relative to the working directory.
inline constexpr const char* region_cursor_file = "cur/12.cur";
inline constexpr const char* single_dot_cursor_file = "cur/sadd.cur";

struct canvas_response {
    bool repaint = false;
    // The wiring may have changed: the controller tree is rebuilt when
    // tree_chang_bool is set.
    bool refresh_tree = false;
    // Texts for the status panels that change; the others stay.
    std::array<std::optional<std::string>, 6> status;
    timer_request blink = timer_request::keep;
    // Cursor file to load as the drawing panel's cursor; empty keeps it.
    std::string cursor;
    tool_button buttons = tool_button::keep;
    tool_menu menu = tool_menu::none;
    bool show_module_dialog = false;
    std::vector<message> messages;
};

// What the window knows that the document does not.
struct gesture_context {
    int page = 0;                  // active toolbar page: 0 design, 1 edit, 2 general
    bool independent_port = false; // the module dialog's "独立端口"
};

// A canvas exists when the grid store holds at least one vertex.
bool has_canvas(const project_document& doc);
// "新建或打开项目" / "New or Open project" in the document's language.
message no_project_message(const project_document& doc);

// The node (0-based, x column, y row) where a single dot or the top-left of
// a module goes for the pointer at pp2: the node nearest to it, the one the
// footprint test examines. (-1, -1) off the grid.
TPoint placement_node(const project_document& doc, const tool_state& tools);

// Mouse events on the drawing panel at panel pixel (x, y). A damaged layout
// makes them throw (the grid recomputation refuses addresses that name no
// dot); the window reports a failed mouse-down as the mouse-press failure.
canvas_response mouse_down(project_document& doc, tool_state& tools, mouse_button button, float x, float y,
                           const gesture_context& context = {});
canvas_response mouse_move(project_document& doc, tool_state& tools, float x, float y, const gesture_context& context = {});
canvas_response mouse_up(project_document& doc, tool_state& tools, mouse_button button, float x, float y);

// Tool buttons and menu commands of the design page.
canvas_response single_dot_button(const project_document& doc); // "单点添加"
canvas_response region_button(const project_document& doc);     // "区域添加"
canvas_response module_button(const project_document& doc);     // "模块添加"
// "新建端口" (new_port) or "正常增加".
canvas_response choose_single_dot_tool(project_document& doc, tool_state& tools, bool new_port);
// "S型横向", "S型纵向", "Z型横向", "Z型纵向": patterns 1-4.
canvas_response choose_region_tool(project_document& doc, tool_state& tools, int pattern);
// "选择" (select_type 1), "全层选" (1) and "分层选" (2); only with a canvas.
canvas_response choose_select_tool(project_document& doc, tool_state& tools, int select_type);
// "区域操作" on the edit page: the region operation, whose marked rectangle
// the colour-effect editor works in. Without a canvas only the message.
canvas_response choose_region_operation(project_document& doc, tool_state& tools);
// "多层布点".
void set_multi_layer(project_document& doc, bool on);
// One tick of the region operation's blink timer.
canvas_response blink_tick(project_document& doc, tool_state& tools);

// The module dialog's "确定": size from the row and column fields, the
// corner and pattern of its pressed buttons. The tool becomes the module
// tool and the preview is filled at the origin. A field that is empty, zero
// or larger than the canvas is refused with a message and nothing changes.
std::optional<message> confirm_module(project_document& doc, tool_state& tools, const std::string& rows,
                                      const std::string& columns, int corner, int pattern);
// mk_create — the preview of mk_hw rows x columns at the origin.
void mk_create(project_document& doc, tool_state& tools);
// move_addmk — the preview with its top-left dot at (x, y).
void move_addmk(project_document& doc, tool_state& tools, float x, float y);
