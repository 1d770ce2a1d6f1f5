#include "ScrCam.h"

#include "capture_windows.h"
#include "hot_keys.h"

#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstring>

namespace {

QSize screen_size()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize();
}

qint64 now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

pixel_image to_pixels(const QImage& rgbx)
{
    pixel_image p(rgbx.width(), rgbx.height());
    for (int y = 0; y < rgbx.height(); ++y)
        std::memcpy(p.bytes.data() + size_t(y) * size_t(p.width) * 4, rgbx.constScanLine(y), size_t(p.width) * 4);
    return p;
}

QImage to_image(const pixel_image& p)
{
    QImage out(p.width, p.height, QImage::Format_RGBX8888);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(out.scanLine(y), p.bytes.data() + size_t(y) * size_t(p.width) * 4, size_t(p.width) * 4);
    return out;
}

// The pointer as an arrow with its tip at `tip`.
void draw_cursor(QImage& image, QPoint tip)
{
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 16);
    arrow.lineTo(4, 12);
    arrow.lineTo(7, 19);
    arrow.lineTo(10, 18);
    arrow.lineTo(7, 11);
    arrow.lineTo(12, 11);
    arrow.closeSubpath();
    QPainter p(&image);
    p.translate(tip);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

} // namespace

pixel_image_view image_view(const QImage& rgbx8888)
{
    return pixel_image_view{rgbx8888.constBits(), size_t(rgbx8888.sizeInBytes()), rgbx8888.width(),
                            rgbx8888.height(), int32_t(rgbx8888.bytesPerLine())};
}

TScreenCamera::TScreenCamera(QObject* parent) : QObject(parent)
{
    timer_ = new QTimer(this);
    timer_->setObjectName("FPreviewTimer");
    timer_->setInterval(30);
    connect(timer_, &QTimer::timeout, this, &TScreenCamera::tick);
    border_ = std::make_unique<TFlashingWnd>();
    hot_keys_ = std::make_unique<global_hot_keys>();
    connect(hot_keys_.get(), &global_hot_keys::escape, this, &TScreenCamera::escape_key);
    connect(hot_keys_.get(), &global_hot_keys::shift_escape, this, &TScreenCamera::shift_escape_key);
    connect(hot_keys_.get(), &global_hot_keys::ctrl_enter, this, &TScreenCamera::confirm_key);

    pick_free_hand = []() -> std::optional<QRect> {
        TFreeHandWindow picker;
        return picker.run();
    };
    pick_window = []() -> std::optional<QRect> {
        TSelObjWindow picker(desktop_windows());
        return picker.run();
    };
}

TScreenCamera::~TScreenCamera() = default;

void TScreenCamera::set_preview(bool on)
{
    FShowPreview = on;
    update_timer();
}

void TScreenCamera::update_timer()
{
    const bool run = FShowPreview || RecordState;
    const bool was_running = timer_->isActive();
    if (run && !timer_->isActive())
        timer_->start();
    else if (!run) {
        timer_->stop();
        border_->hide();
        grab_failure_reported_ = false;
    }
    update_hot_keys();
    if (run != was_running)
        emit running_changed(run);
}

void TScreenCamera::update_hot_keys()
{
    hot_keys_->set_active(FShowPreview || RecordState || picking_);
}

bool TScreenCamera::global_hot_keys_active() const
{
    return hot_keys_->active();
}

bool TScreenCamera::run_picker()
{
    picking_ = true;
    update_hot_keys();
    std::optional<QRect> chosen =
        FScreenRegion == region_type::FreeHand ? pick_free_hand() : pick_window();
    picking_ = false;
    update_hot_keys();
    if (!chosen || chosen->width() <= 0 || chosen->height() <= 0) {
        timer_->stop();
        border_->hide();
        return false;
    }
    FScreenLeft = chosen->left();
    FScreenTop = chosen->top();
    FScreenWidth = chosen->width();
    FScreenHeight = chosen->height();
    FScreenRegion = region_type::FixedStable;
    emit updated();
    return true;
}

bool TScreenCamera::setup_region()
{
    if (FScreenRegion == region_type::FreeHand || FScreenRegion == region_type::SelObject) {
        if (!run_picker())
            return false;
    }
    update_timer();
    return true;
}

