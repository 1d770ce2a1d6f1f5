#include "player.h"

#include "ffmpeg_handles.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media {

namespace {

using steady = std::chrono::steady_clock;

QString av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

QString clock_text(double seconds)
{
    if (!(seconds >= 0))
        seconds = 0;
    const auto ms = int64_t(std::llround(seconds * 1000));
    return QString("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QChar('0'))
        .arg(ms / 60000 % 60, 2, 10, QChar('0'))
        .arg(ms / 1000 % 60, 2, 10, QChar('0'))
        .arg(ms % 1000, 3, 10, QChar('0'));
}

// The FFmpeg sample format that matches a Qt one (packed samples).
AVSampleFormat sample_format_of(QAudioFormat::SampleFormat f)
{
    switch (f) {
    case QAudioFormat::UInt8: return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16: return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32: return AV_SAMPLE_FMT_S32;
    case QAudioFormat::Float: return AV_SAMPLE_FMT_FLT;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

// The magnitude (0 ... 1) of one sample in the output format.
float sample_level(const char* p, QAudioFormat::SampleFormat f)
{
    switch (f) {
    case QAudioFormat::UInt8: return std::abs(int(uint8_t(*p)) - 128) / 128.0f;
    case QAudioFormat::Int16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return std::abs(int(v)) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(std::abs(double(v)) / 2147483648.0);
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, p, 4);
        return std::min(std::abs(v), 1.0f);
    }
    default: return 0;
    }
}

} // namespace

// ------------------------------------------------------------ player_surface

player_surface::player_surface(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 48);
}

void player_surface::set_picture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void player_surface::clear()
{
    picture_ = QImage();
    update();
}

void player_surface::set_display_aspect(double aspect)
{
    aspect_ = aspect;
    update();
}

void player_surface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (picture_.isNull())
        return;
    double aspect = aspect_ > 0 ? aspect_ : double(picture_.width()) / std::max(picture_.height(), 1);
    QSize size(width(), int(std::lround(width() / aspect)));
    if (size.height() > height())
        size = QSize(int(std::lround(height() * aspect)), height());
    QRect target(QPoint(0, 0), size);
    target.moveCenter(rect().center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, picture_);
}

// --------------------------------------------------------------- the works

// The sound device reads the decoded sound from here, on the player's
// thread; the reader thread fills it.
class sound_feed : public QIODevice {
public:
    explicit sound_feed(player::impl& d) : d_(d) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 max_size) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    player::impl& d_;
};

struct player::impl {
    struct picture {
        QImage image;
        double pts = 0;
        int64_t pos = -1;
        int serial = 0;
    };
    struct sound_chunk {
        QByteArray bytes;
        qsizetype offset = 0;
        double pts = 0;
        int serial = 0;
    };

    explicit impl(player& owner, int id) : q(owner), open_id(id) {}
    // The threads end before the FFmpeg state they use goes.
    ~impl() { stop_threads(); }

    player& q;
    const int open_id;

    // FFmpeg state: set up by open(), then used by the reader thread only.
    format_ptr fmt;
    codec_ptr vdec;
    codec_ptr adec;
    int vindex = -1, aindex = -1;
    AVRational vtime_base{1, 1};
    filter_graph_ptr graph;
    AVFilterContext* src = nullptr;  // inside graph
    AVFilterContext* sink = nullptr; // inside graph
    int graph_width = 0, graph_height = 0, graph_format = -1;
    std::string graph_filter;
    bool graph_failed = false;
    scaler_ptr sws;
    resampler_ptr swr;
    channel_layout swr_in_layout;
    int swr_in_rate = 0, swr_in_format = -1;
    packet_ptr packet;
    frame_ptr decoded;
    frame_ptr filtered;
    frame_hook on_frame;
    video_hook on_video;
    player_file_info info;
    double frame_step = 1.0 / 25;
    double last_video_pts = -1;
    double next_audio_pts = 0;
    double skip_before = -1; // pictures and sound before this time are dropped after a seek

    // Shared between the threads, under m.
    mutable std::mutex m;
    std::condition_variable cv;
    bool quit = false;
    bool seek_pending = false;
    double seek_seconds = 0;
    int64_t seek_byte = -1;
    int serial = 0;
    std::deque<picture> pictures;
    std::deque<sound_chunk> sound;
    qsizetype sound_bytes = 0;
    qsizetype sound_limit = 0;
    bool eof = false;
    bool end_reported = false;
    bool clock_set = false;
    double clock_pts = 0;
    steady::time_point clock_at;
    bool paused = false;
    bool show_one = false;
    double speed = 1;
    int sync_mode = 0;
    double shown_pts = 0;
    int64_t shown_pos = -1;
    std::string filter;
    bool sound_on = false; // an output takes the sound
    double sound_handed_to = -1; // time of the last sound handed to the device, -1 before any
    steady::time_point sound_pull_at;
    static constexpr std::chrono::seconds sound_stall_limit{3};
    std::thread reader, presenter;

