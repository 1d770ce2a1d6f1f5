// The passes of video sampling over a stream of pictures: the analysis pass
// that only counts them, and the capture pass that turns them into frames of
// the current effect. Pictures arrive from a picture source on its worker
// thread (the decoder in the program, a fake in tests); the frame-rate rule
// and the sampling run there, and the frames wait in a bounded queue until
// the user-interface thread, which owns the document, takes them and
// inserts them at the target index. No Qt and no FFmpeg here: the dialog
// supplies the source and the way a wake-up reaches its own thread.
#pragma once

#include "frame_store.h"
#include "project_document.h"
#include "video_sampling.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Tp_back_dot;

// How a source's run ended.
enum class pass_end {
    finished,  // every picture was delivered
    cancelled, // cancel() or the pass stopped it
    failed     // the stream broke off; the error says where
};

// One delivered picture: `width` x `height` pixels of 3 bytes (blue, green,
// red), rows top to bottom, no padding; `frame_number` counts from 1. The
// bytes are valid only during the call.
struct source_picture {
    int width = 0;
    int height = 0;
    int32_t frame_number = 0;
    const uint8_t* bgr = nullptr;
};

// Where the pictures come from.
class picture_source {
public:
    using picture_fn = std::function<void(const source_picture&)>;
    using close_fn = std::function<void(pass_end end, const std::string& error)>;

    virtual ~picture_source() = default;
    // Starts delivering pictures of `width` x `height` on a worker thread:
    // on_picture once per picture in order, then on_close exactly once.
    // False (and no callback) with `error` when it cannot start.
    virtual bool start(int width, int height, picture_fn on_picture, close_fn on_close,
                       std::string& error) = 0;
    // Asks the worker to end after the picture in hand; any thread may ask.
    virtual void cancel() = 0;
    // Waits until the worker has ended (after on_close has returned).
    virtual void wait() = 0;
};

// What a pass is asked to do.
struct capture_setup {
    bool capture = false;  // false: the analysis pass, which only counts pictures
    int width = 0;         // the size the pictures are asked at
    int height = 0;
    int32_t xfang = 1;     // the sampling factor
    video_capture_state rule; // range and frame-rate rule; the skip counter carries over
    // Bytes of built frames that may wait for the user-interface thread:
    // past this the worker waits, so a busy window cannot make the queue
    // grow without bound.
    size_t pending_limit = size_t(64) << 20;
    // Bytes the effect may grow to during the capture; 0 leaves it to
    // fits_in_memory (half of this machine's memory).
    uint64_t memory_budget = 0;
};

// The last picture of a capture pass, for the capture preview.
struct preview_picture {
    int width = 0;
    int height = 0;
    int32_t frame_number = 0;
    std::vector<uint8_t> bgr; // packed, no padding
};

// What the user-interface thread takes from a pass at once.
struct capture_batch {
    std::vector<frame> frames;  // built since the last take, in effect order
    int32_t last_frame = 0;     // number of the last delivered picture: the progress
    std::shared_ptr<const preview_picture> picture; // the latest, kept until a newer one
    bool closed = false;        // the pass is over: nothing more will come
    bool stopping = false;      // the pass gave up (memory, picture size); its close follows
};

// How a pass ended, in the order the dialog reports them.
enum class pass_outcome {
    running,
    analysed,           // every picture counted
    analysis_broke_off, // counted up to a break; what was counted stands
    analysis_failed,    // nothing could be read
    analysis_cancelled,
    captured,
    capture_broke_off,  // the video broke off; the frames before it are kept
    capture_cancelled,  // stopped by the user; the frames so far are kept
    project_replaced,   // the frames had no project to go to
    out_of_memory,      // the effect would not fit; the frames so far are kept
    pictures_too_small  // the pictures are smaller than the capture size
};

class capture_pass {
public:
    // Called on the worker thread when there is something to take and no
    // earlier call is still unanswered. It must only arrange for take() on
    // the user-interface thread (a queued call), never call into the pass.
    using wake_fn = std::function<void()>;

    // Takes from `doc` what the frames are made for: the canvas, the grid
    // (to know the project again) and the size of the current effect.
    capture_pass(const capture_setup& setup, const project_document& doc);
    // Ends a running pass; frames not taken are dropped.
    ~capture_pass();
    capture_pass(const capture_pass&) = delete;
    capture_pass& operator=(const capture_pass&) = delete;

    // Starts the source. False (no wake, nothing to take) when it cannot.
    bool start(picture_source& source, wake_fn wake, std::string& error);
    bool capture() const { return capture_; }

    // Everything delivered since the last take; lets a waiting worker go on.
    capture_batch take();
    // Ends the pass now: the worker is told to stop and waited for. The
    // frames built so far and not yet taken come back; the pass counts as
    // cancelled whatever the source still reported.
    capture_batch stop();

    struct insert_result {
        int32_t added = 0;
        bool project_gone = false; // another project is open: nothing added
    };
    // Inserts taken frames into the current effect of `doc` at
    // `target_index` (clamped to its end), which advances past them.
    // Without a current effect they are dropped. An analysis pass inserts
    // nothing.
    insert_result insert(project_document& doc, int32_t& target_index, std::vector<frame>& frames);

    // Frames inserted so far.
    int32_t inserted() const { return inserted_; }
    // Once closed: how the pass ended, the source's error text, and the
    // skip counter to carry into the next capture.
    pass_outcome outcome() const;
    std::string error() const;
    int32_t skip_counter() const;
    int32_t last_frame() const;

    // Whether the worker waits for the queue to empty (back-pressure), and
    // the bytes of frames waiting.
    bool waiting_for_room() const;
    size_t pending_bytes() const;

private:
    struct shared;
    std::shared_ptr<shared> shared_;
    picture_source* source_ = nullptr;
    const bool capture_;
    z_canvas_class canvas_;
    std::weak_ptr<Tp_back_dot> grid_;
    int32_t inserted_ = 0;
    bool project_gone_ = false;
};
