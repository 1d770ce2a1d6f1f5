// The installed `veltorpix` command. It links only the core libraries, so
// that `info`, `export-sd`, the help and the other headless commands start
// at once, without loading the window's libraries (Qt Widgets, multimedia,
// FFmpeg, OpenGL). The window and the port sheet's PDF run in the whole
// program, veltorpix-window; the commands that read the chip catalogue in
// veltorpix-tools (Qt Core only). Both are installed beside it, and this
// process becomes the one it needs (exec, same arguments, same process id),
// so a desktop launcher or a script sees one program.
#include "command_line.h"
#include "custom_model_command.h"
#include "fseq_command.h"
#include "huge_pages.h"
#include "import_command.h"
#include "live_command.h"
#include "project_info.h"
#include "sd_export_command.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef VELTORPIX_PROGRAMS_FROM_BIN
#define VELTORPIX_PROGRAMS_FROM_BIN "../libexec/veltorpix"
#endif
#ifndef VELTORPIX_DATA_DIR_FROM_BIN
#define VELTORPIX_DATA_DIR_FROM_BIN "../share/veltorpix"
#endif
#ifndef VELTORPIX_INSTALLED_DATA_DIR
#define VELTORPIX_INSTALLED_DATA_DIR "/usr/share/veltorpix"
#endif

namespace fs = std::filesystem;

namespace {

fs::path executable_dir()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

// veltorpix-window or veltorpix-tools: beside this one in the build
// folder, in their own folder under libexec/ when installed.
fs::path helper_program(const fs::path& dir, const char* name)
{
    std::error_code ec;
    const fs::path candidates[] = {dir / name, dir / VELTORPIX_PROGRAMS_FROM_BIN / name};
    for (const fs::path& c : candidates)
        if (fs::is_regular_file(c, ec))
            return c.lexically_normal();
    return candidates[1].lexically_normal();
}

[[noreturn]] void become(const char* name, char** argv)
{
    const fs::path program = helper_program(executable_dir(), name);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "veltorpix: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    std::exit(127);
}

// The same places, in the same order, as the full program looks for its
// data folder.
fs::path data_folder(const fs::path& dir)
{
    std::error_code ec;
    const fs::path candidates[] = {dir / "system", (dir / VELTORPIX_DATA_DIR_FROM_BIN).lexically_normal(),
                                   fs::path(VELTORPIX_INSTALLED_DATA_DIR)};
    for (const fs::path& c : candidates)
        if (fs::is_directory(c, ec))
            return c;
    return candidates[0];
}

bool is_simple_value_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ' ';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The export folder's name ([zpath] path) from the settings the full
// program reads: the user's file once it exists, else the installed
// defaults. Only a plain file is read here (ASCII, one such key, a value of
// letters, digits, spaces, '_', '-' and '.'); for anything else (GBK text,
// quoting, escapes, a missing or odd file) nothing is returned and the full
// program, which reads settings with all their rules, does the export.
std::optional<std::string> plain_export_folder_name(const fs::path& dir)
{
    fs::path settings;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/')
        settings = fs::path(xdg) / "veltorpix" / "config.ini";
    else if (home && home[0] == '/')
        settings = fs::path(home) / ".config" / "veltorpix" / "config.ini";
    else
        return std::nullopt;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(settings, ec)))
        settings = data_folder(dir) / "config.ini";
    if (!fs::is_regular_file(settings, ec) || fs::file_size(settings, ec) > 64 * 1024 || ec)
        return std::nullopt;

    std::ifstream in(settings, std::ios::binary);
    std::string line;
    std::string section;
    std::optional<std::string> found;
    while (std::getline(in, line)) {
        for (const char c : line)
            if (static_cast<unsigned char>(c) >= 0x80 || c == '\0' || c == '"' || c == '\\' || c == '%')
                return std::nullopt;
        const std::string_view l = trimmed(line);
        if (l.empty() || l.front() == ';' || l.front() == '#')
            continue;
        if (l.front() == '[') {
            if (l.back() != ']')
                return std::nullopt;
            section = std::string(l.substr(1, l.size() - 2));
            if (section != trimmed(section))
                return std::nullopt;
            continue;
        }
        const size_t eq = l.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(l.substr(0, eq));
        // A key with a slash names a section of its own.
        if (key.find('/') != std::string_view::npos)
            return std::nullopt;
        if (section != "zpath" || key != "path")
            continue;
        const std::string_view value = trimmed(l.substr(eq + 1));
        if (found || value.empty())
            return std::nullopt;
        for (const char c : value)
            if (!is_simple_value_char(c))
                return std::nullopt;
        found = std::string(value);
    }
    if (in.bad())
        return std::nullopt;
    // Without the key the full program's default holds.
    return found ? found : std::optional<std::string>("cn");
}

std::vector<std::string> words_after_command(int argc, char** argv)
{
    return std::vector<std::string>(argv + 2, argv + argc);
}

} // namespace

int main(int argc, char* argv[])
{
    // Help and the version are printed at once, with or without a display.
    if (const std::optional<int> code = help_command(argc, argv, stdout, stderr))
        return *code;

    const std::string_view command = argc >= 2 ? argv[1] : "";
    const bool headless = command == "info" || command == "export-sd" || command == "export-fseq" ||
                          command == "import-fseq" || command == "export-model" || command == "export-dxf" ||
                          command == "export-bmp" || command == "live" || command == "walk";
    if (command == "import-dxf" || command == "import-bmp" || command == "import-model" || command == "check")
        become("veltorpix-tools", argv);
    if (!headless)
        become("veltorpix-window", argv);

    std::optional<std::string> z_path;
    if (command == "export-sd") {
        z_path = plain_export_folder_name(executable_dir());
        if (!z_path)
            become("veltorpix-window", argv);
    }

    // Filling and wiring large canvases is several times faster on huge
    // pages where first touching fresh memory is slow.
    shape_heap_for_large_projects();

    const std::vector<std::string> words = words_after_command(argc, argv);
    if (command == "info")
        return info_command(argc, argv, stdout, stderr);
    if (command == "export-sd") {
        // A file-size limit (ulimit -f) then fails the write, which is
        // reported and leaves the earlier card whole, instead of killing the
        // process half-way with its unfinished card in a hidden folder.
        std::signal(SIGXFSZ, SIG_IGN);
        return export_sd_command(words, *z_path, std::cout, std::cerr);
    }
    if (command == "export-fseq")
        return export_fseq_command(words, std::cout, std::cerr);
    if (command == "import-fseq")
        return import_fseq_command(words, std::cout, std::cerr);
    if (command == "export-model")
        return export_model_command(words, std::cout, std::cerr);
    if (command == "export-dxf")
        return export_dxf_command(words, std::cout, std::cerr);
    if (command == "export-bmp")
        return export_bmp_command(words, std::cout, std::cerr);
    return live_command(words, command == "walk", std::cout, std::cerr);
}
