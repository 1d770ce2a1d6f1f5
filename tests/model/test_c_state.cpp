#include "c_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(InteractionState, StartsWithNoToolAndTwoResetRecords)
{
    Tc_state s;
    EXPECT_EQ(s.get_key_value(), k_null);
    EXPECT_EQ(s.get_mouse(1), (mouse_state_class{0, 0, 0}));
    EXPECT_EQ(s.get_mouse(2), (mouse_state_class{1, 0, 0}));
    EXPECT_EQ(s.get_auto_layer_type_fx(), 0);
    EXPECT_EQ(s.get_mk_port_dir(), 0);
}

TEST(InteractionState, SetMouseReplacesByPositionAndKeyZeroResetsBoth)
{
    Tc_state s;
    s.set_mouse({2, 1, 0});
    EXPECT_EQ(s.get_mouse(2), (mouse_state_class{2, 1, 0}));
    s.set_mouse({1, 2, 3});
    EXPECT_EQ(s.get_mouse(1), (mouse_state_class{1, 2, 3}));

    s.set_mouse({0, 5, 5});
    EXPECT_EQ(s.get_mouse(1), (mouse_state_class{0, 0, 0}));
    EXPECT_EQ(s.get_mouse(2), (mouse_state_class{1, 0, 0}));
}

TEST(InteractionState, RecordNumbersOtherThanOneAndTwoAreErrors)
{
    Tc_state s;
    for (int c : {0, 3, -1})
        EXPECT_THROW(s.get_mouse(c), std::out_of_range) << c;
    EXPECT_THROW(s.set_mouse({3, 1, 1}), std::out_of_range);
    EXPECT_EQ(s.get_mouse(1), (mouse_state_class{0, 0, 0}));
}

TEST(InteractionState, ToolAndModuleChoicesAreKeptUntilChanged)
{
    Tc_state s;
    s.set_key_down(k_add_m3);
    s.set_auto_layer_type_fx(4);
    s.set_mk_port_dir(2);
    EXPECT_EQ(s.get_key_value(), k_add_m3);
    EXPECT_EQ(s.get_auto_layer_type_fx(), 4);
    EXPECT_EQ(s.get_mk_port_dir(), 2);
}
