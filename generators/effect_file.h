// Pre-rendered effect files (".tol" and ".qv", one layout): read, preview
// one frame, and append a range of frames to the current effect, each
// picture stretched onto the canvas grid.
//
// Layout, numbers big-endian:
//   offset 2  frame count N (16 bits)
//   offset 4  picture height H (16 bits)
//   offset 6  picture width W (16 bits)
//   offset 14 N frames, each H rows of W pixels of 3 bytes red, green, blue
// The other header bytes are not used. Stored values are half intensities:
// every byte is doubled in 8 bits when read (0x7F gives 254, 0x80 wraps to 0).
//
// Every file is treated as hostile. A file too short for its header, with a
// picture size of 0, announcing no frames or holding no whole frame is
// refused. A file that holds fewer frames than its header announces is
// used with the whole frames it holds, and the user is told so. Nothing is
// read or allocated beyond what the file holds.
#pragma once

#include "messages.h"
#include "pdat_class.h"
#include "pixel_image.h"
#include "project_document.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t effect_file_header_bytes = 14;

// What is wrong with an effect file, in both languages; the file's name is
// added where it is shown.
struct effect_file_problem {
    std::string cn;
    std::string en;
};

// A parsed effect file, held whole while the import dialog shows it.
struct effect_file {
    std::vector<uint8_t> bytes; // the header and the whole frames, nothing after them
    int32_t announced = 0;      // N as the header gives it
    int32_t frames = 0;         // whole frames held: N unless the file is short
    int32_t H = 0;
    int32_t W = 0;

    size_t frame_bytes() const { return size_t(H) * size_t(W) * 3; }
    // Offset of frame k (from 0): 14 + k x H x W x 3.
    size_t frame_offset(int32_t k) const { return effect_file_header_bytes + size_t(k) * frame_bytes(); }
    bool truncated() const { return frames < announced; }
};

struct effect_file_read {
    effect_file file;
    std::optional<effect_file_problem> problem; // set: nothing of the file is used
};

// A stored byte as shown and imported: doubled, wrapping in 8 bits.
constexpr uint8_t stored_level(uint8_t stored)
{
    return uint8_t(stored << 1);
}

// The reader over a file's bytes (all of them, or at least the header and
// the frames it announces; anything after those is dropped).
effect_file_read parse_effect_file(std::vector<uint8_t> bytes);
// Reads the file at `path`: the header first, then only as many bytes as
// its frames need and the file has. A file that cannot be opened or read,
// or would not fit in memory, is a problem too.
effect_file_read read_effect_file(const std::string& path);

// The message for a refused file, naming it.
message effect_file_message(std::string_view lg, const std::string& path, const effect_file_problem& p);
// The message for a file shorter than its header announces, naming it and
// saying how many frames are used.
message truncated_file_message(std::string_view lg, const std::string& path, const effect_file& f);

// openfile: what the sliders start at. Both have the maximum frames - 1,
// the start slider is at 0 and the end slider at its maximum; the fields
// show position + 1.
struct effect_sliders {
    int32_t maximum = 0;
    int32_t start = 0;
    int32_t end = 0;
    friend bool operator==(const effect_sliders&, const effect_sliders&) = default;
};
effect_sliders openfile(const effect_file& f);

// bofang: frame c (from 1) as a W x H picture of doubled values. A number
// outside 1 ... frames gives an empty picture.
pixel_image bofang(const effect_file& f, int32_t c);

// Frame k (from 0) on a canvas of canvas_w x canvas_h cells in frame order:
// the picture stretched nearest-neighbour (cell x, y takes pixel
// x * W / canvas_w, y * H / canvas_h). RGB view: (r, g, b, 0); W view: a
// grey pixel (r = g = b = L) gives (0, 0, 0, L), any other (r, g, b, 0).
// Empty when k is outside the frames or the canvas has no cells.
frame effect_frame_on_canvas(const effect_file& f, int32_t k, int32_t canvas_w, int32_t canvas_h, uint8_t view);

// Which frames "添加" takes from the fields (each the slider position + 1):
// s = min(frames - 1, start - 1), e = min(frames - 1, end - 1), frames s up
// to e - 1; none when s >= e. So with the defaults (start 1, end = frames)
// the file's last frame is left out.
struct effect_import_range {
    int32_t s = 0;
    int32_t e = 0;
    int32_t progress_max = 0; // ProgressBar1's maximum: min(frames - 1, end)
    int32_t count() const { return e > s ? e - s : 0; }
    friend bool operator==(const effect_import_range&, const effect_import_range&) = default;
};
effect_import_range import_range(int32_t frames, int32_t start_field, int32_t end_field);

struct effect_import_result {
    int32_t added = 0;
    bool cancelled = false;
    std::optional<message> problem; // shown instead of importing (memory, no canvas, no effect)
};

// squick_write_file: appends frames s ... e - 1 of `f` to the current
// effect, stretched onto the canvas in the current channel view. Before
// anything is allocated the new frames are checked against memory and the
// effect's 32-bit frame count. `progress` is called with each k before its
// frame is appended; returning false stops the import there (the frames
// appended so far stay). `path` names the file in messages. The caller
// refreshes the timeline afterwards.
effect_import_result squick_write_file(project_document& doc, const effect_file& f, const std::string& path,
                                       int32_t start_field, int32_t end_field,
                                       const std::function<bool(int32_t k)>& progress = {});
