#include "sd_writer.h"

#include "ic.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int64_t max_block_size = 0xFFFF;     // L is stored in 16 bits
constexpr uint64_t max_frames = 0xFFFFFF;      // F is stored in 24 bits
constexpr uint64_t no_node = UINT64_MAX;
// Blocks handed to the writing thread at a time: enough to make waking it
// rare, little enough that both batches stay in the processor cache.
constexpr size_t batch_bytes = 192 * 1024;

message bilingual(const sd_export_settings& s, const std::string& cn, const std::string& en)
{
    return bilingual_message(s.lg, cn, en);
}

std::string quoted(const fs::path& p)
{
    return "\"" + p.string() + "\"";
}

// The frame entry of a dot: Trunc(row * w + column), worked out in double
// precision; no_node for a dot off the grid.
uint64_t node_of(const z_back_Tcontroller& dot, int32_t w)
{
    const double v = std::trunc(static_cast<double>(dot.dot_t.y) * w + static_cast<double>(dot.dot_t.x));
    if (!(v >= 0.0 && v < 9.0e15))
        return no_node;
    return static_cast<uint64_t>(v);
}

} // namespace

std::optional<message> check_sd_project(const sd_model_format& format, const project_document& doc,
                                        const sd_export_settings& settings)
{
    const tcontrooler_type& t = doc.Tcontroller_t;
    const int b = bytes_per_pixel(t.RGB_Class);
    const std::string model(format.name);
    if (b == 0)
        return bilingual(settings, "灯具类型无效：" + std::to_string(t.RGB_Class),
                         "The lamp type " + std::to_string(t.RGB_Class) +
                             " is none of RGB (0), RGBW (1) and W (2).");
    if (t.port_n < 1 || t.port_n > max_ports_per_controller)
        return bilingual(settings, "端口数无效：" + std::to_string(t.port_n),
                         "The project's " + std::to_string(t.port_n) +
                             " ports per controller are not 1 to 8.");
    if (t.port_nmax < 1 || t.port_n * t.port_nmax * b > max_block_size)
        return bilingual(settings, "端口最大点数无效：" + std::to_string(t.port_nmax),
                         "The project's " + std::to_string(t.port_nmax) +
                             " pixels per port do not fit the file format of " + model + ".");
    if (t.RGB_Class == 2 && t.port_nmax % 3 != 0)
        return bilingual(settings, "W灯具的端口最大点数必须是3的倍数：" + std::to_string(t.port_nmax),
                         "A W project's pixels per port must be a multiple of 3, not " +
                             std::to_string(t.port_nmax) + ".");
    if (format.arrangement == frame_arrangement::channel_planar && t.port_n != format.stride)
        return bilingual(settings,
                         model + " 需要 " + std::to_string(format.stride) + " 个端口，项目有 " +
                             std::to_string(t.port_n) + " 个",
                         model + " files hold " + std::to_string(format.stride) +
                             " ports per controller; the project has " + std::to_string(t.port_n) + ".");
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const size_t ports = doc.Tcontroller[c].portlist.size();
        if (static_cast<int64_t>(ports) > t.port_n)
            return bilingual(settings,
                             "控制器 " + std::to_string(c + 1) + " 的端口多于 " + std::to_string(t.port_n),
                             "Controller " + std::to_string(c + 1) + " has " + std::to_string(ports) +
                                 " ports; the project allows " + std::to_string(t.port_n) + ".");
    }
    for (size_t e = 0; e < doc.ZTcolor_list.size(); ++e)
        if (doc.ZTcolor_list[e].ZTcolor.size() > max_frames)
            return bilingual(settings, "花样 " + std::to_string(e + 1) + " 的帧数太多",
                             "Effect " + std::to_string(e + 1) + " has more frames than a file can count (16777215).");
    if (!is_valid_order(settings.rgb_ord))
        return bilingual(settings, "颜色顺序无效", "The colour order is not R, G, B and W once each.");
    return std::nullopt;
}

