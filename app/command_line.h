// The program's own command-line help: `veltorpix --help`, `-h`, `help`,
// `help COMMAND`, `COMMAND --help` and `--version`. They print and exit
// without a display. The manual page is made from the same texts at build
// time, so the two never differ.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

std::string program_help();
// The usage and options of one command; empty for a name that is none.
std::string command_help(std::string_view command);
std::string version_text();

// When the arguments ask for help or the version: prints it and returns
// the exit code (0, or 2 for help on an unknown command). Otherwise
// nothing, and the program goes on.
std::optional<int> help_command(int argc, char** argv, std::FILE* out, std::FILE* err);
