#include "p_back_dot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Frame and quad corners: one spacing beyond the grid on every side.
struct frame_box {
    float l, t, r, b;
};

frame_box frame_of(const z_canvas_class& c)
{
    const double j = c.jiange;
    return {static_cast<float>(c.left_top.x - j), static_cast<float>(c.left_top.y - j),
            static_cast<float>(c.left_top.x + c.w * j), static_cast<float>(c.left_top.y + c.h * j)};
}

size_t grid_size(const z_canvas_class& c)
{
    if (c.h <= 0 || c.w <= 0)
        return 0;
    return static_cast<size_t>(c.h) * static_cast<size_t>(c.w);
}

std::out_of_range bad_address(const Tcontroll_pix& a)
{
    return std::out_of_range("a grid cell names controller " + std::to_string(a.tcontoller_n) +
                             ", port " + std::to_string(a.port_n) + ", pixel " +
                             std::to_string(a.pix) + ", which does not exist");
}

} // namespace

m_Tpoint node_position(const z_canvas_class& canvas, int row, int column)
{
    const double j = canvas.jiange;
    return {static_cast<float>(canvas.left_top.x + column * j),
            static_cast<float>(canvas.left_top.y + row * j), 0.5f};
}

template <typename ColourOf>
void Tp_back_dot::fill_grid(const z_canvas_class& canvas, ColourOf colour_of)
{
    in_step_ = false;
    const size_t n = grid_size(canvas);
    z_back_dot.dot_cs.clear();
    z_back_dot.dot.clear();
    z_back_dot.dot_cs.reserve(n);
    z_back_dot.dot.reserve(n);
    for (int r = 0; r < canvas.h; ++r) {
        for (int c = 0; c < canvas.w; ++c) {
            z_back_Tcontroller cell;
            cell.pix = node_position(canvas, r, c);
            cell.d_color = colour_of(z_back_dot.dot.size());
            cell.dot_t = {static_cast<float>(c), static_cast<float>(r), 0.0f};
            cell.t_array = no_address;
            z_back_dot.dot_cs.push_back(cell);
            z_back_dot.dot.push_back({cell.pix, cell.d_color});
        }
    }
}

void Tp_back_dot::create_dot(const z_canvas_class& canvas)
{
    fill_grid(canvas, [](size_t) { return gl_color{1.0f, 1.0f, 1.0f, 1.0f}; });
}

void Tp_back_dot::create_dot(const z_canvas_class& canvas, const rgb_bitmap& bitmap)
{
    if (bitmap.width != canvas.w || bitmap.height != canvas.h ||
        bitmap.bgr.size() != grid_size(canvas) * 3)
        throw std::invalid_argument("the picture is " + std::to_string(bitmap.width) + " x " +
                                    std::to_string(bitmap.height) + " but the canvas " +
                                    std::to_string(canvas.w) + " x " + std::to_string(canvas.h));
    // Rows of 3 bytes blue, green, red per pixel.
    fill_grid(canvas, [&](size_t i) {
        const uint8_t* px = bitmap.bgr.data() + 3 * i;
        return gl_color{px[2] / 255.0f, px[1] / 255.0f, px[0] / 255.0f, 0.0f};
    });
}

void Tp_back_dot::write_frame(const z_canvas_class& canvas)
{
    const frame_box f = frame_of(canvas);
    z_back_line.resize(5);
    z_back_line[0] = {f.l, f.t, 1.0f};
    z_back_line[1] = {f.r, f.t, 1.0f};
    z_back_line[2] = {f.r, f.b, 1.0f};
    z_back_line[3] = {f.l, f.b, 1.0f};
    z_back_line[4] = {f.l, f.t, 1.0f};
}

void Tp_back_dot::create_line(const z_canvas_class& canvas)
{
    z_back_line.clear();
    z_back_line.shrink_to_fit();
    write_frame(canvas);
}

void Tp_back_dot::write_quad(const z_canvas_class& canvas, float* out) const
{
    const frame_box f = frame_of(canvas);
    const float values[26] = {f.l, f.t, 0, f.r, f.t, 0, f.r, f.b, 0, f.r, f.b, 0, f.l, f.b, 0,
                              f.l, f.t, 0, f.l, f.t, f.r, f.t, f.r, f.b, f.l, f.t};
    std::copy(std::begin(values), std::end(values), out);
}

void Tp_back_dot::create_text_pos(const z_canvas_class& canvas)
{
    const size_t at = z_back_text_pos.size();
    z_back_text_pos.resize(at + 26);
    write_quad(canvas, z_back_text_pos.data() + at);
    z_back_text_pos.shrink_to_fit();
}

