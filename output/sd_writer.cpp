#include "sd_writer.h"

#include "ic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <random>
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

// The place in the block of channel k of pixel x of port p (in W mode x
// is the group of three and unit is 3).
int64_t block_position(const sd_model_format& format, int64_t n, int64_t unit, int64_t x, int64_t p, int64_t k)
{
    if (format.arrangement == frame_arrangement::sequential)
        return (x * n + p) * unit + k;
    const int64_t p2 = format.ports_last_first ? n - 1 - p : p;
    return x * unit * n + k * format.stride + p2;
}

// W mode: how many dots port p holds before the first whose byte would lie
// past the block of n ports of m pixels (m when every one fits). Pixel x
// goes to the channel whose letter is the x-th of its group; a pixel no
// shown channel carries is never written and always fits.
int64_t w_dots_in_block(const sd_model_format& format, int64_t n, int64_t m, int64_t p, const channel_order& order)
{
    const int64_t block = n * m;
    for (int64_t x = m - 1 - (m - 1) % 3; x < m; ++x)
        for (int64_t k = 0; k < 3; ++k)
            if (order[static_cast<size_t>(k)].ID == x % 3 && block_position(format, n, 3, x / 3, p, k) >= block)
                return x;
    return m;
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
    if (format.arrangement == frame_arrangement::channel_planar && t.port_n != format.stride)
        return bilingual(settings,
                         model + " 需要 " + std::to_string(format.stride) + " 个端口，项目有 " +
                             std::to_string(t.port_n) + " 个",
                         model + " files hold " + std::to_string(format.stride) +
                             " ports per controller; the project has " + std::to_string(t.port_n) + ".");
    if (!is_valid_order(settings.rgb_ord))
        return bilingual(settings, "颜色顺序无效", "The colour order is not R, G, B and W once each.");
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const size_t ports = doc.Tcontroller[c].portlist.size();
        if (static_cast<int64_t>(ports) > t.port_n)
            return bilingual(settings,
                             "控制器 " + std::to_string(c + 1) + " 的端口多于 " + std::to_string(t.port_n),
                             "Controller " + std::to_string(c + 1) + " has " + std::to_string(ports) +
                                 " ports; the project allows " + std::to_string(t.port_n) + ".");
    }
    if (t.RGB_Class == 2) {
        // The last group of three of a port reaches past the block when the
        // pixels per port are no multiple of 3; its channels that lie
        // outside are dropped, which is only right while they carry no dot.
        for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
            for (size_t p = 0; p < doc.Tcontroller[c].portlist.size(); ++p) {
                const int64_t dots = static_cast<int64_t>(doc.Tcontroller[c].portlist[p].dot_cs.size());
                const int64_t room = w_dots_in_block(format, t.port_n, t.port_nmax, static_cast<int64_t>(p),
                                                     settings.rgb_ord);
                if (std::min(dots, t.port_nmax) <= room)
                    continue;
                const std::string cs = std::to_string(c + 1), ps = std::to_string(p + 1),
                                  ds = std::to_string(dots), rs = std::to_string(room),
                                  ms = std::to_string(t.port_nmax);
                return bilingual(settings,
                                 "控制器 " + cs + " 的端口 " + ps + " 有 " + ds + " 个点，" + model +
                                     " 的W帧块（每端口 " + ms + " 点）在这个端口只能容纳 " + rs + " 个点。",
                                 "Controller " + cs + ", port " + ps + " has " + ds + " dots; the W frame block of " +
                                     model + " (" + ms + " pixels per port) holds only " + rs +
                                     " dots on that port.");
            }
    }
    for (size_t e = 0; e < doc.ZTcolor_list.size(); ++e)
        if (doc.ZTcolor_list[e].ZTcolor.size() > max_frames)
            return bilingual(settings, "花样 " + std::to_string(e + 1) + " 的帧数太多",
                             "Effect " + std::to_string(e + 1) + " has more frames than a file can count (16777215).");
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
    auto position = [&](int64_t x, int64_t p, int64_t k) -> int64_t {
        return block_position(format, n, w_mode ? 3 : b, x, p, k);
    };
    // The frame entry of pixel x of a port, or no_node; a node beyond any
    // frame the grid can have is off as well.
    auto node_at = [&](const std::vector<z_back_Tcontroller>* dots, int64_t x) -> uint64_t {
        if (!dots || x >= static_cast<int64_t>(dots->size()))
            return no_node;
        const uint64_t node = node_of((*dots)[static_cast<size_t>(x)], w);
        return node != no_node && node * 4 + 3 < frame_offset_mask ? node : no_node;
    };

    const int64_t units = w_mode ? (m + 2) / 3 : m; // pixels, or W groups of three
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
                        block[static_cast<size_t>(position(x, p, k))] = lut_[static_cast<size_t>(k) * 256]; // the off value
                    continue;
                }
                pixels_.push_back({static_cast<uint32_t>(node * 4), static_cast<uint32_t>(position(x, p, 0))});
                frame_bytes_needed_ = std::max(frame_bytes_needed_, node * 4 + 4);
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                // Channel k carries the white level of pixel 3x + ID; a
                // channel that would carry W has no source in W mode, a
                // group's missing pixels and those at or past m are off,
                // and a channel past the end of the block is left out
                // (check_sd_project made sure no dot is lost there).
                const int id = settings.rgb_ord[static_cast<size_t>(k)].ID;
                const int64_t at = position(x, p, k);
                if (at >= static_cast<int64_t>(block.size()))
                    continue;
                const auto pos = static_cast<uint32_t>(at);
                const uint64_t node = id < 3 && 3 * x + id < m ? node_at(dots, 3 * x + id) : no_node;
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

