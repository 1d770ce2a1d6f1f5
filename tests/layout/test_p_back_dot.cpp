#include "p_back_dot.h"
#include "recording_view.h"
#include "zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

z_canvas_class canvas(int h, int w, float jiange, float left, float top)
{
    z_canvas_class c;
    c.h = h;
    c.w = w;
    c.jiange = jiange;
    c.left_top = {left, top};
    c.cir_size = static_cast<int>(jiange / 2);
    c.w_width = 800;
    c.w_height = 600;
    return c;
}

// A project with a grid store of the given geometry.
struct fixture {
    project_document doc;
    tool_state tools;
    recording_view view;
    Tp_back_dot* store = nullptr;

    explicit fixture(const z_canvas_class& c)
    {
        doc.p_canvas = c;
        doc.z_pbackdot = std::make_shared<Tp_back_dot>(&view);
        store = doc.z_pbackdot.get();
        store->set_p_zcanvas(c);
        store->create_dot(c);
        store->create_line(c);
        store->create_text_pos(c);
    }

    // Wires the cell at (row, column) to the current controller as the
    // fillers do: the cell's address list grows by one, then item.
    void wire(int row, int column)
    {
        z_back_Tcontroller cell = store->get_arrayback_dot_cs(row, column, {});
        if (!cell.t_array_dot)
            cell.t_array_dot = std::make_shared<address_list>();
        cell.t_array_dot->push_back(no_address);
        ASSERT_TRUE(doc.Tcontroller.back().item(cell));
        cell.t_array = cell.t_array_dot->back();
        cell.has_cir = true;
        cell.layer = static_cast<int>(cell.t_array_dot->size());
        store->set_item(row, column, cell);
    }
};

// The definition of the next-node search as a plain scan, to hold the fast
// search to.
TPoint next_node_by_scan(const Tp_back_dot& s, float px, float py, const z_canvas_class& c)
{
    const double j = c.jiange;
    TPoint r{-1, -1};
    if (c.left_top.y > py) {
        r.y = 0;
    } else if (py >= c.left_top.y + (c.h - 1) * j) {
        r.y = c.h;
    } else {
        for (size_t i = 0; i < s.z_back_dot.dot.size(); ++i) {
            const double vy = s.z_back_dot.dot[i].pix.y;
            if (j >= std::fabs(py - vy) && vy >= py) {
                r.y = static_cast<int>(s.z_back_dot.dot_cs[i].dot_t.y);
                break;
            }
        }
    }
    if (c.left_top.x > px) {
        r.x = 0;
    } else if (px >= c.left_top.x + (c.w - 1) * j) {
        r.x = c.w;
    } else {
        for (size_t i = 0; i < s.z_back_dot.dot.size(); ++i) {
            const double vx = s.z_back_dot.dot[i].pix.x;
            if (j >= std::fabs(px - vx) && vx >= px) {
                r.x = static_cast<int>(s.z_back_dot.dot_cs[i].dot_t.x);
                break;
            }
        }
    }
    return r;
}

} // namespace

TEST(GridStore, PlainGridCellsAndVertices)
{
    fixture f(canvas(3, 4, 10, 100, 50));
    const auto& cells = f.store->z_back_dot.dot_cs;
    const auto& verts = f.store->z_back_dot.dot;
    ASSERT_EQ(cells.size(), 12u);
    ASSERT_EQ(verts.size(), 12u);
    const z_back_Tcontroller& c = cells[f.store->cell_index(2, 3)];
    EXPECT_FLOAT_EQ(c.pix.x, 130);
    EXPECT_FLOAT_EQ(c.pix.y, 70);
    EXPECT_FLOAT_EQ(c.pix.z, 0.5f);
    EXPECT_EQ(c.dot_t.x, 3);
    EXPECT_EQ(c.dot_t.y, 2);
    EXPECT_EQ(c.t_array, no_address);
    EXPECT_EQ(c.layer, 0);
    EXPECT_FALSE(c.has_cir || c.sel_bool || c.Invalid || c.display);
    EXPECT_EQ(c.t_array_dot, nullptr); // no list until an address arrives
    EXPECT_EQ(c.d_color.a, 1.0f);
    EXPECT_FLOAT_EQ(verts[11].pix.x, 130);
    EXPECT_EQ(verts[11].color.r, 1.0f);
    EXPECT_EQ(cells.capacity(), cells.size());
}

