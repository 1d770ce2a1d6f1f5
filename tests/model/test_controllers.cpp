#include "view_copies.h"
#include "Tcontroller_c.h"
#include "project_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

// A grid cell as a filler hands it to item: its address list already holds
// one more (provisional) entry for the dot being placed.
z_back_Tcontroller cell_at(int col, int row)
{
    z_back_Tcontroller c;
    c.pix = {10.0f * col, 10.0f * row, 0.5f};
    c.dot_t = {float(col), float(row), 0};
    c.has_cir = true;
    c.t_array_dot = std::make_shared<address_list>(1, no_address);
    return c;
}

bool same(const gl_color& a, const gl_color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Every port's dots are numbered 0, 1, 2 ... in order and the grid cells'
// address lists name them.
void expect_consistent(const TController_Class& c)
{
    for (size_t p = 0; p < c.portlist.size(); ++p) {
        const auto& port = c.portlist[p];
        ASSERT_EQ(port.dot_cs.size(), port.dot.size());
        EXPECT_LE(static_cast<int64_t>(port.dot.size()), c.port_nmax_t);
        for (size_t k = 0; k < port.dot_cs.size(); ++k) {
            const Tcontroll_pix expected{c.now_port_fix.tcontoller_n, int32_t(p), int32_t(k)};
            EXPECT_EQ(port.dot_cs[k].t_array, expected);
            ASSERT_TRUE(port.dot_cs[k].t_array_dot);
            EXPECT_EQ(port.dot_cs[k].t_array_dot->back(), expected);
        }
    }
}

} // namespace

TEST(Controller, CreateMakesEmptyPortsAndRefusesImpossibleShapes)
{
    TController_Class c(4, 1024, 600, "KT-50");
    EXPECT_EQ(c.portlist.size(), 4u);
    EXPECT_EQ(c.get_now(), (Tcontroll_pix{0, 0, 0}));
    for (const auto& p : c.portlist) {
        EXPECT_TRUE(same(p.color, {0, 0, 0, 0.5f}));
        EXPECT_TRUE(p.dot.empty());
    }
    EXPECT_THROW(TController_Class(0, 512, 512, "x"), std::invalid_argument);
    EXPECT_THROW(TController_Class(9, 512, 512, "x"), std::invalid_argument);
    EXPECT_THROW(TController_Class(1, 512, 0, "x"), std::invalid_argument);
}

TEST(Controller, PaletteByControllerIndexWithMagentaFirstPixels)
{
    struct Case {
        int controller;
        gl_color colour;
    };
    const Case cases[] = {
        {0, {0.5f, 0, 0, 0.5f}}, {1, {0, 0.5f, 0, 0.5f}}, {2, {0, 0, 0.5f, 0.5f}},
        {3, {0.5f, 0.5f, 0, 0.5f}}, {5, {0, 0.5f, 0, 0.5f}}, {8, {0.5f, 0, 0, 0.5f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.controller);
        TController_Class c(2, 512, 2, "KT-40");
        c.set_now(k.controller, 0, 0);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(c.item(cell_at(i, 0)));
        for (const auto& port : c.portlist) {
            EXPECT_TRUE(same(port.dot[0].color, port_magenta));
            EXPECT_TRUE(same(port.dot[1].color, k.colour));
        }
        expect_consistent(c);
    }
}

// Capacity 3 and 2 ports: dots 1-3 fill port 0, 4-6 port 1 (the 4th is its
// magenta pixel 0), the 7th is refused and changes nothing.
TEST(Controller, ItemMovesToTheNextPortAndRefusesWhenAllAreFull)
{
    TController_Class c(2, 512, 3, "KT-40");
    const Tcontroll_pix expected[] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2},
                                      {0, 1, 0}, {0, 1, 1}, {0, 1, 2}};
    for (int i = 0; i < 6; ++i) {
        auto cell = cell_at(i, 0);
        ASSERT_TRUE(c.item(cell)) << i;
        EXPECT_EQ(cell.t_array_dot->back(), expected[i]) << i;
    }
    EXPECT_TRUE(same(c.portlist[1].dot[0].color, port_magenta));
    EXPECT_EQ(c.port_count[0], 3);
    EXPECT_EQ(c.port_count[1], 3);

    const Tcontroll_pix before = c.get_now();
    auto refused = cell_at(9, 9);
    EXPECT_FALSE(c.item(refused));
    EXPECT_FALSE(c.item(refused)); // asking again must not overfill the last port
    EXPECT_EQ(c.get_now(), before);
    EXPECT_EQ(refused.t_array_dot->back(), no_address);
    EXPECT_EQ(c.get_dot_count(0), 3);
    EXPECT_EQ(c.get_dot_count(1), 3);
    expect_consistent(c);
}

