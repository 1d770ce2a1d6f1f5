#include "canvas_interaction.h"

#include "region_fill.h"
#include "selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

int32_t pixel(float v)
{
    // Pointer positions are whole pixels; far outside the panel they still
    // must not overflow.
    constexpr float limit = static_cast<float>(std::numeric_limits<int32_t>::max() / 2);
    if (!(std::fabs(v) < limit))
        return v < 0 ? -static_cast<int32_t>(limit) : static_cast<int32_t>(limit);
    return static_cast<int32_t>(std::trunc(v));
}

grid_pos pointer(float x, float y)
{
    return {pixel(x), pixel(y)};
}

TPoint to_point(grid_pos p)
{
    return {p.x, p.y};
}

grid_pos to_grid(TPoint p)
{
    return {p.x, p.y};
}

bool valid(TPoint p)
{
    return p.x != -1 && p.y != -1;
}

bool region_tool(key_lock k)
{
    return k >= k_add_m1 && k <= k_add_m4;
}

// Tools whose first click starts a rubber band.
bool band_tool(key_lock k)
{
    return region_tool(k) || k == m_mk;
}

const rgb_bitmap* picture_of(const project_document& doc)
{
    return doc.TextBmp ? &*doc.TextBmp : nullptr;
}

TPoint next_node(const project_document& doc, grid_pos p)
{
    return doc.z_pbackdot->get_select_mouse_info(static_cast<float>(p.x), static_cast<float>(p.y),
                                                 doc.p_canvas);
}

TPoint nearest_node(const project_document& doc, grid_pos p)
{
    return doc.z_pbackdot->get_mouse_info(static_cast<float>(p.x), static_cast<float>(p.y), doc.p_canvas);
}

bool inside_grid_box(const project_document& doc, grid_pos p)
{
    const z_canvas_class& c = doc.p_canvas;
    return c.left_top.x <= p.x && p.x <= c.left_top.x + c.can_w && c.left_top.y <= p.y &&
           p.y <= c.left_top.y + c.can_h;
}

// The left record goes back to the interaction state. Its key field is the
// record number: a record stored with key 0 would reset both buttons.
void store_left(tool_state& tools)
{
    mouse_state_class left = tools.mouse_state[0];
    left.key = 1;
    tools.p_state.set_mouse(left);
}

void store_middle(tool_state& tools, const mouse_state_class& middle)
{
    tools.p_state.set_mouse(middle);
    tools.mouse_state[1] = middle;
}

void reset_gestures(tool_state& tools)
{
    tools.p_state.set_mouse(mouse_state_class{0, 0, 0});
    tools.mouse_state = {};
}

// An open left gesture ends with everything it shows: the rubber band goes
// and dots being moved return to their nodes. True when the view changed.
bool abandon_gestures(project_document& doc, tool_state& tools)
{
    const mouse_state_class left = tools.mouse_state[0];
    reset_gestures(tools);
    if (!has_canvas(doc))
        return false;
    Tp_back_dot& store = *doc.z_pbackdot;
    bool changed = false;
    if (!store.select_line.empty()) {
        store.sec_clear();
        changed = true;
    }
    if (tools.p_state.get_key_value() == k_select && left.key_count == 1 && left.key_type == 1) {
        store.rsize(doc.p_canvas, doc, picture_of(doc));
        changed = true;
    }
    return changed;
}

// What every tool choice starts with: no gesture of the previous tool stays
// open, and the module preview leaves the screen.
void start_tool(project_document& doc, tool_state& tools, key_lock tool)
{
    abandon_gestures(doc, tools);
    tools.gl_MKdot.clear();
    tools.p_state.set_key_down(tool);
}

std::string grid_text(int row, int column)
{
    return "[" + std::to_string(row) + "Row" + std::to_string(column) + "Col]";
}

