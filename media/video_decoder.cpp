// Decoding through libavformat/libavcodec and scaling through libswscale.
// Every FFmpeg object is held by its owner (ffmpeg_handles.h), so every way
// out of a pass (end of file, cancel, a broken stream, an exception from a
// callback) frees the packets, frames and contexts.
#include "video_decoder.h"

#include "ffmpeg_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace media {

namespace {

// FFmpeg writes its own diagnostics to the terminal; the passes report what
// matters through their results, so only real errors are printed there.
void quiet_logging()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

std::string av_text(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// Output pictures are kept to 16384 pixels a side and 256 MiB, well
// beyond an 8K picture, so the caller's numbers never reach an allocation
// unchecked.
constexpr int max_output_side = 16384;
constexpr int64_t max_output_bytes = int64_t(256) << 20;

// Source pictures up to 2^26 pixels (twice an 8K picture): a few bytes of
// a hostile header cannot make the decoder reserve gigabytes per picture.
constexpr int64_t max_source_pixels = int64_t(1) << 26;

bool output_size_ok(int w, int h)
{
    return w > 0 && h > 0 && w <= max_output_side && h <= max_output_side &&
           int64_t(w) * h * 3 <= max_output_bytes;
}

// The first video stream that is a moving picture (cover art attached to
// a sound file is a one-picture "video" stream and does not count).
int first_video_stream(const AVFormatContext* fmt)
{
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

// An opened file with its video stream: what probe_video reads and what a
// pass decodes.
struct opened_file {
    std::string path;
    format_ptr fmt;
    int stream = -1;

    bool open(const std::string& file, std::string& error)
    {
        quiet_logging();
        path = file;
        if (file.empty()) {
            error = "No video file was given.";
            return false;
        }
        int rc = open_input(fmt, file.c_str());
        if (rc < 0) {
            error = "Cannot open " + quoted(file) + " as a video: " + av_text(rc) + ".";
            return false;
        }
        rc = avformat_find_stream_info(fmt.get(), nullptr);
        if (rc < 0) {
            error = "Cannot read the streams of " + quoted(file) + ": " + av_text(rc) + ".";
            return false;
        }
        stream = first_video_stream(fmt.get());
        if (stream < 0) {
            error = quoted(file) + " holds no video stream.";
            return false;
        }
        const AVCodecParameters* par = fmt->streams[stream]->codecpar;
        if (par->width <= 0 || par->height <= 0) {
            error = "The video stream of " + quoted(file) + " has no picture size.";
            return false;
        }
        if (int64_t(par->width) * par->height > max_source_pixels) {
            error = "The pictures of " + quoted(file) + " are too large (" +
                    std::to_string(par->width) + " x " + std::to_string(par->height) + ").";
            return false;
        }
        return true;
    }

    void describe(stream_info& info) const
    {
        const AVStream* st = fmt->streams[stream];
        const AVCodecParameters* par = st->codecpar;
        info.width = par->width;
        info.height = par->height;
        info.codec_name = avcodec_get_name(par->codec_id);
        info.duration_seconds = 0;
        if (st->duration > 0 && st->time_base.den > 0)
            info.duration_seconds = double(st->duration) * av_q2d(st->time_base);
        else if (fmt->duration > 0)
            info.duration_seconds = double(fmt->duration) / AV_TIME_BASE;
        AVRational rate = av_guess_frame_rate(fmt.get(), const_cast<AVStream*>(st), nullptr);
        info.frame_rate = (rate.num > 0 && rate.den > 0) ? av_q2d(rate) : 0.0;
        info.frame_count_hint = st->nb_frames > 0 ? st->nb_frames : 0;
    }
};

// One decoding pass over an opened file.
class pass {
public:
    bool open(const std::string& path, int out_w, int out_h, std::string& error)
    {
        if (!output_size_ok(out_w, out_h)) {
            error = "Cannot decode " + quoted(path) + " to " + std::to_string(out_w) + " x " +
                    std::to_string(out_h) + " pixels: the size is out of range.";
            return false;
        }
        if (!file_.open(path, error))
            return false;
        out_w_ = out_w;
        out_h_ = out_h;
        const AVStream* st = file_.fmt->streams[file_.stream];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            error = "No decoder for the " + std::string(avcodec_get_name(st->codecpar->codec_id)) +
                    " video of " + quoted(path) + ".";
            return false;
        }
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_) {
            error = "Out of memory opening " + quoted(path) + ".";
            return false;
        }
        int rc = avcodec_parameters_to_context(codec_.get(), st->codecpar);
        if (rc < 0) {
            error = "Cannot set up the decoder for " + quoted(path) + ": " + av_text(rc) + ".";
            return false;
        }
        codec_->pkt_timebase = st->time_base;
        // The same bound for pictures whose size changes in the stream.
        codec_->max_pixels = max_source_pixels;
        // As many decoding threads as the machine has cores, by frames and
        // by slices, whichever the codec offers.
        codec_->thread_count = 0;
        codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        rc = avcodec_open2(codec_.get(), codec, nullptr);
        if (rc < 0) {
            error = "Cannot open the " + std::string(codec->name) + " decoder for " + quoted(path) +
                    ": " + av_text(rc) + ".";
            return false;
        }
        packet_.reset(av_packet_alloc());
        picture_.reset(av_frame_alloc());
        if (!packet_ || !picture_) {
            error = "Out of memory opening " + quoted(path) + ".";
            return false;
        }
        // Packed rows with no padding, as delivered; a little room after the
        // last row since some scaler paths store whole vector words.
        bgr_.assign(size_t(out_w) * out_h * 3 + 64, 0);
        return true;
    }

    decode_end run(const frame_decoder::frame_fn& on_frame, std::string& error,
                   const std::atomic<bool>* cancel)
    {
        auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
        const std::string& path = file_.path;
        std::string broke;  // why reading or decoding stopped early, empty when it did not

        bool draining = false;
        while (!draining) {
            if (cancelled())
                return decode_end::cancelled;
            int rc = av_read_frame(file_.fmt.get(), packet_.get());
            if (rc == AVERROR_EOF) {
                draining = true;
            } else if (rc < 0) {
                broke = "reading stopped after frame " + std::to_string(delivered_) + ": " +
                        av_text(rc);
                draining = true;
            } else if (packet_->stream_index != file_.stream) {
                av_packet_unref(packet_.get());
                continue;
            }
            if (draining) {
                // An empty packet asks the decoder for the pictures it still
                // holds back (frame threads, reordering).
                rc = avcodec_send_packet(codec_.get(), nullptr);
            } else {
                rc = avcodec_send_packet(codec_.get(), packet_.get());
                av_packet_unref(packet_.get());
            }
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
                // A damaged packet: the decoder recovers at the next key
                // frame, as players do; it only fails the pass when nothing
                // decodes at all.
                ++damaged_packets_;
                last_decode_error_ = rc;
            }
            decode_end end = receive(on_frame, error, cancel, draining);
            if (end != decode_end::finished)
                return end;
        }
        if (!broke.empty()) {
            error = quoted(path) + ": " + broke + ".";
            return decode_end::failed;
        }
        if (delivered_ == 0) {
            error = quoted(path) + ": no frame could be decoded" +
                    (damaged_packets_ ? " (" + av_text(last_decode_error_) + ")" : std::string()) +
                    ".";
            return decode_end::failed;
        }
        return decode_end::finished;
    }

private:
    // Takes every picture the decoder has ready; `finished` means "go on".
    decode_end receive(const frame_decoder::frame_fn& on_frame, std::string& error,
                       const std::atomic<bool>* cancel, bool draining)
    {
        int drain_errors = 0;
        for (;;) {
            int rc = avcodec_receive_frame(codec_.get(), picture_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return decode_end::finished;
            if (rc < 0) {
                // A picture the decoder could not rebuild: skipped like a
                // damaged packet. While draining the remaining pictures
                // are still asked for, but never endlessly.
                ++damaged_packets_;
                last_decode_error_ = rc;
                if (!draining || ++drain_errors > 64)
                    return decode_end::finished;
                continue;
            }
            bool ok = convert(error);
            av_frame_unref(picture_.get());
            if (!ok)
                return decode_end::failed;
            decoded_frame f;
            f.width = out_w_;
            f.height = out_h_;
            f.frame_number = ++delivered_;
            f.bgr = bgr_.data();
            if (on_frame)
                on_frame(f);
            if (cancel && cancel->load(std::memory_order_relaxed))
                return decode_end::cancelled;
        }
    }

    // Scales the current picture into bgr_. The scaler is set up as the
    // ffmpeg command line sets up its scale filter (bicubic, the picture's
    // own matrix and range), so both give the same pixels.
    bool convert(std::string& error)
    {
        const AVFrame* p = picture_.get();
        const auto format = AVPixelFormat(p->format);
        if (p->width <= 0 || p->height <= 0 || format == AV_PIX_FMT_NONE) {
            error = quoted(file_.path) + ": frame " + std::to_string(delivered_ + 1) +
                    " has no picture.";
            return false;
        }
        if (!scaler_ || p->width != src_w_ || p->height != src_h_ || format != src_format_ ||
            p->colorspace != src_space_ || p->color_range != src_range_) {
            scaler_.reset(sws_getContext(p->width, p->height, format, out_w_, out_h_,
                                         AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!scaler_) {
                const char* name = av_get_pix_fmt_name(format);
                error = quoted(file_.path) + ": cannot convert " + std::to_string(p->width) +
                        " x " + std::to_string(p->height) + " " + (name ? name : "unknown") +
                        " pictures.";
                return false;
            }
            src_w_ = p->width;
            src_h_ = p->height;
            src_format_ = format;
            src_space_ = p->colorspace;
            src_range_ = p->color_range;
            apply_colour_details();
        }
        uint8_t* dst[4] = {bgr_.data(), nullptr, nullptr, nullptr};
        int dst_stride[4] = {out_w_ * 3, 0, 0, 0};
        int rows = sws_scale(scaler_.get(), p->data, p->linesize, 0, p->height, dst, dst_stride);
        if (rows != out_h_) {
            error = quoted(file_.path) + ": frame " + std::to_string(delivered_ + 1) +
                    " could not be scaled.";
            return false;
        }
        return true;
    }

    void apply_colour_details()
    {
        int* inv_table = nullptr;
        int* table = nullptr;
        int src_full = 0, dst_full = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(scaler_.get(), &inv_table, &src_full, &table, &dst_full,
                                     &brightness, &contrast, &saturation) < 0)
            return;  // RGB sources: nothing to choose
        // Unknown or unusual matrices are read as BT.601, the scaler's own
        // default, as the command line does.
        int space = src_space_;
        if (space < 1 || space > 10 || space == 8)
            space = SWS_CS_ITU601;
        const int* coefficients = sws_getCoefficients(space);
        if (src_range_ != AVCOL_RANGE_UNSPECIFIED)
            src_full = src_range_ == AVCOL_RANGE_JPEG;
        sws_setColorspaceDetails(scaler_.get(), coefficients, src_full, table, dst_full,
                                 brightness, contrast, saturation);
    }

    opened_file file_;
    codec_ptr codec_;
    packet_ptr packet_;
    frame_ptr picture_;
    scaler_ptr scaler_;
    std::vector<uint8_t> bgr_;
    int out_w_ = 0;
    int out_h_ = 0;
    int src_w_ = 0;
    int src_h_ = 0;
    AVPixelFormat src_format_ = AV_PIX_FMT_NONE;
    AVColorSpace src_space_ = AVCOL_SPC_UNSPECIFIED;
    AVColorRange src_range_ = AVCOL_RANGE_UNSPECIFIED;
    int delivered_ = 0;
    int damaged_packets_ = 0;
    int last_decode_error_ = 0;
};

// Runs a pass and turns an exception from a callback into a failed end, so
// the worker thread never takes the program down.
decode_end guarded_run(pass& p, const std::string& path, const frame_decoder::frame_fn& on_frame,
                       std::string& error, const std::atomic<bool>* cancel)
{
    try {
        return p.run(on_frame, error, cancel);
    } catch (const std::exception& e) {
        error = "Decoding " + quoted(path) + " stopped: " + e.what() + ".";
    } catch (...) {
        error = "Decoding " + quoted(path) + " stopped by an unknown error.";
    }
    return decode_end::failed;
}

} // namespace