TEST(GridStore, BitmapGridTakesPixelColoursWithAlphaZero)
{
    z_canvas_class c = canvas(2, 2, 10, 0, 0);
    rgb_bitmap picture{2, 2, {255, 0, 0, /**/ 0, 255, 0, /**/ 0, 0, 255, /**/ 10, 20, 30}};
    Tp_back_dot store;
    store.create_dot(c, picture);
    const gl_color first = store.z_back_dot.dot[0].color; // blue, green, red bytes
    EXPECT_FLOAT_EQ(first.b, 1.0f);
    EXPECT_FLOAT_EQ(first.r, 0.0f);
    EXPECT_EQ(first.a, 0.0f);
    EXPECT_FLOAT_EQ(store.z_back_dot.dot_cs[3].d_color.r, 30 / 255.0f);
    EXPECT_FLOAT_EQ(store.z_back_dot.dot_cs[3].d_color.b, 10 / 255.0f);

    rgb_bitmap wrong{3, 2, std::vector<uint8_t>(18)};
    EXPECT_THROW(store.create_dot(c, wrong), std::invalid_argument);
}

TEST(GridStore, FrameAndQuadReachOneSpacingBeyondTheGrid)
{
    fixture f(canvas(3, 4, 10, 100, 50));
    // L = 90, T = 40, R = 100 + 40 = 140, B = 50 + 30 = 80.
    const std::vector<std::pair<float, float>> frame = {{90, 40}, {140, 40}, {140, 80}, {90, 80}, {90, 40}};
    ASSERT_EQ(f.store->z_back_line.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(f.store->z_back_line[i].x, frame[i].first) << i;
        EXPECT_FLOAT_EQ(f.store->z_back_line[i].y, frame[i].second) << i;
        EXPECT_FLOAT_EQ(f.store->z_back_line[i].z, 1.0f);
    }
    const std::vector<float> quad = {90, 40, 0, 140, 40, 0, 140, 80, 0, 140, 80, 0, 90, 80, 0,
                                     90, 40, 0, 90, 40, 140, 40, 140, 80, 90, 40};
    EXPECT_EQ(f.store->z_back_text_pos, quad);
}