// Writes all of data, going on after short writes; false with the error
// number when the file cannot take it.
bool write_all(const sd_write_function& write, int fd, const uint8_t* data, size_t size, int& error)
{
    while (size > 0) {
        errno = 0;
        const ssize_t n = write ? write(fd, data, size) : ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 && errno ? errno : ENOSPC; // a write of nothing: the disk is full
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes frame blocks on a thread of its own while the caller encodes the
// next ones: writing and encoding each take about as long as the other.
// Blocks are handed over in batches, as waking a thread for every block of
// a few kilobytes would cost more than it saves.
class block_writer {
public:
    explicit block_writer(sd_write_function write) : write_(std::move(write)), thread_([this] { run(); }) {}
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
    // over `count` blocks of `size` bytes at `data` for the file fd; they
    // must stay unchanged until the next submit or finish. Each block is
    // written with one write. False when a write failed (error() tells why).
    bool submit(int fd, const uint8_t* data, size_t count, size_t size)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return !busy_; });
        if (failed_)
            return false;
        fd_ = fd;
        data_ = data;
        count_ = count;
        size_ = size;
        busy_ = true;
        lock.unlock();
        work_.notify_one();
        return true;
    }
    // Waits until every block handed over is written; false when a write
    // failed. The file is the caller's again afterwards.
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
            const int fd = fd_;
            const uint8_t* data = data_;
            const size_t count = count_, size = size_;
            lock.unlock();
            int error = 0;
            bool ok = true;
            for (size_t i = 0; i < count && ok; ++i)
                ok = write_all(write_, fd, data + i * size, size, error);
            lock.lock();
            if (!ok && !failed_) {
                failed_ = true;
                error_ = error;
            }
            busy_ = false;
            idle_.notify_all();
        }
    }

    const sd_write_function write_;
    std::mutex mutex_;
    std::condition_variable work_, idle_;
    int fd_ = -1;
    const uint8_t* data_ = nullptr;
    size_t count_ = 0;
    size_t size_ = 0;
    bool busy_ = false;
    bool quit_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::thread thread_; // last: it starts once everything above exists
};

std::string error_text(int error)
{
    return error ? std::strerror(error) : "unknown error";
}