// The node under the pointer holds the dot placed last: painting over it
// again must not stack address upon address while the pointer stays there.
bool holds_last_dot(const project_document& doc, TPoint node)
{
    const Tp_back_dot& store = *doc.z_pbackdot;
    const z_back_Tcontroller cell = store.get_arrayback_dot_cs(node.y, node.x, null_item());
    const tcontrooler_type& t = doc.Tcontroller_t;
    return cell.has_cir && cell.t_array == Tcontroll_pix{t.d_point, t.d_port, t.pix};
}

void add_single_dot(project_document& doc, tool_state& tools, TPoint s, canvas_response& r)
{
    const TPoint e{s.x + tools.mk_hw.x, s.y + tools.mk_hw.y};
    add_onedot(doc, s, e);
    doc.tree_chang_bool = true;
    r.repaint = true;
    r.refresh_tree = true;
}

canvas_response left_button_down(project_document& doc, tool_state& tools, const gesture_context& context)
{
    canvas_response r;
    const key_lock tool = tools.p_state.get_key_value();
    if (tool == k_null || !has_canvas(doc))
        return r;
    Tp_back_dot& store = *doc.z_pbackdot;
    mouse_state_class& left = tools.mouse_state[0];
    left = tools.p_state.get_mouse(1);

    if (left.key_count <= 0) {
        left.key = 1;
        tools.pp1 = tools.pp2;
        if (band_tool(tool)) {
            tools.m_info_s = to_grid(next_node(doc, tools.pp1));
            store.sec_clear();
            store.add_secline(static_cast<float>(tools.pp1.x), static_cast<float>(tools.pp1.y));
            r.repaint = true;
        }
        left.key_count += 1;
        if (tool == k_select) {
            tools.m_info_s = to_grid(next_node(doc, tools.pp1));
            store.sec_clear();
            left.key_type = 0;
            key_left_selectcir(doc, tools, static_cast<float>(tools.pp1.x), static_cast<float>(tools.pp1.y));
            if (left.key_count == 1 && left.key_type == 1) {
                // A move is anchored at the node nearest to the click, so the
                // selection does not jump before the pointer moves.
                tools.m_info_s = to_grid(nearest_node(doc, tools.pp2));
                tcontroller_select_array(doc, tools);
            } else if (!store.select_line.empty()) {
                // A rubber band started; ending the old selection on the way
                // must not close it.
                left.key_count = 1;
                left.key_type = 2;
            } else {
                left.key_count = 0; // a dot was selected, or the click only ended the selection
            }
            r.repaint = true;
        } else if (tool == k_dandian) {
            left = {1, 1, 1};
            store_left(tools);
            const TPoint s = placement_node(doc, tools);
            if (valid(s) && !has_cir_bool(doc, tools))
                add_single_dot(doc, tools, s, r);
        } else if (tool == k_mk) {
            // Every click places a module; no gesture stays open.
            left = {1, 0, 1};
            store_left(tools);
            const TPoint s = placement_node(doc, tools);
            if (valid(s) && (!has_cir_bool(doc, tools) || doc.p_canvas.m_layer_down)) {
                place_module(doc, tools, s, context.independent_port);
                doc.tree_chang_bool = true;
                r.repaint = true;
            }
        }
    } else {
        tools.m_info_e = to_grid(next_node(doc, tools.pp2));
        if (region_tool(tool)) {
            set_auto_m(doc, tools, static_cast<int>(tool) - static_cast<int>(k_add_m1) + 1);
            doc.tree_chang_bool = true;
        } else if (tool == m_mk) {
            // The mark shows the region between the two clicks even when the
            // pointer did not move in between.
            tools.m_info_e_mov = tools.m_info_e;
            r.blink = timer_request::start;
        } else if (tool == k_select && left.key_type == 2) {
            set_select_cir(doc, tools, to_point(tools.m_info_s), to_point(tools.m_info_e));
        } else if (tool == k_select && left.key_type == 1) {
            const TPoint n = nearest_node(doc, tools.pp2);
            tools.m_info_s = to_grid(n);
            if (valid(n))
                select_movecir_ok(doc, tools, static_cast<float>(tools.pp2.x), static_cast<float>(tools.pp2.y));
            else
                refuse_move(doc); // off the grid nothing can be dropped
        }
        left.key_count = 0;
        store.sec_clear();
        r.repaint = true;
    }
    store_left(tools);
    r.refresh_tree = true;
    return r;
}