frame_encoder::frame_encoder(const sd_model_format& format, const project_document& doc,
                             const TController_Class& controller, const sd_export_settings& settings)
{
    const tcontrooler_type& t = doc.Tcontroller_t;
    const int64_t n = t.port_n;
    const int64_t m = t.port_nmax;
    const int rgb_class = t.RGB_Class;
    const int b = bytes_per_pixel(rgb_class);
    const bool w_mode = rgb_class == 2;
    const int32_t w = doc.p_canvas.w;

    const channel_table& reverse = bit_reversal_table();
    for (size_t k = 0; k < 4; ++k)
        for (size_t i = 0; i < 256; ++i) {
            const uint8_t v = settings.tables.gamma[k][i];
            lut_[k * 256 + i] = format.reversed_bits ? reverse[v] : v;
        }

    std::vector<uint8_t>& block = off_block_;
    block.assign(static_cast<size_t>(n * m * b), 0);
    if (w_mode)
        source_.assign(block.size(), off_byte);
    else
        pixel_channels_ = b;
    channel_step_ = format.arrangement == frame_arrangement::sequential ? 1u : static_cast<uint32_t>(format.stride);
    for (size_t k = 0; k < 4; ++k)
        channel_component_[k] = static_cast<uint32_t>(settings.rgb_ord[k].ID);

    // A position of the block: pixel (or W group) x, port p, channel k.
    // Ports the controller lacks are padded with off values like missing
    // pixels, so the block never carries bytes of another controller.
    auto position = [&](int64_t x, int64_t p, int64_t k) -> uint32_t {
        const int64_t stride = w_mode ? 3 : b;
        if (format.arrangement == frame_arrangement::sequential)
            return static_cast<uint32_t>((x * n + p) * stride + k);
        const int64_t p2 = format.ports_last_first ? n - 1 - p : p;
        return static_cast<uint32_t>(x * stride * n + k * format.stride + p2);
    };
    // The frame entry of pixel x of a port, or no_node; a node beyond any
    // frame the grid can have is off as well.
    auto node_at = [&](const std::vector<z_back_Tcontroller>* dots, int64_t x) -> uint64_t {
        if (!dots || x >= static_cast<int64_t>(dots->size()))
            return no_node;
        const uint64_t node = node_of((*dots)[static_cast<size_t>(x)], w);
        return node != no_node && node * 4 + 3 < frame_offset_mask ? node : no_node;
    };

    const int64_t units = w_mode ? m / 3 : m; // pixels, or W groups of three
    for (int64_t x = 0; x < units; ++x) {
        for (int64_t p = 0; p < n; ++p) {
            const std::vector<z_back_Tcontroller>* dots =
                p < static_cast<int64_t>(controller.portlist.size())
                    ? &controller.portlist[static_cast<size_t>(p)].dot_cs
                    : nullptr;
            if (!w_mode) {
                const uint64_t node = node_at(dots, x);
                if (node == no_node) {
                    for (int k = 0; k < b; ++k)
                        block[position(x, p, k)] = lut_[static_cast<size_t>(k) * 256]; // the off value
                    continue;
                }
                pixels_.push_back({static_cast<uint32_t>(node * 4), position(x, p, 0)});
                frame_bytes_needed_ = std::max(frame_bytes_needed_, node * 4 + 4);
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                // Channel k carries the white level of pixel 3x + ID; a
                // channel that would carry W has no source in W mode, and a
                // group's missing pixels are off.
                const int id = settings.rgb_ord[static_cast<size_t>(k)].ID;
                const uint32_t pos = position(x, p, k);
                const uint64_t node = id < 3 ? node_at(dots, 3 * x + id) : no_node;
                if (node == no_node) {
                    block[pos] = lut_[static_cast<size_t>(k) * 256];
                    continue;
                }
                const uint64_t offset = node * 4 + 3;
                source_[pos] = static_cast<uint32_t>(k) << 30 | static_cast<uint32_t>(offset);
                frame_bytes_needed_ = std::max(frame_bytes_needed_, offset + 1);
            }
        }
    }
    block_ = off_block_;
}

