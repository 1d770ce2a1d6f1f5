#include "fseq_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t block_target_bytes = uint64_t{1} << 20;
constexpr uint64_t batch_bytes = uint64_t{1} << 20; // uncompressed frames handed to one write

std::string quoted(const fs::path& p)
{
    return "\"" + p.string() + "\"";
}

std::string error_text(int error)
{
    return std::generic_category().message(error ? error : EIO);
}

// Where the bytes of one file go: appended, and patched where the block
// index waits for the compressed lengths.
class byte_sink {
public:
    virtual ~byte_sink() = default;
    virtual bool append(const void* data, size_t size) = 0;
    virtual bool patch(uint64_t offset, const void* data, size_t size) = 0;
};

class memory_sink : public byte_sink {
public:
    bool append(const void* data, size_t size) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    bool patch(uint64_t offset, const void* data, size_t size) override
    {
        std::memcpy(bytes.data() + offset, data, size);
        return true;
    }
    std::vector<uint8_t> bytes;
};

// A file written under a hidden name beside its place, renamed into it
// only once the whole export is complete.
class staged_file : public byte_sink {
public:
    staged_file(fs::path target, const fseq_export_options& options) : target_(std::move(target)), options_(options)
    {
    }
    ~staged_file() override { discard(); }

    bool open()
    {
        std::random_device device;
        std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary_ = target_.parent_path() /
                         ("." + target_.filename().string() + "." + std::to_string(random() % 1000000000) + ".part");
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0)
                return true;
            if (errno != EEXIST)
                break;
        }
        error_ = errno;
        temporary_.clear();
        return false;
    }
    bool append(const void* data, size_t size) override
    {
        if (!check(size))
            return false;
        const auto* p = static_cast<const uint8_t*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail(n < 0 ? errno : ENOSPC);
            p += n;
            size -= static_cast<size_t>(n);
            written_ += static_cast<uint64_t>(n);
        }
        return true;
    }
    bool patch(uint64_t offset, const void* data, size_t size) override
    {
        if (!check(size))
            return false;
        const auto* p = static_cast<const uint8_t*>(data);
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail(n < 0 ? errno : ENOSPC);
            p += n;
            size -= static_cast<size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
        return true;
    }
    bool finish()
    {
        if (options_.sync && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            return fail(errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return fail(errno);
        return true;
    }
    bool commit()
    {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0)
            return fail(errno);
        temporary_.clear();
        return true;
    }
    void discard()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (!temporary_.empty())
            ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    const fs::path& target() const { return target_; }
    uint64_t written() const { return written_; }
    int error() const { return error_; }

private:
    bool check(size_t size)
    {
        if (options_.write_check)
            if (const int e = options_.write_check(size))
                return fail(e);
        return true;
    }
    bool fail(int e)
    {
        error_ = e ? e : EIO;
        return false;
    }

    fs::path target_;
    fs::path temporary_;
    const fseq_export_options& options_;
    int fd_ = -1;
    int error_ = 0;
    uint64_t written_ = 0;
};

// Makes the folder's new entries durable; the files themselves are.
void sync_folder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

uint64_t clock_id()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

const std::vector<frame>* effect_frames(const project_document& doc, int32_t e)
{
    if (e < 0 || static_cast<size_t>(e) >= doc.ZTcolor_list.size())
        return nullptr;
    return &doc.ZTcolor_list[static_cast<size_t>(e)].ZTcolor;
}

std::vector<int32_t> chosen_effects(const project_document& doc, const fseq_export_options& options)
{
    if (!options.effects.empty())
        return options.effects;
    return {doc.ZTColor_n};
}