    // The sound output format (fixed while open).
    QAudioFormat out_format;
    AVSampleFormat out_sample_format = AV_SAMPLE_FMT_NONE;
    int out_rate = 0, out_channels = 0, out_frame_bytes = 0;

    // On the player's thread.
    QAudioSink* output = nullptr;
    sound_feed* feed = nullptr;
    float peak_left = 0, peak_right = 0;
    QElapsedTimer level_timer;

    // Pictures decoded ahead. While the sound runs low the reader goes on
    // past the usual few, since the sound it needs may lie behind pictures
    // in the file; a hard limit in count and bytes still holds.
    static constexpr size_t max_pictures = 4;
    static constexpr size_t max_pictures_for_sound = 64;
    static constexpr qsizetype max_picture_bytes = qsizetype(96) << 20;

    bool queues_full_locked() const
    {
        const bool sound = sound_wanted_locked();
        if (sound && sound_bytes >= sound_limit)
            return true;
        const bool sound_low = sound && sound_bytes < sound_limit / 2;
        if (pictures.size() >= (sound_low ? max_pictures_for_sound : max_pictures))
            return true;
        qsizetype bytes = 0;
        for (const picture& p : pictures)
            bytes += p.image.sizeInBytes();
        return bytes >= max_picture_bytes;
    }

    bool sound_wanted_locked() const { return sound_on && speed == 1.0; }

    double clock_locked() const
    {
        if (!clock_set)
            return 0;
        if (paused)
            return clock_pts;
        const auto now = steady::now();
        double at = clock_pts + std::chrono::duration<double>(now - clock_at).count() * speed;
        // Following the sound, the pictures never pass the sound handed to
        // the device: a device that starts late (or stalls) holds them back,
        // unless it has taken nothing for so long that it looks stuck.
        if (sync_mode == 0 && sound_wanted_locked() && sound_handed_to >= 0 && now - sound_pull_at < sound_stall_limit)
            at = std::min(at, sound_handed_to);
        return at;
    }
    void set_clock_locked(double pts)
    {
        clock_pts = pts;
        clock_at = steady::now();
        clock_set = true;
    }

    void stop_threads()
    {
        {
            std::lock_guard lk(m);
            quit = true;
        }
        cv.notify_all();
        if (reader.joinable())
            reader.join();
        if (presenter.joinable())
            presenter.join();
    }

    // ---- posting to the player's thread

    template <class F>
    void post(F&& f)
    {
        QPointer<player> owner(&q);
        const int id = open_id;
        QMetaObject::invokeMethod(
            &q,
            [owner, id, f = std::forward<F>(f)]() mutable {
                if (owner && owner->d_ && owner->open_id_ == id)
                    f(*owner);
            },
            Qt::QueuedConnection);
    }

    // ---- reader thread

    void reader_main()
    {
        for (;;) {
            bool do_seek = false;
            double target = 0;
            int64_t byte = -1;
            {
                std::unique_lock lk(m);
                cv.wait(lk, [&] {
                    if (quit || seek_pending)
                        return true;
                    if (eof)
                        return false;
                    return !queues_full_locked();
                });
                if (quit)
                    return;
                if (seek_pending) {
                    do_seek = true;
                    target = seek_seconds;
                    byte = seek_byte;
                    seek_pending = false;
                    ++serial;
                    pictures.clear();
                    sound.clear();
                    sound_bytes = 0;
                    eof = false;
                    end_reported = false;
                    clock_set = false;
                    sound_handed_to = -1;
                    show_one = paused;
                }
            }
            cv.notify_all();
            if (do_seek) {
                seek_to(target, byte);
                continue;
            }
            const int r = av_read_frame(fmt.get(), packet.get());
            if (r < 0) {
                // The end, or a stream that cannot be read further: play
                // out what was decoded.
                if (r != AVERROR_EOF)
                    post([text = av_error_text(r)](player& p) {
                        emit p.state_changed(p.state(), "Read error: " + text);
                    });
                if (vdec)
                    decode_video(nullptr);
                if (adec)
                    decode_sound(nullptr);
                std::lock_guard lk(m);
                eof = true;
                cv.notify_all();
                continue;
            }
            if (packet->stream_index == vindex && vdec)
                decode_video(packet.get());
            else if (packet->stream_index == aindex && adec && sound_wanted())
                decode_sound(packet.get());
            av_packet_unref(packet.get());
        }
    }

