// Colour-list files of the colour-effect editor.
//
// ".cli" (binary, little-endian): a signed 32-bit count N, then N colours of
// four bytes r, g, b, w. Bytes after the N colours are ignored. A count
// below 0, or one that names more colours than the file holds, makes the
// file damaged: nothing of it is used.
//
// ".txt" (text table): r, g, b of each colour in decimal, each followed by
// a separator padded to the number's width ("   ," after one digit or 0,
// "  ," after two, "," after three); a line break (CR LF) after every 16th
// colour. W is not written; read back it is 0. Reading accepts any blanks
// and line breaks around the numbers and requires whole colours.
#pragma once

#include "colour_editor.h"
#include "messages.h"
#include "pdat_class.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What is wrong with a colour-list file, in both languages; the file's
// name is added where it is shown.
struct colour_file_problem {
    std::string cn;
    std::string en;
};

struct colour_list_read {
    std::vector<t_color> colours;
    std::optional<colour_file_problem> problem; // set: the file is not used
};

// The file contents, as the dialog's writers make them.
std::vector<uint8_t> cli_bytes(const std::vector<t_color>& colours);
std::string colour_table_text(const std::vector<t_color>& colours);

// The readers, over a file's bytes. Nothing is allocated beyond what the
// bytes hold.
colour_list_read read_cli_bytes(const uint8_t* data, size_t size);
colour_list_read read_colour_table(std::string_view text);

// Whether a path names a text table (".txt", any case) rather than a
// binary colour list.
bool is_colour_table_path(const std::string& path);

// Reads the file at `path`: a text table for ".txt", otherwise a binary
// colour list. A file that cannot be opened is a problem too.
colour_list_read read_colour_list_file(const std::string& path);

// What a file operation of the dialog shows afterwards.
struct colour_file_outcome {
    bool done = false; // the list changed (opening) or the file was written (saving)
    message shown;
};

// f11_openClick's work: reads `path` and inserts its colours at the
// insertion point (moved to the end first in append mode), which advances
// after each; "调入完成" when read, else the problem naming the file and
// nothing added.
colour_file_outcome open_colour_list(colour_editor_state& s, const std::string& path, std::string_view lg);

// f11_saveClick's work: ".txt" writes the text table, ".cli" the binary
// list (extensions compared case-sensitively); "保存完成" when written. Any
// other extension, an empty list for a table, or a failed write writes
// nothing and says so, naming the file.
colour_file_outcome save_colour_list(const colour_editor_state& s, const std::string& path,
                                     std::string_view lg);
// cli_cli and cli_txt: write one kind of file whole, replacing any file
// of that name; false (with `error` set) when it could not be written.
bool cli_cli(const std::vector<t_color>& colours, const std::string& path, std::string& error);
bool cli_txt(const std::vector<t_color>& colours, const std::string& path, std::string& error);