// One effect as one file: the whole show (controller < 0) compressed, or
// one controller's channels uncompressed in one sparse range. False when
// the sink failed.
bool write_effect(byte_sink& sink, const channel_map& map, const channel_frame_encoder& encoder,
                  const std::vector<frame>& frames, int32_t controller, const fseq_export_options& options,
                  uint64_t unique_id)
{
    fseq_header h;
    h.minor = 0;
    h.step_ms = options.step_ms;
    h.unique_id = unique_id;
    h.frame_count = static_cast<uint32_t>(frames.size());
    uint64_t first = 0, count = map.channel_count;
    if (controller >= 0) {
        const controller_channel_range& r = map.controllers[static_cast<size_t>(controller)];
        first = r.first;
        count = r.count;
        h.sparse_ranges.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(count)});
    }
    h.channel_count = static_cast<uint32_t>(count);
    h.variable_headers.push_back(fseq_text_header("sp", options.producer));
    if (!options.media_file.empty())
        h.variable_headers.push_back(fseq_text_header("mf", options.media_file));

    const uint64_t frame_count = frames.size();
    const bool compress = controller < 0 && count > 0 && frame_count > 0;
    uint32_t per_block = 0;
    if (compress) {
        h.compression = fseq_compression::zstd;
        per_block = fseq_frames_per_block(frame_count, count);
        for (uint64_t f = 0; f < frame_count; f += per_block)
            h.blocks.push_back({static_cast<uint32_t>(f), 0});
    }
    std::optional<std::vector<uint8_t>> head = fseq_v2_header_bytes(h);
    if (!head || !sink.append(head->data(), head->size()))
        return false;
    if (count == 0 || frame_count == 0)
        return true;

    if (!compress) {
        const uint64_t per_batch = std::max<uint64_t>(1, batch_bytes / count);
        std::vector<uint8_t> batch(static_cast<size_t>(std::min(per_batch, frame_count) * count));
        for (uint64_t f = 0; f < frame_count; f += per_batch) {
            const uint64_t n = std::min(per_batch, frame_count - f);
            for (uint64_t i = 0; i < n; ++i)
                encoder.encode(frames[f + i], first, count, batch.data() + i * count);
            if (!sink.append(batch.data(), static_cast<size_t>(n * count)))
                return false;
        }
        return true;
    }

    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!context)
        return false;
    std::vector<uint8_t> plain(static_cast<size_t>(std::min<uint64_t>(per_block, frame_count) * count));
    std::vector<uint8_t> packed(ZSTD_compressBound(plain.size()));
    std::vector<uint8_t> index(8 * h.blocks.size());
    for (size_t b = 0; b < h.blocks.size(); ++b) {
        const uint64_t from = h.blocks[b].first_frame;
        const uint64_t n = std::min<uint64_t>(per_block, frame_count - from);
        for (uint64_t i = 0; i < n; ++i)
            encoder.encode(frames[from + i], 0, count, plain.data() + i * count);
        const size_t size = ZSTD_compressCCtx(context.get(), packed.data(), packed.size(), plain.data(),
                                              static_cast<size_t>(n * count), options.zstd_level);
        if (ZSTD_isError(size) || size > UINT32_MAX)
            return false;
        if (!sink.append(packed.data(), size))
            return false;
        const uint32_t values[2] = {static_cast<uint32_t>(from), static_cast<uint32_t>(size)};
        for (size_t v = 0; v < 2; ++v)
            for (size_t k = 0; k < 4; ++k)
                index[8 * b + 4 * v + k] = static_cast<uint8_t>(values[v] >> (8 * k));
    }
    return sink.patch(fseq_v2_header_size, index.data(), index.size());
}

message folder_error(const fseq_export_options& o, const fs::path& folder, int error)
{
    return bilingual_message(o.lg, "无法创建文件夹 " + quoted(folder) + "：" + error_text(error),
                             "Cannot create the folder " + quoted(folder) + ": " + error_text(error));
}

message file_error(const fseq_export_options& o, const fs::path& file, int error)
{
    std::string cn = "无法写入文件 " + quoted(file) + "：" + error_text(error);
    std::string en = "Cannot write the file " + quoted(file) + ": " + error_text(error);
    cn += "。没有写入任何文件，文件夹保持原样。";
    en += ". No file was written; the folder was left as it was.";
    return bilingual_message(o.lg, cn, en);
}

} // namespace