bool libraries_loaded()
{
    return avformat_version() > 0 && avcodec_version() > 0 && swscale_version() > 0;
}

bool probe_video(const std::string& path, stream_info& info, std::string& error)
{
    opened_file file;
    if (!file.open(path, error))
        return false;
    file.describe(info);
    return true;
}

// The flags are shared with the worker thread, so a callback that ends
// the decoder itself (its owner closing) leaves the thread nothing freed.
struct pass_flags {
    std::atomic<bool> cancel{false};
    std::atomic<bool> running{false};
};

struct frame_decoder::worker {
    std::thread thread;
    std::shared_ptr<pass_flags> flags = std::make_shared<pass_flags>();
};

frame_decoder::frame_decoder() : worker_(std::make_unique<worker>()) {}

frame_decoder::~frame_decoder()
{
    cancel();
    wait();
}

bool frame_decoder::start(const std::string& path, int out_width, int out_height,
                          frame_fn on_frame, close_fn on_close, std::string& error)
{
    // One pass at a time: a new start ends the previous one first.
    cancel();
    wait();
    auto p = std::make_unique<pass>();
    if (!p->open(path, out_width, out_height, error))
        return false;
    // A fresh set of flags per pass: a detached earlier worker keeps its own.
    auto flags = std::make_shared<pass_flags>();
    flags->running = true;
    worker_->flags = flags;
    try {
        worker_->thread = std::thread([flags, path, p = std::move(p), on_frame = std::move(on_frame),
                                       on_close = std::move(on_close)]() mutable {
            std::string message;
            decode_end end = guarded_run(*p, path, on_frame, message, &flags->cancel);
            p.reset();  // the file is closed before the close event
            if (end == decode_end::cancelled)
                message.clear();
            if (on_close) {
                try {
                    on_close(end, message);
                } catch (...) {
                    // Nothing can report it from here; the pass is over.
                }
            }
            flags->running = false;
        });
    } catch (const std::system_error& e) {
        flags->running = false;
        error = "Cannot start decoding " + quoted(path) + ": " + e.what() + ".";
        return false;
    }
    return true;
}

void frame_decoder::cancel()
{
    worker_->flags->cancel = true;
}

void frame_decoder::wait()
{
    std::thread& t = worker_->thread;
    if (!t.joinable())
        return;
    if (t.get_id() == std::this_thread::get_id()) {
        // Called from a callback on the worker itself: it cannot wait for
        // itself, so it lets the thread finish on its own.
        t.detach();
        return;
    }
    t.join();
}

bool frame_decoder::running() const
{
    return worker_->flags->running;
}

decode_end frame_decoder::run(const std::string& path, int out_width, int out_height,
                              const frame_fn& on_frame, std::string& error,
                              const std::atomic<bool>* cancel)
{
    pass p;
    if (!p.open(path, out_width, out_height, error))
        return decode_end::failed;
    decode_end end = guarded_run(p, path, on_frame, error, cancel);
    if (end == decode_end::cancelled)
        error.clear();
    return end;
}

} // namespace media
