#include "video_capture.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

// What one pass shares between the source's worker thread and the
// user-interface thread. The worker holds it too, so it outlives the pass
// object for as long as the worker may still call in.
struct capture_pass::shared {
    // Fixed when the pass is made.
    bool capture = false;
    int width = 0, height = 0;
    int32_t xfang = 1;
    z_canvas_class canvas;
    size_t pending_limit = 0;
    uint64_t memory_budget = 0;
    uint64_t effect_bytes = 0; // the current effect's size at the start
    wake_fn wake;

    // The worker's own until the close: the frame-rate rule's state and
    // what the capture has built.
    video_capture_state rule;
    uint64_t captured_bytes = 0;

    mutable std::mutex m;
    std::condition_variable room;
    std::vector<frame> pending;
    size_t pending_bytes = 0;
    int32_t last_frame = 0;
    std::shared_ptr<const preview_picture> picture;
    bool wake_posted = false;
    bool waiting = false;         // the worker waits for room
    bool stop = false;            // the user-interface side ended the pass
    bool out_of_memory = false;
    bool sampling_failed = false;
    bool closed = false;
    pass_end end = pass_end::finished;
    std::string error;

    bool fits(uint64_t bytes) const
    {
        return memory_budget ? bytes <= memory_budget : fits_in_memory(bytes);
    }

    // Under m: whether the wake is to be sent (once until the next take).
    bool claim_wake()
    {
        if (wake_posted || !wake)
            return false;
        wake_posted = true;
        return true;
    }

    void flag_and_wake(bool shared::*flag)
    {
        bool send;
        {
            std::lock_guard lk(m);
            this->*flag = true;
            send = claim_wake();
        }
        if (send)
            wake();
    }

    void on_picture(const source_picture& f)
    {
        std::vector<frame> made;
        std::shared_ptr<preview_picture> shown;
        if (capture) {
            const int32_t count = frames_for_picture(rule, f.frame_number);
            if (count > 0) {
                const uint64_t bytes = uint64_t(count) * uint64_t(canvas_cells(canvas)) * sizeof(t_color);
                if (!fits(effect_bytes + captured_bytes + bytes)) {
                    flag_and_wake(&shared::out_of_memory);
                    return;
                }
                frame one;
                if (!sample_picture(f.bgr, f.width, f.height, xfang, canvas, one)) {
                    flag_and_wake(&shared::sampling_failed);
                    return;
                }
                captured_bytes += bytes;
                made.reserve(size_t(count));
                for (int32_t i = 1; i < count; ++i)
                    made.push_back(one);
                made.push_back(std::move(one));
            }
            // The analysis's tiny pictures are not worth previewing.
            if (f.bgr && f.width > 0 && f.height > 0) {
                auto p = std::make_shared<preview_picture>();
                p->width = f.width;
                p->height = f.height;
                p->frame_number = f.frame_number;
                p->bgr.assign(f.bgr, f.bgr + size_t(f.width) * size_t(f.height) * 3);
                shown = std::move(p);
            }
        }
        bool send;
        {
            std::lock_guard lk(m);
            if (stop || out_of_memory || sampling_failed)
                return;
            last_frame = f.frame_number;
            if (shown)
                picture = std::move(shown);
            for (frame& one : made) {
                pending_bytes += one.size() * sizeof(t_color);
                pending.push_back(std::move(one));
            }
            send = claim_wake();
        }
        if (send)
            wake();
        // Back-pressure: the worker goes on once the user-interface side
        // has taken the queue down to the limit (or ended the pass).
        std::unique_lock lk(m);
        if (!stop && pending_bytes > pending_limit) {
            waiting = true;
            room.wait(lk, [&] { return stop || pending_bytes <= pending_limit; });
            waiting = false;
        }
    }

    void on_close(pass_end how, const std::string& message)
    {
        bool send;
        {
            std::lock_guard lk(m);
            closed = true;
            end = how;
            error = message;
            send = claim_wake();
        }
        if (send)
            wake();
    }
};

capture_pass::capture_pass(const capture_setup& setup, const project_document& doc)
    : shared_(std::make_shared<shared>()), capture_(setup.capture), canvas_(doc.p_canvas),
      grid_(doc.z_pbackdot)
{
    shared& s = *shared_;
    s.capture = setup.capture;
    s.width = setup.width;
    s.height = setup.height;
    s.xfang = setup.xfang;
    s.canvas = doc.p_canvas;
    s.pending_limit = setup.pending_limit;
    s.memory_budget = setup.memory_budget;
    s.rule = setup.rule;
    if (const tcolor_list_class* effect = current_effect(doc))
        for (const frame& f : effect->ZTcolor)
            s.effect_bytes += f.size() * sizeof(t_color);
}

capture_pass::~capture_pass()
{
    if (source_)
        stop();
}

