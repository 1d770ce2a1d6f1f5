#include "project_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool looks_like_windows(std::string_view path)
{
    if (path.find('\\') != std::string_view::npos)
        return true;
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive;
}

} // namespace

std::optional<project_path_problem> check_project_path(std::string_view text)
{
    if (text.empty())
        return project_path_problem::empty;
    if (looks_like_windows(text))
        return project_path_problem::windows_style;
    if (text.front() != '/')
        return project_path_problem::not_absolute;
    const fs::path path{std::string(text)};
    const std::string name = path.filename().string();
    // "dat" is the folder of the project's data beside the file.
    if (name.empty() || name == "." || name == ".." || name == "dat")
        return project_path_problem::no_file_name;

    std::error_code ec;
    if (fs::is_directory(path, ec))
        return project_path_problem::is_folder;
    // Walk up to the nearest part that exists: it must be a folder we may
    // write into, since every missing folder below it is made on saving.
    fs::path folder = path.parent_path();
    while (true) {
        ec.clear();
        const fs::file_status st = fs::status(folder, ec);
        if (fs::exists(st)) {
            if (!fs::is_directory(st))
                return project_path_problem::file_in_the_way;
            // The file itself may exist already and be replaced: the folder
            // decides, as saving writes beside the file and renames.
            if (::access(folder.c_str(), W_OK | X_OK) != 0)
                return project_path_problem::not_writable;
            return std::nullopt;
        }
        if (!folder.has_parent_path() || folder.parent_path() == folder)
            return project_path_problem::not_writable;
        folder = folder.parent_path();
    }
}

message project_path_message(std::string_view lg, project_path_problem problem, std::string_view path)
{
    const std::string p(path);
    switch (problem) {
    case project_path_problem::empty:
        return bilingual_message(lg, "请填写项目文件路径。", "Please give the project file's path.");
    case project_path_problem::windows_style:
        return bilingual_message(lg, "“" + p + "”是Windows路径，本系统无法使用。请使用如 /home/用户/项目/show.qv 的路径。",
                                 "\"" + p + "\" is a Windows path, which this system cannot use. "
                                 "Use a path such as /home/user/shows/show.qv.");
    case project_path_problem::not_absolute:
        return bilingual_message(lg, "“" + p + "”不是完整路径，请以 / 开头填写完整路径。",
                                 "\"" + p + "\" is not a full path; give the whole path, starting with /.");
    case project_path_problem::no_file_name:
        return bilingual_message(lg, "“" + p + "”没有文件名，请在路径末尾填写文件名，如 show.qv。",
                                 "\"" + p + "\" names no file; end the path with a file name such as show.qv.");
    case project_path_problem::is_folder:
        return bilingual_message(lg, "“" + p + "”是一个文件夹，请在其后填写文件名，如 /show.qv。",
                                 "\"" + p + "\" is a folder; add a file name such as /show.qv.");
    case project_path_problem::file_in_the_way:
        return bilingual_message(lg, "无法在“" + p + "”创建文件夹：路径中有同名文件。",
                                 "Cannot make the folders of \"" + p + "\": a file of that name is in the way.");
    case project_path_problem::not_writable:
        return bilingual_message(lg, "没有写入“" + p + "”所在文件夹的权限，请另选位置。",
                                 "The folder of \"" + p + "\" cannot be written; choose another place.");
    }
    return bilingual_message(lg, "路径无效：" + p, "Invalid path: " + p);
}

std::optional<message> project_path_refusal(std::string_view lg, std::string_view path)
{
    if (const auto problem = check_project_path(path))
        return project_path_message(lg, *problem, path);
    return std::nullopt;
}

std::vector<std::string> remember_recent_project(std::vector<std::string> recent, const std::string& path,
                                                 size_t keep)
{
    std::vector<std::string> out;
    if (!path.empty())
        out.push_back(path);
    for (std::string& p : recent)
        if (!p.empty() && p != path && std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(std::move(p));
    if (out.size() > keep)
        out.resize(keep);
    return out;
}
