// DXF export: the layout as an AutoCAD R12 drawing for the installer's CAD
// work, in exactly the form the DXF import reads back. Every wired dot is a
// circle of radius 0.5, the wiring of every port a chain of lines, and
// every port gets a label "C" + controller + "-P" + port with a leader line
// to its first dot. One drawing unit is one grid cell; the drawing is the
// grid mirrored vertically (y grows upwards in CAD). A node that holds
// several dots (layers) has its further dots drawn a fraction of a node
// right and down of it, so that every dot and wire keeps a place of its own.
#pragma once

#include "messages.h"
#include "project_document.h"

#include <string>

// The header template (s_dxf_1): an R12 drawing up to the opening of its
// entity section, CR LF line ends. The program stores it at start-up.
const std::string& dxf_header_template();

// The whole drawing: doc.s_dxf_1 (the template when that is empty), the
// entities and the end of the file.
std::string encode_dxf(const project_document& doc);

// out_autocad's work after a file was chosen: writes the drawing beside
// `path` and puts it in place, then shows "保存DXF完成" / "save dxf file
// ok". False after a message when the file could not be written.
bool out_autocad(const project_document& doc, const std::string& path, message_sink& messages);

// Real numbers in the shortest decimal form ("12", "12.5", "-1.5").
std::string dxf_real(double v);
