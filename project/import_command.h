// The import and export commands for scripts, run without a window:
//
//   veltorpix import-dxf FILE.dxf --chip NAME --out PROJECT.qv
//             [--model KT-30] [--lamp RGB|RGBW|W] [--ppp 512] [--remark TEXT]
//             [--scale UNITS_PER_NODE]
//   veltorpix import-bmp FILE.bmp (the same options, without --scale)
//   veltorpix export-dxf PROJECT.qv --out FILE.dxf
//   veltorpix export-bmp PROJECT.qv --out FILE.bmp
//
// The imports follow the import dialog's rules exactly
// (import_project.h) and save the new project as "保存" does; import-dxf
// prints the import's summary and fails, saving nothing, when no LED was
// placed; the exports read the project as
// opening does and write what "导出DXF" and "导出底图" write. The chip
// catalogue and the models' display names live in the program's data
// files, which the caller reads; the commands take them as functions so
// that they can be tested without those files.
#pragma once

#include "ic.h"
#include "import_project.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct chip_lookup {
    std::optional<ic_class> chip;
    std::string problem; // why there is none, when there is none
};

struct command_environment {
    // The chip called `name` in the catalogue of the model `model` (its
    // table name, "KT-30").
    std::function<chip_lookup(std::string_view model, const std::string& name)> find_chip;
    // The model's display name from the settings; the table name when the
    // settings give none.
    std::function<std::string(std::string_view model)> model_name;
};

// `words` are the arguments after the command's name. Every problem goes
// to `err`; the exit code is 0 on success, 1 when the work failed and 2 for
// a wrong call.
int import_command(import_kind kind, const std::vector<std::string>& words, const command_environment& env,
                   std::ostream& out, std::ostream& err);
int export_dxf_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int export_bmp_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// Whether argv[1] names one of these commands.
bool is_import_export_command(std::string_view name);