canvas_response middle_button_down(project_document& doc, tool_state& tools)
{
    canvas_response r;
    r.repaint = abandon_gestures(doc, tools);
    mouse_state_class middle = tools.p_state.get_mouse(2);
    if (middle.key_count <= 0) {
        tools.pp1 = tools.pp2;
        middle.key = 2;
        middle.key_count += 1;
    } else {
        middle = {2, 0, 0};
    }
    store_middle(tools, middle);
    return r;
}

canvas_response right_button_down(project_document& doc, tool_state& tools)
{
    canvas_response r;
    r.cursor = region_cursor_file;
    quyu_cancl(doc);
    r.blink = timer_request::stop;
    reset_gestures(tools);
    tools.p_state.set_key_down(k_null);
    r.buttons = tool_button::release_all;
    doc.p_canvas.select_type = 0;
    // "多层布点" is released with every other button; the flag follows it.
    doc.p_canvas.m_layer_down = false;
    if (doc.z_pbackdot) {
        Tp_back_dot& store = *doc.z_pbackdot;
        store.rsize(doc.p_canvas, doc, picture_of(doc));
        if (!doc.select_dot.empty())
            select_clear(doc, tools);
        store.sec_clear();
    }
    tools.gl_MKdot.clear();
    r.repaint = true;
    r.refresh_tree = true;
    return r;
}

} // namespace

bool has_canvas(const project_document& doc)
{
    return doc.z_pbackdot && !doc.z_pbackdot->z_back_dot.dot.empty();
}

message no_project_message(const project_document& doc)
{
    return bilingual_message(doc.lg, "新建或打开项目", "New or Open project");
}

TPoint placement_node(const project_document& doc, const tool_state& tools)
{
    if (!has_canvas(doc))
        return {-1, -1};
    const TPoint n = nearest_node(doc, tools.pp2);
    if (!valid(n))
        return {-1, -1};
    return {n.x - 1, n.y - 1};
}

canvas_response mouse_down(project_document& doc, tool_state& tools, mouse_button button, float x, float y,
                           const gesture_context& context)
{
    tools.pp2 = pointer(x, y);
    switch (button) {
    case mouse_button::left:
        return left_button_down(doc, tools, context);
    case mouse_button::middle:
        return middle_button_down(doc, tools);
    case mouse_button::right:
        return right_button_down(doc, tools);
    }
    return {};
}

