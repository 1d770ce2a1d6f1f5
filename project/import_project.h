// Starting a project from a DXF drawing or a bitmap: the import dialog's
// rules. The dialog (and the import-dxf / import-bmp commands) fill an
// import_form; import_project checks it, builds the new project in a
// document of its own and, only when that succeeded, replaces the caller's
// project with it. Any refusal or failure leaves the caller's project as
// it was.
#pragma once

#include "dot_store_view.h"
#include "dxfclass.h"
#include "messages.h"
#include "project_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class import_kind {
    dxf = 1,    // dxf_bmp 1
    bitmap = 2, // dxf_bmp 2
};

// The dialog's values as they stand when OK is pressed.
struct import_form {
    int model_index = -1;         // position in the model list = model table index
    std::string model_text;       // the model's display name
    std::string requested_pixels; // pixels per port v (ComboBox1)
    int lamp_index = 0;           // 0 RGB, 1 RGBW, 2 W
    std::string remark;
    std::string path;   // the project file to be (edt1)
    std::string source; // the drawing or picture (Edit1)
    // Drawing units per grid node ("50"); empty for the scale proposed
    // from the drawing's LED spacing. DXF only.
    std::string scale;
    // The chip chosen in the dialog; without one, the project's chip
    // (P_ic). The dialog keeps its choices to itself until the import has
    // succeeded, so a cancelled import leaves the open project untouched.
    std::optional<ic_class> chip;
};

// Ports of each controller of an imported project: by model index, and 8
// for a model shown as "KT-61". nullopt for an unknown model.
std::optional<int64_t> import_port_count(int model_index, std::string_view model_text);

// The pixels-per-port choices the dialog offers for a model (ComboBox1).
std::vector<std::string> import_port_choices(int model_index);

// The single-port KT-20 must hold the whole canvas: "单机最大点数<" + the
// limit (512 scaled by the lamp type) when h x w nodes exceed it.
std::optional<message> single_port_refusal(const project_document& doc, int64_t h, int64_t w);

// "请先选择dxf文件" / "First open dxf file".
message no_file_message(const std::string& lg);

// The checks that need no file: chip chosen, file chosen, model, lamp type
// and pixels per port. nullopt when the form may go ahead.
std::optional<message> check_import_form(const project_document& doc, const import_form& form);

struct import_outcome {
    bool imported = false;
    bool cancelled = false;
    dxf_placement_summary summary; // DXF: what was placed; bitmap: rows and columns
};

// The import in two steps, so that a window can ask about unsaved changes
// only once the file has proved importable: prepare_import builds the new
// project beside `doc` (which it only reads), adopt_import puts it in
// `doc`'s place, its grid pushing to `view`.
struct prepared_import {
    std::optional<project_document> project; // none after a refusal or failure, which was shown
    dxf_placement_summary summary;
    bool cancelled = false; // the reading was cancelled through `progress`; nothing was shown
};
prepared_import prepare_import(const project_document& doc, import_kind kind, const import_form& form,
                               message_sink& messages, const read_progress& progress = {});
void adopt_import(project_document& doc, project_document&& imported, dot_store_view* view);

// Both steps: on success `doc` holds the new project, otherwise `doc` is
// untouched and every reason was shown through `messages`.
import_outcome import_project(project_document& doc, import_kind kind, const import_form& form,
                              dot_store_view* view, message_sink& messages, const read_progress& progress = {});

// What a drawing proposes before it is imported: its LEDs' most common
// spacing as drawing units per grid node. nullopt after a message when the
// drawing cannot be read, and without one when the reading was cancelled.
std::optional<double> propose_dxf_scale(const std::string& path, const std::string& lg, message_sink& messages,
                                        const read_progress& progress = {});
