// The project's own storage: a text file (".qv", GBK text, CR LF lines) with
// the parameters and every count, and beside it a folder "dat" holding
// "tcontroller.bin" (every wired dot, 28 bytes each), "bmp.bin" (background
// colours, 9 bytes per node, only with a background picture) and
// "mov<n>.bin" per effect n (its frames, 4 bytes per node). Binary integers
// are 16-bit big-endian.
//
// Saving writes every file beside its target first, records the set in a
// journal ("dat/save.journal") once all are complete, then replaces the
// targets (file_set_update.h). A failed save leaves the project on disk as
// it was; a save cut short (a crash, a power cut) is finished by the next
// opening or saving when its journal is in place and cleared otherwise, so
// the project always opens as one whole save. Opening treats every file as
// hostile: counts are checked against the bytes that back them, damage is
// reported naming the file, and what could be read is kept.
#pragma once

#include "dot_store_view.h"
#include "file_set_update.h"
#include "messages.h"
#include "new_project.h"
#include "project_document.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// ----------------------------------------------------------------- saving

// The first value of the project that the files cannot hold (a grid
// coordinate, address or layer count beyond its 16-bit field, a name with a
// line break, a controller whose ports differ from the project's), as the
// message saving shows; nullopt when the project can be saved.
std::optional<message> check_project_for_saving(const project_document& doc);

// savePrj: writes the project to doc.p_savepath and the "dat" folder beside
// it, removing a background and effect files the project no longer has.
// False after a message naming the file or value at fault; the files on
// disk are then those of the previous save (or, when only replacing failed,
// those of this one once the project is next opened).
bool savePrj(const project_document& doc, message_sink& messages);
// The same to another project file path.
bool save_project(const project_document& doc, const std::string& path, message_sink& messages);

// The files of a project in memory: the project file's bytes and the "dat"
// folder's files by name ("tcontroller.bin", "bmp.bin", "mov0.bin", ...).
struct project_bytes {
    std::string text;
    bool has_dat = true; // the "dat" folder exists
    std::map<std::string, std::string> dat;
};

// The bytes savePrj writes, without touching the disk. Throws
// std::invalid_argument with check_project_for_saving's English text when
// the project cannot be saved.
project_bytes encode_project(const project_document& doc);

// The journal a save leaves in "dat" while it replaces the files: the plan
// it holds, or nullopt with `why` set when it is damaged or names a file
// that is not part of a project.
std::optional<file_set_plan> parse_save_journal(std::string_view text, std::string* why = nullptr);

// ---------------------------------------------------------------- opening

enum class open_status {
    not_opened, // the project file is unreadable or its header damaged: the document is as it was
    incomplete, // opened, but some of it was damaged or missing (reported): what could be read is kept
    opened,     // opened whole
};

struct open_options {
    bool frames = true; // read the frames (else only check the effect files' sizes)
    bool grid = true;   // build the grid and address it (else only read and check)
    // Without the grid: keep dots that lie outside the canvas instead of
    // dropping them with a message (the installation check names them).
    bool keep_off_canvas = false;
    // Largest number of rows or columns accepted; a canvas is built before
    // anything backs its size, so this bounds what a file can make us allocate.
    int64_t max_canvas_side = ::max_canvas_side;
};

// open: first finishes or clears a save of the folder that was cut short
// (saying so), then replaces the document with the project in `path` (its
// ".qv" file) and the "dat" folder beside it, rebuilds the grid, and leaves effect 0
// current with the timeline refreshed. The grid store pushes to `view`
// from then on; the shell creates the view's buffers from the grid after a
// successful call. Every problem is reported through `messages`; no error
// escapes.
open_status open_project(project_document& doc, const std::string& path, dot_store_view* view,
                         message_sink& messages, const open_options& options = {});
// The same on files in memory; `path` names the project in messages.
open_status open_project_bytes(project_document& doc, const project_bytes& files, const std::string& path,
                               dot_store_view* view, message_sink& messages,
                               const open_options& options = {});

// ------------------------------------------------------------- the fields

// A 16-bit field as the files write it: high byte, low byte of the value's
// low 16 bits.
void put_u16(uint8_t* out, int64_t v);
uint16_t get_u16(const uint8_t* in);
// Size of one dot in "tcontroller.bin" and one node in "bmp.bin".
inline constexpr size_t dot_record_size = 28;
inline constexpr size_t bmp_record_size = 9;
