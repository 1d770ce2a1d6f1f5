// FSEQ import: the frames of a sequence made elsewhere, appended to the
// current effect through the project's channel map (channel_map.h), so a
// show sequenced on the exported layout comes back onto the same pixels.
// Version 1 and 2 files, compressed (zstd, zlib) or not, sparse or not: a
// per-controller file's one range lands on that controller's pixels.
//
// A channel carries the component the colour order gives it (a W pixel's
// one channel its w); the levels are taken as they are. Grid nodes without
// a pixel stay black; a node holding several pixels takes the last one's.
// Either every chosen frame is appended or, after a message, none.
#pragma once

#include "colour_order.h"
#include "fseq_file.h"
#include "messages.h"
#include "project_document.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct fseq_import_choice {
    uint32_t first = 1; // first frame taken, from 1
    uint32_t last = 0;  // last frame taken (included); 0: the file's last
    channel_order rgb_ord = identity_order();
};

struct fseq_import_result {
    int32_t added = 0;
    bool cancelled = false;
    std::optional<message> problem; // nothing was appended
    // Said after an import whose file does not cover the layout's channels
    // exactly (another layout, or a part of it).
    std::optional<message> note;
};

// The message for a file that cannot be imported, naming it.
message fseq_problem_message(const std::string& lg, const std::string& path, const fseq_problem& p);

// Appends the chosen frames of `file` (read from `path`, named in
// messages). `progress` is told the frames done and the total; false
// cancels, appending nothing.
fseq_import_result import_fseq(project_document& doc, const fseq_file& file, const std::string& path,
                               const fseq_import_choice& choice,
                               const std::function<bool(uint64_t done, uint64_t total)>& progress = {});
// Reads the file, then imports it.
fseq_import_result import_fseq_file(project_document& doc, const std::string& path, const fseq_import_choice& choice,
                                    const std::function<bool(uint64_t done, uint64_t total)>& progress = {});