void Tp_back_dot::updat_text_pos(const z_canvas_class& canvas)
{
    if (z_back_text_pos.size() < 26)
        z_back_text_pos.resize(26);
    write_quad(canvas, z_back_text_pos.data());
}

void Tp_back_dot::dot_Clear()
{
    in_step_ = false;
    if (!z_back_dot.dot_cs.empty() || !z_back_dot.dot.empty()) {
        z_back_dot.dot_cs = {};
        z_back_dot.dot = {};
    }
}

void Tp_back_dot::line_Clear()
{
    if (!z_back_line.empty())
        z_back_line = {};
}

void Tp_back_dot::text_Clear()
{
    if (!z_back_text_pos.empty())
        z_back_text_pos = {};
}

void Tp_back_dot::sec_clear()
{
    if (!select_line.empty())
        select_line.clear();
}

z_back_Tcontroller Tp_back_dot::get_arrayback_dot_cs(int i, int j, const z_back_Tcontroller& fallback) const
{
    const int64_t index = static_cast<int64_t>(j) + static_cast<int64_t>(i) * p_zcanvas.w;
    if (index < 0 || static_cast<uint64_t>(index) >= z_back_dot.dot_cs.size())
        return fallback;
    return z_back_dot.dot_cs[static_cast<size_t>(index)];
}

void Tp_back_dot::set_item(int i, int j, const z_back_Tcontroller& cell)
{
    if (i < 0 || j < 0 || i >= p_zcanvas.h || j >= p_zcanvas.w ||
        cell_index(i, j) >= z_back_dot.dot_cs.size())
        throw std::out_of_range("cell (" + std::to_string(i) + ", " + std::to_string(j) +
                                ") is outside the grid");
    in_step_ = false;
    z_back_dot.dot_cs[cell_index(i, j)] = cell;
}

void Tp_back_dot::recolour_cells(const std::vector<size_t>& indices, const gl_color& colour)
{
    auto& cells = z_back_dot.dot_cs;
    auto& vertices = z_back_dot.dot;
    for (const size_t i : indices) {
        if (i >= cells.size() || i >= vertices.size())
            continue;
        cells[i].d_color = colour;
        vertices[i].color = colour;
    }
    if (view_)
        view_->updat_vabo_dot(vertices);
}

bool Tp_back_dot::in_step(const z_canvas_class& canvas, const project_document& doc) const
{
    const z_canvas_class& p = placed_for_;
    return in_step_ && !dots_off_nodes_ && doc.bmp_dat.empty() && !doc.TextBmp && canvas.jiange > 1.0f &&
           p.jiange == canvas.jiange && p.left_top.x == canvas.left_top.x && p.left_top.y == canvas.left_top.y &&
           p.w == canvas.w && p.h == canvas.h && placed_cells_ == z_back_dot.dot_cs.size() &&
           placed_cells_ == z_back_dot.dot.size();
}

bool Tp_back_dot::rsize_if_needed(const z_canvas_class& canvas, project_document& doc, const rgb_bitmap* bitmap)
{
    if (in_step(canvas, doc))
        return !z_back_dot.dot.empty() || !z_back_line.empty();
    return rsize(canvas, doc, bitmap);
}

