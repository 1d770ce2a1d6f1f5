// The headless SD-card export:
//   veltorpix export-sd FILE.qv --out DIR [--gamma 1.8] [--max 255,255,255,255]
//                       [--order RGB|GRB|...|RGBW...] [--pwm] [--seed N]
// DIR plays the folder chosen in the dialog; the options are the dialog's,
// so the command writes the bytes the dialog writes with the same settings.
#pragma once

#include "sd_export.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct export_sd_arguments {
    std::string project_file;
    std::string out_dir;
    int gamma_position = gamma_position_default; // gamma * 10, as the slider holds it
    std::array<uint8_t, 4> max{255, 255, 255, 255};
    std::optional<std::string> order; // none: the program's starting order R, G, B, W
    bool pwm = false;
    std::optional<uint64_t> seed;
};

struct parsed_export_sd_arguments {
    std::optional<export_sd_arguments> arguments;
    std::string error; // when arguments is empty
};

// The words after "export-sd". Options take their value as the next word or
// after "=" ("--gamma 2.2", "--gamma=2.2"). The gamma must be one the
// dialog's slider can show: 0.1 to 3.0 in steps of 0.1.
parsed_export_sd_arguments parse_export_sd_arguments(const std::vector<std::string>& words);

std::string export_sd_usage();

// The options as the export takes them for this project (the colour order
// depends on its lamp type); the error text when the order does not suit it.
struct export_sd_settings_or_error {
    std::optional<sd_export_settings> settings;
    std::string error;
};
export_sd_settings_or_error export_sd_settings(const export_sd_arguments& arguments,
                                               const project_document& doc);

// Writes the cards of a project already read, with z_path the export folder
// name of the settings file. An existing export folder is kept and its
// controller folders are replaced, all of them or (on any failure) none.
// Reports to out and err; returns the exit status: 0 when every file was
// written.
int run_export_sd(const export_sd_arguments& arguments, const project_document& doc,
                  const std::string& z_path, std::ostream& out, std::ostream& err);

// The whole command: the words after "export-sd", the export folder name of
// the settings file. Reads the project as opening it in the window does (a
// project that cannot be read whole is not exported), then writes its
// cards. Returns the exit status: 0 written, 1 failed, 2 a wrong call.
int export_sd_command(const std::vector<std::string>& words, const std::string& z_path, std::ostream& out,
                      std::ostream& err);
