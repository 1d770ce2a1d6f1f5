// Live output settings of each controller: protocol, address, port, start
// universe or byte offset, and whether the controller is sent to. They are
// kept beside the project in "dat/live_output.ini", a file of their own, so
// the project file and its binary files keep their format and older copies
// of the program still open the project.
//
// The file is outside input: every value is checked, a bad one is named with
// its file and line and leaves that controller switched off, so a damaged
// file never makes the program send somewhere the user did not type.
#pragma once

#include "messages.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class live_protocol {
    ddp,            // UDP 4048
    e131_unicast,   // UDP 5568 to the controller's address
    e131_multicast, // UDP 5568 to 239.255.hi.lo per universe, from the typed interface address
};

inline constexpr uint16_t ddp_default_port = 4048;
inline constexpr uint16_t e131_default_port = 5568;
inline constexpr uint16_t e131_first_universe = 1;
inline constexpr uint16_t e131_last_universe = 63999;

struct controller_output {
    live_protocol protocol = live_protocol::ddp;
    // IPv4 address as typed: the controller's for DDP and E1.31 unicast, the
    // sending interface's for E1.31 multicast. Empty: nothing is sent.
    std::string address;
    uint16_t port = 0;            // 0: the protocol's own port
    uint16_t start_universe = 1;  // E1.31
    uint32_t byte_offset = 0;     // DDP
    bool on = false;

    friend bool operator==(const controller_output&, const controller_output&) = default;
};

// Entry c is controller c of the project (from 0); controllers past the end
// have the defaults (off).
struct output_settings {
    std::vector<controller_output> controllers;

    friend bool operator==(const output_settings&, const output_settings&) = default;
};

// The settings of controller c, the defaults when the list is shorter.
controller_output output_of(const output_settings& settings, size_t c);
// Sets the settings of controller c, growing the list as needed.
void set_output_of(output_settings& settings, size_t c, const controller_output& out);

// The name written in the file: "ddp", "e131", "e131-multicast".
std::string_view protocol_name(live_protocol p);
std::optional<live_protocol> parse_protocol(std::string_view name);

// The port packets go to: the typed one, or the protocol's own.
uint16_t effective_port(const controller_output& out);

// A dotted IPv4 address, four decimal numbers 0-255 without leading zeros
// (so "010.1.1.1" is not silently read as octal by anyone).
std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view text);

// Why packets for this controller may not be sent with these settings
// (the address is missing or is no address for the protocol), or nullopt.
// Says nothing about `on`.
std::optional<message> check_controller_output(const controller_output& out, size_t controller,
                                               std::string_view lg);

// The file's text (UTF-8, LF lines): one section "[controller N]" (N from
// 1) per controller whose settings differ from the defaults.
std::string encode_output_settings(const output_settings& settings);

struct output_settings_read {
    output_settings settings;
    std::vector<message> problems; // each names the file and the line
};

inline constexpr size_t output_settings_max_bytes = 1 << 20;
inline constexpr size_t output_settings_max_controllers = 4096;

// Reads the file's text; `file` is the name its messages give.
output_settings_read parse_output_settings(std::string_view text, const std::string& file, std::string_view lg);

// "<folder of the project file>/dat/live_output.ini".
std::string output_settings_path(const std::string& project_path);

// Reads the side file of the project at project_path. A missing file gives
// the defaults without a problem.
output_settings_read read_output_settings(const std::string& project_path, std::string_view lg);

// Writes the side file beside the project, replacing the old one only once
// the new one is complete. nullopt on success, otherwise what went wrong.
std::optional<message> write_output_settings(const std::string& project_path, const output_settings& settings,
                                             std::string_view lg);