uint32_t fseq_frames_per_block(uint64_t frame_count, uint64_t frame_size)
{
    if (frame_count == 0)
        return 1;
    uint64_t per_block = std::max<uint64_t>(1, block_target_bytes / std::max<uint64_t>(frame_size, 1));
    per_block = std::max(per_block, (frame_count + 254) / 255);
    // Blocks of more than 64 MiB are hard on a player's memory: then more
    // blocks, up to what the header can count.
    if (per_block > 1 && per_block * frame_size > (uint64_t{64} << 20))
        per_block = std::max<uint64_t>({1, (uint64_t{64} << 20) / frame_size,
                                        (frame_count + fseq_max_blocks - 1) / fseq_max_blocks});
    return static_cast<uint32_t>(std::min<uint64_t>(per_block, UINT32_MAX));
}

std::optional<message> check_fseq_export(const project_document& doc, const fseq_export_options& o)
{
    const std::string& lg = o.lg;
    if (doc.Tcontroller_t.RGB_Class < 0 || doc.Tcontroller_t.RGB_Class > 2)
        return bilingual_message(lg, "灯具类型无效：" + std::to_string(doc.Tcontroller_t.RGB_Class),
                                 "The lamp type " + std::to_string(doc.Tcontroller_t.RGB_Class) +
                                     " is none of RGB (0), RGBW (1) and W (2).");
    if (o.step_ms == 0)
        return bilingual_message(lg, "帧间隔必须是1到255毫秒", "The frame step must be 1 to 255 ms.");
    if (!is_valid_order(o.rgb_ord))
        return bilingual_message(lg, "颜色顺序无效", "The colour order is not R, G, B and W once each.");
    for (int32_t e : chosen_effects(doc, o)) {
        const std::vector<frame>* frames = effect_frames(doc, e);
        if (!frames)
            return bilingual_message(lg, "没有花样 " + std::to_string(e + 1),
                                     "There is no effect " + std::to_string(e + 1) + ".");
        if (frames->size() > UINT32_MAX)
            return bilingual_message(lg, "花样 " + std::to_string(e + 1) + " 的帧数太多",
                                     "Effect " + std::to_string(e + 1) + " has more frames than a file can count.");
    }
    const channel_map map = build_channel_map(doc);
    if (map.channel_count > UINT32_MAX)
        return bilingual_message(lg, "通道太多，FSEQ文件放不下",
                                 "The project has more channels than an FSEQ file can hold.");
    if (o.kind == fseq_kind::per_controller)
        for (size_t c = 0; c < map.controllers.size(); ++c) {
            const controller_channel_range& r = map.controllers[c];
            if (r.count > 0 && (r.first > fseq_max_u24 || r.count > fseq_max_u24))
                return bilingual_message(
                    lg, "控制器 " + std::to_string(c + 1) + " 的通道超出了稀疏范围的24位",
                    "The channels of controller " + std::to_string(c + 1) +
                        " lie beyond what a sparse range can name (24 bits); export the whole show instead.");
        }
    fseq_header probe;
    probe.variable_headers = {fseq_text_header("sp", o.producer), fseq_text_header("mf", o.media_file)};
    if (!fseq_v2_header_bytes(probe))
        return bilingual_message(lg, "媒体文件名太长", "The media file name is too long for the file's header.");
    return std::nullopt;
}

std::vector<uint8_t> fseq_bytes(const project_document& doc, int32_t effect, const fseq_export_options& options,
                                int32_t controller)
{
    const std::vector<frame>* frames = effect_frames(doc, effect);
    const channel_map map = build_channel_map(doc);
    if (!frames || (controller >= 0 && static_cast<size_t>(controller) >= map.controllers.size()))
        return {};
    const channel_frame_encoder encoder(map, options.rgb_ord, options.raw ? nullptr : &options.tables);
    memory_sink sink;
    if (!write_effect(sink, map, encoder, *frames, controller, options, options.unique_id.value_or(0)))
        return {};
    return std::move(sink.bytes);
}

