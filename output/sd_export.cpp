#include "sd_export.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

bool is_plain_folder_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

std::string z_savepath(std::string_view strDirectory1, std::string_view z_path)
{
    return std::string(strDirectory1) + "/" + std::string(z_path);
}

message existing_folder_question(std::string_view z_path, std::string_view lg)
{
    return bilingual_message(lg, std::string(z_path) + "文件夹存在是否删除?",
                             "The folder " + std::string(z_path) + " exists already. Delete it?");
}

message out_ok_message()
{
    return {"OUT OK", std::string(english_caption)};
}

sd_export_plan plan_sd_export(const project_document& doc, const sd_export_request& request,
                              const sd_export_settings& settings)
{
    sd_export_plan plan;
    auto end_with = [&](sd_export_status status, std::optional<message> problem) {
        sd_export_result r;
        r.status = status;
        r.problem = std::move(problem);
        plan.done = std::move(r);
        return plan;
    };
    plan.format = sd_model_format_named(project_model_name(doc));
    if (!plan.format)
        return end_with(sd_export_status::no_writer, std::nullopt);
    if (request.chosen_folder.empty())
        return end_with(sd_export_status::no_folder, std::nullopt);
    if (std::optional<message> refusal = check_sd_project(*plan.format, doc, settings))
        return end_with(sd_export_status::failed, std::move(refusal));

    plan.folder = fs::path(request.chosen_folder);
    if (plan.format->own_folder)
        return plan;
    const std::string_view name = trimmed(request.z_path);
    if (!is_plain_folder_name(name)) {
        const std::string shown = "\"" + request.z_path + "\"";
        return end_with(sd_export_status::failed,
                        bilingual_message(settings.lg,
                                          "设置文件 system/config.ini 中 [zpath] path 的导出文件夹名称 " + shown +
                                              " 无效：必须是一个文件夹名称，不能为空，不能含有 / 或 \\，不能是 . 或 "
                                              "..；未删除任何文件。",
                                          "The export folder name " + shown +
                                              " in the settings file system/config.ini ([zpath] path) is not a plain "
                                              "folder name: it must not be empty, contain / or \\, or be . or ..; "
                                              "nothing was deleted or written."));
    }
    plan.folder = fs::path(z_savepath(request.chosen_folder, name));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(plan.folder, ec)))
        plan.question = existing_folder_question(name, settings.lg);
    return plan;
}

sd_export_result run_sd_export(const sd_export_plan& plan, existing_folder_answer answer,
                               const project_document& doc, const sd_export_settings& settings,
                               const sd_progress_callback& progress)
{
    if (plan.done)
        return *plan.done;
    // A folder that is missing is made whole by the writer; one that has
    // appeared since the plan was made loses nothing but its controller
    // folders, as no one was asked about it.
    sd_card_place place = sd_card_place::controller_folders;
    if (plan.question) {
        if (answer == existing_folder_answer::keep_it) {
            sd_export_result declined;
            declined.status = sd_export_status::declined;
            return declined;
        }
        if (answer == existing_folder_answer::delete_it)
            place = sd_card_place::whole_folder;
    }
    return write_sd_card(*plan.format, doc, plan.folder, settings, progress, place);
}

sd_export_result export_sd_card(const project_document& doc, const sd_export_request& request,
                                const sd_export_settings& settings)
{
    const sd_export_plan plan = plan_sd_export(doc, request, settings);
    existing_folder_answer answer = existing_folder_answer::replace_controller_folders;
    if (!plan.done && plan.question && request.ask)
        answer = request.ask(*plan.question);
    return run_sd_export(plan, answer, doc, settings, request.progress);
}
