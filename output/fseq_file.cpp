#include "fseq_file.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

uint16_t u16_at(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t u24_at(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at)
{
    return u24_at(b, at) | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint64_t u64_at(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint64_t>(u32_at(b, at)) | static_cast<uint64_t>(u32_at(b, at + 4)) << 32;
}

void put_u16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put_u24(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put_u16(b, at, v);
    b[at + 2] = static_cast<uint8_t>(v >> 16);
}

void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put_u24(b, at, v);
    b[at + 3] = static_cast<uint8_t>(v >> 24);
}

void put_u64(std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    put_u32(b, at, static_cast<uint32_t>(v));
    put_u32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

fseq_problem problem(std::string cn, std::string en)
{
    return fseq_problem{std::move(cn), std::move(en)};
}

std::string num(uint64_t v)
{
    return std::to_string(v);
}

// The variable headers between `from` and `to`. They only describe the
// show, so a damaged one ends the list instead of refusing the frames.
std::vector<fseq_variable_header> variable_headers(const std::vector<uint8_t>& b, size_t from, size_t to)
{
    std::vector<fseq_variable_header> list;
    size_t at = from;
    while (at + 4 <= to) {
        const size_t length = u16_at(b, at);
        if (length < 4 || length > to - at)
            break;
        fseq_variable_header h;
        h.code.assign(reinterpret_cast<const char*>(b.data() + at + 2), 2);
        h.data.assign(reinterpret_cast<const char*>(b.data() + at + 4), length - 4);
        list.push_back(std::move(h));
        at += length;
    }
    return list;
}

} // namespace

fseq_variable_header fseq_text_header(std::string_view code, std::string_view text)
{
    fseq_variable_header h;
    h.code = std::string(code.substr(0, 2));
    h.code.resize(2, ' ');
    h.data = std::string(text);
    h.data.push_back('\0');
    return h;
}

std::optional<std::vector<uint8_t>> fseq_v2_header_bytes(fseq_header& header)
{
    if (header.blocks.size() > fseq_max_blocks || header.sparse_ranges.size() > 0xFF)
        return std::nullopt;
    for (const fseq_sparse_range& r : header.sparse_ranges)
        if (r.start > fseq_max_u24 || r.count > fseq_max_u24)
            return std::nullopt;
    uint64_t length = fseq_v2_header_size + 8 * header.blocks.size() + 6 * header.sparse_ranges.size();
    const uint64_t variable_start = length;
    for (const fseq_variable_header& v : header.variable_headers) {
        if (v.code.size() != 2 || v.data.size() + 4 > 0xFFFF)
            return std::nullopt;
        length += 4 + v.data.size();
    }
    const uint64_t data_offset = (length + 3) / 4 * 4;
    if (data_offset > 0xFFFF)
        return std::nullopt;
    header.major = 2;
    header.header_length = static_cast<uint16_t>(variable_start);
    header.channel_data_offset = static_cast<uint16_t>(data_offset);

    std::vector<uint8_t> b(data_offset, 0);
    std::memcpy(b.data(), "PSEQ", 4);
    put_u16(b, 4, header.channel_data_offset);
    b[6] = header.minor;
    b[7] = header.major;
    put_u16(b, 8, header.header_length);
    put_u32(b, 10, header.channel_count);
    put_u32(b, 14, header.frame_count);
    b[18] = header.step_ms;
    b[19] = header.flags;
    const auto blocks = static_cast<uint32_t>(header.blocks.size());
    b[20] = static_cast<uint8_t>((static_cast<uint32_t>(header.compression) & 0x0F) | ((blocks >> 8) & 0x0F) << 4);
    b[21] = static_cast<uint8_t>(blocks);
    b[22] = static_cast<uint8_t>(header.sparse_ranges.size());
    b[23] = 0;
    put_u64(b, 24, header.unique_id);
    size_t at = fseq_v2_header_size;
    for (const fseq_block& block : header.blocks) {
        put_u32(b, at, block.first_frame);
        put_u32(b, at + 4, block.length);
        at += 8;
    }
    for (const fseq_sparse_range& r : header.sparse_ranges) {
        put_u24(b, at, r.start);
        put_u24(b, at + 3, r.count);
        at += 6;
    }
    for (const fseq_variable_header& v : header.variable_headers) {
        put_u16(b, at, static_cast<uint32_t>(4 + v.data.size()));
        b[at + 2] = static_cast<uint8_t>(v.code[0]);
        b[at + 3] = static_cast<uint8_t>(v.code[1]);
        std::memcpy(b.data() + at + 4, v.data.data(), v.data.size());
        at += 4 + v.data.size();
    }
    return b;
}

fseq_parse_result parse_fseq(std::vector<uint8_t> bytes, uint64_t max_block_bytes)
{
    fseq_parse_result result;
    auto fail = [&](fseq_problem p) {
        result.problem = std::move(p);
        return std::move(result);
    };
    const uint64_t size = bytes.size();
    if (size < 8 || (std::memcmp(bytes.data(), "PSEQ", 4) != 0 && std::memcmp(bytes.data(), "FSEQ", 4) != 0))
        return fail(problem("不是FSEQ序列文件（开头不是“PSEQ”）", "is not an FSEQ sequence (it does not start with \"PSEQ\")"));
    fseq_file f;
    fseq_header& h = f.header_;
    h.minor = bytes[6];
    h.major = bytes[7];
    if (h.major != 1 && h.major != 2)
        return fail(problem("是FSEQ版本 " + num(h.major) + "，只能读取版本1和2",
                            "is FSEQ version " + num(h.major) + "; only versions 1 and 2 can be read"));
    if (h.major == 2 && std::memcmp(bytes.data(), "PSEQ", 4) != 0)
        return fail(problem("不是FSEQ序列文件（开头不是“PSEQ”）", "is not an FSEQ sequence (it does not start with \"PSEQ\")"));
    const size_t fixed = h.major == 2 ? fseq_v2_header_size : fseq_v1_header_size;
    if (size < fixed)
        return fail(problem("太短，放不下文件头", "is too short for its header"));
    h.channel_data_offset = u16_at(bytes, 4);
    h.header_length = u16_at(bytes, 8);
    h.channel_count = u32_at(bytes, 10);
    h.frame_count = u32_at(bytes, 14);
    h.step_ms = bytes[18];
    h.flags = bytes[19];
    if (h.channel_data_offset < fixed || h.channel_data_offset > size)
        return fail(problem("的帧数据位置（" + num(h.channel_data_offset) + "）不在文件之内",
                            "gives its frames a place (" + num(h.channel_data_offset) +
                                ") outside the file"));
    uint64_t index_end = fixed;
    size_t block_count = 0;
    if (h.major == 2) {
        const uint8_t type = bytes[20] & 0x0F;
        if (type > 2)
            return fail(problem("用了未知的压缩方式 " + num(type), "uses an unknown compression (" + num(type) + ")"));
        h.compression = static_cast<fseq_compression>(type);
        block_count = bytes[21] | (bytes[20] >> 4) << 8;
        const size_t range_count = bytes[22];
        h.unique_id = u64_at(bytes, 24);
        index_end = fixed + 8 * block_count + 6 * range_count;
        if (index_end > h.channel_data_offset)
            return fail(problem("的块索引和稀疏范围超出了帧数据的位置",
                                "lists more blocks and sparse ranges than fit before its frames"));
        size_t at = fixed;
        for (size_t i = 0; i < block_count; ++i, at += 8)
            h.blocks.push_back({u32_at(bytes, at), u32_at(bytes, at + 4)});
        uint64_t stored = 0;
        for (size_t i = 0; i < range_count; ++i, at += 6) {
            const fseq_sparse_range r{u24_at(bytes, at), u24_at(bytes, at + 3)};
            h.sparse_ranges.push_back(r);
            f.range_offsets_.push_back(stored);
            stored += r.count;
        }
        if (stored > h.channel_count)
            return fail(problem("的稀疏范围共有 " + num(stored) + " 个通道，每帧只有 " + num(h.channel_count) + " 个",
                                "has sparse ranges of " + num(stored) + " channels in frames of " +
                                    num(h.channel_count)));
    }
    const uint64_t variable_start = std::max<uint64_t>(index_end, h.header_length);
    if (variable_start < h.channel_data_offset)
        h.variable_headers = variable_headers(bytes, variable_start, h.channel_data_offset);

    const uint64_t frame_size = h.channel_count;
    const uint64_t frames = h.frame_count;
    const uint64_t data = size - h.channel_data_offset;
    if (frame_size > 0 && frames > 0) {
        if (h.compression == fseq_compression::none) {
            if (data / frame_size < frames)
                return fail(problem("应有 " + num(frames) + " 帧，只有 " + num(data / frame_size) + " 个完整的帧",
                                    "announces " + num(frames) + " frames but holds only " + num(data / frame_size) +
                                        " whole frames"));
        } else {
            // The blocks lie one after the other from the frame data on; an
            // entry of length 0 is an unused slot of the index.
            uint64_t offset = h.channel_data_offset;
            for (size_t i = 0; i < h.blocks.size(); ++i) {
                const fseq_block& b = h.blocks[i];
                if (b.length == 0)
                    continue;
                const bool first = f.places_.empty();
                if ((first && b.first_frame != 0) || (!first && b.first_frame <= f.places_.back().first_frame) ||
                    b.first_frame >= frames)
                    return fail(problem("的压缩块 " + num(i + 1) + " 的起始帧（" + num(b.first_frame) + "）不对",
                                        "has compressed block " + num(i + 1) + " starting at frame " +
                                            num(b.first_frame) + ", out of order"));
                if (b.length > size - offset)
                    return fail(problem("的压缩块 " + num(i + 1) + " 超出了文件的末尾",
                                        "has compressed block " + num(i + 1) + " reaching past its end"));
                f.places_.push_back({b.first_frame, 0, offset, b.length});
                offset += b.length;
            }
            if (f.places_.empty())
                return fail(problem("应有 " + num(frames) + " 帧，却没有压缩块",
                                    "announces " + num(frames) + " frames but holds no compressed block"));
            for (size_t i = 0; i < f.places_.size(); ++i) {
                const uint32_t end = i + 1 < f.places_.size() ? f.places_[i + 1].first_frame : h.frame_count;
                f.places_[i].frames = end - f.places_[i].first_frame;
                if (static_cast<uint64_t>(f.places_[i].frames) * frame_size > max_block_bytes)
                    return fail(problem("的一个压缩块解压后太大（" + num(f.places_[i].frames) + " 帧）",
                                        "has a compressed block too large to unpack (" +
                                            num(f.places_[i].frames) + " frames of " + num(frame_size) +
                                            " channels)"));
            }
        }
    }
    f.bytes_ = std::move(bytes);
    result.file = std::move(f);
    return result;
}

fseq_parse_result read_fseq_file(const std::string& path)
{
    fseq_parse_result result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.problem = problem("无法打开", "cannot be opened");
        return result;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (length < 0) {
        result.problem = problem("无法读取", "cannot be read");
        return result;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        result.problem = problem("太大，内存放不下", "is too large to hold in memory");
        return result;
    }
    if (length > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), length)) {
        result.problem = problem("无法读取", "cannot be read");
        return result;
    }
    return parse_fseq(std::move(bytes));
}

