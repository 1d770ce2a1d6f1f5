// The rules behind the New-project dialog: what a lamp-type change does to
// the requested pixels per port, which chip stays chosen when the catalogue
// is read again, what choosing a chip does, and the checks and settings of
// creating a project. The dialog only reads its widgets and calls these.
#pragma once

#include "ic.h"
#include "messages.h"
#include "project_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The chip whose choice fixes a port at one DMX universe.
inline constexpr std::string_view dmx_chip_name = "DMX512标准";
inline constexpr int64_t dmx_universe_size = 512;

// Bounds of what a project may ask for. A side of 2048 nodes already means
// four million grid cells; a port of more than 65535 pixels cannot be
// written to the SD-card header.
inline constexpr int64_t max_canvas_side = 2048;
inline constexpr int64_t max_requested_pixels = 65535;

// A digits-only box's number: nullopt for an empty box, anything but the
// digits 0-9 (surrounding blanks aside), or more than 18 digits.
std::optional<int64_t> parse_count(std::string_view text);

// What choosing a lamp type does to the requested pixels per port v. The
// limit is a channel budget, so RGBW (1) gives 3/4 of v, rounded to the
// nearest with halves to even, and W (2) three times v; either is announced.
// RGB (0) and unknown types leave v alone.
struct lamp_rescale {
    int64_t value = 0;
    bool announce = false;
};
lamp_rescale rescale_for_lamp_type(int64_t v, int rgb_class);
// "端口最大数量：" + value.
message port_max_message(int64_t value, std::string_view lg = "cn");

// The first chip named `name` in each group, taken from the last group that
// has one; nullopt when none has.
std::optional<ic_class> chip_named(const std::vector<TIC_Class>& groups, std::string_view name);
// After the catalogue is read again: a chosen chip is replaced by the chip
// of the same name in Com_IC, when there is one. Returns whether it was.
bool keep_chosen_chip(project_document& doc);

// Choosing a chip makes it the project's chip. The DMX chip also fixes the
// port limit at 512; the return value is then what the pixels box shows.
std::optional<int64_t> choose_chip(project_document& doc, const ic_class& chip);

// The dialog's values as they stand when OK is pressed.
struct new_project_form {
    std::string height;           // canvas rows
    std::string width;            // canvas columns
    int model_index = -1;         // position in the model list = model table index
    std::string model_text;       // the model's display name
    std::string requested_pixels; // pixels per port v
    int lamp_index = 0;           // 0 RGB, 1 RGBW, 2 W
    std::string remark;
    std::string path; // project file
};

struct new_project_outcome {
    bool created = false;
    message refusal; // what to show when nothing was created
};

// Checks the form and, when everything holds, sets the document's canvas,
// controller type and project path for a new canvas. A refusal leaves the
// document exactly as it was.
new_project_outcome create_new_project(project_document& doc, const new_project_form& form);