    bool sound_wanted() const
    {
        std::lock_guard lk(m);
        return sound_wanted_locked();
    }

    void seek_to(double seconds, int64_t byte)
    {
        int r;
        if (byte >= 0) {
            r = avformat_seek_file(fmt.get(), -1, INT64_MIN, byte, INT64_MAX, AVSEEK_FLAG_BYTE);
            skip_before = -1;
        } else {
            int64_t ts = int64_t(seconds * AV_TIME_BASE);
            if (fmt->start_time != AV_NOPTS_VALUE)
                ts += fmt->start_time;
            r = avformat_seek_file(fmt.get(), -1, INT64_MIN, ts, ts, 0);
            if (r < 0)
                r = avformat_seek_file(fmt.get(), -1, INT64_MIN, ts, INT64_MAX, 0);
            skip_before = seconds - 0.0005;
        }
        if (r < 0)
            post([text = av_error_text(r)](player& p) { emit p.state_changed(p.state(), "Seek failed: " + text); });
        if (vdec)
            avcodec_flush_buffers(vdec.get());
        if (adec)
            avcodec_flush_buffers(adec.get());
        // Pictures held inside the filter belong to the old position.
        graph.reset();
        graph_format = -1;
        if (swr) {
            swr_close(swr.get());
            swr_init(swr.get());
        }
        last_video_pts = -1;
    }

    void decode_video(const AVPacket* p)
    {
        if (avcodec_send_packet(vdec.get(), p) < 0 && p)
            return;
        while (avcodec_receive_frame(vdec.get(), decoded.get()) >= 0) {
            decoded->pts = decoded->best_effort_timestamp;
            filter_picture(decoded.get());
            av_frame_unref(decoded.get());
        }
    }