bool TScreenCamera::StartRecording()
{
    if (RecordState)
        return false;
    if (FScreenRegion == region_type::FreeHand || FScreenRegion == region_type::SelObject) {
        if (!run_picker())
            return false;
    }
    if (FScreenRegion == region_type::FullScreen) {
        const QSize s = screen_size();
        FScreenLeft = 0;
        FScreenTop = 0;
        FScreenWidth = s.width();
        FScreenHeight = s.height();
    }
    RecordState = true;
    started_ms_ = now_ms();
    frames_ = 0;
    busy_ms_ = 0;
    dropped_ = 0;
    last_tick_ms_ = 0;
    update_timer();
    emit started();
    return true;
}

void TScreenCamera::StopRecording()
{
    if (!RecordState)
        return;
    RecordState = false;
    emit stopped();
    set_preview(false);
}

QImage TScreenCamera::grab(const screen_rect& r) const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || r.width <= 0 || r.height <= 0)
        return QImage();
    QImage image = screen->grabWindow(0, r.left, r.top, r.width, r.height).toImage();
    if (image.isNull())
        return image;
    // A grab near the screen's edge may come back smaller; the region's
    // size is kept, the missing part black.
    if (image.size() != QSize(r.width, r.height)) {
        QImage sized(r.width, r.height, QImage::Format_RGBX8888);
        sized.fill(Qt::black);
        QPainter p(&sized);
        p.drawImage(0, 0, image);
        p.end();
        image = sized;
    }
    image = image.convertToFormat(QImage::Format_RGBX8888);
    if (FRecordCursor)
        draw_cursor(image, QCursor::pos() - QPoint(r.left, r.top));
    if (FColorMode < 2 || FFilterCopy == reverse_colours) {
        pixel_image pixels = to_pixels(image);
        reduce_depth(pixels, colour_mode_bits(FColorMode));
        if (FFilterCopy == reverse_colours)
            reverse_image(pixels);
        image = to_image(pixels);
    }
    return image;
}

void TScreenCamera::update_border(const screen_rect& r)
{
    if (!FFlashingRect || FScreenRegion == region_type::FullScreen || r.width <= 0 || r.height <= 0) {
        border_->hide();
        return;
    }
    const QString hint = RecordState ? "Recording... Cancel: Esc -- Stop: Shift+Esc" : "Preview... Cancel: Esc";
    border_->place(QRect(r.left, r.top, r.width, r.height), hint, FLineRectClear);
    if (++flash_ % 10 == 0)
        border_->flash();
}

void TScreenCamera::tick()
{
    if (!FShowPreview && !RecordState) {
        update_timer();
        return;
    }
    const qint64 begin = now_ms();
    // A tick that comes late stands for the ticks it missed.
    if (RecordState && last_tick_ms_ > 0 && begin - last_tick_ms_ > 2 * timer_->interval())
        dropped_ += (begin - last_tick_ms_) / timer_->interval() - 1;
    last_tick_ms_ = begin;

    const QSize s = screen_size();
    const QPoint pointer = QCursor::pos();
    const screen_rect r = tick_region(FScreenRegion, region(), pointer.x(), pointer.y(), s.width(), s.height());
    FScreenLeft = r.left;
    FScreenTop = r.top;
    FScreenWidth = r.width;
    FScreenHeight = r.height;
    update_border(r);
    bitmap_ = grab(r);
    if (bitmap_.isNull() && r.width > 0 && r.height > 0 && !grab_failure_reported_) {
        // Some display systems (Wayland) refuse to hand out the desktop.
        grab_failure_reported_ = true;
        emit error("The screen region could not be grabbed; nothing is recorded.");
    }
    emit preview(bitmap_, FShowPreview, RecordState);
    if (RecordState) {
        ++frames_;
        busy_ms_ += now_ms() - begin;
        emit saving();
    }
}

recording_status TScreenCamera::status() const
{
    recording_status s;
    s.frames = frames_;
    s.dropped = dropped_;
    s.elapsed_seconds = started_ms_ > 0 ? double(now_ms() - started_ms_) / 1000.0 : 0.0;
    s.average_ms_per_frame = frames_ > 0 ? double(busy_ms_) / double(frames_) : 0.0;
    return s;
}

void TScreenCamera::escape_key()
{
    // An open picker is cancelled first; its own window sees the key when
    // it has the focus, the global key reaches it otherwise.
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* picker = qobject_cast<picker_window*>(w); picker && picker->isVisible())
            picker->cancel();
    emit escape_pressed();
    // Esc ends a recording too: the hint names it as the way out.
    StopRecording();
    set_preview(false);
}

void TScreenCamera::confirm_key()
{
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* picker = qobject_cast<TSelObjWindow*>(w); picker && picker->isVisible())
            picker->confirm();
}

void TScreenCamera::shift_escape_key()
{
    FScreenRegion = region_type::FixedStable;
    StopRecording();
    emit updated();
}
