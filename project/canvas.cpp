#include "canvas.h"

#include "selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Extents and a fresh grid, frame and (for a plain grid) background quad.
void rebuild_grid(project_document& doc, const rgb_bitmap* bitmap)
{
    if (!doc.z_pbackdot)
        throw std::logic_error("no grid store");
    Tp_back_dot& store = *doc.z_pbackdot;
    store.dot_Clear();
    store.line_Clear();
    store.text_Clear();
    z_canvas_class& c = doc.p_canvas;
    c.layer_max = 0;
    c.can_w = static_cast<int32_t>(std::trunc(c.w * static_cast<double>(c.jiange)));
    c.can_h = static_cast<int32_t>(std::trunc(c.h * static_cast<double>(c.jiange)));
    store.set_p_zcanvas(c);
    if (bitmap)
        store.create_dot(c, *bitmap);
    else
        store.create_dot(c);
    store.create_line(c);
    if (!bitmap)
        store.create_text_pos(c);
}

} // namespace

void reset_project(project_document& doc, dot_store_view* view)
{
    if (doc.z_pbackdot) {
        doc.z_pbackdot->dot_Clear();
        doc.z_pbackdot->line_Clear();
        doc.z_pbackdot->text_Clear();
    }
    FormDestroy(doc);
    chs(doc);
    doc.z_pbackdot = std::make_shared<Tp_back_dot>(view);
    doc.z_pbackdot->set_p_zcanvas(doc.p_canvas);
}

void build_canvas(project_document& doc, const rgb_bitmap* bitmap)
{
    if (doc.p_canvas.h < 0 || doc.p_canvas.w < 0)
        throw std::invalid_argument("a canvas of " + std::to_string(doc.p_canvas.h) + " x " +
                                    std::to_string(doc.p_canvas.w) + " nodes");
    set_juzhong(doc.p_canvas);
    rebuild_grid(doc, bitmap);
    if (bitmap)
        doc.bmp_dat = doc.z_pbackdot->z_back_dot.dot;

    const tcontrooler_type& t = doc.Tcontroller_t;
    doc.Tcontroller.clear();
    doc.Tcontroller.emplace_back(t.port_n, t.port_nmax, t.port_nmax_t, t.t_name);
}

bool new_canvas(project_document& doc, dot_store_view* view, const rgb_bitmap* bitmap,
                message_sink& messages)
{
    try {
        reset_project(doc, view);
        build_canvas(doc, bitmap);
        return true;
    } catch (const std::exception&) {
        messages.show(failure_message(doc.lg,
                                      bitmap ? failure_point::new_canvas_from_bitmap
                                             : failure_point::new_canvas_or_rebuild,
                                      doc.support_address));
        return false;
    }
}

namespace {

// The dot that lies outside the canvas, described, or empty when every
// dot of every port lies on the grid.
std::string dot_outside_canvas(const project_document& doc)
{
    const int32_t w = doc.p_canvas.w;
    const int32_t h = doc.p_canvas.h;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const auto& ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p) {
            const size_t n = std::min(ports[p].dot_cs.size(), ports[p].dot.size());
            for (size_t k = 0; k < n; ++k) {
                const m_Tpoint& at = ports[p].dot_cs[k].dot_t;
                const double col = std::trunc(at.x);
                const double row = std::trunc(at.y);
                if (!(col >= 0 && col < w && row >= 0 && row < h))
                    return "controller " + std::to_string(c + 1) + ", port " + std::to_string(p + 1) +
                           ", pixel " + std::to_string(k + 1) + " lies at column " + std::to_string(at.x) +
                           ", row " + std::to_string(at.y) + ", outside the " + std::to_string(h) + " x " +
                           std::to_string(w) + " canvas";
            }
        }
    }
    return {};
}

} // namespace