template <int channels>
void frame_encoder::encode_pixels(uint8_t* out, const uint8_t* bytes, uint64_t frame_size) const
{
    const uint8_t* lut = lut_.data();
    const uint32_t step = channel_step_;
    const uint32_t c0 = channel_component_[0], c1 = channel_component_[1], c2 = channel_component_[2],
                   c3 = channel_component_[3];
    if (frame_size >= frame_bytes_needed_) {
        for (const pixel_source& px : pixels_) {
            const uint8_t* colour = bytes + px.frame_offset;
            uint8_t* o = out + px.position;
            o[0] = lut[colour[c0]];
            o[step] = lut[256 + colour[c1]];
            o[2 * step] = lut[512 + colour[c2]];
            if constexpr (channels == 4)
                o[3 * step] = lut[768 + colour[c3]];
        }
        return;
    }
    // A frame shorter than the grid: the dots beyond it are off.
    static constexpr uint8_t black[4] = {0, 0, 0, 0};
    for (const pixel_source& px : pixels_) {
        const uint8_t* colour = px.frame_offset + 4 <= frame_size ? bytes + px.frame_offset : black;
        uint8_t* o = out + px.position;
        o[0] = lut[colour[c0]];
        o[step] = lut[256 + colour[c1]];
        o[2 * step] = lut[512 + colour[c2]];
        if constexpr (channels == 4)
            o[3 * step] = lut[768 + colour[c3]];
    }
}

const std::vector<uint8_t>& frame_encoder::encode(const frame& f)
{
    encode_into(f, block_.data());
    return block_;
}

void frame_encoder::encode_into(const frame& f, uint8_t* out) const
{
    // t_color is four plain bytes r, g, b, w.
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.data());
    const uint64_t frame_bytes = static_cast<uint64_t>(f.size()) * 4;
    if (pixel_channels_ == 3) {
        encode_pixels<3>(out, bytes, frame_bytes);
        return;
    }
    if (pixel_channels_ == 4) {
        encode_pixels<4>(out, bytes, frame_bytes);
        return;
    }
    const uint32_t* source = source_.data();
    const uint8_t* lut = lut_.data();
    const size_t size = off_block_.size();
    if (frame_bytes >= frame_bytes_needed_) {
        for (size_t i = 0; i < size; ++i) {
            const uint32_t s = source[i];
            if (s != off_byte)
                out[i] = lut[(s >> 22 & 0x300) | bytes[s & frame_offset_mask]];
        }
    } else {
        for (size_t i = 0; i < size; ++i) {
            const uint32_t s = source[i];
            if (s == off_byte)
                continue;
            const uint32_t offset = s & frame_offset_mask;
            out[i] = lut[(s >> 22 & 0x300) | (offset < frame_bytes ? bytes[offset] : 0)];
        }
    }
}

namespace {

// Everything one export run wrote, so that a cancelled or failed run can
// take it away again.
struct written_trail {
    std::vector<fs::path> files;
    std::vector<fs::path> folders; // created by this run, innermost last

    void remove_all_written()
    {
        std::error_code ec;
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            fs::remove(*it, ec);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            if (fs::is_empty(*it, ec) && !ec)
                fs::remove(*it, ec);
    }
};

std::optional<message> make_folder(const fs::path& folder, written_trail& trail,
                                   const sd_export_settings& settings)
{
    std::error_code ec;
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
        return bilingual(settings, "无法创建文件夹 " + quoted(folder) + "：" + ec.message(),
                         "Cannot create the folder " + quoted(folder) + ": " +
                             (ec ? ec.message() : std::string("a file of that name is in the way")));
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        trail.folders.push_back(*it);
    return std::nullopt;
}

// Writes frame blocks on a thread of its own while the caller encodes the
// next ones: writing and encoding each take about as long as the other.
// Blocks are handed over in batches, as waking a thread for every block of
// a few kilobytes would cost more than it saves.
class block_writer {
public:
    block_writer() : thread_([this] { run(); }) {}
    ~block_writer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        work_.notify_one();
        thread_.join();
    }
    block_writer(const block_writer&) = delete;
    block_writer& operator=(const block_writer&) = delete;

