// Text files the program shares with Windows systems (project files, DXF,
// colour tables) are in the system's ANSI code page, GBK by default; inside
// the program all text is UTF-8.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* default_ansi_code_page = "GBK";

// Bytes that are not valid in the code page become U+FFFD; nothing is
// guessed or dropped silently. Throws std::runtime_error for an unknown
// code page.
std::string ansi_to_utf8(std::string_view bytes, const char* code_page = default_ansi_code_page);
// Characters the code page cannot hold become '?'. A malformed UTF-8
// sequence becomes one '?' too and costs only its own bytes: what follows
// it (a line end, the next line of a shader) is converted as usual.
std::string utf8_to_ansi(std::string_view text, const char* code_page = default_ansi_code_page);