fseq_export_result export_fseq(const project_document& doc, const fs::path& folder, const fseq_export_options& o)
{
    fseq_export_result result;
    if (std::optional<message> refusal = check_fseq_export(doc, o)) {
        result.problem = std::move(refusal);
        return result;
    }
    const channel_map map = build_channel_map(doc);
    const channel_frame_encoder encoder(map, o.rgb_ord, o.raw ? nullptr : &o.tables);
    const uint64_t unique_id = o.unique_id.value_or(clock_id());

    // Folders this export made, outermost first: taken away again on failure.
    std::vector<fs::path> made;
    auto make_folder = [&](const fs::path& f) -> int {
        std::vector<fs::path> missing;
        std::error_code ec;
        for (fs::path p = f; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path())
                break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(it->c_str(), 0777) == 0)
                made.push_back(*it);
            else if (errno != EEXIST)
                return errno;
        }
        return fs::is_directory(f, ec) ? 0 : ENOTDIR;
    };
    std::vector<std::unique_ptr<staged_file>> staged;
    auto stop = [&](message problem) {
        staged.clear(); // removes the hidden files
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ::rmdir(it->c_str());
        result.problem = std::move(problem);
        result.files.clear();
        result.bytes = 0;
        return result;
    };
    auto start_file = [&](const fs::path& target) -> staged_file* {
        staged.push_back(std::make_unique<staged_file>(target, o));
        return staged.back()->open() ? staged.back().get() : nullptr;
    };

    if (const int e = make_folder(folder))
        return stop(folder_error(o, folder, e));
    for (int32_t e : chosen_effects(doc, o)) {
        const std::vector<frame>& frames = *effect_frames(doc, e);
        const std::string name = std::to_string(e) + ".fseq";
        if (o.kind == fseq_kind::whole_show) {
            const fs::path target = folder / name;
            staged_file* file = start_file(target);
            if (!file || !write_effect(*file, map, encoder, frames, -1, o, unique_id))
                return stop(file_error(o, target, staged.back()->error()));
            continue;
        }
        for (size_t c = 0; c < map.controllers.size(); ++c) {
            if (map.controllers[c].count == 0) {
                if (std::find(result.controllers_without_pixels.begin(), result.controllers_without_pixels.end(),
                              static_cast<int32_t>(c)) == result.controllers_without_pixels.end())
                    result.controllers_without_pixels.push_back(static_cast<int32_t>(c));
                continue;
            }
            const fs::path sub = folder / std::to_string(c + 1);
            if (const int error = make_folder(sub))
                return stop(folder_error(o, sub, error));
            const fs::path target = sub / name;
            staged_file* file = start_file(target);
            if (!file || !write_effect(*file, map, encoder, frames, static_cast<int32_t>(c), o, unique_id))
                return stop(file_error(o, target, staged.back()->error()));
        }
    }
    {
        const fs::path target = folder / channel_map_file_name;
        const std::string csv = channel_map_csv(map);
        staged_file* file = start_file(target);
        if (!file || !file->append(csv.data(), csv.size()))
            return stop(file_error(o, target, staged.back()->error()));
    }
    for (const auto& file : staged)
        if (!file->finish())
            return stop(file_error(o, file->target(), file->error()));
    for (size_t i = 0; i < staged.size(); ++i) {
        if (!staged[i]->commit()) {
            // Renames in one folder fail only when the folder changed under
            // the export; the files already in place are complete ones.
            const std::string file = quoted(staged[i]->target()), why = error_text(staged[i]->error());
            result.problem = bilingual_message(
                o.lg, "无法把完成的文件移到 " + file + "：" + why + "。之前的 " + std::to_string(i) + " 个文件已就位。",
                "Cannot move the finished file into " + file + ": " + why + ". The " + std::to_string(i) +
                    " files before it are in place.");
            staged.clear();
            return result;
        }
        result.files.push_back(staged[i]->target());
        result.bytes += staged[i]->written();
    }
    if (o.sync) {
        sync_folder(folder);
        for (const fs::path& f : made)
            sync_folder(f);
    }
    result.written = true;
    return result;
}