void tcontroller_to_z_pbackdot(project_document& doc, message_sink& messages)
{
    // Without controllers there is nothing to address, but a grid that
    // exists must lose the addresses it held.
    if (doc.Tcontroller.empty() && !doc.z_pbackdot)
        return;
    try {
        rebuild_grid(doc, nullptr);
    } catch (const std::exception&) {
        messages.show(failure_message(doc.lg, failure_point::new_canvas_or_rebuild, doc.support_address));
    }
    if (!doc.z_pbackdot)
        return;

    auto& cells = doc.z_pbackdot->z_back_dot.dot_cs;
    const int32_t w = doc.p_canvas.w;
    const int32_t h = doc.p_canvas.h;
    int layer_max = 0;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        auto& ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p) {
            tcontroller_cc& port = ports[p];
            const size_t n = std::min(port.dot_cs.size(), port.dot.size());
            for (size_t k = 0; k < n; ++k) {
                z_back_Tcontroller& dot = port.dot_cs[k];
                const Tcontroll_pix address{static_cast<int32_t>(c), static_cast<int32_t>(p),
                                            static_cast<int32_t>(k)};
                dot.t_array = address;
                if (k == 0) {
                    dot.d_color.r = 1.0f, dot.d_color.g = 0.0f, dot.d_color.b = 1.0f;
                    gl_color& drawn = port.dot[k].color;
                    drawn.r = 1.0f, drawn.g = 0.0f, drawn.b = 1.0f;
                }
                const double col = std::trunc(dot.dot_t.x);
                const double row = std::trunc(dot.dot_t.y);
                if (!(col >= 0 && col < w && row >= 0 && row < h))
                    throw std::out_of_range(dot_outside_canvas(doc));
                const auto i = static_cast<size_t>(std::trunc(dot.dot_t.y * static_cast<double>(w) + dot.dot_t.x));
                if (i >= cells.size())
                    throw std::out_of_range("the grid is smaller than its canvas");
                z_back_Tcontroller& cell = cells[i];
                cell.t_array = address;
                cell.has_cir = true;
                if (!cell.t_array_dot)
                    cell.t_array_dot = std::make_shared<address_list>();
                cell.t_array_dot->push_back(address);
                cell.layer = static_cast<int32_t>(cell.t_array_dot->size());
                dot.layer = cell.layer;
                dot.t_array_dot = cell.t_array_dot;
                layer_max = std::max(layer_max, cell.layer);
            }
        }
    }
    // The highest layer count is what the layer tools offer; a rebuild
    // knows it exactly.
    doc.p_canvas.layer_max = static_cast<uint8_t>(std::min(layer_max, 255));
}

namespace {

// The wiring cursor after the last dot of the last port of the last
// controller (all zero without controllers).
void cursor_to_last_port(project_document& doc)
{
    tcontrooler_type& t = doc.Tcontroller_t;
    if (doc.Tcontroller.empty()) {
        t.d_point = 0, t.d_port = 0, t.pix = 0;
        return;
    }
    TController_Class& last = doc.Tcontroller.back();
    t.d_point = static_cast<int32_t>(doc.Tcontroller.size()) - 1;
    t.d_port = static_cast<int32_t>(last.portlist.size()) - 1;
    t.pix = static_cast<int32_t>(last.get_dot_count(t.d_port));
    last.set_now(t.d_point, t.d_port, t.pix);
}

// Controllers left without dots go; the rest are renumbered.
void remove_empty_controllers(project_document& doc)
{
    std::erase_if(doc.Tcontroller, [](const TController_Class& c) {
        return std::all_of(c.portlist.begin(), c.portlist.end(),
                           [](const tcontroller_cc& p) { return p.dot.empty(); });
    });
    for (size_t i = 0; i < doc.Tcontroller.size(); ++i)
        doc.Tcontroller[i].now_port_fix.tcontoller_n = static_cast<int32_t>(i);
}

} // namespace

