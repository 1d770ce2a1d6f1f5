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

// z_path + "文件夹存在是否删除?" under "提示", or the English question
// under "warn" when lg is not "cn".
message existing_folder_question(std::string_view z_path, std::string_view lg = "cn");
// "OUT OK" under "warn".
message out_ok_message();

enum class existing_folder_answer {
    delete_it, // "Yes": the new card replaces the folder and everything in it
    keep_it,   // "No": the folder stays as it is and nothing is written
    // No one to ask (the command line): the controller folders in it are
    // replaced, anything else in it stays.
    replace_controller_folders,
};

struct sd_export_request {
    std::string chosen_folder; // strDirectory1: empty when no folder was chosen
    std::string z_path;        // the export folder's name, from the settings file
    // Asked when the export folder exists already, before anything is
    // written; without it, replace_controller_folders.
    std::function<existing_folder_answer(const message& question)> ask;
    sd_progress_callback progress;
};

// What an export will do, worked out before anything is written, so that
// the question about an existing folder is answered before any writing
// (and any progress window) starts.
struct sd_export_plan {
    // Set when the export ends before writing (no writer, no folder, a
    // project or folder name that is refused); nothing was touched.
    std::optional<sd_export_result> done;
    const sd_model_format* format = nullptr;
    std::filesystem::path folder;    // where the card goes
    std::optional<message> question; // the export folder exists: ask this first
};

// KT-10 writes straight into the chosen folder (its controller folders are
// replaced); every other model into z_savepath, which is asked about when
// it exists.
sd_export_plan plan_sd_export(const project_document& doc, const sd_export_request& request,
                              const sd_export_settings& settings);

// Writes the card of a plan without `done`; `answer` is the answer to its
// question (not read when it has none). The new card is written whole
// beside the folder and takes its place only once every file is complete,
// so anything but written leaves the folder as it was; nothing outside the
// chosen folder is ever touched.
sd_export_result run_sd_export(const sd_export_plan& plan, existing_folder_answer answer,
                               const project_document& doc, const sd_export_settings& settings,
                               const sd_progress_callback& progress = {});

// plan_sd_export, the question through request.ask, run_sd_export.
sd_export_result export_sd_card(const project_document& doc, const sd_export_request& request,
                                const sd_export_settings& settings);