canvas_response mouse_move(project_document& doc, tool_state& tools, float x, float y, const gesture_context& /*context: every page moves alike*/)
{
    canvas_response r;
    tools.pp2 = pointer(x, y);
    r.status[3] = "[" + std::to_string(tools.pp2.y) + "," + std::to_string(tools.pp2.x) + "]";
    if (!has_canvas(doc))
        return r;
    Tp_back_dot& store = *doc.z_pbackdot;

    if (inside_grid_box(doc, tools.pp2)) {
        const TPoint n = nearest_node(doc, tools.pp2);
        if (valid(n))
            r.status[1] = grid_text(n.y, n.x);
    }

    const key_lock tool = tools.p_state.get_key_value();
    const mouse_state_class middle = tools.p_state.get_mouse(2);
    const bool panning = middle.key_count == 1 && middle.key == 2;
    if (panning) {
        z_canvas_class& c = doc.p_canvas;
        c.left_top = {std::trunc(c.left_top.x + static_cast<float>(tools.pp2.x - tools.pp1.x)),
                      std::trunc(c.left_top.y + static_cast<float>(tools.pp2.y - tools.pp1.y))};
        store.set_p_zcanvas(c);
        tools.pp1 = tools.pp2;
        // One pass moves the grid, its vertices and the wired dots. The
        // general page's colour copy follows when it is next drawn.
        store.rsize(c, doc, picture_of(doc));
        tcontroller_select_array(doc, tools); // a move goes on from the panned dots
        r.repaint = true;
    } else {
        const mouse_state_class& left = tools.mouse_state[0];
        if (left.key_count == 1) {
            if (band_tool(tool) || (tool == k_select && left.key_type == 2)) {
                if (!store.select_line.empty()) {
                    store.move_secline(static_cast<float>(tools.pp1.x), static_cast<float>(tools.pp1.y),
                                       static_cast<float>(tools.pp2.x), static_cast<float>(tools.pp2.y));
                    r.repaint = true;
                }
                tools.m_info_e = to_grid(next_node(doc, tools.pp2));
                tools.m_info_e_mov = tools.m_info_e;
                r.status[2] = "ADD {" + grid_text(tools.m_info_s.y, tools.m_info_s.x) +
                              grid_text(tools.m_info_e.y, tools.m_info_e.x) + "}";
            } else if (tool == k_select && left.key_type == 1) {
                selec_move(doc, tools, static_cast<float>(tools.pp2.x), static_cast<float>(tools.pp2.y));
                r.repaint = true;
            }
        } else if (tool == k_mk) {
            move_addmk(doc, tools, static_cast<float>(tools.pp2.x), static_cast<float>(tools.pp2.y));
            r.repaint = true;
        }
    }

    if (tool != k_null)
        tools.m_info_e = to_grid(next_node(doc, tools.pp2));

    // Single-dot painting: after the first click every move adds the dot
    // under the pointer, until the second click.
    if (tool == k_dandian && tools.mouse_state[0].key_count == 1) {
        store_left(tools);
        const TPoint s = placement_node(doc, tools);
        if (valid(s) && (!has_cir_bool(doc, tools) || doc.p_canvas.m_layer_down) && !holds_last_dot(doc, s))
            add_single_dot(doc, tools, s, r);
    }
    return r;
}

canvas_response mouse_up(project_document& doc, tool_state& tools, mouse_button button, float x, float y)
{
    canvas_response r;
    tools.pp2 = pointer(x, y);
    if (has_canvas(doc) && inside_grid_box(doc, tools.pp2))
        tools.m_info_e = to_grid(nearest_node(doc, tools.pp2));
    if (button == mouse_button::middle) {
        mouse_state_class middle = tools.p_state.get_mouse(2);
        if (middle.key_count >= 0)
            middle = {2, 0, 0};
        store_middle(tools, middle);
    }
    return r;
}

canvas_response single_dot_button(const project_document& doc)
{
    canvas_response r;
    if (!has_canvas(doc)) {
        r.messages.push_back(no_project_message(doc));
        return r;
    }
    r.cursor = single_dot_cursor_file;
    r.menu = tool_menu::single_dot;
    return r;
}

canvas_response region_button(const project_document&)
{
    canvas_response r;
    r.cursor = region_cursor_file;
    r.menu = tool_menu::region;
    return r;
}

canvas_response module_button(const project_document& doc)
{
    canvas_response r;
    if (!has_canvas(doc))
        r.messages.push_back(no_project_message(doc));
    else
        r.show_module_dialog = true;
    return r;
}

canvas_response choose_single_dot_tool(project_document& doc, tool_state& tools, bool new_port)
{
    canvas_response r;
    start_tool(doc, tools, k_dandian);
    r.buttons = tool_button::s_addcir;
    r.repaint = true;
    if (new_port && has_canvas(doc)) {
        next_port_for_single_dots(doc);
        // The move may have made a new controller.
        doc.tree_chang_bool = true;
        r.refresh_tree = true;
    }
    return r;
}

