// Owners for the FFmpeg objects this layer uses, each with its own release
// call, so every way out of a function or a thread (end of file, cancel, a
// broken stream, an exception) frees what was made. The decoder and the
// preview player both hold their FFmpeg state through these.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace media {

struct format_closer {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct codec_closer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct packet_closer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct frame_closer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct scaler_closer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct resampler_closer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct filter_graph_closer {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct filter_inout_closer {
    void operator()(AVFilterInOut* i) const { avfilter_inout_free(&i); }
};

using format_ptr = std::unique_ptr<AVFormatContext, format_closer>;
using codec_ptr = std::unique_ptr<AVCodecContext, codec_closer>;
using packet_ptr = std::unique_ptr<AVPacket, packet_closer>;
using frame_ptr = std::unique_ptr<AVFrame, frame_closer>;
using scaler_ptr = std::unique_ptr<SwsContext, scaler_closer>;
using resampler_ptr = std::unique_ptr<SwrContext, resampler_closer>;
// The filter contexts inside a graph belong to it and go with it.
using filter_graph_ptr = std::unique_ptr<AVFilterGraph, filter_graph_closer>;
using filter_inout_ptr = std::unique_ptr<AVFilterInOut, filter_inout_closer>;

// Opens `url` into `out`; FFmpeg frees the context itself when this fails.
// Returns FFmpeg's code (negative on failure).
inline int open_input(format_ptr& out, const char* url)
{
    AVFormatContext* raw = nullptr;
    const int rc = avformat_open_input(&raw, url, nullptr, nullptr);
    out.reset(rc < 0 ? nullptr : raw);
    return rc;
}

// An AVChannelLayout value, which may hold an allocated channel map.
class channel_layout {
public:
    channel_layout() = default;
    ~channel_layout() { av_channel_layout_uninit(&layout_); }
    channel_layout(const channel_layout&) = delete;
    channel_layout& operator=(const channel_layout&) = delete;

    // Copies `source`; negative (and the layout left empty) on failure.
    int assign(const AVChannelLayout& source)
    {
        av_channel_layout_uninit(&layout_);
        const int rc = av_channel_layout_copy(&layout_, &source);
        if (rc < 0)
            av_channel_layout_uninit(&layout_);
        return rc;
    }
    void set_default(int channels)
    {
        av_channel_layout_uninit(&layout_);
        av_channel_layout_default(&layout_, channels);
    }
    void reset() { av_channel_layout_uninit(&layout_); }
    // Not const: some FFmpeg 5.1 calls take a layout they only read.
    AVChannelLayout* get() { return &layout_; }
    const AVChannelLayout* get() const { return &layout_; }

private:
    AVChannelLayout layout_{};
};

} // namespace media
