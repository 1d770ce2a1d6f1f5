// Whether a project can be saved at a path the user typed or chose, asked
// before anything is made or written, so that a mistyped path is refused
// with the reason instead of failing later or landing somewhere unexpected
// (a "D:\show\p.qv" typed on this system would otherwise become a file of
// that odd name in the working folder).
#pragma once

#include "messages.h"

#include <optional>
#include <string>
#include <string_view>

enum class project_path_problem {
    empty,
    windows_style,  // a drive letter or backslashes
    not_absolute,   // relative to a working folder the user cannot see
    no_file_name,   // ends in a slash, or names "." / ".."
    is_folder,      // the path itself is an existing folder
    file_in_the_way, // a part of the folder path is a file
    not_writable,   // the nearest existing folder cannot be written
};

// The first problem with `path` as the place of a project file, or nullopt
// when it can be written there: an existing writable folder, or one that
// may be created inside an existing writable folder.
std::optional<project_path_problem> check_project_path(std::string_view path);

// The problem in words, in the program's language, naming the path.
message project_path_message(std::string_view lg, project_path_problem problem, std::string_view path);
// check_project_path and, for a problem, its message.
std::optional<message> project_path_refusal(std::string_view lg, std::string_view path);

#include <vector>

// The recently used projects, newest first, after `path` was opened or
// saved: it moves to the front, appears once, and the list keeps at most
// `keep` entries. Empty paths are dropped.
std::vector<std::string> remember_recent_project(std::vector<std::string> recent, const std::string& path,
                                                 size_t keep = 10);