    // Waits until the blocks handed over before are written, then hands
    // over `count` blocks of `size` bytes at `data`; they must stay
    // unchanged until the next submit or finish. Each block is written with
    // one write. False when a write failed (error() tells why).
    bool submit(std::ofstream& out, const uint8_t* data, size_t count, size_t size)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return !busy_; });
        if (failed_)
            return false;
        out_ = &out;
        data_ = data;
        count_ = count;
        size_ = size;
        busy_ = true;
        lock.unlock();
        work_.notify_one();
        return true;
    }
    // Waits until every block handed over is written; false when a write
    // failed. The stream is the caller's again afterwards.
    bool finish()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return !busy_; });
        return !failed_;
    }
    int error() const { return error_; }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return busy_ || quit_; });
            if (!busy_)
                return;
            std::ofstream* out = out_;
            const uint8_t* data = data_;
            const size_t count = count_, size = size_;
            lock.unlock();
            errno = 0;
            for (size_t i = 0; i < count && *out; ++i)
                out->write(reinterpret_cast<const char*>(data + i * size), static_cast<std::streamsize>(size));
            const bool ok = static_cast<bool>(*out);
            const int error = errno;
            lock.lock();
            if (!ok && !failed_) {
                failed_ = true;
                error_ = error;
            }
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_, idle_;
    std::ofstream* out_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t count_ = 0;
    size_t size_ = 0;
    bool busy_ = false;
    bool quit_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::thread thread_; // last: it starts once everything above exists
};

message file_error(const sd_export_settings& settings, const fs::path& file, const char* action, int error)
{
    const std::string why = error ? std::strerror(error) : "unknown error";
    return bilingual(settings, std::string("无法") + (std::strcmp(action, "create") == 0 ? "创建" : "写入") +
                                   "文件 " + quoted(file) + "：" + why,
                     std::string("Cannot ") + action + " the file " + quoted(file) + ": " + why);
}

} // namespace

sd_export_result write_sd_card(const sd_model_format& format, const project_document& doc,
                               const fs::path& root, const sd_export_settings& settings,
                               const sd_progress_callback& progress)
{
    sd_export_result result;
    if (root.empty()) {
        result.status = sd_export_status::no_folder;
        return result;
    }
    if (std::optional<message> refusal = check_sd_project(format, doc, settings)) {
        result.problem = std::move(refusal);
        return result;
    }

    const tcontrooler_type& t = doc.Tcontroller_t;
    const bool frames_written = chip_supported(format, doc.P_ic.controllerID, doc.P_ic.ff_chip);
    sd_random random = settings.seed ? sd_random(*settings.seed) : sd_random::from_clock();

    sd_progress state;
    for (const tcolor_list_class& effect : doc.ZTcolor_list)
        state.total += 1 + (frames_written ? effect.ZTcolor.size() : 0);
    state.total *= doc.Tcontroller.size();

    std::optional<block_writer> writer;
    if (frames_written)
        writer.emplace();
    written_trail trail;
    auto stop = [&](sd_export_status status, std::optional<message> problem) {
        trail.remove_all_written();
        result.status = status;
        result.problem = std::move(problem);
        result.files.clear();
        result.bytes = 0;
        return result;
    };
    auto step = [&] {
        ++state.done;
        return !progress || progress(state);
    };

    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const fs::path folder = root / std::to_string(c + 1);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(folder, ec))) {
            fs::remove_all(folder, ec);
            if (ec)
                return stop(sd_export_status::failed,
                            bilingual(settings, "无法删除文件夹 " + quoted(folder) + "：" + ec.message(),
                                      "Cannot delete the folder " + quoted(folder) + ": " + ec.message()));
        }
        if (std::optional<message> problem = make_folder(folder, trail, settings))
            return stop(sd_export_status::failed, std::move(problem));

        frame_encoder encoder(format, doc, doc.Tcontroller[c], settings);
        const size_t block_size = encoder.block_size();
        const size_t blocks_per_batch = std::max<size_t>(1, batch_bytes / block_size);
        std::array<std::vector<uint8_t>, 2> batches;
        size_t current = 0;
        if (frames_written)
            for (std::vector<uint8_t>& batch : batches) {
                batch.resize(blocks_per_batch * block_size);
                for (size_t i = 0; i < blocks_per_batch; ++i)
                    std::copy(encoder.off_block().begin(), encoder.off_block().end(),
                              batch.begin() + static_cast<std::ptrdiff_t>(i * block_size));
            }
        for (size_t e = 0; e < doc.ZTcolor_list.size(); ++e) {
            const std::vector<frame>& frames = doc.ZTcolor_list[e].ZTcolor;
            const fs::path file = folder / (std::to_string(e) + ".bin");
            header_values values;
            values.frames = static_cast<uint32_t>(frames.size());
            values.n = t.port_n;
            values.m = t.port_nmax;
            values.rgb_class = t.RGB_Class;
            values.chip = doc.P_ic.controllerID;
            values.ff = doc.P_ic.ff_chip;
            values.first_controller = c == 0;
            const sd_header header = build_header(format, values, random);

            errno = 0;
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            if (!out)
                return stop(sd_export_status::failed, file_error(settings, file, "create", errno));
            trail.files.push_back(file);
            uint64_t bytes = header.size();
            out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
            if (!out) {
                const int error = errno;
                out.close();
                return stop(sd_export_status::failed, file_error(settings, file, "write", error));
            }
            if (!step()) {
                out.close();
                return stop(sd_export_status::cancelled, std::nullopt);
            }
            if (frames_written) {
                // Two batches: one is encoded while the other is written.
                size_t filled = 0;
                auto hand_over = [&] {
                    const bool ok = writer->submit(out, batches[current].data(), filled, block_size);
                    current ^= 1;
                    filled = 0;
                    return ok;
                };
                for (const frame& f : frames) {
                    encoder.encode_into(f, batches[current].data() + filled * block_size);
                    bytes += block_size;
                    if (++filled == blocks_per_batch && !hand_over()) {
                        out.close();
                        return stop(sd_export_status::failed, file_error(settings, file, "write", writer->error()));
                    }
                    if (!step()) {
                        writer->finish();
                        out.close();
                        return stop(sd_export_status::cancelled, std::nullopt);
                    }
                }
                if ((filled > 0 && !hand_over()) || !writer->finish()) {
                    writer->finish();
                    out.close();
                    return stop(sd_export_status::failed, file_error(settings, file, "write", writer->error()));
                }
            }
            errno = 0;
            out.close();
            if (!out)
                return stop(sd_export_status::failed, file_error(settings, file, "write", errno));
            result.files.push_back(file);
            result.bytes += bytes;
        }
    }
    result.status = sd_export_status::written;
    return result;
}

