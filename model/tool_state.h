// What the user is doing on the canvas, kept beside the project rather than
// in it: the active tool and its gestures, the pointer positions they
// started from, the region being marked and the module being placed. No
// save writes any of it; a New or Open starts it afresh (reset_tools).
#pragma once

#include "c_state.h"
#include "pdat_class.h"

#include <array>
#include <cstdint>
#include <vector>

struct grid_pos {
    int32_t x = 0;
    int32_t y = 0;
};

struct tool_state {
    Tc_state p_state;                                // active tool, both gestures, module choices
    std::array<mouse_state_class, 2> mouse_state{}; // mirror of the gestures the select tool reads
    grid_pos pp1, pp2;                               // last mouse positions, pixels
    grid_pos m_info_s, m_info_e, m_info_e_mov;       // region start, end, moving end
    bool dir = false;                                // blink phase of the region mark
    std::vector<z_back_array_class> gl_MKdot;        // module preview dots
    grid_pos mk_hw;                                  // module size: x columns, y rows; 0 x 0 until chosen
};

// A New, Open or import: every gesture and mark goes with the old project
// (the preview's memory too). The module size stays, as the module dialog
// keeps its fields for the next module.
void reset_tools(tool_state& tools);
