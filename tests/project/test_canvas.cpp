#include "canvas.h"

#include <gtest/gtest.h>

namespace {

// A project whose parameters are set as the New-project dialog leaves them.
project_document parameters(int h, int w, int ports, int capacity)
{
    project_document doc;
    set_canvas_defaults(doc.p_canvas, 800, 600);
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    doc.p_canvas.jiange = 16;
    doc.p_canvas.cir_size = 8;
    doc.Tcontroller_t.t_name = "KT-60";
    doc.Tcontroller_t.t_num = 5;
    doc.Tcontroller_t.port_n = ports;
    doc.Tcontroller_t.port_nmax = 1024;
    doc.Tcontroller_t.port_nmax_t = capacity;
    doc.P_ic.com_name = "WS2811";
    return doc;
}

// Places a dot at (row, column) through the controller, as the layout
// tools do.
void place(project_document& doc, int controller, int row, int column)
{
    Tp_back_dot& store = *doc.z_pbackdot;
    z_back_Tcontroller cell = store.get_arrayback_dot_cs(row, column, {});
    if (!cell.t_array_dot)
        cell.t_array_dot = std::make_shared<address_list>();
    cell.t_array_dot->push_back(no_address);
    ASSERT_TRUE(doc.Tcontroller[static_cast<size_t>(controller)].item(cell));
    cell.t_array = cell.t_array_dot->back();
    cell.has_cir = true;
    cell.layer = static_cast<int>(cell.t_array_dot->size());
    store.set_item(row, column, cell);
}

} // namespace

TEST(NewCanvas, EmptyGridOneControllerOneEffect)
{
    project_document doc = parameters(32, 48, 8, 512);
    doc.ZTcolor_list.push_back({1, {frame(3)}});
    doc.ZTColor_n = 1;
    recording_message_sink messages;
    ASSERT_TRUE(new_canvas(doc, nullptr, nullptr, messages));
    EXPECT_TRUE(messages.shown.empty());

    ASSERT_TRUE(doc.z_pbackdot);
    EXPECT_EQ(doc.z_pbackdot->z_back_dot.dot.size(), 32u * 48u);
    EXPECT_EQ(doc.z_pbackdot->z_back_line.size(), 5u);
    EXPECT_EQ(doc.z_pbackdot->z_back_text_pos.size(), 26u);
    EXPECT_EQ(doc.p_canvas.can_w, 768);
    EXPECT_EQ(doc.p_canvas.can_h, 512);
    EXPECT_FLOAT_EQ(doc.p_canvas.left_top.x, 16);  // (800 - 768) / 2
    EXPECT_FLOAT_EQ(doc.p_canvas.left_top.y, 44);  // (600 - 512) / 2
    EXPECT_EQ(doc.z_pbackdot->get_p_zcanvas().can_w, 768);

    ASSERT_EQ(doc.Tcontroller.size(), 1u);
    EXPECT_EQ(doc.Tcontroller[0].portlist.size(), 8u);
    EXPECT_EQ(doc.Tcontroller[0].port_nmax_t, 512);
    EXPECT_EQ(doc.Tcontroller[0].get_now(), (Tcontroll_pix{0, 0, 0}));
    const auto tree = controller_tree_full(doc.Tcontroller);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].children,
              (std::vector<std::string>{"P1:0", "P2:0", "P3:0", "P4:0", "P5:0", "P6:0", "P7:0", "P8:0"}));

    ASSERT_EQ(doc.ZTcolor_list.size(), 1u);
    EXPECT_EQ(doc.ZTColor_n, 0);
    EXPECT_TRUE(doc.bmp_dat.empty());
    EXPECT_EQ(doc.P_ic.com_name, "WS2811"); // the chosen chip survives the reset
}