bool Tp_back_dot::rsize(const z_canvas_class& canvas, project_document& doc, const rgb_bitmap* bitmap)
{
    in_step_ = false;
    bool changed = false;
    auto& cells = z_back_dot.dot_cs;
    auto& vertices = z_back_dot.dot;
    const size_t n = std::min({cells.size(), vertices.size(), grid_size(canvas)});
    if (n > 0) {
        // A grid denser than one pixel per node draws nothing, unless it
        // shows a picture.
        const bool hide = canvas.jiange <= 1.0f && doc.bmp_dat.empty();
        const gl_color clear{0.0f, 0.0f, 0.0f, 0.0f};
        const double j = canvas.jiange;
        const size_t columns = static_cast<size_t>(canvas.w);
        // The first address naming no dot is reported once the whole grid
        // has its positions; the ports after it are left as they were.
        std::optional<Tcontroll_pix> bad;
        auto& controllers = doc.Tcontroller;
        z_back_Tcontroller* cell = cells.data();
        z_back_array_class* v = vertices.data();
        // Moves the dot at address e to `at`; false when e names no dot.
        // Neighbouring cells mostly hold dots of one port, so the port of
        // the last address is tried first.
        tcontroller_cc* port = nullptr;
        int32_t port_controller = -1, port_index = -1;
        auto place = [&](const Tcontroll_pix& e, const m_Tpoint& at) {
            if (!port || e.tcontoller_n != port_controller || e.port_n != port_index) {
                port = nullptr;
                if (e.tcontoller_n >= 0 && static_cast<size_t>(e.tcontoller_n) < controllers.size()) {
                    auto& ports = controllers[static_cast<size_t>(e.tcontoller_n)].portlist;
                    if (e.port_n >= 0 && static_cast<size_t>(e.port_n) < ports.size())
                        port = &ports[static_cast<size_t>(e.port_n)];
                }
                if (!port)
                    return false;
                port_controller = e.tcontoller_n;
                port_index = e.port_n;
            }
            if (e.pix < 0 || static_cast<size_t>(e.pix) >= port->dot.size() ||
                static_cast<size_t>(e.pix) >= port->dot_cs.size())
                return false;
            port->dot[static_cast<size_t>(e.pix)].pix = at;
            port->dot_cs[static_cast<size_t>(e.pix)].pix = at;
            return true;
        };
        for (size_t i = 0, r = 0; i < n; ++r) {
            const float y = static_cast<float>(canvas.left_top.y + static_cast<double>(r) * j);
            const size_t end = std::min(n, i + columns);
            for (size_t c = 0; i < end; ++i, ++c) {
                const m_Tpoint at{static_cast<float>(canvas.left_top.x + static_cast<double>(c) * j), y, 0.5f};
                v[i].color = hide ? clear : cell[i].d_color;
                v[i].pix = at;
                cell[i].pix = at;
                const Tcontroll_pix& a = cell[i].t_array;
                if (a.tcontoller_n == -1 || a.port_n == -1 || a.pix == -1 || !cell[i].t_array_dot || bad)
                    continue;
                // A cell of one layer holds its only address in t_array as
                // well (the newest entry of the list), so the list itself,
                // elsewhere on the heap, is read only for cells of several.
                if (cell[i].layer == 1) {
                    if (!place(a, at))
                        bad = a;
                    continue;
                }
                for (const Tcontroll_pix& e : *cell[i].t_array_dot) {
                    if (!place(e, at)) {
                        bad = e;
                        break;
                    }
                }
            }
        }
        if (bad)
            throw bad_address(*bad);
        if (view_)
            view_->updat_vabo_dot(vertices);
        changed = true;
    }
    in_step_ = true;
    dots_off_nodes_ = false;
    placed_for_ = canvas;
    placed_cells_ = cells.size() == vertices.size() ? cells.size() : SIZE_MAX;
    if (!z_back_line.empty()) {
        write_frame(canvas);
        if (view_)
            view_->updat_vabo_line(z_back_line);
        changed = true;
    }
    if (bitmap && !z_back_text_pos.empty()) {
        updat_text_pos(canvas);
        if (view_)
            view_->updat_text(bitmap, z_back_text_pos);
    }
    return changed;
}

template <typename ColourOf>
void Tp_back_dot::move_grid(const z_canvas_class& canvas, size_t limit, ColourOf colour_of)
{
    in_step_ = false;
    const size_t n = std::min({z_back_dot.dot_cs.size(), z_back_dot.dot.size(), grid_size(canvas), limit});
    size_t i = 0;
    for (int r = 0; r < canvas.h && i < n; ++r) {
        for (int c = 0; c < canvas.w && i < n; ++c, ++i) {
            z_back_Tcontroller& cell = z_back_dot.dot_cs[i];
            cell.pix = node_position(canvas, r, c);
            z_back_dot.dot[i] = {cell.pix, colour_of(i)};
        }
    }
}

void Tp_back_dot::updat_bakdot(const z_canvas_class& canvas)
{
    move_grid(canvas, SIZE_MAX, [&](size_t i) { return z_back_dot.dot_cs[i].d_color; });
}

void Tp_back_dot::updat_bakdot(const z_canvas_class& canvas, const std::vector<z_back_array_class>& colours)
{
    move_grid(canvas, colours.size(), [&](size_t i) { return colours[i].color; });
}

TPoint Tp_back_dot::get_mouse_info(float px, float py, const z_canvas_class& canvas) const
{
    const double j = canvas.jiange;
    const double lx = canvas.left_top.x;
    const double ly = canvas.left_top.y;
    TPoint result{-1, -1};
    if (std::trunc(ly - j / 2) < py && py < std::trunc(ly + canvas.h * j - j / 2))
        result.y = static_cast<int32_t>(std::nearbyint(std::fabs(py - ly) / j)) + 1;
    if (std::trunc(lx - j / 2) < px && px < std::trunc(lx + canvas.w * j - j / 2))
        result.x = static_cast<int32_t>(std::nearbyint(std::fabs(px - lx) / j)) + 1;
    return result;
}

