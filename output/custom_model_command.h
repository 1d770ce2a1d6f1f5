// The headless custom-model commands:
//   veltorpix export-model FILE.qv --out MODEL.xmodel [--controller N [--port N]] [--name TEXT]
//   veltorpix import-model MODEL.xmodel --chip NAME --out PROJECT.qv [--model KT-30]
//             [--lamp RGB|RGBW|W] [--ppp 512] [--remark TEXT]
// The import takes the same choices as import-dxf and saves the new project.
#pragma once

#include "import_command.h"

#include <iosfwd>
#include <string>
#include <vector>

std::string export_model_usage();
std::string import_model_usage();

// The words after the command; the exit status: 0 done, 1 failed, 2 a
// wrong call.
int export_model_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int import_model_command(const std::vector<std::string>& words, const command_environment& env, std::ostream& out,
                         std::ostream& err);
