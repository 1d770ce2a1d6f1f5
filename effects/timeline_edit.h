// Editing the current effect by frame ranges: the frame clipboard, paste,
// delete, cut and raise (repeat each frame of a range), as reached from the
// timeline grids' popup menus and from the edit page's small dialogs
// (TForm5 Copy, TForm6 Paste, TForm7 Cut, TForm8 Delete, TForm9 Raise).
//
// Frame numbers typed in the dialogs count from 1; ranges from the grids
// are 0-based columns. Numbers that name no frame of the current effect are
// refused with a message and change nothing. Frames from a clipboard taken
// on another canvas size are fitted entry by entry, never read or written
// past either frame's end.
#pragma once

#include "frame_store.h"
#include "messages.h"
#include "project_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A frame range: 0-based indexes, both inclusive.
struct frame_range {
    int32_t first = 0;
    int32_t last = 0;

    friend bool operator==(const frame_range&, const frame_range&) = default;
};

// The selected columns of both timeline grids; each operation picks the
// grid its rule names.
struct timeline_selection {
    frame_range grid1; // StringGrid1 (RGB timeline)
    frame_range grid2; // StringGrid2 (W timeline)
};

// What the shell does after an editing call.
struct edit_outcome {
    bool done = false;                     // the operation ran; its dialog closes
    std::optional<timeline_view> timeline; // set: refresh the timeline widgets with it
    std::optional<int32_t> select_column;  // set: then select this column of StringGrid1
};

// The refusal of frame numbers outside an effect of `count` frames.
message frame_numbers_refusal(const project_document& doc, int32_t count);

// Frames in the clipboard (0 when it is absent).
int32_t clipboard_count(const project_document& doc);

// The Copy, Cut, Delete and Raise buttons and the popup's "加倍" open their
// dialog only while the current effect has frames; Paste only while the
// clipboard holds frames.
bool frame_dialogs_available(const project_document& doc);
bool paste_available(const project_document& doc);

// The clipboard := copies of frames first ... last of the current effect
// (empty when first > last). The previous content is discarded. The range
// must lie within the effect.
void fill_clipboard(project_document& doc, frame_range range);

// pase: the clipboard over the current effect from index jiep on. Frames that
// exist are overwritten in the current view's channels only (r, g, b in the
// RGB view, w in the W view); clipboard frames past the end are appended
// whole, sized to the canvas. jiep must be 0 ... frame count; otherwise a
// message and nothing changes. Nothing happens without clipboard frames.
edit_outcome pase(project_document& doc, int32_t jiep, message_sink& messages);

// del: removes frames sta ... en (0-based, inclusive) when en >= sta, then
// the refresh and column 0 of StringGrid1 selected. Indexes outside the
// effect are refused with a message.
edit_outcome del(project_document& doc, int32_t sta, int32_t en, message_sink& messages);

// ---------------------------------------------------------- popup menus
// Both grids' menus run these. Copy takes its range from the grid of the
// current view; cut and delete always from StringGrid1.

// "复制" (N5Click): reports "从第 a 到第 b 帧Copy 完成". An effect without
// frames leaves the clipboard empty.
edit_outcome popup_copy(project_document& doc, const timeline_selection& s, message_sink& messages);
// "粘贴" -> "前面" / "后面" (N10Click / N11Click): pase at the first selected
// column of the current view's grid, or one after it.
edit_outcome popup_paste(project_document& doc, const timeline_selection& s, bool after,
                         message_sink& messages);
// "剪贴" (N8Click): copy, then remove the range.
edit_outcome popup_cut(project_document& doc, const timeline_selection& s, message_sink& messages);
// "删除" (N7Click): del over the range; reports "从第 a 到第 b 帧Del 完成".
edit_outcome popup_delete(project_document& doc, const timeline_selection& s, message_sink& messages);

// ------------------------------------------------------------- dialogs
// Arguments are the fields' texts as typed (digits only). On showing, the
// shell sets TForm8's start and end to the frame the playhead is on (a
// delete is asked for, not offered over the whole effect) and TForm9's start
// and end to StringGrid1's selected columns + 1.

// TForm5 "复制": frames start ... end into the clipboard (none when start >
// end; the old content goes anyway).
edit_outcome copy_dialog(project_document& doc, std::string_view start, std::string_view end,
                         message_sink& messages);
// TForm6 "前粘贴" (after = false): paste starting at frame n; "后粘贴": at n + 1.
edit_outcome paste_dialog(project_document& doc, std::string_view n, bool after, message_sink& messages);
// TForm7 "剪贴": the smaller to the larger number into the clipboard and out
// of the effect; column 0 selected.
edit_outcome cut_dialog(project_document& doc, std::string_view start, std::string_view end,
                        message_sink& messages);
// TForm8 "删除": del from the smaller to the larger number.
edit_outcome delete_dialog(project_document& doc, std::string_view start, std::string_view end,
                           message_sink& messages);
// TForm9 "加倍": every frame of the range repeated `multiple` times in place
// (10 frames, 3 ... 4, x3 gives 1 2 3 3 3 4 4 4 5 ... 10); the clipboard is
// left empty. A multiple below 1 is refused.
edit_outcome raise_dialog(project_document& doc, std::string_view start, std::string_view end,
                          std::string_view multiple, message_sink& messages);

// The raise itself on 0-based indexes (lo <= hi, within the effect, m >= 1).
edit_outcome raise_frames(project_document& doc, int32_t lo, int32_t hi, int64_t m, message_sink& messages);

// Completion text of the popup operations and conversions:
// "从第 " + (first + 1) + " 到第 " + (last + 1) + " 帧" + what.
std::string range_done_text(frame_range range, std::string_view what);
