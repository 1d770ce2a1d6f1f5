// FSEQ export of a project's effects for other sequencers and players, and
// the channel map file that goes with it.
//
// Two kinds of file, both version 2 and both through the channel map
// (channel_map.h) in the chosen colour order, with the SD card's channel
// tables or with the raw levels:
//   - whole show: every channel of the project in each frame, compressed
//     with zstd in blocks of whole frames. DIR/<effect>.fseq.
//   - per controller: uncompressed, with one sparse range holding that
//     controller's channels at their place in the show, the form players
//     reading from their own card take. DIR/<controller>/<effect>.fseq,
//     controllers from 1 as on the SD card; a controller without pixels
//     gets no file.
// Effects count from 0 as on the SD card. Every export also writes
// DIR/channel_map.csv.
//
// All files of an export are written whole beside their places first and
// renamed into them only when every one is complete, so a full disk or an
// unwritable folder leaves the folder as it was.
#pragma once

#include "channel_map.h"
#include "colour_order.h"
#include "fseq_file.h"
#include "messages.h"
#include "project_document.h"
#include "sd_tables.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class fseq_kind {
    whole_show,
    per_controller,
};

inline constexpr uint8_t fseq_default_step_ms = 30; // the playback tick
inline constexpr const char* channel_map_file_name = "channel_map.csv";

struct fseq_export_options {
    fseq_kind kind = fseq_kind::whole_show;
    std::vector<int32_t> effects; // from 0; empty: the current effect
    bool raw = false;             // the levels as they are instead of through the tables
    channel_tables tables;        // from setgamaa
    channel_order rgb_ord = identity_order();
    uint8_t step_ms = fseq_default_step_ms; // 1-255
    std::optional<uint64_t> unique_id;      // none: from the clock
    std::string producer = "Veltorpix";     // the "sp" header
    std::string media_file;                 // the "mf" header, when not empty
    int zstd_level = 3;                     // zstd's default level
    std::string lg = "cn";
    // Every file flushed to the disk before it is renamed into place.
    // Tests that only read the bytes turn it off to run fast.
    bool sync = true;
    // Called before every write with its size: an error number fails the
    // write as that error (a test's full disk), 0 lets it go on.
    std::function<int(size_t size)> write_check;
};

struct fseq_export_result {
    bool written = false;
    std::optional<message> problem;          // when not written: which file or folder, and why
    std::vector<std::filesystem::path> files; // in the order written, where they now are
    uint64_t bytes = 0;
    std::vector<int32_t> controllers_without_pixels; // per controller: no file for these (from 0)
};

// Frames per compressed block for frames of `frame_size` bytes: about a
// mebibyte of frames, and few enough blocks for the 8-bit count that every
// player reads (more only when 255 blocks would be too large).
uint32_t fseq_frames_per_block(uint64_t frame_count, uint64_t frame_size);

// The effects' files, the channel map file, all or nothing.
fseq_export_result export_fseq(const project_document& doc, const std::filesystem::path& folder,
                               const fseq_export_options& options);

// Why the project cannot be exported with these options, or nullopt.
std::optional<message> check_fseq_export(const project_document& doc, const fseq_export_options& options);

// The effect's frames as one FSEQ file in memory, for tests and for the
// fuzz target's round trip; the same bytes export_fseq writes.
std::vector<uint8_t> fseq_bytes(const project_document& doc, int32_t effect, const fseq_export_options& options,
                                int32_t controller = -1);