bool delete_selection_rebuilding(project_document& doc, tool_state& tools, message_sink& messages)
{
    if (doc.select_dot.empty())
        return false;
    // A damaged layout is refused before anything changes, so that the
    // rebuild at the end cannot fail half-way through the deletion.
    if (!doc.z_pbackdot) {
        messages.show(bilingual_message(doc.lg, "没有画布，无法删除", "There is no canvas to delete from"));
        return false;
    }
    if (const std::string outside = dot_outside_canvas(doc); !outside.empty()) {
        messages.show(bilingual_message(doc.lg, "布局数据有误：" + outside, "The layout is damaged: " + outside));
        return false;
    }

    // Exactly the selected addresses go: the selection is the record of
    // what the user chose, whatever marks the entries carry.
    std::vector<std::vector<std::vector<bool>>> chosen(doc.Tcontroller.size());
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const auto& ports = doc.Tcontroller[c].portlist;
        chosen[c].resize(ports.size());
        for (size_t p = 0; p < ports.size(); ++p)
            chosen[c][p].assign(std::min(ports[p].dot_cs.size(), ports[p].dot.size()), false);
    }
    for (const g_tclass& e : doc.select_dot) {
        const Tcontroll_pix& a = e.dot_cs.t_array;
        if (a.tcontoller_n < 0 || static_cast<size_t>(a.tcontoller_n) >= chosen.size())
            continue;
        auto& ports = chosen[static_cast<size_t>(a.tcontoller_n)];
        if (a.port_n < 0 || static_cast<size_t>(a.port_n) >= ports.size())
            continue;
        auto& dots = ports[static_cast<size_t>(a.port_n)];
        if (a.pix >= 0 && static_cast<size_t>(a.pix) < dots.size())
            dots[static_cast<size_t>(a.pix)] = true;
    }

    // Selected dots leave their ports in one pass per port, keeping order.
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        auto& ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p) {
            tcontroller_cc& port = ports[p];
            const std::vector<bool>& gone = chosen[c][p];
            const size_t n = gone.size();
            size_t kept = 0;
            for (size_t k = 0; k < n; ++k) {
                if (gone[k])
                    continue;
                if (kept != k) {
                    port.dot_cs[kept] = std::move(port.dot_cs[k]);
                    port.dot[kept] = port.dot[k];
                }
                port.dot_cs[kept].sel_bool = false;
                ++kept;
            }
            port.dot_cs.resize(kept);
            port.dot.resize(kept);
            port.dot_cs.shrink_to_fit();
            port.dot.shrink_to_fit();
        }
    }
    cursor_to_last_port(doc);
    delselect(doc);
    doc.select_dot.clear();

    remove_empty_controllers(doc);
    cursor_to_last_port(doc);

    // Also when no controller is left: the grid must forget every address.
    tcontroller_to_z_pbackdot(doc, messages);
    doc.z_pbackdot->rsize(doc.p_canvas, doc, doc.TextBmp ? &*doc.TextBmp : nullptr);
    tcontroller_select_array(doc, tools);
    doc.Tcontroller_t.d_point = std::max(static_cast<int32_t>(doc.Tcontroller.size()) - 1, 0);
    doc.tree_chang_bool = true;
    ++doc.layout_revision;
    return true;
}

namespace {

// --- Deleting in place ------------------------------------------------------
//
// The rebuild above re-creates a plain grid, addresses every dot again and
// places the whole grid: at a million dots that is far too slow for the
// deletion of a few. In a layout kept by the editing tools nearly all of
// that work changes nothing: every cell already lists the addresses of its
// dots, and every dot names its address and its cell's list. Only the ports
// that lose dots change (their later dots move down), and with them the
// cells those dots occupy.
//
// The deletion in place does just that work and leaves exactly what the
// rebuild leaves. It also does what the rebuild does as a side effect:
// the cells' own fields back to a fresh grid's (white, no marks), the
// addresses of a cell of several layers in controller, port, pixel order,
// each dot's layer its place in its cell's list, the first dot of every
// port magenta, the frame and the quad re-made. One look at every dot and
// every cell (no writes where nothing differs) finds what needs doing and
// whether the layout is one the deletion in place can take. When it is not
// (a background picture, a grid not of this canvas, an address list that
// does not match the port lists, controllers that would need renumbering)
// the rebuild does the deletion.

constexpr gl_color plain_white{1.0f, 1.0f, 1.0f, 1.0f};

// Cells that need a change of their own fields are listed up to this many;
// beyond it every cell is looked at again (as after a fill, which marks
// every cell it wires).
constexpr size_t listed_cells_max = size_t{1} << 16;

// Grid index the addressing gives a dot on the canvas.
size_t node_index(const z_back_Tcontroller& dot, int32_t w)
{
    return static_cast<size_t>(std::trunc(dot.dot_t.y * static_cast<double>(w) + dot.dot_t.x));
}

bool address_before(const Tcontroll_pix& a, const Tcontroll_pix& b)
{
    if (a.tcontoller_n != b.tcontoller_n)
        return a.tcontoller_n < b.tcontoller_n;
    if (a.port_n != b.port_n)
        return a.port_n < b.port_n;
    return a.pix < b.pix;
}

inline bool is_plain_white(const gl_color& c)
{
    return (c.r == 1.0f) & (c.g == 1.0f) & (c.b == 1.0f) & (c.a == 1.0f);
}

// A cell's own fields as a fresh grid has them (its addresses aside).
inline bool own_fields_plain(const z_back_Tcontroller& cell, int32_t row, int32_t column)
{
    return (cell.d_size == 0) & !cell.display & !cell.sel_bool & !cell.Invalid &
           (cell.dot_t.x == static_cast<float>(column)) & (cell.dot_t.y == static_cast<float>(row)) &
           (cell.dot_t.z == 0.0f);
}

// The cell as a fresh grid has it, its addresses aside; a cell without
// addresses as one that never had any.
inline bool cell_plain(const z_back_Tcontroller& cell, int32_t row, int32_t column)
{
    return own_fields_plain(cell, row, column) &&
           (cell.layer != 0 || (!cell.has_cir && !cell.t_array_dot && cell.t_array == no_address));
}

// Makes the cell plain (see cell_plain).
void reset_cell(z_back_Tcontroller& cell, int32_t row, int32_t column)
{
    cell.d_size = 0;
    cell.display = false;
    cell.sel_bool = false;
    cell.Invalid = false;
    cell.dot_t = {static_cast<float>(column), static_cast<float>(row), 0.0f};
    if (cell.layer == 0) {
        cell.t_array_dot.reset();
        cell.has_cir = false;
        cell.t_array = no_address;
    }
}

// One port that loses dots: from its first lost dot on, each old pixel's
// new index, or -1 for a dot that goes.
struct shrinking_port {
    int32_t controller = 0;
    int32_t port = 0;
    size_t first = 0;
    std::vector<int32_t> new_pixel;
};

struct in_place_plan {
    std::vector<shrinking_port> shrinking;
    std::vector<size_t> port_base;    // per controller: its first entry in `shrinking_at`
    std::vector<int32_t> shrinking_at; // per port: index in `shrinking`, or -1
    std::vector<std::pair<int32_t, int32_t>> marked; // other ports with dots marked selected
    std::vector<size_t> changed;  // cells holding a dot that goes or moves down
    std::vector<size_t> layered;  // cells of several addresses
    std::vector<size_t> unusual;  // cells whose own fields differ from a fresh grid's
    std::vector<size_t> coloured; // cells not plain white
    std::vector<Tcontroll_pix> layered_dots; // dots whose layer is not 1
    bool every_cell_unusual = false;
    bool every_cell_coloured = false;
    bool many_layered_dots = false;
    std::array<size_t, 256> layer_count{}; // cells by address count (255: that many or more)
    bool in_step = false;

