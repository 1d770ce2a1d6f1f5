// The canvas grid: one cell record and one drawing vertex per node, the frame
// round the grid, the background quad and the rubber band. It maps mouse
// positions to nodes, recomputes positions on zoom, pan and resize, and
// pushes its lists to the view.
#pragma once

#include "dot_store_view.h"
#include "pdat_class.h"
#include "project_document.h"

#include <cstdint>
#include <vector>

// A grid node as the mouse functions report it (x = column, y = row).
struct TPoint {
    int32_t x = 0;
    int32_t y = 0;

    friend bool operator==(const TPoint&, const TPoint&) = default;
};

class Tp_back_dot {
public:
    explicit Tp_back_dot(dot_store_view* view = nullptr) : view_(view), pushes_(this) {}
    Tp_back_dot(const Tp_back_dot&) = delete;
    Tp_back_dot& operator=(const Tp_back_dot&) = delete;

    void set_view(dot_store_view* view) { view_ = view; }
    // What others push through reaches the view (when there is one); a grid
    // pushed from outside is no longer known to be as rsize left it.
    dot_store_view* view() const { return const_cast<push_watch*>(&pushes_); }

    void set_p_zcanvas(const z_canvas_class& canvas) { p_zcanvas = canvas; }
    const z_canvas_class& get_p_zcanvas() const { return p_zcanvas; }

    // h x w plain white cells at their node positions.
    void create_dot(const z_canvas_class& canvas);
    // One cell per bitmap pixel, coloured from it (alpha 0). The bitmap
    // must be canvas.w x canvas.h; std::invalid_argument otherwise.
    void create_dot(const z_canvas_class& canvas, const rgb_bitmap& bitmap);
    void create_line(const z_canvas_class& canvas);
    void create_text_pos(const z_canvas_class& canvas);
    void updat_text_pos(const z_canvas_class& canvas);

    void dot_Clear();
    void line_Clear();
    void text_Clear();
    void sec_clear();

    // Copy of cell (row i, column j); `fallback` when the index is outside
    // the grid.
    z_back_Tcontroller get_arrayback_dot_cs(int i, int j, const z_back_Tcontroller& fallback) const;
    // Overwrites cell (row i, column j) whole; std::out_of_range outside.
    void set_item(int i, int j, const z_back_Tcontroller& cell);

    // Recomputes every position after a zoom, pan or resize, moves the wired
    // dots of the ports with their cells and pushes the lists to the view.
    // True when there was a grid or a frame to update. Addresses that name
    // no dot raise std::out_of_range.
    bool rsize(const z_canvas_class& canvas, project_document& doc, const rgb_bitmap* bitmap);
    // True when rsize would change nothing: the grid, its vertices and the
    // wired dots are as the last rsize left them for this geometry and
    // nothing has written them since. Conservative: a background picture,
    // a hidden grid or any outside push answers false.
    bool in_step(const z_canvas_class& canvas, const project_document& doc) const;
    // rsize, unless in_step says it would change nothing.
    bool rsize_if_needed(const z_canvas_class& canvas, project_document& doc, const rgb_bitmap* bitmap);
    // Something wrote positions or colours behind rsize's back.
    void out_of_step() { in_step_ = false; }
    // Gives the cells at `indices` the colour `colour` and their vertices
    // the same, then pushes the vertices to the view. That is what rsize
    // gives a grid that shows its cells (a spacing above 1 pixel, no
    // background picture), and nothing moves: a store in step stays in
    // step. Indices outside the grid are skipped.
    void recolour_cells(const std::vector<size_t>& indices, const gl_color& colour);
    // Selected dots follow the pointer off their nodes (a move), or are all
    // back on nodes again (dropped or returned).
    void dots_off_nodes(bool off) { dots_off_nodes_ = off; }
    // Pan: grid positions from the geometry; vertex colours from the cells,
    // or from `colours` (h x w entries) in the second form.
    void updat_bakdot(const z_canvas_class& canvas);
    void updat_bakdot(const z_canvas_class& canvas, const std::vector<z_back_array_class>& colours);

    // Nearest node, 1-based; -1 in a coordinate outside the grid.
    TPoint get_mouse_info(float px, float py, const z_canvas_class& canvas) const;
    // 0-based index of the first node at or after the pointer, clamped to
    // 0..w and 0..h; -1 where no node qualifies.
    TPoint get_select_mouse_info(float px, float py, const z_canvas_class& canvas) const;

    // Rubber band: started at a point, dragged from a to b.
    void add_secline(float x, float y);
    void move_secline(float ax, float ay, float bx, float by);

    // Wiring cursor moves. add_tcontroller goes on to the next controller,
    // creating one when none follows; add_port to the current controller's
    // next port.
    void add_tcontroller(project_document& doc, bool create_open = false);
    bool add_port(project_document& doc);

    size_t cell_index(int row, int column) const
    {
        return static_cast<size_t>(column) + static_cast<size_t>(row) * static_cast<size_t>(p_zcanvas.w);
    }

    z_canvas_class p_zcanvas;
    tcontroller_cc z_back_dot;              // the grid: h * w cells and vertices, row-major
    std::vector<m_Tpoint> z_back_line;      // frame: 5 points
    std::vector<float> z_back_text_pos;     // background quad: 26 values
    std::vector<m_Tpoint> select_line;      // rubber band: 5 points

private:
    template <typename ColourOf>
    void fill_grid(const z_canvas_class& canvas, ColourOf colour_of);
    // Pan: every cell and vertex at its node position, vertex colours from
    // colour_of(index), for at most `limit` nodes.
    template <typename ColourOf>
    void move_grid(const z_canvas_class& canvas, size_t limit, ColourOf colour_of);
    void write_frame(const z_canvas_class& canvas);
    void write_quad(const z_canvas_class& canvas, float* out) const;

    // Forwards to the view and notes that the grid was written from outside.
    class push_watch : public dot_store_view {
    public:
        explicit push_watch(Tp_back_dot* owner) : owner_(owner) {}
        void updat_vabo_dot(const std::vector<z_back_array_class>& v) override
        {
            owner_->in_step_ = false;
            if (owner_->view_) owner_->view_->updat_vabo_dot(v);
        }
        void updat_vabo_line(const std::vector<m_Tpoint>& p) override { if (owner_->view_) owner_->view_->updat_vabo_line(p); }
        void creat_vabo_sectline(const std::vector<m_Tpoint>& p, int b) override
        {
            if (owner_->view_) owner_->view_->creat_vabo_sectline(p, b);
        }
        void updat_vabo_selectline(const std::vector<m_Tpoint>& p) override
        {
            if (owner_->view_) owner_->view_->updat_vabo_selectline(p);
        }
        void updat_text(const rgb_bitmap* b, const std::vector<float>& q) override { if (owner_->view_) owner_->view_->updat_text(b, q); }

    private:
        Tp_back_dot* owner_;
    };

    dot_store_view* view_ = nullptr;
    push_watch pushes_;
    // What the last complete rsize placed the grid for.
    bool in_step_ = false;
    bool dots_off_nodes_ = false;
    z_canvas_class placed_for_;
    size_t placed_cells_ = 0;
};

// Node position of (row, column) as the grid stores it.
m_Tpoint node_position(const z_canvas_class& canvas, int row, int column);
