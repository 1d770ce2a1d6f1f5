#include "p_back_dot.h"
#include "selection.h"
#include "zoom.h"

#include <gtest/gtest.h>

namespace {

bool same(const gl_color& a, const gl_color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Two controllers of two ports on a 4 x 4 grid, wired as the tools wire.
struct wired_project {
    project_document doc;

    wired_project()
    {
        doc.p_canvas.h = doc.p_canvas.w = 4;
        doc.p_canvas.jiange = 10;
        doc.p_canvas.left_top = {100, 100};
        doc.z_pbackdot = std::make_shared<Tp_back_dot>();
        doc.z_pbackdot->set_p_zcanvas(doc.p_canvas);
        doc.z_pbackdot->create_dot(doc.p_canvas);
        for (int c = 0; c < 2; ++c) {
            doc.Tcontroller.emplace_back(2, 512, 2, "KT-40");
            doc.Tcontroller.back().set_now(c, 0, 0);
            for (int i = 0; i < 3; ++i)
                wire(c, c * 2 + i / 2, i % 2 + 1);
        }
    }

    void wire(int controller, int row, int column)
    {
        Tp_back_dot& store = *doc.z_pbackdot;
        z_back_Tcontroller cell = store.get_arrayback_dot_cs(row, column, {});
        if (!cell.t_array_dot)
            cell.t_array_dot = std::make_shared<address_list>();
        cell.t_array_dot->push_back(no_address);
        ASSERT_TRUE(doc.Tcontroller[size_t(controller)].item(cell));
        cell.t_array = cell.t_array_dot->back();
        cell.has_cir = true;
        cell.layer = 1;
        store.set_item(row, column, cell);
    }
};

} // namespace

TEST(Selection, ControllerHighlightAndClearRestoreEveryDot)
{
    wired_project w;
    project_document& doc = w.doc;
    std::vector<gl_color> before;
    for (const auto& port : doc.Tcontroller[1].portlist)
        for (const auto& v : port.dot)
            before.push_back(v.color);

    ASSERT_TRUE(highlight_controller(doc, 1));
    EXPECT_EQ(doc.select_dot.size(), 3u);
    for (const auto& port : doc.Tcontroller[1].portlist)
        for (size_t k = 0; k < port.dot.size(); ++k) {
            EXPECT_TRUE(same(port.dot[k].color, {1, 1, 1, 1}));
            EXPECT_TRUE(port.dot_cs[k].sel_bool);
        }
    const Tp_back_dot& store = *doc.z_pbackdot;
    EXPECT_TRUE(store.z_back_dot.dot_cs[store.cell_index(2, 1)].sel_bool);
    EXPECT_FALSE(store.z_back_dot.dot_cs[store.cell_index(0, 1)].sel_bool); // controller 0
    EXPECT_TRUE(same(doc.Tcontroller[0].portlist[0].dot[1].color, {0.5f, 0, 0, 0.5f}));

    // A zoom in between: the cells keep their new positions when cleared.
    ASSERT_TRUE(fangda(doc, 0, 0));
    select_clear(doc);
    EXPECT_TRUE(doc.select_dot.empty());
    size_t i = 0;
    for (const auto& port : doc.Tcontroller[1].portlist)
        for (const auto& v : port.dot)
            EXPECT_TRUE(same(v.color, before[i++]));
    const auto& cell = store.z_back_dot.dot_cs[store.cell_index(2, 1)];
    EXPECT_FALSE(cell.sel_bool);
    EXPECT_TRUE(same(cell.d_color, doc.Tcontroller[1].portlist[0].color));
    EXPECT_FLOAT_EQ(cell.pix.x, store.z_back_dot.dot[store.cell_index(2, 1)].pix.x);
    EXPECT_FLOAT_EQ(cell.pix.x, 220); // 100 * 2 + one spacing of 20
    EXPECT_EQ(cell.t_array, (Tcontroll_pix{1, 0, 0}));

    EXPECT_FALSE(highlight_controller(doc, 2));
    select_clear(doc); // nothing selected: nothing happens
    EXPECT_TRUE(doc.select_dot.empty());
}
