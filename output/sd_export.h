// The SD-card export as "OK" runs it after the folder dialog: the folder the
// cards go to, the question about an existing one, and the model's writer.
// The dialog and the command line both come through here, so they write the
// same bytes for the same options.
#pragma once

#include "sd_writer.h"

#include <functional>
#include <string>
#include <string_view>

// A folder name that stays inside the folder it is put in: not empty, no
// separator, not "." or "..". The export deletes this folder, so anything
// else in the settings file must never reach a delete.
bool is_plain_folder_name(std::string_view name);

// z_savepath — strDirectory1 + "/" + z_path.
std::string z_savepath(std::string_view strDirectory1, std::string_view z_path);

// z_path + "文件夹存在是否删除?" under "提示".
message existing_folder_question(std::string_view z_path);
// "OUT OK" under "warn".
message out_ok_message();

enum class existing_folder_answer { delete_it, keep_it };

struct sd_export_request {
    std::string chosen_folder; // strDirectory1: empty when no folder was chosen
    std::string z_path;        // the export folder's name, from the settings file
    // Asked when the export folder exists already; without it the folder is
    // kept (its controller folders are rebuilt all the same).
    std::function<existing_folder_answer(const message& question)> ask;
    sd_progress_callback progress;
};

// KT-10 writes straight into the chosen folder; every other model into
// z_savepath, which is asked about when it exists and deleted on "yes".
// Nothing is deleted before the project has passed the writer's checks, and
// nothing outside the chosen folder is ever deleted.
sd_export_result export_sd_card(const project_document& doc, const sd_export_request& request,
                                const sd_export_settings& settings);