TEST(Controller, ItemContinuesAPartlyFilledPortAndSkipsFullOnes)
{
    // Ports 0, 1, 2 hold 4, 4 and 2 dots of capacity 4: the next dot is
    // pixel 2 of port 2, whatever pixel the cursor claims.
    TController_Class c(3, 512, 4, "KT-60");
    for (int i = 0; i < 4; ++i)
        c.portlist[0].dot_cs.push_back(cell_at(i, 0)), c.portlist[0].dot.push_back({});
    for (int i = 0; i < 4; ++i)
        c.portlist[1].dot_cs.push_back(cell_at(i, 1)), c.portlist[1].dot.push_back({});
    for (int i = 0; i < 2; ++i)
        c.portlist[2].dot_cs.push_back(cell_at(i, 2)), c.portlist[2].dot.push_back({});
    c.set_now(0, 0, 4);
    auto cell = cell_at(5, 5);
    ASSERT_TRUE(c.item(cell));
    EXPECT_EQ(cell.t_array_dot->back(), (Tcontroll_pix{0, 2, 2}));
    EXPECT_EQ(c.get_now(), (Tcontroll_pix{0, 2, 3}));
    EXPECT_EQ(c.get_dot_count(2), 3);
    EXPECT_FALSE(same(c.portlist[2].dot.back().color, port_magenta));
}

TEST(Controller, GetItemReturnsTheNullRecordPastTheEnd)
{
    TController_Class c(2, 512, 10, "KT-40");
    ASSERT_TRUE(c.item(cell_at(3, 4)));
    EXPECT_EQ(c.get_item(0, 0).dot_t.x, 3);
    for (int64_t w : {int64_t{1}, int64_t{-1}, int64_t{100}}) {
        const z_back_Tcontroller n = c.get_item(0, w);
        EXPECT_EQ(n.pix.x, -1);
        EXPECT_EQ(n.pix.y, -1);
        EXPECT_EQ(n.dot_t.x, -1);
        EXPECT_EQ(n.t_array, (Tcontroll_pix{0, 0, 0}));
        EXPECT_EQ(n.t_array_dot, nullptr);
        EXPECT_FALSE(n.has_cir || n.sel_bool || n.display || n.Invalid);
    }
    EXPECT_THROW(c.get_item(2, 0), std::out_of_range);
    EXPECT_THROW(c.get_item(-1, 0), std::out_of_range);
    EXPECT_THROW(c.get_dot_count(5), std::out_of_range);
}

TEST(Controller, AddPortAndSetPortMoveTheCursor)
{
    TController_Class c(2, 512, 3, "KT-40");
    ASSERT_TRUE(c.item(cell_at(0, 0)));

    // set_port to the next port continues after what it holds.
    c.portlist[1].dot_cs.resize(2);
    c.portlist[1].dot.resize(2);
    EXPECT_TRUE(c.set_port(1));
    EXPECT_EQ(c.get_now(), (Tcontroll_pix{0, 1, 2}));
    // On the last port it refuses and leaves the cursor alone.
    EXPECT_FALSE(c.set_port(2));
    EXPECT_EQ(c.get_now(), (Tcontroll_pix{0, 1, 2}));

    TController_Class d(2, 512, 3, "KT-40");
    EXPECT_TRUE(d.add_port());
    EXPECT_EQ(d.get_now(), (Tcontroll_pix{0, 1, 0}));
    EXPECT_EQ(d.port_count[1], 0);
    EXPECT_FALSE(d.add_port());
    EXPECT_EQ(d.get_now(), (Tcontroll_pix{0, 1, 0}));
}