bool disk_full(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// A write that failed. The file is named where it would have gone; it was
// written in the hidden folder beside it, which is gone again.
message file_error(const sd_export_settings& settings, const fs::path& file, bool create, int error)
{
    std::string cn = std::string("无法") + (create ? "创建" : "写入") + "文件 " + quoted(file) + "：" + error_text(error);
    std::string en = std::string("Cannot ") + (create ? "create" : "write") + " the file " + quoted(file) + ": " +
                     error_text(error);
    if (disk_full(error)) {
        cn += "（新卡先完整写在旧卡旁边，再替换旧卡，所以两者都要放得下）";
        en += " (the new card is written whole beside the old one before it replaces it, so both must fit)";
    }
    return bilingual(settings, cn, en);
}

message folder_error(const sd_export_settings& settings, const fs::path& folder, const std::string& why)
{
    return bilingual(settings, "无法创建文件夹 " + quoted(folder) + "：" + why,
                     "Cannot create the folder " + quoted(folder) + ": " + why);
}

// The failure as the user reads it: what went wrong, and that the folder
// the card was meant for is as it was.
message left_as_it_was(message problem, const fs::path& folder)
{
    const bool cn = problem.caption != english_caption;
    if (!cn && !problem.text.empty() && problem.text.back() != '.')
        problem.text += '.';
    problem.text += cn ? "。文件夹 " + quoted(folder) + " 保持原样。"
                       : " The folder " + quoted(folder) + " was left as it was.";
    return problem;
}

// The missing folders from `folder` up, outermost first, then made; on
// failure what was made is taken away again.
std::optional<message> make_missing_folders(const fs::path& folder, std::vector<fs::path>& made,
                                            const sd_export_settings& settings)
{
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            made.push_back(*it);
            continue;
        }
        if (errno == EEXIST) // made by someone else meanwhile: theirs to keep
            continue;
        const int error = errno;
        for (auto back = made.rbegin(); back != made.rend(); ++back)
            ::rmdir(back->c_str());
        made.clear();
        return folder_error(settings, *it, error_text(error));
    }
    if (!fs::is_directory(folder, ec))
        return folder_error(settings, folder, "a file of that name is in the way");
    return std::nullopt;
}

// A new hidden folder in `parent`, named after `stem`, that no one else
// uses; the card is written there, on the file system it will live on.
std::optional<fs::path> make_staging_folder(const fs::path& parent, const std::string& stem, int& error)
{
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device() ^
                           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".veltorpix-" + stem + "-";
        uint64_t v = random();
        for (int i = 0; i < 12; ++i, v >>= 4)
            name += digits[v & 15];
        const fs::path folder = parent / name;
        if (::mkdir(folder.c_str(), 0777) == 0)
            return folder;
        if (errno != EEXIST) {
            error = errno;
            return std::nullopt;
        }
    }
    error = EEXIST;
    return std::nullopt;
}

void sync_folder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int swap_in(const fs::path& fresh, const fs::path& target)
{
    return sd_swap_in(fresh, target, true);
}

// The new card, written into `staging`, takes its place: the card root
// itself (whole) or each controller folder of it. A failure part-way puts
// back what was moved; mixed when even that fails.
std::optional<message> move_card_in(const fs::path& staging, const fs::path& root, sd_card_place place,
                                    size_t controllers, const sd_export_settings& settings, bool& mixed)
{
    struct move {
        fs::path fresh, target;
        bool had_old = false;
    };
    std::vector<move> moves;
    if (place == sd_card_place::whole_folder) {
        moves.push_back({staging, root});
    } else {
        for (size_t c = 1; c <= controllers; ++c)
            moves.push_back({staging / std::to_string(c), root / std::to_string(c)});
    }
    std::error_code ec;
    for (move& m : moves)
        m.had_old = fs::exists(fs::symlink_status(m.target, ec));
    for (size_t i = 0; i < moves.size(); ++i) {
        const int error = swap_in(moves[i].fresh, moves[i].target);
        if (error == 0)
            continue;
        // Swapping again puts the old entries back where they were; a new
        // entry that had none before goes back to the hidden folder.
        for (size_t back = i; back-- > 0;) {
            const move& m = moves[back];
            const int undone = m.had_old ? swap_in(m.fresh, m.target)
                                         : (::rename(m.target.c_str(), m.fresh.c_str()) == 0 ? 0 : errno);
            if (undone != 0)
                mixed = true;
        }
        return bilingual(settings, "无法把新卡移到 " + quoted(moves[i].target) + "：" + error_text(error),
                         "Cannot move the new card into " + quoted(moves[i].target) + ": " + error_text(error));
    }
    return std::nullopt;
}

