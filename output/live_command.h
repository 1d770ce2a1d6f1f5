// Live output without a window, for a laptop at the site:
//   veltorpix live FILE.qv [--effect N] [--seconds S] [--gamma G] [--max R,G,B,W] [--order LETTERS]
//   veltorpix walk FILE.qv --mode identify|chase|pixel|full [--controller C] [--port P]
//                  [--pixel N] [--speed PIXELS_PER_S] [--colour red|green|blue|white]
//                  [--level L] [--seconds S]
// Both send to the controllers set up for the project (dat/live_output.ini,
// as the window keeps them) at the playback tick of 30 ms, then print each
// controller's counters.
#pragma once

#include "walk_modes.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct live_command_arguments {
    std::string project_file;
    bool walk = false;
    int32_t effect = 0; // from 0
    double seconds = 10.0;
    int gamma_position = 18; // gamma * 10
    std::array<uint8_t, 4> max{255, 255, 255, 255};
    std::optional<std::string> order;
    walk_request request;
    double speed = 10.0; // chase, pixels per second
    bool help = false;
};

struct parsed_live_arguments {
    std::optional<live_command_arguments> arguments;
    std::string error;
};

// The words after "live" (walk = false) or "walk" (walk = true).
parsed_live_arguments parse_live_arguments(const std::vector<std::string>& words, bool walk);

std::string live_usage();
std::string walk_usage();

// The frame sent at `elapsed_ms` into the run: the effect's frame of the
// 30 ms tick (looping), or the walk's frame at that time.
frame live_command_frame(const project_document& doc, const live_command_arguments& a, int64_t elapsed_ms);

// The whole command. Returns 0 when every frame went out without an error,
// 1 when something failed (nothing to send to, a send error), 2 for a
// wrong call.
int live_command(const std::vector<std::string>& words, bool walk, std::ostream& out, std::ostream& err);
