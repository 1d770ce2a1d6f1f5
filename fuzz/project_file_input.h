// One fuzz input holds a whole project: the project file's text, then each
// file of its "dat" folder after a line "\n--dat/" + name + "\n". An input
// without such a line has no "dat" folder. The seeds are projects saved by
// the program's own writer, packed this way.
#pragma once

#include "project_file.h"

#include <string>
#include <string_view>

inline constexpr std::string_view project_input_marker = "\n--dat/";

inline project_bytes unpack_project_input(std::string_view in)
{
    project_bytes files;
    size_t at = in.find(project_input_marker);
    files.text = std::string(in.substr(0, at));
    files.has_dat = at != std::string_view::npos;
    while (at != std::string_view::npos) {
        const size_t name_start = at + project_input_marker.size();
        const size_t name_end = in.find('\n', name_start);
        if (name_end == std::string_view::npos)
            break;
        const size_t next = in.find(project_input_marker, name_end + 1);
        const size_t end = next == std::string_view::npos ? in.size() : next;
        files.dat[std::string(in.substr(name_start, name_end - name_start))] =
            std::string(in.substr(name_end + 1, end - name_end - 1));
        at = next;
    }
    return files;
}

inline std::string pack_project_input(const project_bytes& files)
{
    std::string out = files.text;
    if (!files.has_dat)
        return out;
    if (files.dat.empty())
        out += std::string(project_input_marker) + "\n";
    for (const auto& [name, bytes] : files.dat)
        out += std::string(project_input_marker) + name + "\n" + bytes;
    return out;
}