    bool build_graph(const AVFrame* f, const std::string& text)
    {
        graph.reset();
        graph_width = f->width;
        graph_height = f->height;
        graph_format = f->format;
        graph_filter = text;
        graph_failed = false;
        if (text.empty())
            return true;
        graph.reset(avfilter_graph_alloc());
        const AVRational sar = f->sample_aspect_ratio.num > 0 ? f->sample_aspect_ratio : AVRational{1, 1};
        char args[256];
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", f->width,
                      f->height, f->format, vtime_base.num, vtime_base.den, sar.num, sar.den);
        filter_inout_ptr outputs(avfilter_inout_alloc());
        filter_inout_ptr inputs(avfilter_inout_alloc());
        int r = graph && outputs && inputs ? 0 : AVERROR(ENOMEM);
        if (r >= 0)
            r = avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args, nullptr, graph.get());
        if (r >= 0)
            r = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                             graph.get());
        if (r >= 0) {
            outputs->name = av_strdup("in");
            outputs->filter_ctx = src;
            outputs->pad_idx = 0;
            outputs->next = nullptr;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = sink;
            inputs->pad_idx = 0;
            inputs->next = nullptr;
            // Parsing hands back the ends it left unlinked, to be freed.
            AVFilterInOut* in = inputs.release();
            AVFilterInOut* out = outputs.release();
            r = avfilter_graph_parse_ptr(graph.get(), text.c_str(), &in, &out, nullptr);
            inputs.reset(in);
            outputs.reset(out);
        }
        if (r >= 0)
            r = avfilter_graph_config(graph.get(), nullptr);
        if (r < 0) {
            graph.reset();
            graph_failed = true;
            post([text = QString::fromStdString(text), error = av_error_text(r)](player& p) {
                emit p.state_changed(p.state(), "Video filter \"" + text + "\" not used: " + error);
            });
            return false;
        }
        return true;
    }

    void filter_picture(AVFrame* f)
    {
        std::string text;
        {
            std::lock_guard lk(m);
            text = filter;
        }
        if (f->width != graph_width || f->height != graph_height || f->format != graph_format || text != graph_filter)
            build_graph(f, text);
        if (!graph) {
            show_picture(f);
            return;
        }
        if (av_buffersrc_add_frame_flags(src, f, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            return;
        while (av_buffersink_get_frame(sink, filtered.get()) >= 0) {
            show_picture(filtered.get());
            av_frame_unref(filtered.get());
        }
    }

    void show_picture(AVFrame* f)
    {
        double pts;
        if (f->pts != AV_NOPTS_VALUE) {
            const AVRational tb = graph ? av_buffersink_get_time_base(sink) : vtime_base;
            pts = f->pts * av_q2d(tb);
            if (fmt->start_time != AV_NOPTS_VALUE)
                pts -= fmt->start_time / double(AV_TIME_BASE);
        } else {
            pts = last_video_pts < 0 ? 0 : last_video_pts + frame_step;
        }
        last_video_pts = pts;
        if (pts < skip_before)
            return;
        if (f->width <= 0 || f->height <= 0)
            return;
        if (on_frame && av_frame_make_writable(f) >= 0) {
            const int plane_bytes = av_image_get_linesize(AVPixelFormat(f->format), f->width, 0);
            const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
            if (plane_bytes > 0 && desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL))
                on_frame(f->data[0], f->linesize[0], plane_bytes, f->height);
        }
        // The cached context is kept, replaced, or freed when no new one can be made.
        sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, AVPixelFormat(f->format), f->width,
                                       f->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!sws)
            return;
        QImage image(f->width, f->height, QImage::Format_RGB32);
        if (image.isNull())
            return;
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(sws.get(), f->data, f->linesize, 0, f->height, planes, strides);
        if (on_video)
            on_video(image, int64_t(std::llround(pts * 1000)));
        std::lock_guard lk(m);
        pictures.push_back(picture{std::move(image), pts, f->pkt_pos, serial});
        cv.notify_all();
    }

    bool prepare_resampler(const AVFrame* f)
    {
        if (swr && f->sample_rate == swr_in_rate && f->format == swr_in_format &&
            av_channel_layout_compare(&f->ch_layout, swr_in_layout.get()) == 0)
            return true;
        swr.reset();
        swr_in_layout.reset();
        channel_layout out_layout;
        out_layout.set_default(out_channels);
        channel_layout in_layout;
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
            in_layout.set_default(std::max(f->ch_layout.nb_channels, 1));
        else
            in_layout.assign(f->ch_layout);
        // On failure the allocation frees what it made and leaves null.
        SwrContext* made = nullptr;
        int r = swr_alloc_set_opts2(&made, out_layout.get(), out_sample_format, out_rate, in_layout.get(),
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        swr.reset(made);
        if (r >= 0)
            r = swr_init(swr.get());
        if (r < 0) {
            swr.reset();
            return false;
        }
        swr_in_layout.assign(f->ch_layout);
        swr_in_rate = f->sample_rate;
        swr_in_format = f->format;
        return true;
    }

    void decode_sound(const AVPacket* p)
    {
        if (avcodec_send_packet(adec.get(), p) < 0 && p)
            return;
        while (avcodec_receive_frame(adec.get(), decoded.get()) >= 0) {
            queue_sound(decoded.get());
            av_frame_unref(decoded.get());
        }
    }

    void queue_sound(const AVFrame* f)
    {
        if (f->sample_rate <= 0 || f->nb_samples <= 0 || !prepare_resampler(f))
            return;
        double pts = next_audio_pts;
        if (f->best_effort_timestamp != AV_NOPTS_VALUE) {
            pts = f->best_effort_timestamp * av_q2d(fmt->streams[aindex]->time_base);
            if (fmt->start_time != AV_NOPTS_VALUE)
                pts -= fmt->start_time / double(AV_TIME_BASE);
        }
        next_audio_pts = pts + double(f->nb_samples) / f->sample_rate;
        if (next_audio_pts < skip_before)
            return;
        const int capacity = swr_get_out_samples(swr.get(), f->nb_samples);
        if (capacity <= 0)
            return;
        QByteArray bytes(qsizetype(capacity) * out_frame_bytes, Qt::Uninitialized);
        auto* out = reinterpret_cast<uint8_t*>(bytes.data());
        const int n = swr_convert(swr.get(), &out, capacity, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (n <= 0)
            return;
        bytes.resize(qsizetype(n) * out_frame_bytes);
        std::lock_guard lk(m);
        if (!sound_wanted_locked())
            return;
        sound_bytes += bytes.size();
        sound.push_back(sound_chunk{std::move(bytes), 0, pts, serial});
        cv.notify_all();
    }

    // ---- presenter thread

    void presenter_main()
    {
        auto last_position_post = steady::now() - std::chrono::seconds(1);
        for (;;) {
            std::unique_lock lk(m);
            if (quit)
                return;
            while (!pictures.empty() && pictures.front().serial != serial)
                pictures.pop_front();
            if (pictures.empty()) {
                const bool sound_done = !sound_wanted_locked() || sound_bytes == 0;
                if (eof && sound_done && !end_reported && !paused) {
                    end_reported = true;
                    lk.unlock();
                    post([](player& p) { p.set_state(play_state::ended, "End of file"); });
                    continue;
                }
                // A file without pictures still moves its position.
                if (vindex < 0 && clock_set && !paused && steady::now() - last_position_post > std::chrono::milliseconds(200)) {
                    last_position_post = steady::now();
                    const double at = clock_locked();
                    shown_pts = at;
                    lk.unlock();
                    post([at](player& p) { emit p.position_changed(at, -1); });
                    continue;
                }
                cv.wait_for(lk, std::chrono::milliseconds(50));
                continue;
            }
            if (paused && !show_one) {
                cv.wait_for(lk, std::chrono::milliseconds(100));
                continue;
            }
            picture& next = pictures.front();
            if (!clock_set || show_one)
                set_clock_locked(next.pts);
            const double now = clock_locked();
            double delay = (next.pts - now) / speed;
            if (delay > 2.0) {
                // A jump in the time stamps: follow the pictures.
                set_clock_locked(next.pts);
                delay = 0;
            }
            if (delay > 0.002) {
                cv.wait_for(lk, std::chrono::duration<double>(std::min(delay, 0.1)));
                continue;
            }
            if (delay < -0.1 && pictures.size() > 1 && pictures[1].pts <= now && pictures[1].serial == serial) {
                // Late: drop this picture, the next one is due as well.
                pictures.pop_front();
                cv.notify_all();
                continue;
            }
            picture shown = std::move(next);
            pictures.pop_front();
            show_one = false;
            shown_pts = shown.pts;
            shown_pos = shown.pos;
            lk.unlock();
            cv.notify_all();
            post([shown = std::move(shown)](player& p) {
                if (p.surface_)
                    p.surface_->set_picture(shown.image);
                emit p.frame_shown(shown.image, qint64(std::llround(shown.pts * 1000)));
                emit p.position_changed(shown.pts, shown.pos);
            });
        }
    }

    // ---- the sound device's side (player's thread)

    qint64 read_sound(char* data, qint64 max_size)
    {
        if (max_size <= 0)
            return 0;
        qint64 n = 0;
        float left = 0, right = 0;
        // Asked before the lock: the device may report a state change from
        // inside these calls, and its handler takes the lock.
        const qint64 held = output ? std::max<qint64>(output->bufferSize() - output->bytesFree(), 0) : 0;
        {
            std::lock_guard lk(m);
            double played_to = -1;
            while (n < max_size && !sound.empty()) {
                sound_chunk& c = sound.front();
                if (c.serial != serial) {
                    sound_bytes -= c.bytes.size() - c.offset;
                    sound.pop_front();
                    continue;
                }
                qint64 take = std::min<qint64>(max_size - n, c.bytes.size() - c.offset);
                take -= take % out_frame_bytes;
                if (take <= 0)
                    break;
                std::memcpy(data + n, c.bytes.constData() + c.offset, size_t(take));
                const int sample_bytes = out_frame_bytes / std::max(out_channels, 1);
                for (qint64 i = 0; i < take; i += out_frame_bytes) {
                    const char* frame_start = data + n + i;
                    left = std::max(left, sample_level(frame_start, out_format.sampleFormat()));
                    const char* r = out_channels > 1 ? frame_start + sample_bytes : frame_start;
                    right = std::max(right, sample_level(r, out_format.sampleFormat()));
                }
                c.offset += take;
                n += take;
                sound_bytes -= take;
                played_to = c.pts + double(c.offset) / out_frame_bytes / out_rate;
                if (c.offset >= c.bytes.size())
                    sound.pop_front();
            }
            if (played_to >= 0) {
                sound_handed_to = played_to;
                sound_pull_at = steady::now();
            }
            if (played_to >= 0 && sync_mode == 0 && !paused && speed == 1.0 && output) {
                // What is handed over now plays after what the device holds.
                const double held_seconds = double(held) / out_frame_bytes / out_rate;
                const double first_handed = played_to - double(n) / out_frame_bytes / out_rate;
                set_clock_locked(first_handed - held_seconds);
            }
        }
        cv.notify_all();
        // The device keeps running between packets: silence fills the gap.
        const char zero = out_format.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : 0;
        std::memset(data + n, zero, size_t(max_size - n));
        peak_left = std::max(peak_left, left);
        peak_right = std::max(peak_right, right);
        if (!level_timer.isValid() || level_timer.elapsed() >= 40) {
            level_timer.restart();
            emit q.audio_levels(peak_left, peak_right);
            peak_left = peak_right = 0;
        }
        return max_size;
    }

    qint64 sound_available() const
    {
        std::lock_guard lk(m);
        return sound_bytes;
    }
};

qint64 sound_feed::bytesAvailable() const
{
    return d_.sound_available() + QIODevice::bytesAvailable();
}

qint64 sound_feed::readData(char* data, qint64 max_size)
{
    return d_.read_sound(data, max_size);
}

// ------------------------------------------------------------------ player

player::player(QObject* parent) : QObject(parent) {}

player::~player()
{
    close();
}

QList<QAudioDevice> player::audio_devices()
{
    return QMediaDevices::audioOutputs();
}

void player::set_state(play_state s, const QString& text)
{
    state_ = s;
    emit state_changed(s, text);
}

bool player::open(const QString& path, player_surface* surface)
{
    close();
    ++open_id_;
    auto d = std::make_unique<impl>(*this, open_id_);
    QString error;
    const QByteArray name = path.toUtf8();
    int r = open_input(d->fmt, name.constData());
    if (r < 0) {
        error = QString("Cannot open \"%1\": %2").arg(path, av_error_text(r));
    } else if ((r = avformat_find_stream_info(d->fmt.get(), nullptr)) < 0) {
        error = QString("Cannot read the streams of \"%1\": %2").arg(path, av_error_text(r));
    }
    auto open_decoder = [&](int index, codec_ptr& out) {
        const AVStream* st = d->fmt->streams[index];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            return false;
        codec_ptr ctx(avcodec_alloc_context3(codec));
        if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0)
            return false;
        ctx->pkt_timebase = st->time_base;
        ctx->thread_count = 0;
        if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
            return false;
        out = std::move(ctx);
        return true;
    };
    if (error.isEmpty()) {
        if (video_enabled_) {
            d->vindex = av_find_best_stream(d->fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (d->vindex >= 0 && !open_decoder(d->vindex, d->vdec))
                d->vindex = -1;
        }
        if (audio_enabled_) {
            d->aindex = av_find_best_stream(d->fmt.get(), AVMEDIA_TYPE_AUDIO, -1, d->vindex, nullptr, 0);
            if (d->aindex >= 0 && !open_decoder(d->aindex, d->adec))
                d->aindex = -1;
        }
        if (d->vindex < 0 && d->aindex < 0)
            error = QString("\"%1\" has no picture or sound stream that can be decoded").arg(path);
    }
    d->packet.reset(av_packet_alloc());
    d->decoded.reset(av_frame_alloc());
    d->filtered.reset(av_frame_alloc());
    if (error.isEmpty() && (!d->packet || !d->decoded || !d->filtered))
        error = "Out of memory";
    if (!error.isEmpty()) {
        last_error_ = error;
        set_state(play_state::failed, error);
        emit open_failed(error);
        return false;
    }

    // What the file says about itself.
    player_file_info& info = d->info;
    info.path = path;
    info.file_size = QFileInfo(path).size();
    info.duration = d->fmt->duration != AV_NOPTS_VALUE ? d->fmt->duration / double(AV_TIME_BASE) : 0;
    info.seeks_by_bytes = (d->fmt->iformat->flags & AVFMT_TS_DISCONT) && std::strcmp("ogg", d->fmt->iformat->name) != 0;
    info.lines << QString("File: %1").arg(path);
    info.lines << QString("Format: %1 (%2)")
                      .arg(QString::fromUtf8(d->fmt->iformat->long_name ? d->fmt->iformat->long_name : ""),
                           QString::fromUtf8(d->fmt->iformat->name));
    info.lines << QString("Duration: %1, bit rate: %2 kb/s").arg(clock_text(info.duration)).arg(d->fmt->bit_rate / 1000);
    for (unsigned i = 0; i < d->fmt->nb_streams; ++i) {
        const AVCodecParameters* par = d->fmt->streams[i]->codecpar;
        const QString codec = QString::fromUtf8(avcodec_get_name(par->codec_id));
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            const AVRational rate = d->fmt->streams[i]->avg_frame_rate;
            info.lines << QString("Stream #%1: Video: %2, %3x%4, %5 fps")
                              .arg(i)
                              .arg(codec)
                              .arg(par->width)
                              .arg(par->height)
                              .arg(rate.den > 0 ? av_q2d(rate) : 0.0, 0, 'g', 4);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            info.lines << QString("Stream #%1: Audio: %2, %3 Hz, %4 channels")
                              .arg(i)
                              .arg(codec)
                              .arg(par->sample_rate)
                              .arg(par->ch_layout.nb_channels);
        } else {
            info.lines << QString("Stream #%1: %2: %3")
                              .arg(i)
                              .arg(QString::fromUtf8(av_get_media_type_string(par->codec_type)
                                                         ? av_get_media_type_string(par->codec_type)
                                                         : "data"))
                              .arg(codec);
        }
    }
    if (d->vindex >= 0) {
        const AVStream* st = d->fmt->streams[d->vindex];
        d->vtime_base = st->time_base;
        info.has_video = true;
        info.frame_size = QSize(d->vdec->width, d->vdec->height);
        AVRational sar = av_guess_sample_aspect_ratio(d->fmt.get(), const_cast<AVStream*>(st), nullptr);
        if (sar.num <= 0 || sar.den <= 0)
            sar = AVRational{1, 1};
        info.aspect_ratio = d->vdec->height > 0 ? double(d->vdec->width) * av_q2d(sar) / d->vdec->height : 0;
        const AVRational rate = av_guess_frame_rate(d->fmt.get(), const_cast<AVStream*>(st), nullptr);
        if (rate.num > 0 && rate.den > 0)
            d->frame_step = 1.0 / av_q2d(rate);
    }
    info.has_audio = d->aindex >= 0;
    d->on_frame = frame_hook_;
    d->on_video = video_hook_;
    d->filter = filter_.toStdString();
    d->speed = speed_;
    d->sync_mode = sync_mode_;

    d_ = std::move(d);
    surface_ = surface;
    if (surface_) {
        surface_->clear();
        surface_->set_display_aspect(info.aspect_ratio);
    }
    start_sound();
    d_->reader = std::thread([this] { d_->reader_main(); });
    d_->presenter = std::thread([this] { d_->presenter_main(); });
    set_state(play_state::playing, "Playing");
    emit file_opened(d_->info);
    return true;
}

