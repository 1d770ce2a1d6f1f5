// TScreenCamera: turns a region of the desktop into grabs every 30 ms,
// for the preview and for recording. The region follows the region type
// (a picked window, a drawn rectangle, a rectangle following the pointer,
// a fixed rectangle or the whole screen); a flashing border shows it. Each
// grab goes out through the preview signal; the recording dialog turns it
// into a frame. Region arithmetic and the colour filters are in
// screen_frames.h.
#pragma once

#include "screen_frames.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class TFlashingWnd;
class global_hot_keys;

class TScreenCamera : public QObject {
    Q_OBJECT

public:
    explicit TScreenCamera(QObject* parent = nullptr);
    ~TScreenCamera() override;

    // Region and options, with the defaults a new camera has.
    region_type FScreenRegion = region_type::FixedMoving;
    int32_t FScreenLeft = 0;
    int32_t FScreenTop = 0;
    int32_t FScreenWidth = 300;
    int32_t FScreenHeight = 300;
    bool FRecordCursor = true;
    bool FFlashingRect = true;
    bool FLineRectClear = true;
    bool FMinimize = true;
    bool FRestore = true;
    int32_t FFilterCopy = original_colours;
    int32_t FColorMode = 3; // 0-3: 8, 16, 24, 32 bits
    int32_t FPriority = 3;  // kept; the grab runs on the UI thread whatever it says

    bool preview_on() const { return FShowPreview; }
    bool recording() const { return RecordState; }
    const QImage& FBitmap() const { return bitmap_; }
    QTimer* FPreviewTimer() const { return timer_; }
    TFlashingWnd* border() const { return border_.get(); }
    screen_rect region() const { return {FScreenLeft, FScreenTop, FScreenWidth, FScreenHeight}; }

    // Preview on or off; the timer runs while preview or recording does.
    void set_preview(bool on);
    // Region set-up: the picker for a window or free-hand region (which
    // turns the region type to Stable when confirmed), then the timer.
    // False when a picker was cancelled.
    bool setup_region();
    // Starts recording (after the picker for those types); false when the
    // picker was cancelled or it already runs.
    bool StartRecording();
    void StopRecording();
    // One timer tick: region, border, grab and the preview signal.
    void tick();
    // The region of the screen as the options say: depth, filter, cursor.
    QImage grab(const screen_rect& r) const;

    // The keys: Esc, Ctrl+Enter, Shift+Esc (Algorithms of the hot keys).
    void escape_key();
    void confirm_key();
    void shift_escape_key();
    // Whether the system-wide hot keys could be registered (X11 only).
    bool global_hot_keys_active() const;

    // The pickers; tests replace them. A picker returns the region in
    // screen pixels, or nothing when cancelled.
    std::function<std::optional<QRect>()> pick_free_hand;
    std::function<std::optional<QRect>()> pick_window;

    // The status text's figures since recording started.
    recording_status status() const;

signals:
    void error(const QString& message);
    void updated();
    void started();
    void stopped();
    // Each grab: the image, whether the preview is on, whether recording.
    void preview(const QImage& bitmap, bool preview_on, bool recording);
    void saving();
    // Esc asked the dialog to stop; Restore asks for the window back.
    void escape_pressed();
    // The timer started or stopped (preview or recording began or ended).
    void running_changed(bool running);

private:
    bool run_picker();
    void update_timer();
    void update_border(const screen_rect& r);
    void update_hot_keys();

    bool FShowPreview = false;
    bool RecordState = false;
    QTimer* timer_ = nullptr;
    QImage bitmap_;
    std::unique_ptr<TFlashingWnd> border_;
    std::unique_ptr<global_hot_keys> hot_keys_;
    bool picking_ = false;
    // Status figures.
    qint64 started_ms_ = 0;
    qint64 frames_ = 0;
    qint64 busy_ms_ = 0;
    qint64 dropped_ = 0;
    qint64 last_tick_ms_ = 0;
    int flash_ = 0;
    bool grab_failure_reported_ = false; // once per preview or recording
};

// The pixels of a QImage in the byte order the core reads; the image must
// stay alive while the view is used.
pixel_image_view image_view(const QImage& rgbx8888);
