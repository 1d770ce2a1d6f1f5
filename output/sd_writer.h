// The SD-card writers: one per controller model, all sharing one encoder.
// For every controller of the project (folder "1", "2", ... below the root)
// and every effect (file "0.bin", "1.bin", ...), a 512-byte header and the
// effect's frames, each encoded as one block of L bytes and written with one
// write.
#pragma once

#include "colour_order.h"
#include "messages.h"
#include "project_document.h"
#include "sd_format.h"
#include "sd_tables.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writes up to size bytes to the open file fd and returns how many, or -1
// with errno set, as the system's write() does.
using sd_write_function = std::function<ssize_t(int fd, const void* data, size_t size)>;

struct sd_export_settings {
    channel_tables tables;                    // from setgamaa
    channel_order rgb_ord = identity_order(); // output.rgb_ord
    std::optional<uint64_t> seed;             // none: the header filler comes from the clock
    std::string lg = "cn";                    // language of the messages
    // Every byte of the card goes through this (none: the system's write),
    // so a test can make the n-th write fail as a full disk does.
    sd_write_function write;
    // Each file is flushed to the disk before the new card replaces the old
    // one. Tests that only look at the bytes turn it off to run fast.
    bool sync = true;
};

// How far an export has got: units are frame blocks and files (a file
// counts one for its header), so header-only cards progress too.
struct sd_progress {
    uint64_t done = 0;
    uint64_t total = 0;
};
// Called as the export goes on; returning false cancels it.
using sd_progress_callback = std::function<bool(const sd_progress&)>;

// A card is written whole into a hidden folder beside the one it replaces
// and takes that one's place only when every file is complete, so the
// statuses other than written leave the folder as it was.
enum class sd_export_status {
    written,   // every file is complete and in its place
    no_writer, // the model has no writer: nothing written, nothing said
    no_folder, // no folder chosen: nothing written
    declined,  // "No" to replacing the existing export folder: nothing written
    cancelled, // stopped through the progress callback; what it wrote is gone
    failed,    // see problem; what it wrote is gone
};

struct sd_export_result {
    sd_export_status status = sd_export_status::failed;
    std::optional<message> problem;          // failed: which file or folder, and why
    std::vector<std::filesystem::path> files; // the files written, in order, where they now are
    uint64_t bytes = 0;                       // bytes in those files
    // failed only: the new card could be moved in only in part and the
    // old one could not be put back (the folder changed under the export).
    bool mixed = false;
};

// Encodes the frames of one controller. Everything that does not change
// from frame to frame (which node and colour component each byte comes
// from, the table it goes through, the off values of missing pixels) is
// worked out once, so a frame costs one table lookup per byte.
class frame_encoder {
public:
    // The project must have passed check_sd_project for the format.
    frame_encoder(const sd_model_format& format, const project_document& doc,
                  const TController_Class& controller, const sd_export_settings& settings);

    size_t block_size() const { return block_.size(); }
    // A block whose every byte is the off value where no dot gives one.
    // Those bytes never change, so a buffer that starts as a copy of it
    // needs only encode_into for each frame.
    const std::vector<uint8_t>& off_block() const { return off_block_; }
    // Writes the bytes that come from frame f into a block that started as
    // a copy of off_block().
    void encode_into(const frame& f, uint8_t* block) const;
    // Encodes frame f into a block of the encoder's own and returns it.
    const std::vector<uint8_t>& encode(const frame& f);

private:
    template <int channels>
    void encode_pixels(uint8_t* out, const uint8_t* frame_bytes, uint64_t frame_size) const;

    // The four channel tables, bit order applied, one after the other.
    std::array<uint8_t, 4 * 256> lut_{};
    uint64_t frame_bytes_needed_ = 0; // shorter frames take the checked path

    // RGB and RGBW: one entry per pixel that exists. Its channels come from
    // one frame colour and lie channel_step_ apart in the block.
    struct pixel_source {
        uint32_t frame_offset; // node * 4
        uint32_t position;     // of CH1 in the block
    };
    std::vector<pixel_source> pixels_;
    int pixel_channels_ = 0; // 3 or 4; 0 in W mode
    uint32_t channel_step_ = 1;
    std::array<uint32_t, 4> channel_component_{}; // rgb_ord IDs

    // W: one entry per byte of the block, as each channel of a group reads
    // another pixel. The output channel in the top two bits, the byte's
    // place in the frame (node * 4 + 3) below; off_byte for a byte that is
    // always the off value.
    static constexpr uint32_t off_byte = UINT32_MAX;
    static constexpr uint32_t frame_offset_mask = 0x3FFFFFFF;
    std::vector<uint32_t> source_;
    std::vector<uint8_t> off_block_;
    std::vector<uint8_t> block_;
};

// Why the project cannot be written in the format, or nullopt. The checks
// keep every byte of the block inside it: the lamp type, 1-8 ports, pixels
// per port whose block size fits the header's 16 bits, the planar models'
// ports matching their stride, no controller with more ports than the
// project, no W dot whose byte would lie past the block (the last group of
// three of a port may reach beyond it), frame counts of 24 bits, a valid
// colour order.
std::optional<message> check_sd_project(const sd_model_format& format, const project_document& doc,
                                        const sd_export_settings& settings);

// Where a card goes and what it replaces.
enum class sd_card_place {
    // The controller folders 1, 2, ... inside root are replaced; anything
    // else in root stays.
    controller_folders,
    // root itself is replaced with everything in it by a folder holding
    // only the new card.
    whole_folder,
};

// The shared writer: the folders and files below root for the format,
// written beside root's contents and moved in once all are complete. A
// missing root is made (with its missing parents), and taken away again
// when the card cannot be written.
sd_export_result write_sd_card(const sd_model_format& format, const project_document& doc,
                               const std::filesystem::path& root,
                               const sd_export_settings& settings,
                               const sd_progress_callback& progress = {},
                               sd_card_place place = sd_card_place::controller_folders);

// Puts `fresh` in the place of `target` (files or folders); afterwards
// `fresh` names what was at `target`, or nothing when nothing was. In one
// step where the file system can exchange two names; exchange = false takes
// the way of file systems that cannot (the old entry steps aside first).
// 0, or the error number.
int sd_swap_in(const std::filesystem::path& fresh, const std::filesystem::path& target, bool exchange = true);

// One writer per model.
sd_export_result write_kt10(const project_document& doc, const std::filesystem::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress = {});
sd_export_result write_kt20(const project_document& doc, const std::filesystem::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress = {});
sd_export_result write_kt30(const project_document& doc, const std::filesystem::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress = {});
sd_export_result write_kt40(const project_document& doc, const std::filesystem::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress = {});
sd_export_result write_kt50(const project_document& doc, const std::filesystem::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress = {});
sd_export_result write_kt60(const project_document& doc, const std::filesystem::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress = {});
sd_export_result write_kt62(const project_document& doc, const std::filesystem::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress = {});

// The name of the project's model: the model table at Tcontroller_t.t_num
// (the name the user sees may differ); empty outside the table.
std::string project_model_name(const project_document& doc);

// out_bin — the writer of the project's model; no_writer when its name has
// none.
sd_export_result out_bin(const project_document& doc, const std::filesystem::path& root,
                         const sd_export_settings& settings, const sd_progress_callback& progress = {});