bool capture_pass::start(picture_source& source, wake_fn wake, std::string& error)
{
    if (source_ || shared_->closed) {
        error = "This pass has already run.";
        return false;
    }
    shared_->wake = std::move(wake);
    // The worker holds the shared part itself: a late call after the pass
    // object has gone still finds it.
    std::shared_ptr<shared> s = shared_;
    if (!source.start(
            shared_->width, shared_->height, [s](const source_picture& f) { s->on_picture(f); },
            [s](pass_end end, const std::string& message) { s->on_close(end, message); }, error))
        return false;
    source_ = &source;
    return true;
}

capture_batch capture_pass::take()
{
    shared& s = *shared_;
    capture_batch batch;
    bool give_up = false;
    {
        std::lock_guard lk(s.m);
        batch.frames.swap(s.pending);
        s.pending_bytes = 0;
        batch.picture = s.picture;
        batch.last_frame = s.last_frame;
        batch.closed = s.closed;
        give_up = s.out_of_memory || s.sampling_failed;
        batch.stopping = give_up && !s.closed;
        s.wake_posted = false;
    }
    s.room.notify_all();
    // The worker has stopped building frames; it need not read on.
    if (batch.stopping && source_)
        source_->cancel();
    // A closed pass is done with its source, which may start the next pass.
    if (batch.closed)
        source_ = nullptr;
    return batch;
}

capture_batch capture_pass::stop()
{
    shared& s = *shared_;
    // A pass whose close has been taken (or that never started) has no
    // worker left to stop.
    const bool running = source_ != nullptr;
    if (running) {
        // The source hears first, so a worker let go below reads no further.
        source_->cancel();
        {
            std::lock_guard lk(s.m);
            s.stop = true;
        }
        s.room.notify_all();
        source_->wait();
        source_ = nullptr;
    }
    capture_batch batch;
    std::lock_guard lk(s.m);
    batch.frames.swap(s.pending);
    s.pending_bytes = 0;
    batch.picture = s.picture;
    batch.last_frame = s.last_frame;
    if (running || !s.closed) {
        s.closed = true;
        // The pass ends here, whatever the worker still reported.
        s.end = pass_end::cancelled;
        s.error.clear();
    }
    batch.closed = true;
    return batch;
}

capture_pass::insert_result capture_pass::insert(project_document& doc, int32_t& target_index,
                                                 std::vector<frame>& frames)
{
    insert_result result;
    if (!capture_)
        return result;
    // A project replaced since the start has another grid: these frames
    // were made for the old one.
    const std::shared_ptr<Tp_back_dot> grid = grid_.lock();
    if (!grid || grid != doc.z_pbackdot || canvas_cells(doc.p_canvas) != canvas_cells(canvas_)) {
        project_gone_ = true;
        result.project_gone = true;
        frames.clear();
        return result;
    }
    if (frames.empty())
        return result;
    // The capture goes into whichever effect is current now; when that
    // effect is shorter than t, at its end.
    if (!current_effect(doc)) {
        frames.clear();
        return result;
    }
    const int32_t count = current_frame_count(doc);
    target_index = std::clamp(target_index, 0, count);
    const auto added = int32_t(frames.size());
    if (insert_frames(doc, target_index, std::move(frames))) {
        target_index += added;
        inserted_ += added;
        result.added = added;
    }
    frames.clear();
    return result;
}

pass_outcome capture_pass::outcome() const
{
    const shared& s = *shared_;
    std::lock_guard lk(s.m);
    if (!s.closed)
        return pass_outcome::running;
    if (!capture_) {
        if (s.end == pass_end::cancelled)
            return pass_outcome::analysis_cancelled;
        if (s.end == pass_end::failed)
            return s.last_frame == 0 ? pass_outcome::analysis_failed : pass_outcome::analysis_broke_off;
        return pass_outcome::analysed;
    }
    if (project_gone_)
        return pass_outcome::project_replaced;
    if (s.out_of_memory)
        return pass_outcome::out_of_memory;
    if (s.sampling_failed)
        return pass_outcome::pictures_too_small;
    if (s.end == pass_end::cancelled)
        return pass_outcome::capture_cancelled;
    if (s.end == pass_end::failed)
        return pass_outcome::capture_broke_off;
    return pass_outcome::captured;
}

std::string capture_pass::error() const
{
    std::lock_guard lk(shared_->m);
    return shared_->error;
}

int32_t capture_pass::skip_counter() const
{
    // The worker leaves the rule alone once it has closed.
    std::lock_guard lk(shared_->m);
    return shared_->rule.jiep_beishu;
}

int32_t capture_pass::last_frame() const
{
    std::lock_guard lk(shared_->m);
    return shared_->last_frame;
}

bool capture_pass::waiting_for_room() const
{
    std::lock_guard lk(shared_->m);
    return shared_->waiting;
}

size_t capture_pass::pending_bytes() const
{
    std::lock_guard lk(shared_->m);
    return shared_->pending_bytes;
}