struct file_closer {
    int fd = -1;
    ~file_closer()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Where the file system can exchange two names in one step, nothing ever
// sees the place empty; elsewhere the old entry steps aside under a hidden
// name first and comes back when the new one cannot go in.
int sd_swap_in(const fs::path& fresh, const fs::path& target, bool exchange)
{
    if (exchange && ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return 0;
    const int exchange_error = exchange ? errno : EINVAL;
    std::error_code ec;
    const bool target_there = fs::exists(fs::symlink_status(target, ec));
    if (!target_there) {
        if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        return ::rename(fresh.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    if (exchange_error != EINVAL && exchange_error != ENOSYS && exchange_error != EOPNOTSUPP)
        return exchange_error;
    const fs::path aside = fresh.string() + "-old";
    if (::rename(target.c_str(), aside.c_str()) != 0)
        return errno;
    if (::rename(fresh.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::rename(aside.c_str(), target.c_str());
        return error;
    }
    return ::rename(aside.c_str(), fresh.c_str()) == 0 ? 0 : errno;
}

sd_export_result write_sd_card(const sd_model_format& format, const project_document& doc,
                               const fs::path& folder_given, const sd_export_settings& settings,
                               const sd_progress_callback& progress, sd_card_place place)
{
    sd_export_result result;
    // "card/" names the folder card: its parent is where a card that
    // replaces it whole is written.
    fs::path root = folder_given;
    while (!root.has_filename() && root.has_relative_path())
        root = root.parent_path();
    if (root.empty()) {
        result.status = sd_export_status::no_folder;
        return result;
    }
    if (std::optional<message> refusal = check_sd_project(format, doc, settings)) {
        result.problem = std::move(refusal);
        return result;
    }

    // The card is written whole beside what it replaces, in a hidden folder
    // of the same file system, so that moving it in is a rename and the
    // old card stays untouched until the new one is complete.
    std::error_code ec;
    std::vector<fs::path> made; // folders this export made, outermost first
    const fs::file_status root_status = fs::symlink_status(root, ec);
    if (!fs::exists(root_status)) {
        place = sd_card_place::whole_folder; // nothing there to keep
        if (root.has_parent_path())
            if (std::optional<message> problem = make_missing_folders(root.parent_path(), made, settings)) {
                result.problem = std::move(problem);
                return result;
            }
    } else if (place == sd_card_place::controller_folders && !fs::is_directory(root, ec)) {
        result.problem = folder_error(settings, root, "a file of that name is in the way");
        return result;
    }
    auto take_away_made = [&] {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ::rmdir(it->c_str());
    };
    const fs::path holder = place == sd_card_place::whole_folder
                                ? (root.has_parent_path() ? root.parent_path() : fs::path("."))
                                : root;
    int staging_error = 0;
    const std::optional<fs::path> staging_folder =
        make_staging_folder(holder, place == sd_card_place::whole_folder ? root.filename().string() : "card",
                            staging_error);
    if (!staging_folder) {
        take_away_made();
        result.problem = left_as_it_was(folder_error(settings, holder / ".veltorpix-…", error_text(staging_error)),
                                        root);
        return result;
    }
    const fs::path& staging = *staging_folder;

    const tcontrooler_type& t = doc.Tcontroller_t;
    const bool frames_written = chip_supported(format, doc.P_ic.controllerID, doc.P_ic.ff_chip);
    sd_random random = settings.seed ? sd_random(*settings.seed) : sd_random::from_clock();

    sd_progress state;
    for (const tcolor_list_class& effect : doc.ZTcolor_list)
        state.total += 1 + (frames_written ? effect.ZTcolor.size() : 0);
    state.total *= doc.Tcontroller.size();

    std::optional<block_writer> writer;
    if (frames_written)
        writer.emplace(settings.write);
    auto stop = [&](sd_export_status status, std::optional<message> problem) {
        fs::remove_all(staging, ec);
        take_away_made();
        result.status = status;
        result.problem = problem ? std::optional<message>(left_as_it_was(std::move(*problem), root))
                                 : std::nullopt;
        result.files.clear();
        result.bytes = 0;
        return result;
    };
    auto step = [&] {
        ++state.done;
        return !progress || progress(state);
    };

    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const fs::path shown_folder = root / std::to_string(c + 1);
        const fs::path folder = staging / std::to_string(c + 1);
        if (::mkdir(folder.c_str(), 0777) != 0)
            return stop(sd_export_status::failed, folder_error(settings, shown_folder, error_text(errno)));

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
            const std::string name = std::to_string(e) + ".bin";
            const fs::path file = folder / name;
            const fs::path shown = shown_folder / name;
            header_values values;
            values.frames = static_cast<uint32_t>(frames.size());
            values.n = t.port_n;
            values.m = t.port_nmax;
            values.rgb_class = t.RGB_Class;
            values.chip = doc.P_ic.controllerID;
            values.ff = doc.P_ic.ff_chip;
            values.first_controller = c == 0;
            const sd_header header = build_header(format, values, random);

            file_closer out;
            out.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (out.fd < 0)
                return stop(sd_export_status::failed, file_error(settings, shown, true, errno));
            uint64_t bytes = header.size();
            int error = 0;
            if (!write_all(settings.write, out.fd, header.data(), header.size(), error))
                return stop(sd_export_status::failed, file_error(settings, shown, false, error));
            if (!step())
                return stop(sd_export_status::cancelled, std::nullopt);
            if (frames_written) {
                // Two batches: one is encoded while the other is written.
                size_t filled = 0;
                auto hand_over = [&] {
                    const bool ok = writer->submit(out.fd, batches[current].data(), filled, block_size);
                    current ^= 1;
                    filled = 0;
                    return ok;
                };
                for (const frame& f : frames) {
                    encoder.encode_into(f, batches[current].data() + filled * block_size);
                    bytes += block_size;
                    if (++filled == blocks_per_batch && !hand_over()) {
                        writer->finish();
                        return stop(sd_export_status::failed, file_error(settings, shown, false, writer->error()));
                    }
                    if (!step()) {
                        writer->finish();
                        return stop(sd_export_status::cancelled, std::nullopt);
                    }
                }
                if ((filled > 0 && !hand_over()) || !writer->finish()) {
                    writer->finish();
                    return stop(sd_export_status::failed, file_error(settings, shown, false, writer->error()));
                }
            }
            // On the disk before it can replace anything, so that a card
            // taken out after "OUT OK", or a power cut, never finds the new
            // names over missing data. File by file, so the progress shown
            // is the real one on a slow card.
            if (settings.sync && ::fdatasync(out.fd) != 0 && errno != EINVAL && errno != EROFS)
                return stop(sd_export_status::failed, file_error(settings, shown, false, errno));
            const int fd = out.fd;
            out.fd = -1;
            if (::close(fd) != 0 && errno != EINTR)
                return stop(sd_export_status::failed, file_error(settings, shown, false, errno));
            result.files.push_back(shown);
            result.bytes += bytes;
        }
    }
    if (settings.sync) {
        for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
            sync_folder(staging / std::to_string(c + 1));
        sync_folder(staging);
    }

    bool mixed = false;
    if (std::optional<message> problem =
            move_card_in(staging, root, place, doc.Tcontroller.size(), settings, mixed)) {
        if (mixed) {
            // Some controller folders are new and some old: say so, and keep
            // the rest of either card where the user can see it.
            result.status = sd_export_status::failed;
            result.mixed = true;
            result.problem = bilingual(settings,
                                       problem->text + "。" + quoted(root) + " 中的卡可能新旧混杂，请重新导出。",
                                       problem->text + " The card in " + quoted(root) +
                                           " may be part old, part new; export it again.");
            result.files.clear();
            result.bytes = 0;
            return result;
        }
        return stop(sd_export_status::failed, std::move(problem));
    }
    // The hidden folder now holds the card that was replaced.
    fs::remove_all(staging, ec);
    if (settings.sync)
        sync_folder(holder);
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