TPoint Tp_back_dot::get_select_mouse_info(float px, float py, const z_canvas_class& canvas) const
{
    // The node of the first vertex, in list order, that lies at or after the
    // pointer and within one spacing of it. Node positions grow with the row
    // (y) and the column (x), so that vertex is found by a binary search over
    // the first column (for y) or the first row (for x) of the stored
    // vertices rather than by a scan of the whole grid on every mouse move.
    const double j = canvas.jiange;
    const auto& v = z_back_dot.dot;
    const auto& cells = z_back_dot.dot_cs;
    const size_t stride = canvas.w > 0 ? static_cast<size_t>(canvas.w) : 0;
    const size_t rows = stride && canvas.h > 0 ? std::min(static_cast<size_t>(canvas.h), v.size() / stride) : 0;
    const size_t columns = rows ? stride : 0;

    // For y: vertex of row k is v[k * stride]; for x: vertex of column k is v[k].
    auto search = [&](double p, size_t count, size_t step, auto coordinate) -> int32_t {
        size_t lo = 0, hi = count;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (coordinate(v[mid * step]) >= p)
                hi = mid;
            else
                lo = mid + 1;
        }
        if (lo < count && j >= std::fabs(p - coordinate(v[lo * step])))
            return static_cast<int32_t>(lo);
        return -1;
    };
    // Without increasing positions (a spacing of 0) only the plain scan is exact.
    auto scan = [&](double p, auto coordinate, auto node) -> int32_t {
        for (size_t i = 0; i < v.size() && i < cells.size(); ++i) {
            const double c = coordinate(v[i]);
            if (j >= std::fabs(p - c) && c >= p)
                return node(cells[i]);
        }
        return -1;
    };
    auto y_of = [](const z_back_array_class& a) { return static_cast<double>(a.pix.y); };
    auto x_of = [](const z_back_array_class& a) { return static_cast<double>(a.pix.x); };

    // One axis: before the first node 0, at or past the last node its
    // count, otherwise the search (or, without a spacing, the scan).
    auto axis = [&](double p, double first, int nodes, auto search_axis, auto coordinate, auto node) {
        if (first > p)
            return 0;
        if (p >= first + (nodes - 1) * j)
            return nodes;
        if (j > 0.0)
            return search_axis();
        return scan(p, coordinate, node);
    };
    TPoint result;
    result.y = axis(
        py, canvas.left_top.y, canvas.h, [&] { return search(py, rows, stride, y_of); }, y_of,
        [](const z_back_Tcontroller& c) { return static_cast<int32_t>(c.dot_t.y); });
    result.x = axis(
        px, canvas.left_top.x, canvas.w, [&] { return search(px, columns, 1, x_of); }, x_of,
        [](const z_back_Tcontroller& c) { return static_cast<int32_t>(c.dot_t.x); });
    return result;
}

void Tp_back_dot::add_secline(float x, float y)
{
    const size_t at = select_line.size();
    select_line.resize(at + 5);
    for (size_t k = 0; k < 5; ++k)
        select_line[at + k] = {x, y, 1.0f};
    if (view_)
        view_->creat_vabo_sectline(select_line, 3);
}

void Tp_back_dot::move_secline(float ax, float ay, float bx, float by)
{
    if (select_line.size() < 5)
        return;
    select_line[1] = {bx, ay, 1.0f};
    select_line[2] = {bx, by, 1.0f};
    select_line[3] = {ax, by, 1.0f};
    select_line[4] = {ax, ay, 1.0f};
    if (view_)
        view_->updat_vabo_selectline(select_line);
}

void Tp_back_dot::add_tcontroller(project_document& doc, bool)
{
    tcontrooler_type& t = doc.Tcontroller_t;
    const auto count = static_cast<int32_t>(doc.Tcontroller.size());
    if (t.d_point >= 0 && t.d_point < count - 1) {
        ++t.d_point;
        t.d_port = 0;
        t.pix = 0;
        doc.Tcontroller[static_cast<size_t>(t.d_point)].set_now(t.d_point, 0, 0);
        return;
    }
    doc.Tcontroller.emplace_back(t.port_n, t.port_nmax, t.port_nmax_t, t.t_name);
    t.d_point = count;
    t.d_port = 0;
    t.pix = 0;
    doc.Tcontroller.back().set_now(t.d_point, 0, 0);
}

bool Tp_back_dot::add_port(project_document& doc)
{
    const int32_t current = doc.Tcontroller_t.d_point;
    if (current < 0 || static_cast<size_t>(current) >= doc.Tcontroller.size())
        return false;
    return doc.Tcontroller[static_cast<size_t>(current)].add_port(true);
}
