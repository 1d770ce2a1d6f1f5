// `veltorpix check FILE.qv [--json]`: the installation check without a
// window, with the chip's timing taken from the catalogue beside the program.
#pragma once

#include "project_document.h"

#include <QString>

#include <functional>

// Fills the project chip's description from the catalogue file (the model's
// chips, English first, then Chinese), which is where the check finds the
// chip's data rate and bits per colour. Leaves it as it is when the
// catalogue has no chip of that name.
std::function<void(project_document&)> catalogue_describer(const QString& catalogue_file);

// The whole subcommand (argv[1] is "check"); the exit code of check_command.
int check_main(int argc, char** argv);
