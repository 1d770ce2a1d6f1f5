// FSEQ sequence files, the frame format that sequencers and players of
// pixel shows exchange. Numbers are little-endian.
//
// Version 2 (written and read): a 32-byte header
//   0  "PSEQ"
//   4  channel-data offset (u16, a multiple of 4)
//   6  minor version (u8), 7 major version (u8) = 2
//   8  header length (u16): where the variable headers start
//   10 channels per frame (u32), 14 frame count (u32)
//   18 step in ms (u8), 19 flags (u8)
//   20 compression type in the low 4 bits (0 none, 1 zstd, 2 zlib), bits
//      8-11 of the block count in the high 4 bits
//   21 block count, low 8 bits (u8); 22 sparse-range count (u8); 23 reserved
//   24 unique id (u64)
// then the block index ({u32 first frame, u32 compressed length} per
// block), the sparse ranges ({u24 start channel, u24 channel count}), the
// variable headers ({u16 length including its 4-byte head, 2-character
// code, data}) and, from the channel-data offset, the frames: uncompressed,
// frame after frame; compressed, one block after the other, each holding
// the frames from its first frame to the next block's. A sparse file holds
// only the channels of its ranges, range after range, in every frame.
//
// Version 1 (read only): a 28-byte header with the same first 18 bytes
// (magic "PSEQ" or "FSEQ"), the step at 18, the variable headers from the
// header length on, and uncompressed frames at the channel-data offset.
//
// The reader treats every file as hostile: every count is checked against
// the bytes, nothing is read outside them, and no block is decompressed
// beyond the size its frames need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class fseq_compression : uint8_t {
    none = 0,
    zstd = 1,
    zlib = 2,
};

struct fseq_sparse_range {
    uint32_t start = 0; // 24 bits
    uint32_t count = 0; // 24 bits
    friend bool operator==(const fseq_sparse_range&, const fseq_sparse_range&) = default;
};

struct fseq_variable_header {
    std::string code; // two characters: "sp" producer, "mf" media file
    std::string data; // as stored; the texts end with a 0 byte
    friend bool operator==(const fseq_variable_header&, const fseq_variable_header&) = default;
};

struct fseq_block {
    uint32_t first_frame = 0;
    uint32_t length = 0; // compressed bytes
    friend bool operator==(const fseq_block&, const fseq_block&) = default;
};

inline constexpr size_t fseq_v2_header_size = 32;
inline constexpr size_t fseq_v1_header_size = 28;
inline constexpr uint32_t fseq_max_u24 = 0xFFFFFF;
// Blocks a version 2 header can count (12 bits).
inline constexpr uint32_t fseq_max_blocks = 0xFFF;

struct fseq_header {
    uint8_t major = 2;
    uint8_t minor = 0;
    uint16_t channel_data_offset = 0;
    uint16_t header_length = 0;
    uint32_t channel_count = 0; // per frame, as stored (the sparse channels only)
    uint32_t frame_count = 0;
    uint8_t step_ms = 30;
    uint8_t flags = 0;
    fseq_compression compression = fseq_compression::none;
    uint64_t unique_id = 0;
    std::vector<fseq_block> blocks;
    std::vector<fseq_sparse_range> sparse_ranges;
    std::vector<fseq_variable_header> variable_headers;
};

// A text variable header: the text and its closing 0 byte.
fseq_variable_header fseq_text_header(std::string_view code, std::string_view text);

// The header of a version 2 file with everything up to the channel data:
// fills in the header length and the channel-data offset (padded with
// zeros to a multiple of 4) from the blocks, ranges and variable headers.
// nullopt when they do not fit the format (more than 255 ranges or 4095
// blocks, a range past 24 bits, a variable header over 65535 bytes, or
// everything before the data over 65535 bytes).
std::optional<std::vector<uint8_t>> fseq_v2_header_bytes(fseq_header& header);

// What is wrong with a file, in both languages; the file's name is added
// where it is shown.
struct fseq_problem {
    std::string cn;
    std::string en;
};

struct fseq_parse_result;

// A file read and checked, with its frames still in their stored form.
class fseq_file {
public:
    const fseq_header& header() const { return header_; }
    // Bytes of one frame as stored: channel_count.
    uint64_t frame_size() const { return header_.channel_count; }
    // The stored value of channel `channel` of the show, counted from 0 in
    // the channel space the sparse ranges name (the channels in the file's
    // own order when it has no ranges): where it lies in a stored frame, or
    // nullopt when the file does not hold that channel.
    std::optional<uint64_t> stored_index(uint64_t channel) const;
    // The channels of the show the file covers: 1 + the highest channel it
    // holds (channel_count without ranges).
    uint64_t covered_channels() const;

    // Decodes frames first ... first + count - 1 one after the other into
    // `frames` (count * frame_size() bytes). Decompresses each block once.
    // False with `problem` set when a block is damaged.
    bool read_frames(uint32_t first, uint32_t count, std::vector<uint8_t>& frames, fseq_problem& problem) const;

private:
    friend fseq_parse_result parse_fseq(std::vector<uint8_t> bytes, uint64_t max_block_bytes);
    struct block_place {
        uint32_t first_frame = 0;
        uint32_t frames = 0;
        uint64_t offset = 0; // in bytes_
        uint32_t length = 0;
    };
    bool read_block(const block_place& b, std::vector<uint8_t>& out, fseq_problem& problem) const;

    fseq_header header_;
    std::vector<uint8_t> bytes_;
    std::vector<block_place> places_; // compressed: the non-empty blocks in frame order
    std::vector<uint64_t> range_offsets_; // where each sparse range starts in a stored frame
    // The block decompressed last, kept for the next frames of the same
    // block.
    mutable std::vector<uint8_t> cached_;
    mutable size_t cached_place_ = SIZE_MAX;
};

struct fseq_parse_result {
    std::optional<fseq_file> file;
    std::optional<fseq_problem> problem; // set when file is not
};

// Largest decompressed block the reader accepts (a player needs the whole
// block in memory at once).
inline constexpr uint64_t fseq_default_max_block_bytes = uint64_t{1} << 30;

// Checks the header, the block index, the ranges and the variable headers
// against the bytes. Uncompressed frames must all be there; compressed
// blocks must lie inside the file, follow each other and cover the frames
// (their contents are checked as they are read).
fseq_parse_result parse_fseq(std::vector<uint8_t> bytes, uint64_t max_block_bytes = fseq_default_max_block_bytes);
// Reads the whole file first; a file that cannot be opened or read is a
// problem too.
fseq_parse_result read_fseq_file(const std::string& path);