std::optional<uint64_t> fseq_file::stored_index(uint64_t channel) const
{
    if (header_.sparse_ranges.empty())
        return channel < header_.channel_count ? std::optional<uint64_t>(channel) : std::nullopt;
    for (size_t i = 0; i < header_.sparse_ranges.size(); ++i) {
        const fseq_sparse_range& r = header_.sparse_ranges[i];
        if (channel >= r.start && channel - r.start < r.count)
            return range_offsets_[i] + (channel - r.start);
    }
    return std::nullopt;
}

uint64_t fseq_file::covered_channels() const
{
    if (header_.sparse_ranges.empty())
        return header_.channel_count;
    uint64_t end = 0;
    for (const fseq_sparse_range& r : header_.sparse_ranges)
        if (r.count > 0)
            end = std::max<uint64_t>(end, uint64_t{r.start} + r.count);
    return end;
}

bool fseq_file::read_block(const block_place& b, std::vector<uint8_t>& out, fseq_problem& p) const
{
    const uint64_t expected = static_cast<uint64_t>(b.frames) * header_.channel_count;
    out.resize(expected);
    const uint8_t* src = bytes_.data() + b.offset;
    bool ok = false;
    if (header_.compression == fseq_compression::zstd) {
        const size_t n = ZSTD_decompress(out.data(), out.size(), src, b.length);
        ok = !ZSTD_isError(n) && n == expected;
    } else if (header_.compression == fseq_compression::zlib && expected <= std::numeric_limits<uLongf>::max() &&
               b.length <= std::numeric_limits<uLong>::max()) {
        uLongf n = static_cast<uLongf>(expected);
        ok = ::uncompress(out.data(), &n, src, static_cast<uLong>(b.length)) == Z_OK && n == expected;
    }
    if (!ok)
        p = problem("从第 " + num(uint64_t{b.first_frame} + 1) + " 帧开始的压缩块已损坏",
                    "has a damaged compressed block (from frame " + num(uint64_t{b.first_frame} + 1) + ")");
    return ok;
}

