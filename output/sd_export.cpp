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

message existing_folder_question(std::string_view z_path)
{
    return chinese_message(std::string(z_path) + "文件夹存在是否删除?");
}

message out_ok_message()
{
    return {"OUT OK", std::string(english_caption)};
}

sd_export_result export_sd_card(const project_document& doc, const sd_export_request& request,
                                const sd_export_settings& settings)
{
    sd_export_result result;
    const sd_model_format* format = sd_model_format_named(project_model_name(doc));
    if (!format) {
        result.status = sd_export_status::no_writer;
        return result;
    }
    if (request.chosen_folder.empty()) {
        result.status = sd_export_status::no_folder;
        return result;
    }
    if (std::optional<message> refusal = check_sd_project(*format, doc, settings)) {
        result.problem = std::move(refusal);
        return result;
    }

    fs::path root = fs::path(request.chosen_folder);
    if (!format->own_folder) {
        const std::string_view name = trimmed(request.z_path);
        if (!is_plain_folder_name(name)) {
            const std::string shown = "\"" + request.z_path + "\"";
            result.problem = bilingual_message(
                settings.lg,
                "设置文件 system/config.ini 中 [zpath] path 的导出文件夹名称 " + shown +
                    " 无效：必须是一个文件夹名称，不能为空，不能含有 / 或 \\，不能是 . 或 ..；未删除任何文件。",
                "The export folder name " + shown +
                    " in the settings file system/config.ini ([zpath] path) is not a plain folder "
                    "name: it must not be empty, contain / or \\, or be . or ..; nothing was "
                    "deleted or written.");
            return result;
        }
        root = fs::path(z_savepath(request.chosen_folder, name));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(root, ec))) {
            const existing_folder_answer answer =
                request.ask ? request.ask(existing_folder_question(name)) : existing_folder_answer::keep_it;
            if (answer == existing_folder_answer::delete_it) {
                fs::remove_all(root, ec);
                if (ec) {
                    result.problem = bilingual_message(
                        settings.lg, "无法删除文件夹 \"" + root.string() + "\"：" + ec.message(),
                        "Cannot delete the folder \"" + root.string() + "\": " + ec.message());
                    return result;
                }
            }
        }
        // A missing folder is made by the writer with its controller
        // folders, so a cancelled export takes it away again.
    }
    return write_sd_card(*format, doc, root, settings, request.progress);
}