TEST(Controller, ColourCopyNeverChangesTheSourceColours)
{
    project_document doc;
    view_copies copies;
    doc.Tcontroller_t.port_n = 2;
    doc.Tcontroller_t.port_nmax = 512;
    doc.Tcontroller_t.port_nmax_t = 2;
    doc.Tcontroller_t.t_name = "KT-40";
    for (int k = 0; k < 2; ++k) {
        doc.Tcontroller.emplace_back(2, 512, 2, "KT-40");
        doc.Tcontroller.back().set_now(k, 0, 0);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(doc.Tcontroller.back().item(cell_at(i, k)));
    }
    tcontroller_to_color(doc, copies);
    ASSERT_EQ(copies.Tcontroller_color.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        for (size_t p = 0; p < 2; ++p) {
            auto& copy = copies.Tcontroller_color[k].portlist[p];
            const auto& source = doc.Tcontroller[k].portlist[p];
            ASSERT_EQ(copy.dot.size(), source.dot.size());
            // Drawing records only; the dots' cells are read from the source.
            EXPECT_TRUE(copy.dot_cs.empty());
            for (size_t i = 0; i < copy.dot.size(); ++i) {
                EXPECT_EQ(std::memcmp(&copy.dot[i], &source.dot[i], sizeof(z_back_array_class)), 0);
                copy.dot[i].color = {0.1f, 0.2f, 0.3f, 1};
            }
            for (size_t i = 0; i < source.dot.size(); ++i) {
                EXPECT_FALSE(same(source.dot[i].color, {0.1f, 0.2f, 0.3f, 1}));
                EXPECT_FALSE(same(source.dot_cs[i].d_color, {0.1f, 0.2f, 0.3f, 1}));
            }
        }
    }
    // Made again, the copy replaces the old one.
    tcontroller_to_color(doc, copies);
    EXPECT_EQ(copies.Tcontroller_color.size(), 2u);
}

TEST(ControllerTree, TextsInBothForms)
{
    std::vector<TController_Class> cs;
    cs.emplace_back(2, 512, 200, "KT-40");
    cs.emplace_back(2, 512, 200, "KT-40");
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(cs[0].item(cell_at(i, 0)));

    const auto full = controller_tree_full(cs);
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[0].text, "KT-40[1]");
    EXPECT_EQ(full[1].text, "KT-40[2]");
    EXPECT_EQ(full[0].children, (std::vector<std::string>{"P1:120", "P2:0"}));

    const auto brief = controller_tree_short(cs);
    ASSERT_EQ(brief.size(), 2u);
    EXPECT_EQ(brief[1].text, "KT-40[2]");
    EXPECT_TRUE(brief[1].children.empty());
    EXPECT_EQ(controller_port_children(cs[0]), (std::vector<std::string>{"P:120", "P:0"}));
}

TEST(ControllerTree, PortNodeMovesTheWiringCursorToTheEndOfThatPort)
{
    project_document doc;
    doc.Tcontroller.emplace_back(2, 512, 10, "KT-40");
    doc.Tcontroller.emplace_back(2, 512, 10, "KT-40");
    doc.Tcontroller[1].set_now(1, 0, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(doc.Tcontroller[1].item(cell_at(i, 0)));
    doc.Tcontroller[1].set_now(1, 1, 0);

    ASSERT_TRUE(select_port_node(doc, 1, 0));
    EXPECT_EQ(doc.Tcontroller_t.d_point, 1);
    EXPECT_EQ(doc.Tcontroller_t.d_port, 0);
    EXPECT_EQ(doc.Tcontroller[1].get_now(), (Tcontroll_pix{1, 0, 3}));

    EXPECT_FALSE(select_port_node(doc, 2, 0));
    EXPECT_FALSE(select_port_node(doc, 0, 2));
    EXPECT_EQ(doc.Tcontroller_t.d_point, 1);
}