TEST(NewCanvas, BitmapFormKeepsTheBackgroundColours)
{
    project_document doc = parameters(2, 3, 1, 512);
    const rgb_bitmap picture{3, 2, {0, 0, 255, 0, 255, 0, 255, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    recording_message_sink messages;
    ASSERT_TRUE(new_canvas(doc, nullptr, &picture, messages));
    ASSERT_EQ(doc.bmp_dat.size(), 6u);
    EXPECT_FLOAT_EQ(doc.bmp_dat[0].color.r, 1.0f);
    EXPECT_FLOAT_EQ(doc.bmp_dat[2].color.b, 1.0f);
    EXPECT_FLOAT_EQ(doc.bmp_dat[5].color.r, 9 / 255.0f);
    EXPECT_TRUE(doc.z_pbackdot->z_back_text_pos.empty()); // no quad over a coloured grid
}

TEST(NewCanvas, FailuresAreReportedByNumber)
{
    struct Case {
        const char* lg;
        bool bitmap;
        message expected;
    };
    const Case cases[] = {
        {"cn", false, {"新建异常4", "提示"}},
        {"en", false, {"mailto4:help@example.org", "warn"}},
        {"en", true, {"mailto3:help@example.org", "warn"}},
        {"cn", true, {"新建异常", "提示"}},
    };
    for (const Case& c : cases) {
        project_document doc = parameters(4, 4, 0, 512); // no ports: no controller can be made
        doc.lg = c.lg;
        doc.support_address = "help@example.org";
        const rgb_bitmap picture{4, 4, std::vector<uint8_t>(48)};
        recording_message_sink messages;
        EXPECT_FALSE(new_canvas(doc, nullptr, c.bitmap ? &picture : nullptr, messages));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0], c.expected);
    }
    // A picture that does not match the canvas is refused the same way.
    project_document doc = parameters(4, 4, 1, 512);
    const rgb_bitmap small{2, 2, std::vector<uint8_t>(12)};
    recording_message_sink messages;
    EXPECT_FALSE(new_canvas(doc, nullptr, &small, messages));
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST(Rebuild, AddressesLayersAndMagentaFromThePorts)
{
    project_document doc = parameters(4, 4, 2, 10);
    recording_message_sink messages;
    ASSERT_TRUE(new_canvas(doc, nullptr, nullptr, messages));
    doc.Tcontroller.emplace_back(2, 1024, 10, "KT-60");
    doc.Tcontroller[1].set_now(1, 0, 0);
    place(doc, 0, 0, 0);
    place(doc, 0, 0, 1);
    place(doc, 0, 2, 2);           // left empty after the rebuild below
    ASSERT_TRUE(doc.Tcontroller[0].add_port());
    place(doc, 0, 1, 1);           // port 1
    place(doc, 1, 1, 1);           // controller 1, same cell: three layers

    // Dots are deleted from the ports (the primary store); colours drift.
    auto& port0 = doc.Tcontroller[0].portlist[0];
    port0.dot_cs.pop_back();
    port0.dot.pop_back();
    port0.dot[0].color = {0.1f, 0.2f, 0.3f, 0.5f};
    doc.Tcontroller[1].portlist[0].dot_cs[0].d_color = {0, 1, 0, 1};

    tcontroller_to_z_pbackdot(doc, messages);
    EXPECT_TRUE(messages.shown.empty());

    const Tp_back_dot& store = *doc.z_pbackdot;
    const auto cell = [&](int r, int c) { return store.z_back_dot.dot_cs[store.cell_index(r, c)]; };
    EXPECT_EQ(cell(2, 2).t_array, no_address);
    EXPECT_FALSE(cell(2, 2).has_cir);
    EXPECT_EQ(cell(2, 2).layer, 0);

    const z_back_Tcontroller stacked = cell(1, 1);
    ASSERT_TRUE(stacked.t_array_dot);
    EXPECT_EQ(*stacked.t_array_dot, (address_list{{0, 1, 0}, {1, 0, 0}}));
    EXPECT_EQ(stacked.layer, 2);
    EXPECT_EQ(stacked.t_array, (Tcontroll_pix{1, 0, 0}));
    EXPECT_EQ(doc.Tcontroller[1].portlist[0].dot_cs[0].layer, 2);
    EXPECT_EQ(doc.p_canvas.layer_max, 2);

    // First dots magenta with their alpha kept; others untouched.
    EXPECT_EQ(port0.dot[0].color.r, 1.0f);
    EXPECT_EQ(port0.dot[0].color.g, 0.0f);
    EXPECT_EQ(port0.dot[0].color.a, 0.5f);
    EXPECT_EQ(doc.Tcontroller[1].portlist[0].dot_cs[0].d_color.g, 0.0f);
    EXPECT_EQ(doc.Tcontroller[1].portlist[0].dot_cs[0].d_color.a, 1.0f);
    EXPECT_EQ(port0.dot[1].color.r, 0.5f);
    EXPECT_EQ(port0.dot_cs[1].t_array, (Tcontroll_pix{0, 0, 1}));
}

TEST(Rebuild, ADotOutsideTheCanvasIsRefusedNotWrittenPastTheGrid)
{
    project_document doc = parameters(3, 3, 1, 10);
    recording_message_sink messages;
    ASSERT_TRUE(new_canvas(doc, nullptr, nullptr, messages));
    place(doc, 0, 0, 0);
    doc.Tcontroller[0].portlist[0].dot_cs[0].dot_t = {5, 1, 0}; // column 5 of 3
    EXPECT_THROW(tcontroller_to_z_pbackdot(doc, messages), std::out_of_range);
    doc.Tcontroller[0].portlist[0].dot_cs[0].dot_t = {0, -1, 0};
    EXPECT_THROW(tcontroller_to_z_pbackdot(doc, messages), std::out_of_range);
}

TEST(Rebuild, NothingToDoWithoutControllers)
{
    project_document doc;
    recording_message_sink messages;
    tcontroller_to_z_pbackdot(doc, messages);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(doc.z_pbackdot);
}
