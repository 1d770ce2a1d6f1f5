// Our layer over the FFmpeg libraries for reading video files: probing the
// first video stream and decoding every frame, scaled to a requested size as
// packed blue-green-red rows, on a worker thread. No Qt here, so the
// sampling can be tested without a display; the dialogs hand the frames to
// the user-interface thread themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace media {

// The libraries are linked at build time, so "loading" them only reports
// that they are there.
bool libraries_loaded();

// What the file's first video stream says about itself.
struct stream_info {
    int width = 0;
    int height = 0;
    double duration_seconds = 0;   // 0 when the container does not say
    double frame_rate = 0;         // frames per second, 0 when unknown
    int64_t frame_count_hint = 0;  // the container's count, 0 when unknown
    std::string codec_name;
};

// Opens `path`, reads its first video stream's size and closes it again.
// False with a reason in `error` (naming the file) when that fails.
bool probe_video(const std::string& path, stream_info& info, std::string& error);

// One delivered picture: `width` x `height` pixels of 3 bytes (blue, green,
// red), rows top to bottom, no padding. `frame_number` counts from 1. The
// bytes are valid only during the call.
struct decoded_frame {
    int width = 0;
    int height = 0;
    int frame_number = 0;
    const uint8_t* bgr = nullptr;
};

enum class decode_end {
    finished,   // every frame was delivered
    cancelled,  // cancel() stopped it
    failed      // the stream broke part-way; `error` says where
};

// Decodes every frame of the first video stream in order. Callbacks run on
// the worker thread: on_frame once per frame, then on_close exactly once.
class frame_decoder {
public:
    using frame_fn = std::function<void(const decoded_frame&)>;
    using close_fn = std::function<void(decode_end end, const std::string& error)>;

    frame_decoder();
    ~frame_decoder();  // cancels and joins a running pass
    frame_decoder(const frame_decoder&) = delete;
    frame_decoder& operator=(const frame_decoder&) = delete;

    // Opens the file and starts the worker. False (and no callback) when
    // the file cannot be opened, has no video stream, or the size is not
    // positive; `error` names the file and the problem. A pass still
    // running is cancelled and waited for first (its on_close runs).
    bool start(const std::string& path, int out_width, int out_height, frame_fn on_frame,
               close_fn on_close, std::string& error);
    void cancel();
    // Waits for the worker to end (after on_close has returned).
    void wait();
    bool running() const;

    // The same pass on the calling thread, for tools and tests. Returns how
    // it ended; `cancel` may be null.
    static decode_end run(const std::string& path, int out_width, int out_height,
                          const frame_fn& on_frame, std::string& error,
                          const std::atomic<bool>* cancel = nullptr);

private:
    struct worker;
    std::unique_ptr<worker> worker_;
};

} // namespace media
