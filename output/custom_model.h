// The layout as a custom-model file for other sequencers: the whole project
// as one model, or one controller or one port of it, and such a file read
// back to start a project.
//
// What is written, one XML element:
//   <custommodel name="..." parm1="W" parm2="H" Depth="D"
//                CustomModel="..." CustomModelCompressed="..."/>
// parm1 and parm2 are the grid's width and height. Nodes are numbered from
// 1 in wiring order (controller by controller, port by port, pixel by
// pixel), the order of the channel map, so node n of a whole-project model
// starts at channel (n - 1) x channels per pixel + 1. CustomModel holds the
// grid row by row from the top, rows separated by ";", cells by ",", each
// cell empty or its node's number; a grid node holding several pixels
// holds them in layers, one grid each, separated by "|" (Depth layers).
// CustomModelCompressed lists the same nodes as "node,row,col" (",layer"
// when Depth > 1) entries separated by ";", rows and columns from 0.
//
// The reader takes CustomModelCompressed when it is there and CustomModel
// otherwise, and treats every file as hostile: sizes and node numbers are
// checked, and a cell outside the width and height is an error.
#pragma once

#include "import_project.h"
#include "messages.h"
#include "project_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class custom_model_scope {
    project,
    controller,
    port,
};

struct custom_model_request {
    custom_model_scope scope = custom_model_scope::project;
    int32_t controller = 0; // from 0, for controller and port
    int32_t port = 0;       // from 0, for port
    std::string name;       // the model's name
};

struct custom_model_node {
    uint32_t number = 0; // from 1
    int32_t row = 0;     // from 0, top
    int32_t column = 0;  // from 0, left
    int32_t layer = 0;   // from 0
    friend bool operator==(const custom_model_node&, const custom_model_node&) = default;
};

struct custom_model {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;
    std::vector<custom_model_node> nodes; // by number, then as they stand in the file
};

// The model of the request's part of the layout; nullopt with `problem`
// set when the controller or port does not exist or holds no pixel.
std::optional<custom_model> layout_model(const project_document& doc, const custom_model_request& request,
                                         message& problem);
std::string custom_model_xml(const custom_model& model);

// Writes the file whole or not at all; the problem names the file.
std::optional<message> export_custom_model(const project_document& doc, const custom_model_request& request,
                                           const std::string& path);

struct custom_model_problem {
    std::string cn;
    std::string en;
};
struct custom_model_read {
    std::optional<custom_model> model;
    std::optional<custom_model_problem> problem; // set when model is not
};

// Largest node number and number of nodes read.
inline constexpr uint32_t max_custom_model_nodes = 1u << 22;

custom_model_read parse_custom_model(std::string_view text);
custom_model_read read_custom_model_file(const std::string& path);
message custom_model_message(const std::string& lg, const std::string& path, const custom_model_problem& p);

// Starts a project from a custom-model file with the import form's model,
// lamp type, pixels per port, chip and project path (form.source is the
// file): a canvas of the model's width and height, every node placed on its
// cell in number order and wired along the ports as they fill, going on to
// the next controller when one is full. On success `doc` holds the new
// project; otherwise it is as it was and every reason was shown.
bool import_custom_model(project_document& doc, const import_form& form, dot_store_view* view,
                         message_sink& messages);