canvas_response choose_region_tool(project_document& doc, tool_state& tools, int pattern)
{
    if (pattern < 1 || pattern > pattern_count)
        throw std::invalid_argument("wiring pattern " + std::to_string(pattern));
    canvas_response r;
    start_tool(doc, tools, static_cast<key_lock>(static_cast<int>(k_add_m1) + pattern - 1));
    r.buttons = tool_button::block;
    r.repaint = true;
    return r;
}

canvas_response choose_select_tool(project_document& doc, tool_state& tools, int select_type)
{
    canvas_response r;
    if (!has_canvas(doc))
        return r;
    start_tool(doc, tools, k_select);
    doc.p_canvas.select_type = static_cast<uint8_t>(select_type);
    r.buttons = tool_button::select;
    r.repaint = true;
    return r;
}

canvas_response choose_region_operation(project_document& doc, tool_state& tools)
{
    canvas_response r;
    if (!has_canvas(doc)) {
        r.messages.push_back(no_project_message(doc));
        return r;
    }
    start_tool(doc, tools, m_mk);
    r.cursor = region_cursor_file;
    r.repaint = true;
    return r;
}

void set_multi_layer(project_document& doc, bool on)
{
    doc.p_canvas.m_layer_down = on;
}

canvas_response blink_tick(project_document& doc, tool_state& tools)
{
    canvas_response r;
    quyu(doc, tools);
    r.repaint = true;
    return r;
}

namespace {

// A count from a digits-only field: nullopt when empty or beyond any grid.
std::optional<int32_t> field_count(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int32_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        v = v * 10 + (ch - '0');
    }
    return v;
}

} // namespace

std::optional<message> confirm_module(project_document& doc, tool_state& tools, const std::string& rows,
                                      const std::string& columns, int corner, int pattern)
{
    if (corner < 1 || corner > corner_count || pattern < 1 || pattern > pattern_count)
        throw std::invalid_argument("module corner " + std::to_string(corner) + ", pattern " +
                                    std::to_string(pattern));
    if (!has_canvas(doc))
        return no_project_message(doc);
    const std::optional<int32_t> r = field_count(rows);
    const std::optional<int32_t> c = field_count(columns);
    if (!r || !c || *r < 1 || *c < 1)
        return bilingual_message(doc.lg, "请填写模块的行数和列数（至少为1）",
                                 "Enter the module's rows and columns (at least 1)");
    const z_canvas_class& canvas = doc.p_canvas;
    if (*r > canvas.h || *c > canvas.w)
        return bilingual_message(
            doc.lg,
            "模块不能大于画布（" + std::to_string(canvas.h) + "行 × " + std::to_string(canvas.w) + "列）",
            "A module cannot be larger than the canvas (" + std::to_string(canvas.h) + " rows x " +
                std::to_string(canvas.w) + " columns)");

    start_tool(doc, tools, k_mk);
    tools.p_state.set_mk_port_dir(corner);
    tools.p_state.set_auto_layer_type_fx(pattern);
    tools.mk_hw = {*c, *r};
    mk_create(doc, tools);
    return std::nullopt;
}

namespace {

void fill_preview(project_document& doc, tool_state& tools, float x, float y)
{
    const int32_t rows = std::max(tools.mk_hw.y, 0), columns = std::max(tools.mk_hw.x, 0);
    const float j = doc.p_canvas.jiange;
    tools.gl_MKdot.resize(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    // Colour values above 1 draw as full white.
    const gl_color white{255.0f, 255.0f, 255.0f, 255.0f};
    size_t i = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            tools.gl_MKdot[i++] = {{static_cast<float>(c) * j + x, static_cast<float>(r) * j + y, 0.7f}, white};
}

} // namespace

void mk_create(project_document& doc, tool_state& tools)
{
    fill_preview(doc, tools, 0.0f, 0.0f);
}

void move_addmk(project_document& doc, tool_state& tools, float x, float y)
{
    fill_preview(doc, tools, x, y);
}