void player::start_sound()
{
    impl& d = *d_;
    if (!audio_enabled_ || d.aindex < 0)
        return;
    const QAudioDevice device = device_.isNull() ? QMediaDevices::defaultAudioOutput() : device_;
    if (device.isNull()) {
        emit state_changed(state_, "No audio output: playing the pictures only");
        return;
    }
    QAudioFormat format = device.preferredFormat();
    if (!format.isValid() || sample_format_of(format.sampleFormat()) == AV_SAMPLE_FMT_NONE) {
        format.setSampleRate(44100);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
    }
    if (format.channelCount() < 1)
        format.setChannelCount(2);
    if (!device.isFormatSupported(format)) {
        emit state_changed(state_, "The audio output takes no format this player makes: playing the pictures only");
        return;
    }
    d.out_format = format;
    d.out_sample_format = sample_format_of(format.sampleFormat());
    d.out_rate = format.sampleRate();
    d.out_channels = format.channelCount();
    d.out_frame_bytes = format.bytesPerFrame();
    d.sound_limit = format.bytesForDuration(500000);
    d.feed = new sound_feed(d);
    d.feed->open(QIODevice::ReadOnly);
    d.output = new QAudioSink(device, format, this);
    d.output->setBufferSize(format.bytesForDuration(100000));
    d.output->start(d.feed);
    if (d.output->error() != QAudio::NoError) {
        emit state_changed(state_, "The audio output could not start: playing the pictures only");
        stop_sound();
        return;
    }
    // A device that fails later (unplugged, server gone) would leave the
    // sound queue full and the pictures waiting behind it.
    connect(d.output, &QAudioSink::stateChanged, this, [this](QAudio::State) {
        if (!d_ || !d_->output)
            return;
        const QAudio::Error e = d_->output->error();
        if (e == QAudio::OpenError || e == QAudio::IOError || e == QAudio::FatalError) {
            stop_sound();
            emit state_changed(state_, "The audio output failed: playing the pictures only");
        }
    });
    std::lock_guard lk(d.m);
    d.sound_on = true;
}

