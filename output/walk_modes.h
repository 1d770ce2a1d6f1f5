// Walk modes for checking the wiring on the real pixels: each makes the
// frame that both the view and the wall show, lighting dots by their
// address (controller, port, pixel). Each can be narrowed to one controller
// or one port; the dots outside stay dark.
//
// The same patterns, one after the other, make the test effect that the SD
// export writes for controllers that play from their card.
#pragma once

#include "messages.h"
#include "project_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class walk_mode {
    identify, // every port in its port colour, its first pixel blinking white
    chase,    // one pixel moving along each port's wiring
    pixel,    // pixel N of the ports in scope
    full,     // every pixel in one colour at a level (power check)
};

enum class walk_colour { red, green, blue, white };

struct walk_request {
    walk_mode mode = walk_mode::identify;
    int32_t controller = -1; // -1: every controller
    int32_t port = -1;       // -1: every port (of the controller, or of all)
    int64_t position = 0;    // chase: the pixel index now; pixel: N (from 0)
    bool blink_on = true;    // identify: the first pixels lit in this phase
    walk_colour colour = walk_colour::white;
    uint8_t level = 255;     // full: the level of the colour
};

// The frame of the request for the project's grid (one entry per node).
// White is every channel at once, R, G, B and W: the most a pixel draws.
frame walk_frame(const project_document& doc, const walk_request& request);

// Pixels of the longest port in scope (the chase runs through 0 ... this - 1).
int64_t longest_port(const project_document& doc, int32_t controller, int32_t port);

// The chase position after `elapsed_ms` at `pixels_per_second`, looping
// over `length` pixels (0 when the length is 0).
int64_t chase_position(int64_t elapsed_ms, double pixels_per_second, int64_t length);

// Identify blinks twice a second: on for the first half of each 500 ms.
bool identify_blink_on(int64_t elapsed_ms);

// Why the request cannot be shown (controller or port outside the
// project, pixel outside the port), or nullopt.
std::optional<message> check_walk_request(const project_document& doc, const walk_request& request,
                                          std::string_view lg);

// The test effect: identify (4 blinks), a chase through the longest port
// in scope one pixel per frame, then full red, green, blue and white at
// `level`, each for `frames_per_colour` frames.
struct test_effect_options {
    int32_t controller = -1;
    int32_t port = -1;
    uint8_t level = 255;
    int32_t blink_frames = 16;      // frames per blink phase (about half a second at 30 ms)
    int32_t frames_per_colour = 33; // about a second at 30 ms
};
// Frames the test effect will have.
uint64_t test_effect_frame_count(const project_document& doc, const test_effect_options& options);
std::vector<frame> test_effect_frames(const project_document& doc, const test_effect_options& options);

// Appends the test effect as a new effect at the end of the list and makes
// it current. Refused (message, nothing changed) when there is no canvas,
// the scope names nothing, or the frames would not fit in memory.
std::optional<message> add_test_effect(project_document& doc, const test_effect_options& options);
