// Playback stepping, first and last frame and the scroll bar, as plain
// functions of the playhead and the frame count. The shell moves the
// timeline selection to the column they give (which shows the frame) and
// stores the next playhead afterwards.
#pragma once

#include <cstdint>
#include <optional>

// Playback timer interval (Timer1), milliseconds.
inline constexpr int playback_interval_ms = 30;

struct playback_tick {
    int32_t column = 0;        // column to select now (shows that frame)
    int32_t next_playhead = 0; // TotalFrames_d after the frame is shown

    friend bool operator==(const playback_tick&, const playback_tick&) = default;
};

// One Timer1 step: nothing without frames; otherwise the playhead's column
// and the playhead after it, back to 0 after the last frame. A playhead
// outside the effect (it shrank) starts again at 0.
std::optional<playback_tick> playback_step(int32_t playhead, int32_t frames);

// "首帧": column 0 of both grids; nothing without columns.
std::optional<int32_t> first_frame_column(int32_t columns);
// "末帧": the last column of both grids; nothing without columns.
std::optional<int32_t> last_frame_column(int32_t columns);
// ScrollBar1Change: the column for the scroll bar's position, within the
// effect; nothing without frames.
std::optional<int32_t> scrollbar_column(int32_t position, int32_t frames);
// ScrollBar1's maximum for an effect of `frames` frames.
int32_t scrollbar_max(int32_t frames);
// StringGrid1FixedCellClick: a header click selects the fourth frame (column
// 3); with fewer than four frames there is no such column and nothing
// happens.
std::optional<int32_t> header_click_column(int32_t frames);