namespace {

sd_export_result write_model(std::string_view name, const project_document& doc, const fs::path& root,
                             const sd_export_settings& settings, const sd_progress_callback& progress)
{
    return write_sd_card(*sd_model_format_named(name), doc, root, settings, progress);
}

} // namespace

sd_export_result write_kt10(const project_document& doc, const fs::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress)
{
    return write_model("KT-10", doc, root, settings, progress);
}

sd_export_result write_kt20(const project_document& doc, const fs::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress)
{
    return write_model("KT-20", doc, root, settings, progress);
}

sd_export_result write_kt30(const project_document& doc, const fs::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress)
{
    return write_model("KT-30", doc, root, settings, progress);
}

sd_export_result write_kt40(const project_document& doc, const fs::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress)
{
    return write_model("KT-40", doc, root, settings, progress);
}

sd_export_result write_kt50(const project_document& doc, const fs::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress)
{
    return write_model("KT-50", doc, root, settings, progress);
}

sd_export_result write_kt60(const project_document& doc, const fs::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress)
{
    return write_model("KT-60", doc, root, settings, progress);
}

sd_export_result write_kt62(const project_document& doc, const fs::path& root,
                            const sd_export_settings& settings, const sd_progress_callback& progress)
{
    return write_model("KT-62", doc, root, settings, progress);
}

std::string project_model_name(const project_document& doc)
{
    const int32_t i = doc.Tcontroller_t.t_num;
    if (i < 0 || i >= model_count)
        return {};
    return std::string(controller_models[static_cast<size_t>(i)]);
}

sd_export_result out_bin(const project_document& doc, const fs::path& root,
                         const sd_export_settings& settings, const sd_progress_callback& progress)
{
    using writer = sd_export_result (*)(const project_document&, const fs::path&,
                                        const sd_export_settings&, const sd_progress_callback&);
    static const std::pair<std::string_view, writer> writers[] = {
        {"KT-10", write_kt10}, {"KT-20", write_kt20}, {"KT-30", write_kt30}, {"KT-40", write_kt40},
        {"KT-50", write_kt50}, {"KT-60", write_kt60}, {"KT-62", write_kt62},
    };
    const std::string name = project_model_name(doc);
    for (const auto& [model, write] : writers)
        if (model == name)
            return write(doc, root, settings, progress);
    sd_export_result none;
    none.status = sd_export_status::no_writer;
    return none;
}
