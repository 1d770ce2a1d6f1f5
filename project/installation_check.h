// Checking an installation before it is built: what each port can carry and
// refresh with the project's chip, the totals per controller and project,
// and the wiring faults an installer would otherwise find on the lift
// (`veltorpix check FILE.qv [--json]` and the Design page's check panel).
#pragma once

#include "pdat_class.h"
#include "project_document.h"
#include "tool_state.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The playback tick: a port must send a whole frame within it.
inline constexpr double playback_tick_seconds = 0.030;

// How a chip family sends its data on one port.
struct chip_timing {
    double data_rate_hz = 800000.0; // bits per second on the wire
    int bits_per_channel = 8;
    int overhead_bits_per_pixel = 0; // start bits, flag bytes
    double reset_seconds = 280e-6;  // gap that latches a frame
    std::string source;             // "catalogue", "table" or "default"
};

// The chip's timing: the data rate and bits per colour from its catalogue
// description where it states them ("800 kHz", "250 kbps", "8 bits each",
// "每色5位"), else from a table of common families by the chip's name, else
// 800 kHz and 8 bits per channel.
chip_timing timing_for_chip(const ic_class& chip);

// Channels per pixel of the lamp type (0 RGB, 1 RGBW, 2 W).
int channels_per_pixel(int rgb_class);
int bits_per_pixel(const chip_timing& t, int rgb_class);
// Seconds to send `pixels` pixels and the reset gap.
double port_frame_seconds(const chip_timing& t, int rgb_class, int64_t pixels);
// The most pixels one port refreshes within the playback tick.
int64_t largest_pixels_within_tick(const chip_timing& t, int rgb_class);

// Where something is: controller, port and pixel from 1, grid row and
// column from 0 as the files hold them; -1 where it does not apply.
struct check_location {
    int64_t controller = -1;
    int64_t port = -1;
    int64_t pixel = -1;
    int64_t row = -1;
    int64_t column = -1;
    friend bool operator==(const check_location&, const check_location&) = default;
};

enum class wiring_fault_kind {
    unlisted_dot,       // a dot that no grid cell lists
    missing_dot,        // a cell names an address where there is no dot
    duplicate_address,  // two dots with one address
    off_grid,           // a dot outside the canvas
    empty_port_before_used, // an empty port followed by a used one (the card pads it)
    empty_controller,   // a controller with no dots
};
const char* fault_kind_name(wiring_fault_kind kind);

struct wiring_fault {
    wiring_fault_kind kind;
    check_location at;
    std::string text;    // English, naming the place
    std::string text_cn; // the same in Chinese
    friend bool operator==(const wiring_fault& a, const wiring_fault& b)
    {
        return a.kind == b.kind && a.at == b.at;
    }
};

struct port_budget {
    int64_t controller = 0; // from 1
    int64_t port = 0;       // from 1
    int64_t pixels = 0;
    int64_t limit = 0;             // the model's pixels per port
    double refresh_hz = 0.0;       // frames per second the port can send
    bool over_limit = false;       // more pixels than the model exports
    bool too_slow = false;         // cannot send a frame within the tick
    int64_t largest_in_tick = 0;   // most pixels that would
    check_location first, last;    // grid places of the first and last pixel
};

struct totals {
    int64_t pixels = 0;
    int64_t channels = 0;
    int64_t ports_used = 0;
    int64_t sd_bytes_per_frame = 0;
    double sd_bytes_per_second = 0.0;
};

struct installation_report {
    chip_timing timing;
    std::vector<port_budget> ports;
    std::vector<totals> controllers;
    totals project;
    std::vector<wiring_fault> faults;
    std::vector<std::string> reading_problems; // what the project file's reader found damaged
    // Any wiring fault, or a port over its limit or too slow.
    bool has_problems() const;
};

// The check of a project in memory. With a built grid the cells are what
// lists the dots; without one (a project read for checking only) the
// address each dot record carries is.
installation_report check_installation(const project_document& doc);

// Selects on the view what a fault or port names: the dots of its grid node,
// else every dot of its controller. False when nothing can be shown (a dot
// off the grid, a controller without dots, no grid); the selection is then
// cleared.
bool select_check_location(project_document& doc, tool_state& tools, const check_location& at);

// Text and JSON forms of the report.
std::string report_text(const project_document& doc, const installation_report& r);
std::string report_json(const project_document& doc, const installation_report& r);

// Reads a project as the checker sees it (dots outside the canvas kept so
// they can be named). False with `error` naming the file when it cannot.
// What the reader found damaged (but read past) goes to `problems`.
bool read_project_for_check(project_document& doc, const std::string& path, std::vector<std::string>& problems,
                            std::string& error);

// `veltorpix check FILE.qv [--json]` (argv[1] is "check"). `describe` may
// fill in the chip's catalogue description before the timing is chosen.
// Exit code 0 when nothing is wrong, 1 when a fault was found, 2 for a
// wrong call or a project that cannot be read.
int check_command(int argc, char** argv, std::FILE* out, std::FILE* err,
                  const std::function<void(project_document&)>& describe = {});
