// Placing and wiring dots: one node at a time, whole regions in the four S
// and Z patterns from any corner, modules, and single dots.
#pragma once

#include "p_back_dot.h"
#include "project_document.h"
#include "tool_state.h"

// Wiring patterns: 1 S-type rows, 2 S-type columns, 3 Z-type rows,
// 4 Z-type columns. Start corners: 1 left top, 2 right top, 3 left bottom,
// 4 right bottom.
inline constexpr int pattern_count = 4;
inline constexpr int corner_count = 4;

// Wires the node (row, column) to the current controller and port, moving
// on to the next port or controller when full. A node that already holds an
// address is skipped unless multi-layer placement is on. Afterwards the grid
// cell and the port entry are equal and the wiring cursor names the dot.
// False when the node was skipped or lies outside the grid.
bool process_node(project_document& doc, int row, int column);

// Region fillers: s is the first corner and e the second, in next-node
// coordinates; the region is the columns and rows between them (the larger
// ends excluded). The walk starts at the corner in the name: h rows, l
// columns; lt, rt, lb, rb the corner; s serpentine, z comb.
void set_auto_h_ltaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_h_rtaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_h_lbaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_h_rbaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_l_ltaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_l_rtaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_l_lbaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_l_rbaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_h_ltaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_h_rtaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_h_lbaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_h_rbaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_l_ltaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_l_rtaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_l_lbaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_auto_l_rbaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);

// The region filler of `pattern` (1-4) and `corner` (1-4); the tool state
// keeps both as the last pattern and corner used.
void fill_region(project_document& doc, tool_state& tools, int pattern, int corner, TPoint s, TPoint e);

// set_auto_m1 ... set_auto_m4 — fill the region from tools.m_info_s to
// tools.m_info_e with pattern 1 ... 4, starting at the corner of the first
// click.
void set_auto_m1(project_document& doc, tool_state& tools);
void set_auto_m2(project_document& doc, tool_state& tools);
void set_auto_m3(project_document& doc, tool_state& tools);
void set_auto_m4(project_document& doc, tool_state& tools);
void set_auto_m(project_document& doc, tool_state& tools, int pattern);

// Module fillers: s is the module's top-left node and e the node beyond its
// bottom-right one; the corner only chooses where the walk starts. Nodes
// outside the grid are skipped.
void set_mk_h_ltaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_h_rtaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_h_lbaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_h_rbaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_l_ltaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_l_rtaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_l_lbaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_l_rbaddcir_s(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_h_ltaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_h_rtaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_h_lbaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_h_rbaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_l_ltaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_l_rtaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_l_lbaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);
void set_mk_l_rbaddcir_z(project_document& doc, tool_state& tools, TPoint s, TPoint e);

// The module filler of `pattern` and `corner`.
void fill_module(project_document& doc, tool_state& tools, int pattern, int corner, TPoint s, TPoint e);

// Places one module with its top-left node at s, using the pattern and
// corner kept in the interaction state. With `independent_port` the module
// starts at pixel 0 of a port of its own (the next port, or the next
// controller when the current one has none left). The caller has checked
// the footprint (has_cir_bool) unless multi-layer placement is on.
void place_module(project_document& doc, tool_state& tools, TPoint s, bool independent_port);

// add_onedot — wires the single node s (column s.x, row s.y).
void add_onedot(project_document& doc, TPoint s, TPoint e);

// has_cir_bool — true when the footprint of mk_hw rows and columns whose
// top-left node is the node nearest to pp2 leaves the grid or covers a
// wired node.
bool has_cir_bool(const project_document& doc, const tool_state& tools);

// "新建端口": the wiring cursor moves to the next port of the current
// controller, or to the next controller when it has none left.
void next_port_for_single_dots(project_document& doc);
