// The colour-effect editor's motions: frames made from the colour list on
// the running canvas and written into the current effect. Each press
// continues from the running canvas the previous press left, so repeated
// presses run on seamlessly; the colour index starts at the first colour on
// every press and wraps around the list.
#pragma once

#include "colour_editor.h"
#include "frame_store.h"
#include "messages.h"
#include "project_document.h"
#include "tool_state.h"

#include <cstdint>
#include <optional>

// Motion kinds (ComboBox1).
inline constexpr int shift_kind = 0; // "推移"
inline constexpr int whole_kind = 1; // "整体"

struct motion_result {
    timeline_view timeline;     // the refresh the press ended with
    int32_t frames_written = 0; // frames overwritten or appended
};

// Every motion: nothing happens (nullopt) with an empty colour list, without
// a current effect or on a canvas without cells; a press whose new frames
// would not fit in memory shows a message instead. Otherwise `beats` frames
// are written (none for 0 or less) and the timeline is refreshed, which
// moves the playhead to the last frame.

// lmove — shift left (Ctrl+A): the new colour enters at the right edge. It
// writes from the playhead TotalFrames_d on, over existing frames and then
// appending. In the RGB view it moves r, g, b and each overwritten frame
// keeps its w; with the region tool (m_mk) only the marked rectangle moves.
// In the W view it moves w and each overwritten frame keeps its r, g, b.
std::optional<motion_result> lmove(colour_editor_state& s, project_document& doc, const tool_state& tools, int32_t beats,
                                   message_sink& messages);
// rmove, umove, dmove — shift right (Ctrl+D), up (Ctrl+W), down (Ctrl+S):
// whole colours over the whole canvas, always appended at the end; the new
// colour enters at the left edge, the bottom row and the top row.
std::optional<motion_result> rmove(colour_editor_state& s, project_document& doc, int32_t beats,
                                   message_sink& messages);
std::optional<motion_result> umove(colour_editor_state& s, project_document& doc, int32_t beats,
                                   message_sink& messages);
std::optional<motion_result> dmove(colour_editor_state& s, project_document& doc, int32_t beats,
                                   message_sink& messages);
// zt — whole ("整体"): every frame one colour of the list in turn, appended.
std::optional<motion_result> zt(colour_editor_state& s, project_document& doc, int32_t beats,
                                message_sink& messages);

// Action1 ... Action4 (Button1-Button4, Ctrl+A/D/W/S): Action1 runs lmove for
// "推移" and zt for "整体"; the others run rmove, umove, dmove for "推移"
// only and nothing for "整体".
std::optional<motion_result> run_action(int action, int kind, colour_editor_state& s, project_document& doc,
                                        const tool_state& tools, int32_t beats, message_sink& messages);

// The rectangle the region-tool shift moves: columns x0 ... x1-1 and rows
// y0 ... y1-1, from the region start m_info_s and the marked corner
// m_info_e_mov (the corner the blinking mark shows), each held to the canvas
// (0 ... w, 0 ... h) and ordered.
struct shift_region {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;

    friend bool operator==(const shift_region&, const shift_region&) = default;
};
shift_region region_of(const z_canvas_class& canvas, const tool_state& tools);