void player::stop_sound()
{
    if (!d_)
        return;
    impl& d = *d_;
    {
        std::lock_guard lk(d.m);
        d.sound_on = false;
        d.sound.clear();
        d.sound_bytes = 0;
    }
    d.cv.notify_all();
    // This may run inside the device's own signal: it goes later, with the
    // feed it reads from, and nothing reads from it once it has stopped.
    QAudioSink* output = std::exchange(d.output, nullptr);
    sound_feed* feed = std::exchange(d.feed, nullptr);
    if (output) {
        output->disconnect(this);
        output->stop();
        if (feed)
            feed->setParent(output);
        output->deleteLater();
    } else {
        delete feed;
    }
    emit audio_levels(0, 0);
}

void player::close()
{
    if (!d_)
        return;
    d_->stop_threads();
    stop_sound();
    d_.reset();
    ++open_id_;
    if (surface_)
        surface_->clear();
    surface_ = nullptr;
    set_state(play_state::stopped, "Stopped");
}

void player::pause()
{
    if (!d_)
        return;
    {
        std::lock_guard lk(d_->m);
        if (d_->paused)
            return;
        d_->clock_pts = d_->clock_locked();
        d_->paused = true;
    }
    d_->cv.notify_all();
    if (d_->output)
        d_->output->suspend();
    emit audio_levels(0, 0);
    set_state(play_state::paused, "Paused");
}

