// What the user is doing on the canvas: the active tool, the two mouse
// gestures and the module dialog's two choices.
#pragma once

#include "pdat_class.h"

#include <array>

class Tc_state {
public:
    Tc_state();

    void set_key_down(key_lock key) { d_keyState = key; }
    key_lock get_key_value() const { return d_keyState; }

    // m.key 1 or 2 replaces that record (key field included); m.key 0 resets
    // both records. Any other key is refused with std::out_of_range.
    void set_mouse(const mouse_state_class& m);
    // Record 1 (left button) or 2 (middle button); any other number throws
    // std::out_of_range.
    mouse_state_class get_mouse(int c) const;

    void set_auto_layer_type_fx(int32_t type) { auto_layer_type = type; }
    int32_t get_auto_layer_type_fx() const { return auto_layer_type; }
    void set_mk_port_dir(int32_t dir) { mk_port_dir = dir; }
    int32_t get_mk_port_dir() const { return mk_port_dir; }

    mouse_state_class mouse_state; // work record

private:
    void reset_mouse();

    key_lock d_keyState = k_null;
    int32_t auto_layer_type = 0; // wiring pattern 1-4, 0 none
    int32_t mk_port_dir = 0;     // module start corner 1-4
    // Position 1 and 2 as callers count; after a reset their key fields
    // hold 0 and 1.
    std::array<mouse_state_class, 2> mouse_state_list;
};
