#include "edit_history.h"

#include "p_back_dot.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>

namespace {

struct step_name {
    const char* en;
    const char* cn;
};

step_name name_of(edit_kind kind)
{
    switch (kind) {
    case edit_kind::region_fill: return {"region fill", "区域填充"};
    case edit_kind::module_stamp: return {"module", "模块添加"};
    case edit_kind::single_dots: return {"single dots", "单点添加"};
    case edit_kind::move: return {"move", "移动"};
    case edit_kind::delete_dots: return {"delete", "删除"};
    case edit_kind::new_port: return {"new port", "新建端口"};
    case edit_kind::multi_layer: return {"multi-layer placement", "多层布点"};
    case edit_kind::add_effect: return {"add effect", "添加花样"};
    case edit_kind::delete_effect: return {"delete effect", "删除花样"};
    case edit_kind::timeline_paste: return {"paste frames", "粘贴帧"};
    case edit_kind::timeline_cut: return {"cut frames", "剪贴帧"};
    case edit_kind::timeline_delete: return {"delete frames", "删除帧"};
    case edit_kind::timeline_raise: return {"raise frames", "加倍帧"};
    case edit_kind::white_conversion: return {"white conversion", "颜色通道转换"};
    case edit_kind::colour_editor: return {"colour effect", "画板编辑"};
    case edit_kind::text_scroller: return {"text", "文字"};
    case edit_kind::video_sampling: return {"video sampling", "视频采集"};
    case edit_kind::screen_recording: return {"screen recording", "截屏录制"};
    case edit_kind::effect_import: return {"effect import", "效果导入"};
    }
    return {"edit", "编辑"};
}

// ------------------------------------------------------------ comparing

bool same(const m_Tpoint& a, const m_Tpoint& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool same(const gl_color& a, const gl_color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

bool same(const z_back_array_class& a, const z_back_array_class& b)
{
    return same(a.pix, b.pix) && same(a.color, b.color);
}

// Everything of a record but its address list.
bool same_record(const z_back_Tcontroller& a, const z_back_Tcontroller& b)
{
    return same(a.pix, b.pix) && same(a.d_color, b.d_color) && a.d_size == b.d_size && same(a.dot_t, b.dot_t) &&
           a.display == b.display && a.sel_bool == b.sel_bool && a.Invalid == b.Invalid && a.has_cir == b.has_cir &&
           a.t_array == b.t_array && a.layer == b.layer;
}

// A port entry: its list is the cell's, which the cell compares.
bool same_entry(const tcontroller_cc& a, size_t i, const tcontroller_cc& b, size_t j)
{
    return same_record(a.dot_cs[i], b.dot_cs[j]) && same(a.dot[i], b.dot[j]);
}

bool same_frames(const std::vector<frame>& a, const std::vector<frame>& b, size_t b_first, size_t b_count)
{
    if (a.size() != b_count)
        return false;
    for (size_t k = 0; k < b_count; ++k)
        if (a[k] != b[b_first + k])
            return false;
    return true;
}

uint64_t frames_bytes(const std::vector<frame>& frames)
{
    uint64_t n = frames.size() * sizeof(frame);
    for (const frame& f : frames)
        n += f.size() * sizeof(t_color);
    return n;
}

// -------------------------------------------------------------- records

// A controller without its dots.
struct controller_head {
    Tcontroll_pix now;
    std::array<int32_t, max_ports_per_controller> port_count{};
    int32_t auto_layer_type = 0;
    int64_t port_n = 0, port_nmax = 0, port_nmax_t = 0;
    std::string t_name;
    std::vector<gl_color> port_colours; // one per port

    static controller_head of(const TController_Class& c)
    {
        controller_head h;
        h.now = c.now_port_fix;
        h.port_count = c.port_count;
        h.auto_layer_type = c.auto_layer_type;
        h.port_n = c.port_n;
        h.port_nmax = c.port_nmax;
        h.port_nmax_t = c.port_nmax_t;
        h.t_name = c.t_name;
        for (const tcontroller_cc& p : c.portlist)
            h.port_colours.push_back(p.color);
        return h;
    }

    void apply(TController_Class& c) const
    {
        c.now_port_fix = now;
        c.port_count = port_count;
        c.auto_layer_type = auto_layer_type;
        c.port_n = port_n;
        c.port_nmax = port_nmax;
        c.port_nmax_t = port_nmax_t;
        c.t_name = t_name;
        c.portlist.resize(port_colours.size());
        for (size_t p = 0; p < port_colours.size(); ++p)
            c.portlist[p].color = port_colours[p];
    }

    friend bool operator==(const controller_head& a, const controller_head& b)
    {
        if (!(a.now == b.now) || a.port_count != b.port_count || a.auto_layer_type != b.auto_layer_type ||
            a.port_n != b.port_n || a.port_nmax != b.port_nmax || a.port_nmax_t != b.port_nmax_t ||
            a.t_name != b.t_name || a.port_colours.size() != b.port_colours.size())
            return false;
        for (size_t p = 0; p < a.port_colours.size(); ++p)
            if (!same(a.port_colours[p], b.port_colours[p]))
                return false;
        return true;
    }
};

// The document's small fields a step puts back whole.
struct small_state {
    tcontrooler_type cursor;
    uint8_t layer_max = 0;
    int32_t ZTColor_n = 0;
    int32_t TotalFrames = 0;
    int32_t TotalFrames_d = 0;
    std::vector<g_tclass> select_dot;
    std::vector<controller_head> heads;

    static small_state of(const project_document& doc)
    {
        small_state s;
        s.cursor = doc.Tcontroller_t;
        s.layer_max = doc.p_canvas.layer_max;
        s.ZTColor_n = doc.ZTColor_n;
        s.TotalFrames = doc.TotalFrames;
        s.TotalFrames_d = doc.TotalFrames_d;
        s.select_dot = doc.select_dot;
        s.heads.reserve(doc.Tcontroller.size());
        for (const TController_Class& c : doc.Tcontroller)
            s.heads.push_back(controller_head::of(c));
        return s;
    }

    // The cursor and layer count, and with `heads` the controllers' records.
    bool same_layout(const small_state& o, bool with_heads = true) const
    {
        const tcontrooler_type& a = cursor;
        const tcontrooler_type& b = o.cursor;
        if (a.t_name != b.t_name || a.t_num != b.t_num || a.RGB_Class != b.RGB_Class || a.port_n != b.port_n ||
            a.port_nmax != b.port_nmax || a.port_nmax_t != b.port_nmax_t || a.beiz != b.beiz ||
            a.d_point != b.d_point || a.d_port != b.d_port || a.pix != b.pix || layer_max != o.layer_max)
            return false;
        return !with_heads || heads == o.heads;
    }

    bool same_selection(const small_state& o) const
    {
        if (select_dot.size() != o.select_dot.size())
            return false;
        for (size_t k = 0; k < select_dot.size(); ++k)
            if (!same_record(select_dot[k].dot_cs, o.select_dot[k].dot_cs) ||
                !same(select_dot[k].dot, o.select_dot[k].dot))
                return false;
        return true;
    }

    bool same_frames_state(const small_state& o) const
    {
        return ZTColor_n == o.ZTColor_n && TotalFrames == o.TotalFrames && TotalFrames_d == o.TotalFrames_d;
    }

    void apply(project_document& doc) const
    {
        doc.Tcontroller_t = cursor;
        doc.p_canvas.layer_max = layer_max;
        doc.ZTColor_n = ZTColor_n;
        doc.TotalFrames = TotalFrames;
        doc.TotalFrames_d = TotalFrames_d;
    }

    uint64_t bytes() const
    {
        uint64_t n = sizeof(*this) + select_dot.size() * sizeof(g_tclass);
        for (const controller_head& h : heads)
            n += sizeof(h) + h.port_colours.size() * sizeof(gl_color);
        return n;
    }
};

struct cell_image {
    size_t index = 0;
    z_back_Tcontroller cell;
    z_back_array_class vertex;
};

// The entries of port (controller, port) from `keep` on, in the state the
// document does not show.
struct port_tail {
    int32_t controller = 0;
    int32_t port = 0;
    size_t keep = 0;
    std::vector<z_back_Tcontroller> dot_cs;
    std::vector<z_back_array_class> dot;
    std::vector<std::pair<size_t, size_t>> flips; // entries before keep whose display mark flipped
    // Single entries before keep that changed, as they are not shown (a
    // port's first dot turns magenta when the grid is rebuilt).
    struct patch {
        size_t index;
        z_back_Tcontroller record;
        z_back_array_class vertex;
    };
    std::vector<patch> patches;
};

void add_flip(std::vector<std::pair<size_t, size_t>>& runs, size_t i)
{
    if (!runs.empty() && runs.back().second == i)
        ++runs.back().second;
    else
        runs.emplace_back(i, i + 1);
}

// Frames first ... of effect `effect`: `frames` are the ones not shown, and
// the document shows `shown` frames in their place.
struct frames_image {
    int32_t effect = 0;
    int32_t first = 0;
    std::vector<frame> frames;
    size_t shown = 0;
};

// The effect at `index`: the one not shown (if it exists in that state),
// and whether the document has one there now.
struct effect_image {
    int32_t index = 0;
    std::optional<tcolor_list_class> effect;
    bool shown = false;
};

// Where the grid stood when cell positions were taken.
struct placement {
    float jiange = 0.0f;
    canvas_point left_top;
    int32_t w = 0, h = 0;

    static placement of(const project_document& doc)
    {
        placement p;
        if (doc.z_pbackdot) {
            const z_canvas_class& c = doc.z_pbackdot->p_zcanvas;
            p = {c.jiange, c.left_top, c.w, c.h};
        }
        return p;
    }
    friend bool operator==(const placement& a, const placement& b)
    {
        return a.jiange == b.jiange && a.left_top.x == b.left_top.x && a.left_top.y == b.left_top.y &&
               a.w == b.w && a.h == b.h;
    }
};

} // namespace

// ------------------------------------------------------------- the step

struct edit_history::step {
    uint64_t id = 0;
    edit_kind kind = edit_kind::region_fill;

    // The state not shown.
    small_state other;
    std::vector<cell_image> cells;
    std::vector<std::pair<size_t, size_t>> flips; // cells [first, last) whose display mark flipped
    std::vector<port_tail> ports;
    std::optional<frames_image> frames;
    std::optional<effect_image> effect;
    placement placed;
    // The other state's controller count, and the records of its
    // controllers that differ from the document's (or that it alone has).
    size_t heads_count = 0;
    std::vector<std::pair<size_t, controller_head>> head_changes;
    // The edit changed the selection (a delete or a move of selected dots):
    // the selection is put back with the dots that show it. Otherwise it is
    // left as it is.
    bool selection = false;
    uint64_t bytes = 0;

    // While open: how the scope was before the edit.
    struct before_images {
        small_state state;
        std::vector<uint8_t> cell_taken; // per grid cell: its image is in cells
        // Cells as step images without their address lists, which are kept
        // one after the other in `lists` (a copy per cell would cost an
        // allocation each); the images of unchanged cells are dropped at
        // commit and the others kept where they are.
        struct list_place {
            size_t at = 0;
            uint32_t size = 0;
            bool present = false;
        };
        std::vector<cell_image> cells;
        std::vector<list_place> cell_lists; // one per entry of cells
        std::vector<Tcontroll_pix> lists;
        std::vector<uint8_t> display; // every cell's display mark, when the scope asks
        bool every_port = false;
        std::map<std::pair<int32_t, int32_t>, tcontroller_cc> ports; // named ports, whole
        std::vector<std::vector<size_t>> port_sizes;                  // every port's entry count
        std::optional<edit_scope::frame_span> span;
        size_t span_effect_frames = 0; // frames of the span's effect before
        std::vector<frame> span_frames;
        std::optional<int32_t> effect;
        std::optional<tcolor_list_class> effect_copy;
        size_t effects = 0;
        bool effect_taken = false;
    };
    std::unique_ptr<before_images> before;

    void count_bytes()
    {
        bytes = sizeof(*this) + other.bytes();
        for (const auto& [i, h] : head_changes)
            bytes += sizeof(i) + sizeof(h) + h.port_colours.size() * sizeof(gl_color);
        for (const cell_image& c : cells)
            bytes += sizeof(c) + (c.cell.t_array_dot ? sizeof(address_list) + c.cell.t_array_dot->size() * sizeof(Tcontroll_pix) : 0);
        bytes += flips.size() * sizeof(flips[0]);
        for (const port_tail& t : ports)
            bytes += sizeof(t) + t.flips.size() * sizeof(t.flips[0]) + t.patches.size() * sizeof(port_tail::patch) + t.dot_cs.size() * sizeof(z_back_Tcontroller) + t.dot.size() * sizeof(z_back_array_class);
        if (frames)
            bytes += frames_bytes(frames->frames);
        if (effect && effect->effect)
            bytes += frames_bytes(effect->effect->ZTcolor);
    }

    bool empty() const
    {
        return cells.empty() && flips.empty() && ports.empty() && !frames && !effect;
    }
};

namespace {

using step = edit_history::step;

void take_cells(step::before_images& b, const project_document& doc, const edit_scope& scope)
{
    if (!doc.z_pbackdot)
        return;
    const Tp_back_dot& store = *doc.z_pbackdot;
    const auto& grid = store.z_back_dot.dot_cs;
    if (b.cell_taken.size() != grid.size())
        b.cell_taken.assign(grid.size(), 0);
    const auto& vertices = store.z_back_dot.dot;
    auto take = [&](size_t i) {
        if (i >= grid.size() || b.cell_taken[i])
            return;
        b.cell_taken[i] = 1;
        const z_back_Tcontroller& g = grid[i];
        cell_image& t = b.cells.emplace_back();
        t.index = i;
        t.cell.pix = g.pix;
        t.cell.d_color = g.d_color;
        t.cell.d_size = g.d_size;
        t.cell.dot_t = g.dot_t;
        t.cell.display = g.display;
        t.cell.sel_bool = g.sel_bool;
        t.cell.Invalid = g.Invalid;
        t.cell.has_cir = g.has_cir;
        t.cell.t_array = g.t_array;
        t.cell.layer = g.layer;
        if (i < vertices.size())
            t.vertex = vertices[i];
        step::before_images::list_place& l = b.cell_lists.emplace_back();
        if (g.t_array_dot) {
            l.present = true;
            l.at = b.lists.size();
            l.size = uint32_t(g.t_array_dot->size());
            b.lists.insert(b.lists.end(), g.t_array_dot->begin(), g.t_array_dot->end());
        }
    };
    if (scope.display_marks && b.display.empty()) {
        b.display.resize(grid.size());
        for (size_t i = 0; i < grid.size(); ++i)
            b.display[i] = grid[i].display ? 1 : 0;
    }
    if (scope.every_cell) {
        b.cells.reserve(grid.size());
        b.cell_lists.reserve(grid.size());
        for (size_t i = 0; i < grid.size(); ++i)
            take(i);
        return;
    }
    b.cells.reserve(b.cells.size() + scope.cells.size());
    b.cell_lists.reserve(b.cell_lists.size() + scope.cells.size());
    for (size_t i : scope.cells)
        take(i);
}

void take_ports(step::before_images& b, const project_document& doc, const edit_scope& scope)
{
    auto take = [&](int32_t c, int32_t p) {
        if (c < 0 || p < 0 || size_t(c) >= doc.Tcontroller.size() ||
            size_t(p) >= doc.Tcontroller[size_t(c)].portlist.size())
            return;
        b.ports.try_emplace({c, p}, doc.Tcontroller[size_t(c)].portlist[size_t(p)]);
    };
    if (scope.every_port && !b.every_port) {
        b.every_port = true;
        for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
            for (size_t p = 0; p < doc.Tcontroller[c].portlist.size(); ++p)
                take(int32_t(c), int32_t(p));
    }
    for (const auto& [c, p] : scope.ports)
        take(c, p);
}

// Swaps the entries of the live port from t.keep on with the tail's.
void swap_tail(TController_Class& controller, port_tail& t)
{
    if (size_t(t.port) >= controller.portlist.size())
        controller.portlist.resize(size_t(t.port) + 1);
    tcontroller_cc& port = controller.portlist[size_t(t.port)];
    for (const auto& [first, last] : t.flips)
        for (size_t i = first; i < last && i < port.dot_cs.size(); ++i)
            port.dot_cs[i].display = !port.dot_cs[i].display;
    for (port_tail::patch& p : t.patches)
        if (p.index < port.dot_cs.size() && p.index < port.dot.size()) {
            std::swap(port.dot_cs[p.index], p.record);
            std::swap(port.dot[p.index], p.vertex);
        }
    const size_t keep = std::min(t.keep, port.dot_cs.size());
    std::vector<z_back_Tcontroller> cs(std::make_move_iterator(port.dot_cs.begin() + std::ptrdiff_t(keep)),
                                       std::make_move_iterator(port.dot_cs.end()));
    port.dot_cs.erase(port.dot_cs.begin() + std::ptrdiff_t(keep), port.dot_cs.end());
    port.dot_cs.insert(port.dot_cs.end(), std::make_move_iterator(t.dot_cs.begin()),
                       std::make_move_iterator(t.dot_cs.end()));
    const size_t vkeep = std::min(t.keep, port.dot.size());
    std::vector<z_back_array_class> dot(port.dot.begin() + std::ptrdiff_t(vkeep), port.dot.end());
    port.dot.erase(port.dot.begin() + std::ptrdiff_t(vkeep), port.dot.end());
    port.dot.insert(port.dot.end(), t.dot.begin(), t.dot.end());
    t.dot_cs = std::move(cs);
    t.dot = std::move(dot);
}

bool f_valid(const project_document& doc, const frames_image& f)
{
    return f.effect >= 0 && size_t(f.effect) < doc.ZTcolor_list.size() && f.first >= 0 &&
           size_t(f.first) <= doc.ZTcolor_list[size_t(f.effect)].ZTcolor.size();
}

// Puts the step's state in place and keeps the document's in the step.
history_change swap_in(project_document& doc, step& s)
{
    history_change change;

    // Indexes beyond the lists can only come from a change the history did
    // not see; they are clamped rather than read past the end.
    if (s.effect) {
        effect_image& e = *s.effect;
        std::optional<tcolor_list_class> live;
        const int32_t last = std::max<int32_t>(0, int32_t(doc.ZTcolor_list.size()) - (e.shown ? 1 : 0));
        e.index = std::clamp<int32_t>(e.index, 0, last);
        if (e.shown && size_t(e.index) < doc.ZTcolor_list.size()) {
            live = std::move(doc.ZTcolor_list[size_t(e.index)]);
            doc.ZTcolor_list.erase(doc.ZTcolor_list.begin() + e.index);
        }
        if (e.effect)
            doc.ZTcolor_list.insert(doc.ZTcolor_list.begin() + e.index, std::move(*e.effect));
        e.shown = e.effect.has_value();
        e.effect = std::move(live);
        change.effects = true;
        change.frames = true;
    }
    if (s.frames && f_valid(doc, *s.frames)) {
        frames_image& f = *s.frames;
        auto& list = doc.ZTcolor_list[size_t(f.effect)].ZTcolor;
        f.shown = std::min(f.shown, list.size() - size_t(f.first));
        const auto first = list.begin() + f.first;
        std::vector<frame> live(std::make_move_iterator(first), std::make_move_iterator(first + std::ptrdiff_t(f.shown)));
        list.erase(first, first + std::ptrdiff_t(f.shown));
        f.shown = f.frames.size();
        list.insert(list.begin() + f.first, std::make_move_iterator(f.frames.begin()),
                    std::make_move_iterator(f.frames.end()));
        f.frames = std::move(live);
        change.frames = true;
    }

    small_state live = small_state::of(doc);
    live.heads.clear();
    const size_t live_count = doc.Tcontroller.size();
    const bool heads_differ = !s.head_changes.empty() || live_count != s.heads_count;
    std::vector<std::pair<size_t, controller_head>> live_heads;
    if (heads_differ) {
        for (const auto& [i, h] : s.head_changes)
            if (i < live_count)
                live_heads.emplace_back(i, controller_head::of(doc.Tcontroller[i]));
        for (size_t i = s.heads_count; i < live_count; ++i)
            live_heads.emplace_back(i, controller_head::of(doc.Tcontroller[i]));
    }
    if (!s.ports.empty() || heads_differ) {
        change.layout = true;
        // Controllers the tails need exist while they are swapped.
        for (const port_tail& t : s.ports)
            while (doc.Tcontroller.size() <= size_t(t.controller))
                doc.Tcontroller.emplace_back(1, 1, 1, std::string());
        for (port_tail& t : s.ports)
            swap_tail(doc.Tcontroller[size_t(t.controller)], t);
        if (heads_differ) {
            // Controllers beyond the other state's hold no dots by now.
            while (doc.Tcontroller.size() > s.heads_count)
                doc.Tcontroller.pop_back();
            while (doc.Tcontroller.size() < s.heads_count)
                doc.Tcontroller.emplace_back(1, 1, 1, std::string());
            for (const auto& [i, h] : s.head_changes)
                h.apply(doc.Tcontroller[i]);
            s.head_changes = std::move(live_heads);
            s.heads_count = live_count;
        }
        doc.tree_chang_bool = true;
    }
    if ((!s.cells.empty() || !s.flips.empty()) && doc.z_pbackdot) {
        change.layout = true;
        change.grid = !s.cells.empty();
        Tp_back_dot& store = *doc.z_pbackdot;
        auto& grid = store.z_back_dot.dot_cs;
        auto& vertices = store.z_back_dot.dot;
        for (const auto& [first, last] : s.flips)
            for (size_t i = first; i < last && i < grid.size(); ++i)
                grid[i].display = !grid[i].display;
        for (cell_image& c : s.cells) {
            if (c.index < grid.size())
                std::swap(grid[c.index], c.cell);
            if (c.index < vertices.size())
                std::swap(vertices[c.index], c.vertex);
        }
        // Positions taken in another view are placed again by the next
        // rsize; the store must not think it is in step.
        const placement now = placement::of(doc);
        if (!(now == s.placed))
            store.out_of_step();
        s.placed = now;
    }
    // Dots brought back where the view no longer has them (a move's dots
    // were taken while they followed the pointer) need a placement pass.
    if (doc.z_pbackdot && !s.ports.empty()) {
        const Tp_back_dot& store = *doc.z_pbackdot;
        bool placed = true;
        for (const port_tail& t : s.ports) {
            if (!placed || size_t(t.controller) >= doc.Tcontroller.size())
                break;
            const auto& ports = doc.Tcontroller[size_t(t.controller)].portlist;
            if (size_t(t.port) >= ports.size())
                continue;
            const tcontroller_cc& port = ports[size_t(t.port)];
            auto check = [&](size_t k) {
                if (k >= port.dot_cs.size() || k >= port.dot.size())
                    return;
                const z_back_Tcontroller& d = port.dot_cs[k];
                const m_Tpoint at = node_position(store.p_zcanvas, int(d.dot_t.y), int(d.dot_t.x));
                placed = placed && same(d.pix, at) && same(port.dot[k].pix, at);
            };
            for (size_t k = t.keep; k < port.dot_cs.size() && placed; ++k)
                check(k);
            for (const port_tail::patch& p : t.patches)
                check(p.index);
        }
        if (!placed)
            doc.z_pbackdot->out_of_step();
    }
    if (!live.same_layout(s.other, false))
        change.layout = true;
    if (!live.same_frames_state(s.other))
        change.frames = true;
    s.other.apply(doc);
    if (s.selection)
        doc.select_dot = std::move(s.other.select_dot);
    else
        live.select_dot.clear();
    s.other = std::move(live);
    if (change.layout)
        ++doc.layout_revision;
    s.count_bytes();
    return change;
}

} // namespace

// ----------------------------------------------------------------- names

std::string edit_name(edit_kind kind, const std::string& lg)
{
    const step_name n = name_of(kind);
    return lg == "cn" ? n.cn : n.en;
}

std::string undo_text(edit_kind kind, const std::string& lg)
{
    return (lg == "cn" ? std::string("撤销 ") : std::string("Undo ")) + edit_name(kind, lg);
}

std::string redo_text(edit_kind kind, const std::string& lg)
{
    return (lg == "cn" ? std::string("重做 ") : std::string("Redo ")) + edit_name(kind, lg);
}

// ---------------------------------------------------------------- scopes

void edit_scope::add_rect(const project_document& doc, int row0, int col0, int row1, int col1)
{
    if (!doc.z_pbackdot)
        return;
    const z_canvas_class& c = doc.z_pbackdot->p_zcanvas;
    row0 = std::max(row0, 0);
    col0 = std::max(col0, 0);
    row1 = std::min(row1, c.h);
    col1 = std::min(col1, c.w);
    for (int r = row0; r < row1; ++r)
        for (int k = col0; k < col1; ++k)
            cells.push_back(size_t(r) * size_t(c.w) + size_t(k));
}

void edit_scope::add_cells_of_port(const project_document& doc, int32_t controller, int32_t port)
{
    if (!doc.z_pbackdot || controller < 0 || port < 0 || size_t(controller) >= doc.Tcontroller.size())
        return;
    const auto& ports = doc.Tcontroller[size_t(controller)].portlist;
    if (size_t(port) >= ports.size())
        return;
    const z_canvas_class& c = doc.z_pbackdot->p_zcanvas;
    for (const z_back_Tcontroller& d : ports[size_t(port)].dot_cs) {
        const int col = int(d.dot_t.x), row = int(d.dot_t.y);
        if (col >= 0 && col < c.w && row >= 0 && row < c.h)
            cells.push_back(size_t(row) * size_t(c.w) + size_t(col));
    }
}

edit_scope fill_scope(const project_document& doc, int row0, int col0, int row1, int col1)
{
    edit_scope s;
    s.add_rect(doc, std::min(row0, row1), std::min(col0, col1), std::max(row0, row1), std::max(col0, col1));
    return s;
}

namespace {

// The ports the selection's dots lie in, and whether a controller would be
// left without dots.
std::pair<std::vector<std::pair<int32_t, int32_t>>, bool> selected_ports(const project_document& doc)
{
    std::map<std::pair<int32_t, int32_t>, size_t> ports;
    std::map<int32_t, size_t> per_controller;
    for (const g_tclass& e : doc.select_dot) {
        const Tcontroll_pix& a = e.dot_cs.t_array;
        ++ports[{a.tcontoller_n, a.port_n}];
        ++per_controller[a.tcontoller_n];
    }
    bool emptied = false;
    for (const auto& [c, n] : per_controller) {
        if (c < 0 || size_t(c) >= doc.Tcontroller.size())
            continue;
        size_t dots = 0;
        for (const tcontroller_cc& p : doc.Tcontroller[size_t(c)].portlist)
            dots += p.dot_cs.size();
        if (n >= dots)
            emptied = true;
    }
    std::vector<std::pair<int32_t, int32_t>> list;
    for (const auto& [k, n] : ports)
        list.push_back(k);
    return {list, emptied};
}

} // namespace

edit_scope delete_scope(const project_document& doc, bool in_place)
{
    edit_scope s;
    if (!in_place) {
        s.every_cell = true;
        s.every_port = true;
        return s;
    }
    // The ports that hold a selected address or a marked dot.
    std::vector<std::pair<int32_t, int32_t>> ports = selected_ports(doc).first;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
        for (size_t p = 0; p < doc.Tcontroller[c].portlist.size(); ++p)
            for (const z_back_Tcontroller& d : doc.Tcontroller[c].portlist[p].dot_cs)
                if (d.sel_bool) {
                    ports.emplace_back(int32_t(c), int32_t(p));
                    break;
                }
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    for (const auto& [c, p] : ports) {
        s.add_port(c, p);
        s.add_cells_of_port(doc, c, p);
    }
    s.display_marks = true;
    return s;
}

edit_scope move_scope(const project_document& doc, int dr, int dc)
{
    edit_scope s;
    const auto [ports, emptied] = selected_ports(doc);
    (void)emptied;
    if (!doc.z_pbackdot)
        return s;
    const z_canvas_class& c = doc.z_pbackdot->p_zcanvas;
    for (const auto& [controller, port] : ports) {
        s.add_port(controller, port);
        s.add_cells_of_port(doc, controller, port);
    }
    for (const g_tclass& e : doc.select_dot) {
        const int col = int(e.dot_cs.dot_t.x) + dc, row = int(e.dot_cs.dot_t.y) + dr;
        if (col >= 0 && col < c.w && row >= 0 && row < c.h)
            s.cells.push_back(size_t(row) * size_t(c.w) + size_t(col));
    }
    return s;
}

edit_scope frames_scope(const project_document& doc, int32_t first, int32_t count)
{
    edit_scope s;
    s.frames = edit_scope::frame_span{doc.ZTColor_n, first, count};
    return s;
}

edit_scope append_scope(const project_document& doc)
{
    const tcolor_list_class* e = doc.ZTColor_n >= 0 && size_t(doc.ZTColor_n) < doc.ZTcolor_list.size()
                                     ? &doc.ZTcolor_list[size_t(doc.ZTColor_n)]
                                     : nullptr;
    return frames_scope(doc, e ? int32_t(e->ZTcolor.size()) : 0, 0);
}

// --------------------------------------------------------------- history

namespace {

bool marks_selection(const step& s)
{
    for (const cell_image& c : s.cells)
        if (c.cell.sel_bool)
            return true;
    for (const port_tail& t : s.ports) {
        for (const z_back_Tcontroller& d : t.dot_cs)
            if (d.sel_bool)
                return true;
        for (const port_tail::patch& p : t.patches)
            if (p.record.sel_bool)
                return true;
    }
    return false;
}

} // namespace

edit_history::edit_history() = default;
edit_history::~edit_history() = default;

void edit_history::set_max_steps(size_t steps)
{
    max_steps_ = std::max<size_t>(steps, 100);
    trim();
}

void edit_history::set_memory_limit(uint64_t bytes)
{
    memory_limit_ = bytes;
    trim();
}

void edit_history::see_frames(const project_document& doc)
{
    seen_frames_.clear();
    for (const tcolor_list_class& e : doc.ZTcolor_list)
        seen_frames_.push_back(e.ZTcolor.size());
}

std::optional<edit_kind> edit_history::open_kind() const
{
    if (!open_)
        return std::nullopt;
    return open_->kind;
}

bool edit_history::record_appended_frames(project_document& doc, edit_kind kind)
{
    if (open_)
        commit(doc);
    bool any = false;
    for (size_t e = 0; e < doc.ZTcolor_list.size() && e < seen_frames_.size(); ++e) {
        const size_t now = doc.ZTcolor_list[e].ZTcolor.size();
        if (now <= seen_frames_[e])
            continue;
        auto s = std::make_unique<step>();
        s->kind = kind;
        s->other = small_state::of(doc);
        // Generators append to the current effect and end with the
        // timeline's refresh, which puts the playhead on the last frame.
        if (int32_t(e) == doc.ZTColor_n) {
            s->other.TotalFrames = int32_t(seen_frames_[e]);
            s->other.TotalFrames_d = std::max(int32_t(seen_frames_[e]) - 1, 0);
        }
        s->other.heads.clear();
        s->heads_count = doc.Tcontroller.size();
        s->frames = frames_image{int32_t(e), int32_t(seen_frames_[e]), {}, now - seen_frames_[e]};
        s->placed = placement::of(doc);
        s->id = next_id_++;
        s->count_bytes();
        undone_.clear();
        push_done(std::move(s));
        seen_frames_[e] = now;
        any = true;
    }
    see_frames(doc);
    return any;
}

void edit_history::clear(const project_document& doc)
{
    see_frames(doc);
    done_.clear();
    undone_.clear();
    open_.reset();
    bytes_ = 0;
    base_id_ = next_id_++;
    saved_id_ = base_id_;
}

uint64_t edit_history::current_id() const
{
    return done_.empty() ? base_id_ : done_.back()->id;
}

void edit_history::mark_saved()
{
    saved_id_ = current_id();
}

bool edit_history::at_saved() const
{
    return current_id() == saved_id_;
}

std::optional<edit_kind> edit_history::undo_kind() const
{
    if (done_.empty())
        return std::nullopt;
    return done_.back()->kind;
}

std::optional<edit_kind> edit_history::redo_kind() const
{
    if (undone_.empty())
        return std::nullopt;
    return undone_.back()->kind;
}

void edit_history::begin(project_document& doc, edit_kind kind, const edit_scope& scope)
{
    if (open_)
        commit(doc);
    auto s = std::make_unique<step>();
    s->kind = kind;
    s->before = std::make_unique<step::before_images>();
    step::before_images& b = *s->before;
    b.state = small_state::of(doc);
    s->placed = placement::of(doc);
    b.port_sizes.resize(doc.Tcontroller.size());
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
        for (const tcontroller_cc& p : doc.Tcontroller[c].portlist)
            b.port_sizes[c].push_back(p.dot_cs.size());
    b.effects = doc.ZTcolor_list.size();
    if (scope.effect) {
        const int32_t i = *scope.effect;
        b.effect = i;
        if (i >= 0 && size_t(i) < doc.ZTcolor_list.size()) {
            tcolor_list_class& e = doc.ZTcolor_list[size_t(i)];
            if (scope.effect_goes) {
                // The frames are not needed by an edit that only drops them:
                // they move here, and the effect keeps as many empty ones.
                tcolor_list_class taken{e.zt_n, {}};
                taken.ZTcolor.resize(e.ZTcolor.size());
                for (size_t k = 0; k < e.ZTcolor.size(); ++k)
                    taken.ZTcolor[k].swap(e.ZTcolor[k]);
                b.effect_copy = std::move(taken);
                b.effect_taken = true;
            } else {
                b.effect_copy = e;
            }
        }
    }
    if (scope.frames) {
        const edit_scope::frame_span span = *scope.frames;
        if (span.effect >= 0 && size_t(span.effect) < doc.ZTcolor_list.size()) {
            const auto& list = doc.ZTcolor_list[size_t(span.effect)].ZTcolor;
            const int32_t first = std::clamp(span.first, 0, int32_t(list.size()));
            const int32_t count = std::clamp(span.count, 0, int32_t(list.size()) - first);
            b.span = edit_scope::frame_span{span.effect, first, count};
            b.span_effect_frames = list.size();
            b.span_frames.assign(list.begin() + first, list.begin() + first + count);
        }
    }
    open_ = std::move(s);
    widen(doc, scope);
}

void edit_history::widen(project_document& doc, const edit_scope& more)
{
    if (!open_)
        return;
    take_cells(*open_->before, doc, more);
    take_ports(*open_->before, doc, more);
}

void edit_history::cancel(project_document& doc)
{
    if (open_ && open_->before && open_->before->effect_taken) {
        // The frames taken from the effect go back to it.
        step::before_images& b = *open_->before;
        const int32_t i = *b.effect;
        if (i >= 0 && size_t(i) < doc.ZTcolor_list.size() &&
            doc.ZTcolor_list[size_t(i)].ZTcolor.size() == b.effect_copy->ZTcolor.size())
            doc.ZTcolor_list[size_t(i)].ZTcolor = std::move(b.effect_copy->ZTcolor);
    }
    open_.reset();
}

bool edit_history::commit(project_document& doc)
{
    if (!open_)
        return false;
    std::unique_ptr<step> s = std::move(open_);
    step::before_images& b = *s->before;

    // Effects added, removed or emptied.
    if (b.effect) {
        const int32_t i = *b.effect;
        const size_t now = doc.ZTcolor_list.size();
        effect_image e;
        e.index = i;
        bool changed = true;
        if (now == b.effects + 1) {
            e.shown = true; // added at i
        } else if (now + 1 == b.effects) {
            e.shown = false;
            e.effect = std::move(b.effect_copy);
        } else if (i >= 0 && size_t(i) < now) {
            e.shown = true;
            tcolor_list_class& live = doc.ZTcolor_list[size_t(i)];
            const bool untouched =
                b.effect_copy && live.zt_n == b.effect_copy->zt_n &&
                live.ZTcolor.size() == b.effect_copy->ZTcolor.size() &&
                (b.effect_taken ? std::all_of(live.ZTcolor.begin(), live.ZTcolor.end(), [](const frame& f) { return f.empty(); })
                                : same_frames(b.effect_copy->ZTcolor, live.ZTcolor, 0, live.ZTcolor.size()));
            if (untouched) {
                changed = false;
                if (b.effect_taken)
                    live.ZTcolor = std::move(b.effect_copy->ZTcolor);
            } else {
                e.effect = std::move(b.effect_copy);
            }
        } else {
            changed = false;
        }
        if (changed)
            s->effect = std::move(e);
    }

    // Frames of the span.
    if (b.span && b.span->effect >= 0 && size_t(b.span->effect) < doc.ZTcolor_list.size()) {
        const auto& list = doc.ZTcolor_list[size_t(b.span->effect)].ZTcolor;
        const int64_t grown = int64_t(list.size()) - int64_t(b.span_effect_frames);
        const int64_t shown = int64_t(b.span->count) + grown;
        if (shown < 0 || b.span->first + shown > int64_t(list.size()))
            throw std::logic_error("frames changed outside the edit's span");
        if (!same_frames(b.span_frames, list, size_t(b.span->first), size_t(shown)))
            s->frames = frames_image{b.span->effect, b.span->first, std::move(b.span_frames), size_t(shown)};
    }

    // Grid cells. A deletion leaves every cell it passes plain, which after
    // a fill turns only the display mark of many cells: those are kept as
    // runs of cells whose mark flipped.
    std::vector<size_t> flips;
    if (doc.z_pbackdot) {
        const Tp_back_dot& store = *doc.z_pbackdot;
        const auto& grid = store.z_back_dot.dot_cs;
        const auto& vertices = store.z_back_dot.dot;
        size_t kept = 0;
        for (size_t k = 0; k < b.cells.size(); ++k) {
            cell_image& c = b.cells[k];
            if (c.index >= grid.size())
                continue;
            const step::before_images::list_place& l = b.cell_lists[k];
            const z_back_Tcontroller& live = grid[c.index];
            const bool vertex_same = c.index >= vertices.size() || same(vertices[c.index], c.vertex);
            const auto list_begin = b.lists.begin() + std::ptrdiff_t(l.at);
            const bool list_same = l.present == bool(live.t_array_dot) &&
                                   (!l.present || (live.t_array_dot->size() == l.size &&
                                                   std::equal(list_begin, list_begin + l.size, live.t_array_dot->begin())));
            if (vertex_same && list_same && same_record(live, c.cell))
                continue;
            if (vertex_same && list_same && live.display != c.cell.display) {
                c.cell.display = live.display;
                const bool only_display = same_record(live, c.cell);
                c.cell.display = !live.display;
                if (only_display) {
                    flips.push_back(c.index);
                    continue;
                }
            }
            if (l.present)
                c.cell.t_array_dot = std::make_shared<address_list>(list_begin, list_begin + l.size);
            if (kept != k)
                b.cells[kept] = std::move(c);
            ++kept;
        }
        // Cells outside the images whose display mark changed.
        if (b.display.size() == grid.size())
            for (size_t i = 0; i < grid.size(); ++i)
                if (!b.cell_taken[i] && (grid[i].display ? 1 : 0) != b.display[i])
                    flips.push_back(i);
        b.cells.resize(kept);
        if (kept < b.cells.capacity() / 2)
            b.cells.shrink_to_fit();
        s->cells = std::move(b.cells);
    }

    std::sort(flips.begin(), flips.end());
    for (size_t i : flips)
        add_flip(s->flips, i);

    // Ports: the named ones from their first difference, the others by
    // what they gained.
    const size_t controllers = std::max(doc.Tcontroller.size(), b.port_sizes.size());
    for (size_t c = 0; c < controllers; ++c) {
        const size_t ports_before = c < b.port_sizes.size() ? b.port_sizes[c].size() : 0;
        const size_t ports_now = c < doc.Tcontroller.size() ? doc.Tcontroller[c].portlist.size() : 0;
        for (size_t p = 0; p < std::max(ports_before, ports_now); ++p) {
            static const tcontroller_cc none;
            const tcontroller_cc& live =
                p < ports_now ? doc.Tcontroller[c].portlist[p] : none;
            const size_t before_size = p < ports_before ? b.port_sizes[c][p] : 0;
            const auto named = b.ports.find({int32_t(c), int32_t(p)});
            port_tail t{int32_t(c), int32_t(p), 0, {}, {}, {}, {}};
            if (named != b.ports.end()) {
                const tcontroller_cc& old = named->second;
                const size_t n = std::min({old.dot_cs.size(), old.dot.size(), live.dot_cs.size(), live.dot.size()});
                size_t keep = 0;
                while (keep < n) {
                    if (!same_entry(old, keep, live, keep)) {
                        z_back_Tcontroller flipped = old.dot_cs[keep];
                        flipped.display = !flipped.display;
                        if (same(old.dot[keep], live.dot[keep]) && same_record(flipped, live.dot_cs[keep])) {
                            add_flip(t.flips, keep);
                        } else if (keep + 1 < n && same_entry(old, keep + 1, live, keep + 1)) {
                            t.patches.push_back({keep, old.dot_cs[keep], old.dot[keep]});
                        } else {
                            break;
                        }
                    }
                    ++keep;
                }
                if (keep == old.dot_cs.size() && keep == live.dot_cs.size() && t.flips.empty() && t.patches.empty())
                    continue;
                t.keep = keep;
                t.dot_cs.assign(old.dot_cs.begin() + std::ptrdiff_t(keep), old.dot_cs.end());
                t.dot.assign(old.dot.begin() + std::ptrdiff_t(std::min(keep, old.dot.size())), old.dot.end());
            } else {
                if (live.dot_cs.size() == before_size)
                    continue;
                if (live.dot_cs.size() < before_size)
                    throw std::logic_error("a port lost dots the edit's scope did not name");
                t.keep = before_size;
            }
            s->ports.push_back(std::move(t));
        }
    }

    small_state now = small_state::of(doc);
    const bool small_changed = !now.same_layout(b.state) || !now.same_frames_state(b.state);
    // The selection goes with the step when the edit changed it, or when the
    // dots the step keeps were selected (they come back marked).
    s->selection = !now.same_selection(b.state) || marks_selection(*s);
    {
        const auto& before = b.state.heads;
        const auto& after = now.heads;
        s->heads_count = before.size();
        for (size_t i = 0; i < before.size(); ++i)
            if (i >= after.size() || !(before[i] == after[i]))
                s->head_changes.emplace_back(i, before[i]);
    }
    s->other = std::move(b.state);
    s->other.heads.clear();
    if (!s->selection)
        s->other.select_dot.clear();
    s->before.reset();
    see_frames(doc);
    if (s->empty() && !small_changed)
        return false;
    s->id = next_id_++;
    s->count_bytes();
    undone_.clear();
    push_done(std::move(s));
    return true;
}

void edit_history::push_done(std::unique_ptr<step> s)
{
    done_.push_back(std::move(s));
    trim();
}

void edit_history::trim()
{
    uint64_t total = 0;
    for (const auto& s : done_)
        total += s->bytes;
    for (const auto& s : undone_)
        total += s->bytes;
    // The oldest steps go first; the newest one to undo stays.
    while (!done_.empty() && (done_.size() + undone_.size() > max_steps_ || total > memory_limit_) &&
           done_.size() > 1) {
        total -= done_.front()->bytes;
        base_id_ = done_.front()->id;
        done_.pop_front();
    }
    // Steps to redo beyond the limits go from the far end.
    while (!undone_.empty() && (done_.size() + undone_.size() > max_steps_ || total > memory_limit_) &&
           !(done_.empty() && undone_.size() == 1)) {
        total -= undone_.front()->bytes;
        undone_.erase(undone_.begin());
    }
    bytes_ = total;
}

history_change edit_history::undo(project_document& doc)
{
    if (open_)
        commit(doc);
    if (done_.empty())
        return {};
    std::unique_ptr<step> s = std::move(done_.back());
    done_.pop_back();
    const history_change change = swap_in(doc, *s);
    see_frames(doc);
    undone_.push_back(std::move(s));
    trim();
    return change;
}

history_change edit_history::redo(project_document& doc)
{
    if (open_)
        commit(doc);
    if (undone_.empty())
        return {};
    std::unique_ptr<step> s = std::move(undone_.back());
    undone_.pop_back();
    const history_change change = swap_in(doc, *s);
    see_frames(doc);
    done_.push_back(std::move(s));
    trim();
    return change;
}