void player::resume()
{
    if (!d_)
        return;
    {
        std::lock_guard lk(d_->m);
        d_->clock_at = steady::now();
        d_->paused = false;
    }
    d_->cv.notify_all();
    if (d_->output)
        d_->output->resume();
    set_state(play_state::playing, "Playing");
}

void player::seek(double seconds)
{
    if (!d_)
        return;
    {
        std::lock_guard lk(d_->m);
        d_->seek_pending = true;
        d_->seek_seconds = std::max(seconds, 0.0);
        d_->seek_byte = -1;
    }
    d_->cv.notify_all();
}

void player::seek_bytes(int64_t position)
{
    if (!d_)
        return;
    {
        std::lock_guard lk(d_->m);
        d_->seek_pending = true;
        d_->seek_seconds = 0;
        d_->seek_byte = std::max<int64_t>(position, 0);
    }
    d_->cv.notify_all();
}

void player::set_speed(double speed)
{
    if (!(speed > 0))
        return;
    speed_ = speed;
    if (!d_)
        return;
    {
        std::lock_guard lk(d_->m);
        // The clock carries on from where it is, at the new rate.
        if (d_->clock_set)
            d_->set_clock_locked(d_->clock_locked());
        d_->speed = speed;
        if (speed != 1.0) {
            d_->sound.clear();
            d_->sound_bytes = 0;
            d_->sound_handed_to = -1;
        }
    }
    d_->cv.notify_all();
}

