// The check of the data files before the main window opens: every damaged
// file is named in one message, and a file the program cannot live with
// stops it.
#pragma once

#include "app_paths.h"
#include "data_files.h"

#include <vector>

// Checks every data file the program reads: settings, language file, chip
// catalogue, shader sources, cursors and logo. An empty list: all sound.
// Messages follow the language of the settings ("cn" when they cannot be
// read). Needs a QGuiApplication (the cursors are decoded).
std::vector<data_file_problem> check_data_files(const app_paths& paths);

// One message for all problems, in the order found.
message data_files_message(const std::vector<data_file_problem>& problems);
// True when one of the problems stops the program.
bool data_files_stop(const std::vector<data_file_problem>& problems);