    int32_t shrinking_index(const Tcontroll_pix& a) const
    {
        if (a.tcontoller_n < 0 || static_cast<size_t>(a.tcontoller_n) + 1 >= port_base.size() || a.port_n < 0)
            return -1;
        const size_t at = port_base[static_cast<size_t>(a.tcontoller_n)] + static_cast<size_t>(a.port_n);
        if (at >= port_base[static_cast<size_t>(a.tcontoller_n) + 1])
            return -1;
        return shrinking_at[at];
    }
    // The pixel an address has after the deletion, -1 when its dot goes.
    int32_t new_pixel(const Tcontroll_pix& a) const
    {
        const int32_t s = shrinking_index(a);
        if (s < 0)
            return a.pix;
        const shrinking_port& port = shrinking[static_cast<size_t>(s)];
        if (a.pix < 0 || static_cast<size_t>(a.pix) < port.first)
            return a.pix;
        return port.new_pixel[static_cast<size_t>(a.pix) - port.first];
    }
};

void note_cell(std::vector<size_t>& list, bool& every, size_t i)
{
    if (every)
        return;
    if (list.size() < listed_cells_max) {
        list.push_back(i);
        return;
    }
    every = true;
    list = {};
}

void note_dot(in_place_plan& plan, const Tcontroll_pix& a)
{
    if (plan.many_layered_dots)
        return;
    if (plan.layered_dots.size() < listed_cells_max) {
        plan.layered_dots.push_back(a);
        return;
    }
    plan.many_layered_dots = true;
    plan.layered_dots = {};
}

size_t layer_slot(int32_t layer)
{
    return static_cast<size_t>(std::clamp(layer, 0, 255));
}

// The dot an address names, or null.
const z_back_Tcontroller* dot_at(const project_document& doc, const Tcontroll_pix& a)
{
    if (a.tcontoller_n < 0 || static_cast<size_t>(a.tcontoller_n) >= doc.Tcontroller.size())
        return nullptr;
    const auto& ports = doc.Tcontroller[static_cast<size_t>(a.tcontoller_n)].portlist;
    if (a.port_n < 0 || static_cast<size_t>(a.port_n) >= ports.size())
        return nullptr;
    const auto& dots = ports[static_cast<size_t>(a.port_n)].dot_cs;
    if (a.pix < 0 || static_cast<size_t>(a.pix) >= dots.size())
        return nullptr;
    return &dots[static_cast<size_t>(a.pix)];
}

z_back_Tcontroller* dot_at(project_document& doc, const Tcontroll_pix& a)
{
    return const_cast<z_back_Tcontroller*>(dot_at(std::as_const(doc), a));
}

// What the deletion in place will do, found without changing anything; no
// plan when the rebuild must do the deletion.
std::optional<in_place_plan> plan_in_place(const project_document& doc, const tool_state& tools)
{
    if (!doc.z_pbackdot)
        return std::nullopt;
    const Tp_back_dot& store = *doc.z_pbackdot;
    const auto& cells = store.z_back_dot.dot_cs;
    const int32_t w = doc.p_canvas.w;
    const int32_t h = doc.p_canvas.h;
    // The rebuild re-creates the grid plain white over a background
    // picture too, and re-sizes a grid of other dimensions.
    if (!doc.bmp_dat.empty() || doc.TextBmp || w <= 0 || h <= 0 || store.p_zcanvas.w != w ||
        store.p_zcanvas.h != h || cells.size() != static_cast<size_t>(w) * static_cast<size_t>(h) ||
        store.z_back_dot.dot.size() != cells.size())
        return std::nullopt;

    in_place_plan plan;
    const auto& controllers = doc.Tcontroller;

    // Every dot: on the canvas (a damaged layout is the rebuild's to
    // refuse), its two lists in step, naming its own address; which ports
    // hold marked dots, and which dots name a layer other than 1.
    plan.port_base.resize(controllers.size() + 1);
    size_t port_total = 0;
    for (size_t c = 0; c < controllers.size(); ++c) {
        plan.port_base[c] = port_total;
        port_total += controllers[c].portlist.size();
    }
    plan.port_base[controllers.size()] = port_total;
    plan.shrinking_at.assign(port_total, -1);
    std::vector<char> has_marked(port_total, 0);
    uint64_t dots = 0;
    for (size_t c = 0; c < controllers.size(); ++c) {
        const auto& ports = controllers[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p) {
            const tcontroller_cc& port = ports[p];
            if (port.dot_cs.size() != port.dot.size())
                return std::nullopt;
            // trunc(x) lies in 0..w-1 exactly when x lies in (-1, w).
            const float columns = static_cast<float>(w);
            const float rows = static_cast<float>(h);
            const auto controller = static_cast<int32_t>(c);
            const auto port_number = static_cast<int32_t>(p);
            const z_back_Tcontroller* const dot = port.dot_cs.data();
            const auto n = static_cast<int32_t>(port.dot_cs.size());
            bool marked = false;
            bool outside = false;
            int32_t misnamed = 0;
            int32_t other_layer = 0;
            for (int32_t k = 0; k < n; ++k) {
                const m_Tpoint& at = dot[k].dot_t;
                outside |= !((at.x > -1.0f) & (at.x < columns) & (at.y > -1.0f) & (at.y < rows));
                marked |= dot[k].sel_bool;
                const Tcontroll_pix& a = dot[k].t_array;
                misnamed |= (a.tcontoller_n ^ controller) | (a.port_n ^ port_number) | (a.pix ^ k);
                other_layer |= dot[k].layer ^ 1;
            }
            if (outside || misnamed != 0)
                return std::nullopt;
            // A dot names its place in its cell's list; one whose cell lost
            // an address to a move may still name the old place.
            if (other_layer != 0)
                for (int32_t k = 0; k < n; ++k)
                    if (dot[k].layer != 1)
                        note_dot(plan, {controller, port_number, k});
            has_marked[plan.port_base[c] + p] = marked;
            dots += port.dot_cs.size();
        }
    }

    // The selected addresses that name a dot, by port.
    std::vector<Tcontroll_pix> gone;
    gone.reserve(doc.select_dot.size());
    for (const g_tclass& e : doc.select_dot)
        if (dot_at(doc, e.dot_cs.t_array))
            gone.push_back(e.dot_cs.t_array);
    std::sort(gone.begin(), gone.end(), address_before);
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    std::vector<size_t> kept_dots(controllers.size());
    for (size_t c = 0; c < controllers.size(); ++c)
        for (const tcontroller_cc& port : controllers[c].portlist)
            kept_dots[c] += port.dot.size();
    for (size_t at = 0; at < gone.size();) {
        const int32_t c = gone[at].tcontoller_n;
        const int32_t p = gone[at].port_n;
        size_t end = at;
        while (end < gone.size() && gone[end].tcontoller_n == c && gone[end].port_n == p)
            ++end;
        const tcontroller_cc& port = controllers[static_cast<size_t>(c)].portlist[static_cast<size_t>(p)];
        shrinking_port s;
        s.controller = c;
        s.port = p;
        s.first = static_cast<size_t>(gone[at].pix);
        s.new_pixel.resize(port.dot_cs.size() - s.first);
        size_t lost = 0;
        for (size_t k = s.first; k < port.dot_cs.size(); ++k) {
            if (at + lost < end && static_cast<size_t>(gone[at + lost].pix) == k) {
                s.new_pixel[k - s.first] = -1;
                ++lost;
            } else {
                s.new_pixel[k - s.first] = static_cast<int32_t>(k - lost);
            }
        }
        kept_dots[static_cast<size_t>(c)] -= lost;
        plan.shrinking_at[plan.port_base[static_cast<size_t>(c)] + static_cast<size_t>(p)] =
            static_cast<int32_t>(plan.shrinking.size());
        plan.shrinking.push_back(std::move(s));
        at = end;
    }
    for (size_t c = 0; c < controllers.size(); ++c)
        for (size_t p = 0; p < controllers[c].portlist.size(); ++p)
            if (has_marked[plan.port_base[c] + p] && plan.shrinking_at[plan.port_base[c] + p] < 0)
                plan.marked.emplace_back(static_cast<int32_t>(c), static_cast<int32_t>(p));

    // Controllers left without dots go. Only those after the last one that
    // keeps dots can go without renumbering the rest.
    bool kept_after = false;
    for (size_t c = controllers.size(); c-- > 0;) {
        if (kept_dots[c] > 0)
            kept_after = true;
        else if (kept_after)
            return std::nullopt;
    }

    // The cells of the dots that go or move down must list them.
    for (const shrinking_port& s : plan.shrinking) {
        const auto& port = controllers[static_cast<size_t>(s.controller)].portlist[static_cast<size_t>(s.port)];
        for (size_t k = s.first; k < port.dot_cs.size(); ++k) {
            const size_t i = node_index(port.dot_cs[k], w);
            if (i >= cells.size() || !cells[i].t_array_dot)
                return std::nullopt;
            const address_list& list = *cells[i].t_array_dot;
            const Tcontroll_pix a{s.controller, s.port, static_cast<int32_t>(k)};
            if (std::find(list.begin(), list.end(), a) == list.end())
                return std::nullopt;
            plan.changed.push_back(i);
        }
    }
    std::sort(plan.changed.begin(), plan.changed.end());
    plan.changed.erase(std::unique(plan.changed.begin(), plan.changed.end()), plan.changed.end());
    // ... and name only dots that exist and lie in them.
    for (const size_t i : plan.changed)
        for (const Tcontroll_pix& a : *cells[i].t_array_dot) {
            const z_back_Tcontroller* dot = dot_at(doc, a);
            if (!dot || node_index(*dot, w) != i)
                return std::nullopt;
        }

    // Every cell: its addresses consistent, its own fields as a fresh
    // grid's or noted for a reset, and as many addresses in the grid as
    // there are dots.
    uint64_t listed = 0;
    size_t empty_cells = 0, single_cells = 0; // counted apart: the common cells, kept cheap
    const z_back_Tcontroller* const first = cells.data();
    const z_back_Tcontroller* cell = first;
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t col = 0; col < w; ++col, ++cell) {
            const int32_t layer = cell->layer;
            const bool one = (layer == 1) & cell->has_cir & (cell->t_array_dot != nullptr);
            const bool none = (layer == 0) & !cell->has_cir & (cell->t_array_dot == nullptr) &
                              (cell->t_array == no_address);
            const size_t i = static_cast<size_t>(cell - first);
            if (one | none) {
                single_cells += one;
                empty_cells += none;
                const bool own = own_fields_plain(*cell, r, col);
                const bool white = is_plain_white(cell->d_color);
                if (!(own & white)) [[unlikely]] {
                    if (!own)
                        note_cell(plan.unusual, plan.every_cell_unusual, i);
                    if (!white)
                        note_cell(plan.coloured, plan.every_cell_coloured, i);
                }
                continue;
            }
            if (layer > 0) {
                if (!cell->has_cir || !cell->t_array_dot)
                    return std::nullopt;
                if (layer > 1) {
                    if (cell->t_array_dot->size() != static_cast<size_t>(layer))
                        return std::nullopt;
                    plan.layered.push_back(i);
                }
            } else if (layer == 0) {
                // A cell emptied by a move or a deletion keeps an empty list.
                if (cell->t_array_dot && !cell->t_array_dot->empty())
                    return std::nullopt;
            } else {
                return std::nullopt;
            }
            if (!cell_plain(*cell, r, col))
                note_cell(plan.unusual, plan.every_cell_unusual, i);
            if (!is_plain_white(cell->d_color))
                note_cell(plan.coloured, plan.every_cell_coloured, i);
            listed += static_cast<uint64_t>(layer);
            ++plan.layer_count[layer_slot(layer)];
        }
    }
    listed += single_cells;
    plan.layer_count[0] += empty_cells;
    plan.layer_count[1] += single_cells;
    if (listed != dots)
        return std::nullopt;
    // An open move gesture has its anchor placed again by the full pass.
    plan.in_step = store.in_step(doc.p_canvas, doc) && !move_under_way(tools);
    return plan;
}