void player::set_sync_mode(int mode)
{
    sync_mode_ = std::clamp(mode, 0, 2);
    if (!d_)
        return;
    std::lock_guard lk(d_->m);
    d_->sync_mode = std::clamp(mode, 0, 2);
}

void player::set_video_filter(const QString& filter)
{
    filter_ = filter;
    if (!d_)
        return;
    std::lock_guard lk(d_->m);
    d_->filter = filter.toStdString();
}

void player::set_audio_enabled(bool on)
{
    audio_enabled_ = on;
}

void player::set_video_enabled(bool on)
{
    video_enabled_ = on;
}

void player::set_audio_device(const QAudioDevice& device)
{
    if (device == device_)
        return;
    device_ = device;
    if (!d_ || d_->aindex < 0)
        return;
    // The sound goes to the new device from here on; the format may differ,
    // so the file is read again from the current position.
    const QString path = d_->info.path;
    const double at = position();
    const bool was_paused = is_paused();
    player_surface* surface = surface_;
    if (open(path, surface)) {
        seek(at);
        if (was_paused)
            pause();
    }
}

void player::set_frame_hook(frame_hook hook)
{
    frame_hook_ = std::move(hook);
}

void player::set_video_hook(video_hook hook)
{
    video_hook_ = std::move(hook);
}

bool player::is_open() const
{
    return d_ != nullptr;
}

bool player::is_paused() const
{
    if (!d_)
        return false;
    std::lock_guard lk(d_->m);
    return d_->paused;
}

double player::duration() const
{
    return d_ ? d_->info.duration : 0;
}

double player::position() const
{
    if (!d_)
        return 0;
    std::lock_guard lk(d_->m);
    return d_->shown_pts;
}

const player_file_info& player::info() const
{
    static const player_file_info none;
    return d_ ? d_->info : none;
}

double player::speed() const
{
    return speed_;
}

int player::sync_mode() const
{
    return sync_mode_;
}

bool player::plays_sound() const
{
    if (!d_)
        return false;
    std::lock_guard lk(d_->m);
    return d_->sound_wanted_locked();
}

} // namespace media