bool fseq_file::read_frames(uint32_t first, uint32_t count, std::vector<uint8_t>& frames, fseq_problem& p) const
{
    const uint64_t fs = header_.channel_count;
    if (uint64_t{first} + count > header_.frame_count) {
        p = problem("没有所要的帧", "does not hold the frames asked for");
        return false;
    }
    frames.resize(static_cast<uint64_t>(count) * fs);
    if (fs == 0 || count == 0)
        return true;
    if (header_.compression == fseq_compression::none) {
        std::memcpy(frames.data(), bytes_.data() + header_.channel_data_offset + uint64_t{first} * fs, frames.size());
        return true;
    }
    // The block holding `first`: the last one starting at or before it.
    auto it = std::upper_bound(places_.begin(), places_.end(), first,
                               [](uint32_t f, const block_place& b) { return f < b.first_frame; });
    size_t i = static_cast<size_t>(it - places_.begin()) - 1;
    uint32_t done = 0;
    while (done < count) {
        const block_place& b = places_[i];
        if (cached_place_ != i) {
            cached_place_ = SIZE_MAX;
            if (!read_block(b, cached_, p))
                return false;
            cached_place_ = i;
        }
        const uint32_t at = first + done - b.first_frame;
        const uint32_t take = std::min(count - done, b.frames - at);
        std::memcpy(frames.data() + uint64_t{done} * fs, cached_.data() + uint64_t{at} * fs, uint64_t{take} * fs);
        done += take;
        ++i;
    }
    return true;
}
