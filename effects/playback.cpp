#include "playback.h"

#include <algorithm>

std::optional<playback_tick> playback_step(int32_t playhead, int32_t frames)
{
    if (frames <= 0)
        return std::nullopt;
    const int32_t column = playhead >= 0 && playhead < frames ? playhead : 0;
    const int32_t next = column + 1 > frames - 1 ? 0 : column + 1;
    return playback_tick{column, next};
}

std::optional<int32_t> first_frame_column(int32_t columns)
{
    if (columns <= 0)
        return std::nullopt;
    return 0;
}

std::optional<int32_t> last_frame_column(int32_t columns)
{
    if (columns <= 0)
        return std::nullopt;
    return columns - 1;
}

std::optional<int32_t> scrollbar_column(int32_t position, int32_t frames)
{
    if (frames <= 0)
        return std::nullopt;
    return std::clamp(position, 0, frames - 1);
}

int32_t scrollbar_max(int32_t frames)
{
    return std::max(frames - 1, 0);
}

std::optional<int32_t> header_click_column(int32_t frames)
{
    if (frames < 4)
        return std::nullopt;
    return 3;
}
