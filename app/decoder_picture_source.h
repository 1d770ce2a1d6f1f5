// The video decoder as the source of a capture pass's pictures: the glue
// between the media layer and the capture unit, which know nothing of each
// other. The video-sampling dialog and the capture benchmark both use it.
#pragma once

#include "video_capture.h"
#include "video_decoder.h"

#include <string>
#include <utility>

struct decoder_picture_source : picture_source {
    explicit decoder_picture_source(media::frame_decoder& d) : decoder(d) {}

    bool start(int width, int height, picture_fn on_picture, close_fn on_close, std::string& error) override
    {
        return decoder.start(
            path, width, height,
            [on_picture = std::move(on_picture)](const media::decoded_frame& f) {
                on_picture(source_picture{f.width, f.height, f.frame_number, f.bgr});
            },
            [on_close = std::move(on_close)](media::decode_end end, const std::string& message) {
                on_close(end == media::decode_end::finished    ? pass_end::finished
                         : end == media::decode_end::cancelled ? pass_end::cancelled
                                                               : pass_end::failed,
                         message);
            },
            error);
    }
    void cancel() override { decoder.cancel(); }
    void wait() override { decoder.wait(); }

    media::frame_decoder& decoder;
    std::string path; // the video the next pass reads
};
