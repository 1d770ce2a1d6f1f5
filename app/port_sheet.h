// Port sheets: one PDF page per controller to wire from, with the layout,
// each port drawn in its colour along the wiring (first pixel marked with
// the port number, last with the count) and a table of the ports.
#pragma once

#include "installation_check.h"
#include "project_document.h"

#include <QColor>
#include <QString>

enum class sheet_paper { a4, letter };

// Colour of port p (from 0) on the sheets.
QColor sheet_port_colour(int port);

// Writes the sheets of every controller, or of controller `controller`
// (from 1) alone. False with `error` set when the file cannot be written or
// the controller does not exist. Needs a QGuiApplication (fonts).
bool write_port_sheets(const project_document& doc, const installation_report& report, const QString& pdf_file,
                       int controller, sheet_paper paper, const QString& project_name, QString& error);

// `veltorpix sheet FILE.qv --out FILE.pdf [--controller N] [--paper a4|letter]`.
int sheet_main(int argc, char** argv);
