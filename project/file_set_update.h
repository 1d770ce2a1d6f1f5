// Several files of one folder replaced as one set.
//
// Each new file is written whole beside its target ("<name>.tmp") and
// flushed to the disk. Only then is a journal listing the set put in place
// (written beside its own name and renamed, so it appears complete or not
// at all); after that the targets are replaced one by one, the files the
// set drops are removed, and the journal goes. A process stopped at any
// moment therefore leaves either
//   - no journal: the old files untouched, some temporaries lying about, or
//   - a complete journal: every new file written, some renames still to do.
// finish_file_set_update clears the first case and completes the second,
// so whoever reads or writes the set next finds one whole generation.
//
// Names are relative to a base folder, '/' between folders. The journal is
// read as hostile input: a name the caller's checks do not allow makes the
// whole journal damaged, and nothing is renamed or removed for it.
#pragma once

#include "atomic_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view file_set_temporary_suffix = ".tmp";

// What a journal asks for: files to put in place (each with the size it was
// written with) and files to remove.
struct file_set_plan {
    struct put {
        std::string name;
        uint64_t size = 0;
        friend bool operator==(const put&, const put&) = default;
    };
    std::vector<put> puts;
    std::vector<std::string> removes;
    friend bool operator==(const file_set_plan&, const file_set_plan&) = default;
};

// Which names a journal may put in place and which it may remove.
struct file_set_names {
    std::function<bool(std::string_view)> may_put;
    std::function<bool(std::string_view)> may_remove;
};

std::string format_file_set_journal(const file_set_plan& plan);
// The plan of a journal's bytes, or nullopt with `why` set when it is
// damaged or names a file the checks do not allow.
std::optional<file_set_plan> parse_file_set_journal(std::string_view text, const file_set_names& names,
                                                    std::string* why = nullptr);

struct file_set_recovery {
    enum kind {
        nothing,   // no journal and no temporaries
        cleared,   // no journal: temporaries of an unfinished update were removed, the old set stands
        completed, // a journal was found and carried out: the new set stands
        damaged,   // the journal cannot be read or is not allowed; nothing was changed for it
        failed,    // the journal is sound but could not be carried out (it stays for the next try)
    };
    kind what = nothing;
    std::string detail;          // damaged, failed: what went wrong, naming the file
    std::string mismatch;        // completed: a file that is not the size it was written with, if any
    std::vector<std::string> put; // completed: the names the journal put in place
};

// Completes or clears an update interrupted in `base`. `journal` is the
// journal's name; `litter` names targets whose temporaries are removed when
// there is no journal (or once it is carried out).
file_set_recovery finish_file_set_update(const std::filesystem::path& base, const std::string& journal,
                                         const file_set_names& names, const std::vector<std::string>& litter);

// One update of a set. Files are written in turn (begin, write..., end),
// removals noted, then commit. An update destroyed before its journal is in
// place removes its temporaries and leaves the old set as it was.
class file_set_update {
public:
    file_set_update(std::filesystem::path base, std::string journal);
    ~file_set_update();
    file_set_update(const file_set_update&) = delete;
    file_set_update& operator=(const file_set_update&) = delete;

    bool begin(const std::string& name);
    bool write(const void* data, size_t n);
    bool end();
    // Removed, when present, once the new files are in place.
    void remove(const std::string& name);

    enum class outcome {
        done,       // the new set stands
        unchanged,  // failed before the journal: the old set stands, no temporaries are left
        unfinished, // the journal is in place but a replacement failed: finishing it later completes the set
    };
    outcome commit();

    // The file and reason of the last failure.
    const std::string& failed_name() const { return failed_name_; }
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& name, std::string why);
    void discard();

    std::filesystem::path base_;
    std::string journal_;
    file_set_plan plan_;
    std::vector<std::string> temporaries_;
    std::unique_ptr<atomic_file> file_; // the file being written
    uint64_t written_ = 0;
    bool committed_ = false;
    std::string failed_name_, error_;
};

// For tests: called before every step that changes the disk, with the
// step ("create", "write", "sync", "journal", "rename", "remove", "finish")
// and the name concerned. A test stops the process there to see what a
// power cut or a crash at that moment leaves.
void set_file_set_step_hook(std::function<void(std::string_view step, const std::string& name)> hook);