// The cell's addresses in address order, the cell naming the last, and
// every dot in it knowing its place in the list.
void settle_cell(project_document& doc, z_back_Tcontroller& cell)
{
    if (!cell.t_array_dot || cell.t_array_dot->empty())
        return;
    address_list& list = *cell.t_array_dot;
    if (list.size() > 1 && !std::is_sorted(list.begin(), list.end(), address_before))
        std::sort(list.begin(), list.end(), address_before);
    cell.t_array = list.back();
    for (size_t j = 0; j < list.size(); ++j)
        if (z_back_Tcontroller* dot = dot_at(doc, list[j]))
            dot->layer = static_cast<int32_t>(j + 1);
}

void delete_in_place(project_document& doc, tool_state& tools, in_place_plan& plan)
{
    Tp_back_dot& store = *doc.z_pbackdot;
    auto& cells = store.z_back_dot.dot_cs;
    const int32_t w = doc.p_canvas.w;

    // The ports close up, keeping order; no dot stays marked.
    for (const shrinking_port& s : plan.shrinking) {
        tcontroller_cc& port =
            doc.Tcontroller[static_cast<size_t>(s.controller)].portlist[static_cast<size_t>(s.port)];
        size_t kept = s.first;
        for (size_t k = s.first; k < port.dot_cs.size(); ++k) {
            if (s.new_pixel[k - s.first] < 0)
                continue;
            if (kept != k) {
                port.dot_cs[kept] = std::move(port.dot_cs[k]);
                port.dot[kept] = port.dot[k];
            }
            ++kept;
        }
        port.dot_cs.resize(kept);
        port.dot.resize(kept);
        port.dot_cs.shrink_to_fit();
        port.dot.shrink_to_fit();
        for (z_back_Tcontroller& dot : port.dot_cs)
            dot.sel_bool = false;
    }
    for (const auto& [c, p] : plan.marked)
        for (z_back_Tcontroller& dot : doc.Tcontroller[static_cast<size_t>(c)].portlist[static_cast<size_t>(p)].dot_cs)
            dot.sel_bool = false;

    cursor_to_last_port(doc);
    doc.select_dot.clear();
    remove_empty_controllers(doc); // only controllers after the last kept one
    cursor_to_last_port(doc);

    // The cells of the dots that went or moved down.
    for (const size_t i : plan.changed) {
        z_back_Tcontroller& cell = cells[i];
        address_list& list = *cell.t_array_dot;
        size_t out = 0;
        for (const Tcontroll_pix& a : list) {
            const int32_t pixel = plan.new_pixel(a);
            if (pixel < 0)
                continue;
            list[out++] = {a.tcontoller_n, a.port_n, pixel};
        }
        list.resize(out);
        --plan.layer_count[layer_slot(cell.layer)];
        ++plan.layer_count[layer_slot(static_cast<int32_t>(out))];
        cell.layer = static_cast<int32_t>(out);
        if (out == 0) {
            cell.t_array_dot.reset();
            cell.has_cir = false;
            cell.t_array = no_address;
        } else {
            cell.has_cir = true;
            cell.t_array = list.back();
        }
    }
    for (const shrinking_port& s : plan.shrinking) {
        if (static_cast<size_t>(s.controller) >= doc.Tcontroller.size())
            continue; // a controller that went
        auto& dots = doc.Tcontroller[static_cast<size_t>(s.controller)].portlist[static_cast<size_t>(s.port)].dot_cs;
        for (size_t k = s.first; k < dots.size(); ++k)
            dots[k].t_array = {s.controller, s.port, static_cast<int32_t>(k)};
    }
    for (const size_t i : plan.changed)
        settle_cell(doc, cells[i]);
    for (const size_t i : plan.layered)
        settle_cell(doc, cells[i]);
    // Every other dot is alone in its cell: its layer is 1.
    const auto alone = [&](z_back_Tcontroller& dot) {
        const size_t i = node_index(dot, w);
        if (i < cells.size() && cells[i].layer == 1)
            dot.layer = 1;
    };
    if (plan.many_layered_dots) {
        for (TController_Class& controller : doc.Tcontroller)
            for (tcontroller_cc& port : controller.portlist)
                for (z_back_Tcontroller& dot : port.dot_cs)
                    if (dot.layer != 1)
                        alone(dot);
    } else {
        for (const Tcontroll_pix& a : plan.layered_dots) {
            // Dots that moved down lie in changed cells, settled above.
            const int32_t s = plan.shrinking_index(a);
            if (s >= 0 && static_cast<size_t>(a.pix) >= plan.shrinking[static_cast<size_t>(s)].first)
                continue;
            if (z_back_Tcontroller* dot = dot_at(doc, a))
                alone(*dot);
        }
    }

    // The cells' own fields as in a fresh grid.
    if (plan.every_cell_unusual) {
        size_t i = 0;
        for (int32_t r = 0; r < doc.p_canvas.h; ++r)
            for (int32_t col = 0; col < w; ++col, ++i) {
                if (!cell_plain(cells[i], r, col))
                    reset_cell(cells[i], r, col);
            }
    } else {
        for (const size_t i : plan.unusual)
            reset_cell(cells[i], static_cast<int32_t>(i / static_cast<size_t>(w)),
                       static_cast<int32_t>(i % static_cast<size_t>(w)));
    }
    bool place_grid = !plan.in_step;
    if (plan.every_cell_coloured) {
        for (z_back_Tcontroller& cell : cells)
            cell.d_color = plain_white;
        place_grid = true;
    } else if (!plan.coloured.empty()) {
        if (plan.in_step) {
            store.recolour_cells(plan.coloured, plain_white);
        } else {
            for (const size_t i : plan.coloured)
                cells[i].d_color = plain_white;
        }
    }

    // The first dot of every port is magenta.
    for (TController_Class& controller : doc.Tcontroller)
        for (tcontroller_cc& port : controller.portlist) {
            if (port.dot_cs.empty())
                continue;
            gl_color& own = port.dot_cs[0].d_color;
            own.r = 1.0f, own.g = 0.0f, own.b = 1.0f;
            gl_color& drawn = port.dot[0].color;
            drawn.r = 1.0f, drawn.g = 0.0f, drawn.b = 1.0f;
        }

    // Canvas extents, frame and quad as the rebuild makes them.
    z_canvas_class& c = doc.p_canvas;
    c.layer_max = 0;
    c.can_w = static_cast<int32_t>(std::trunc(c.w * static_cast<double>(c.jiange)));
    c.can_h = static_cast<int32_t>(std::trunc(c.h * static_cast<double>(c.jiange)));
    store.set_p_zcanvas(c);
    const std::vector<m_Tpoint> frame_before = store.z_back_line;
    store.create_line(c);
    store.text_Clear();
    store.create_text_pos(c);
    int32_t layer_max = 0;
    for (size_t l = plan.layer_count.size(); l-- > 0;)
        if (plan.layer_count[l] > 0) {
            layer_max = static_cast<int32_t>(l);
            break;
        }
    c.layer_max = static_cast<uint8_t>(layer_max);

    if (place_grid) {
        store.rsize(c, doc, nullptr);
        tcontroller_select_array(doc, tools);
    } else {
        const auto same = [](const m_Tpoint& a, const m_Tpoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        if (!std::equal(frame_before.begin(), frame_before.end(), store.z_back_line.begin(),
                        store.z_back_line.end(), same))
            store.view()->updat_vabo_line(store.z_back_line);
    }
    doc.Tcontroller_t.d_point = std::max(static_cast<int32_t>(doc.Tcontroller.size()) - 1, 0);
    doc.tree_chang_bool = true;
    ++doc.layout_revision;
}

} // namespace

delete_route delete_selected_dots(project_document& doc, tool_state& tools, message_sink& messages)
{
    if (doc.select_dot.empty())
        return delete_route::nothing;
    if (std::optional<in_place_plan> plan = plan_in_place(doc, tools)) {
        delete_in_place(doc, tools, *plan);
        return delete_route::in_place;
    }
    return delete_selection_rebuilding(doc, tools, messages) ? delete_route::rebuilt : delete_route::nothing;
}

bool delete_selection(project_document& doc, tool_state& tools, message_sink& messages)
{
    return delete_selected_dots(doc, tools, messages) != delete_route::nothing;
}