TEST(GridStore, NearestNodeBoundsAreStrictAndHalvesRoundToEven)
{
    fixture f(canvas(5, 5, 10, 100, 100));
    const z_canvas_class& c = f.doc.p_canvas;
    struct Case {
        float x, y;
        TPoint expected;
    };
    const Case cases[] = {
        {95, 100, {-1, 1}},  // lower bound Trunc(100 - 5) = 95 is strict
        {96, 100, {1, 1}},
        {125, 100, {3, 1}},  // 2.5 rounds to 2
        {135, 100, {5, 1}},  // 3.5 rounds to 4
        {144, 144, {5, 5}},
        {145, 100, {-1, 1}}, // upper bound Trunc(100 + 50 - 5) = 145 is strict
        {100, 94, {1, -1}},
        {50, 50, {-1, -1}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(f.store->get_mouse_info(k.x, k.y, c), k.expected) << k.x << "," << k.y;
}

TEST(GridStore, NextNodeClampsAndMatchesTheScanEverywhere)
{
    {
        fixture f(canvas(4, 6, 10, 100, 100));
        const z_canvas_class& c = f.doc.p_canvas;
        EXPECT_EQ(f.store->get_select_mouse_info(50, 50, c), (TPoint{0, 0}));
        EXPECT_EQ(f.store->get_select_mouse_info(150, 130, c), (TPoint{6, 4}));
        EXPECT_EQ(f.store->get_select_mouse_info(101, 111, c), (TPoint{1, 2}));
        EXPECT_EQ(f.store->get_select_mouse_info(110, 100, c), (TPoint{1, 0}));
    }
    // Spacings with fractions, below one pixel, and a grid moved off the
    // panel: the binary search must agree with the scan at every point.
    const z_canvas_class shapes[] = {canvas(7, 9, 10, 100, 100), canvas(13, 5, 2.5f, 33.3f, -7.75f),
                                     canvas(20, 30, 1, 0, 0), canvas(9, 9, 0.5f, 3, 3),
                                     canvas(1, 1, 16, 50, 50), canvas(3, 3, 0, 10, 10)};
    std::mt19937 random(7);
    for (const z_canvas_class& c : shapes) {
        fixture f(c);
        std::uniform_real_distribution<float> x(c.left_top.x - 3 * c.jiange - 5,
                                                c.left_top.x + (c.w + 3) * c.jiange + 5);
        std::uniform_real_distribution<float> y(c.left_top.y - 3 * c.jiange - 5,
                                                c.left_top.y + (c.h + 3) * c.jiange + 5);
        for (int i = 0; i < 2000; ++i) {
            const float px = i % 3 ? x(random) : std::round(x(random));
            const float py = i % 3 ? y(random) : std::round(y(random));
            ASSERT_EQ(f.store->get_select_mouse_info(px, py, c), next_node_by_scan(*f.store, px, py, c))
                << c.h << "x" << c.w << " j=" << c.jiange << " at " << px << "," << py;
        }
    }
}

TEST(GridStore, ResizeMovesEveryPortEntryOfAMultiLayerCell)
{
    fixture f(canvas(4, 4, 10, 100, 100));
    f.doc.Tcontroller.emplace_back(2, 512, 10, "KT-40");
    f.wire(1, 2);
    f.wire(0, 0);
    ASSERT_TRUE(f.doc.Tcontroller[0].add_port());
    f.wire(1, 2); // multi-layer: the same cell again, in port 1
    const z_back_Tcontroller shared = f.store->get_arrayback_dot_cs(1, 2, {});
    ASSERT_EQ(shared.t_array_dot->size(), 2u);
    EXPECT_EQ(shared.t_array, (Tcontroll_pix{0, 1, 0}));

    z_canvas_class zoomed = f.doc.p_canvas;
    zoomed.jiange = 20;
    zoomed.left_top = {50, 60};
    f.store->set_p_zcanvas(zoomed);
    EXPECT_TRUE(f.store->rsize(zoomed, f.doc, nullptr));

    const auto& ports = f.doc.Tcontroller[0].portlist;
    for (const auto* port : {&ports[0], &ports[1]}) {
        EXPECT_FLOAT_EQ(port->dot[0].pix.x, 90);
        EXPECT_FLOAT_EQ(port->dot[0].pix.y, 80);
        EXPECT_FLOAT_EQ(port->dot_cs[0].pix.x, 90);
        EXPECT_FLOAT_EQ(port->dot_cs[0].pix.y, 80);
    }
    EXPECT_FLOAT_EQ(ports[0].dot[1].pix.x, 50);
    // Moving never recolours a wired dot.
    EXPECT_EQ(ports[0].dot[0].color.g, 0.0f);
    EXPECT_EQ(ports[0].dot[0].color.b, 1.0f);
    // Grid and view agree.
    EXPECT_FLOAT_EQ(f.store->z_back_dot.dot[f.store->cell_index(3, 3)].pix.x, 110);
    EXPECT_FLOAT_EQ(f.store->z_back_dot.dot_cs[f.store->cell_index(3, 3)].pix.y, 120);
    EXPECT_EQ(f.view.dot_updates, 1);
    EXPECT_EQ(f.view.dots.size(), 16u);
    EXPECT_EQ(f.view.line_updates, 1);
    EXPECT_FLOAT_EQ(f.view.line[2].x, 50 + 4 * 20);
}

TEST(GridStore, ResizeHidesAGridDenserThanOnePixelUnlessItShowsAPicture)
{
    fixture plain(canvas(3, 3, 1, 10, 10));
    ASSERT_TRUE(plain.store->rsize(plain.doc.p_canvas, plain.doc, nullptr));
    for (const auto& v : plain.store->z_back_dot.dot)
        EXPECT_EQ(v.color.a + v.color.r + v.color.g + v.color.b, 0.0f);

    fixture picture(canvas(3, 3, 1, 10, 10));
    picture.doc.bmp_dat = picture.store->z_back_dot.dot;
    picture.store->z_back_dot.dot_cs[4].d_color = {0.2f, 0.4f, 0.6f, 0};
    ASSERT_TRUE(picture.store->rsize(picture.doc.p_canvas, picture.doc, nullptr));
    EXPECT_FLOAT_EQ(picture.store->z_back_dot.dot[4].color.g, 0.4f);
}

TEST(GridStore, ResizeOfAnEmptyCanvasUpdatesOnlyTheFrame)
{
    fixture f(canvas(0, 5, 10, 10, 10));
    EXPECT_TRUE(f.store->rsize(f.doc.p_canvas, f.doc, nullptr));
    EXPECT_EQ(f.view.dot_updates, 0);
    EXPECT_EQ(f.view.line_updates, 1);
    f.store->line_Clear();
    EXPECT_FALSE(f.store->rsize(f.doc.p_canvas, f.doc, nullptr));
}

TEST(GridStore, ResizeRefusesAnAddressThatNamesNoDot)
{
    fixture f(canvas(2, 2, 10, 10, 10));
    f.doc.Tcontroller.emplace_back(1, 512, 10, "KT-30");
    z_back_Tcontroller cell = f.store->get_arrayback_dot_cs(0, 1, {});
    cell.t_array = {0, 0, 5};
    cell.t_array_dot = std::make_shared<address_list>(1, Tcontroll_pix{0, 0, 5});
    f.store->set_item(0, 1, cell);
    EXPECT_THROW(f.store->rsize(f.doc.p_canvas, f.doc, nullptr), std::out_of_range);
    EXPECT_THROW(f.store->set_item(2, 0, cell), std::out_of_range);
    // Reading outside gives the caller's record back.
    z_back_Tcontroller mine;
    mine.layer = 77;
    EXPECT_EQ(f.store->get_arrayback_dot_cs(5, 5, mine).layer, 77);
    EXPECT_EQ(f.store->get_arrayback_dot_cs(-1, 0, mine).layer, 77);
}

TEST(GridStore, RubberBandFollowsTheDrag)
{
    fixture f(canvas(2, 2, 10, 10, 10));
    f.store->add_secline(30, 40);
    ASSERT_EQ(f.store->select_line.size(), 5u);
    EXPECT_EQ(f.view.band_creations, 1);
    EXPECT_EQ(f.view.band_buffer, 3);
    f.store->move_secline(30, 40, 70, 90);
    const std::vector<std::pair<float, float>> expected = {{30, 40}, {70, 40}, {70, 90}, {30, 90}, {30, 40}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(f.view.band[i].x, expected[i].first);
        EXPECT_EQ(f.view.band[i].y, expected[i].second);
    }
    f.store->sec_clear();
    EXPECT_TRUE(f.store->select_line.empty());
}

TEST(GridStore, NextControllerMovesOnOrCreatesOne)
{
    fixture f(canvas(2, 2, 10, 10, 10));
    f.doc.Tcontroller_t.port_n = 4;
    f.doc.Tcontroller_t.port_nmax = 1024;
    f.doc.Tcontroller_t.port_nmax_t = 600;
    f.doc.Tcontroller_t.t_name = "KT-50";
    f.doc.Tcontroller.emplace_back(4, 1024, 600, "KT-50");
    f.doc.Tcontroller.emplace_back(4, 1024, 600, "KT-50");
    f.doc.Tcontroller_t.d_port = 3;
    f.doc.Tcontroller_t.pix = 9;

    f.store->add_tcontroller(f.doc);
    EXPECT_EQ(f.doc.Tcontroller.size(), 2u);
    EXPECT_EQ(f.doc.Tcontroller_t.d_point, 1);
    EXPECT_EQ(f.doc.Tcontroller_t.d_port, 0);
    EXPECT_EQ(f.doc.Tcontroller_t.pix, 0);
    EXPECT_EQ(f.doc.Tcontroller[1].get_now(), (Tcontroll_pix{1, 0, 0}));

    f.store->add_tcontroller(f.doc);
    ASSERT_EQ(f.doc.Tcontroller.size(), 3u);
    EXPECT_EQ(f.doc.Tcontroller_t.d_point, 2);
    EXPECT_EQ(f.doc.Tcontroller[2].port_n, 4);
    EXPECT_EQ(f.doc.Tcontroller[2].port_nmax_t, 600);
    EXPECT_EQ(f.doc.Tcontroller[2].get_now(), (Tcontroll_pix{2, 0, 0}));

    EXPECT_TRUE(f.store->add_port(f.doc));
    EXPECT_EQ(f.doc.Tcontroller[2].get_now().port_n, 1);
}

TEST(Zoom, StepsAndLimitsAboutThePointer)
{
    fixture f(canvas(4, 4, 10, 100, 100));
    std::vector<float> in;
    while (fangda(f.doc, f.tools, 100, 100))
        in.push_back(f.doc.p_canvas.jiange);
    EXPECT_EQ(in, (std::vector<float>{20, 40, 80, 160}));
    EXPECT_EQ(f.doc.p_canvas.cir_size, 80);

    fixture g(canvas(4, 4, 10, 100, 100));
    std::vector<float> out;
    while (suoxiao(g.doc, g.tools, 0, 0))
        out.push_back(g.doc.p_canvas.jiange);
    EXPECT_EQ(out, (std::vector<float>{5, 2, 1}));
    EXPECT_EQ(g.doc.p_canvas.cir_size, 0);

    // The node under the pointer stays under it.
    fixture h(canvas(4, 4, 10, 100, 100));
    ASSERT_TRUE(fangda(h.doc, h.tools, 120, 130)); // node (row 3, column 2)
    EXPECT_FLOAT_EQ(h.store->z_back_dot.dot[h.store->cell_index(3, 2)].pix.x, 120);
    EXPECT_FLOAT_EQ(h.store->z_back_dot.dot[h.store->cell_index(3, 2)].pix.y, 130);
    EXPECT_EQ(h.doc.p_canvas.can_w, 80);
    EXPECT_EQ(h.view.dot_updates, 1);
}
