#include "capture_windows.h"

#include "hot_keys.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>

namespace {

constexpr int border_width = 3;
constexpr int hint_height = 18;

QRect screen_geometry()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 640, 480);
}

} // namespace

// ------------------------------------------------------------- TFlashingWnd

TFlashingWnd::TFlashingWnd()
{
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowTransparentForInput |
             Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
}

void TFlashingWnd::place(const QRect& region, const QString& hint, bool cross)
{
    region_ = region;
    hint_ = hint;
    cross_ = cross;
    // The frame lies just outside the region, so it never shows in a grab.
    const QRect outer = region.adjusted(-border_width, -border_width, border_width, border_width + hint_height);
    setGeometry(outer);
    const QRect local(0, 0, outer.width(), outer.height());
    QRegion mask(local);
    mask -= QRegion(QRect(border_width, border_width, region.width(), region.height()));
    setMask(mask);
    if (!isVisible())
        show();
    update();
}

void TFlashingWnd::flash()
{
    lit_ = !lit_;
    update();
}

void TFlashingWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor first = lit_ ? QColor(255, 40, 40) : QColor(255, 220, 0);
    const QColor second = lit_ ? QColor(255, 220, 0) : QColor(255, 40, 40);
    const QRect frame(0, 0, width(), height() - hint_height);
    p.fillRect(frame, first);
    if (cross_) {
        // Dashes of the second colour across the frame.
        for (int x = 0; x < frame.width(); x += 12)
            p.fillRect(QRect(x, 0, 6, frame.height()), second);
    }
    p.fillRect(QRect(0, height() - hint_height, width(), hint_height), QColor(0, 0, 0));
    p.setPen(Qt::white);
    p.drawText(QRect(4, height() - hint_height, width() - 8, hint_height), Qt::AlignVCenter | Qt::AlignLeft, hint_);
}

// ------------------------------------------------------------ picker_window

picker_window::picker_window()
{
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    setGeometry(screen_geometry());
    if (QScreen* s = QGuiApplication::primaryScreen())
        desktop_ = s->grabWindow(0).toImage();
}

std::optional<QRect> picker_window::run()
{
    QEventLoop loop;
    loop_ = &loop;
    show();
    requestActivate();
    loop.exec();
    loop_ = nullptr;
    hide();
    return choice_;
}

void picker_window::finish(std::optional<QRect> choice)
{
    choice_ = choice;
    if (loop_)
        loop_->quit();
}

void picker_window::cancel()
{
    finish(std::nullopt);
}

void picker_window::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        cancel();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        confirm();
}

// ---------------------------------------------------------- TFreeHandWindow

void TFreeHandWindow::confirm()
{
    const QRect r = selection().translated(geometry().topLeft());
    if (r.width() > 0 && r.height() > 0)
        finish(r);
    else
        cancel();
}

void TFreeHandWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, desktop_);
    p.fillRect(QRect(QPoint(0, 0), size()), QColor(0, 0, 0, 80));
    const QRect r = selection();
    if (r.width() > 0 && r.height() > 0) {
        p.drawImage(r, desktop_, r);
        p.setPen(QPen(Qt::red, 1, Qt::DashLine));
        p.drawRect(r.adjusted(-1, -1, 0, 0));
    }
    p.setPen(Qt::white);
    const QString lines = "X: " + QString::number(pointer_.x()) + " Y: " + QString::number(pointer_.y()) +
                          "\nSelected Area : " + QString::number(r.width()) + " x " + QString::number(r.height()) +
                          "\nFor Cancel Press (Esc Key)\nFor Select Press (Ctrl+Left Click)";
    p.fillRect(QRect(8, 8, 300, 70), QColor(0, 0, 0, 160));
    p.drawText(QRect(12, 10, 292, 66), Qt::AlignLeft | Qt::AlignTop, lines);
}

void TFreeHandWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (event->modifiers() & Qt::ControlModifier) {
        confirm();
        return;
    }
    start_ = end_ = event->position().toPoint();
    dragging_ = true;
    update();
}

void TFreeHandWindow::mouseMoveEvent(QMouseEvent* event)
{
    pointer_ = event->globalPosition().toPoint();
    if (dragging_)
        end_ = event->position().toPoint();
    update();
}

void TFreeHandWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        end_ = event->position().toPoint();
        dragging_ = false;
        update();
    }
}

// ------------------------------------------------------------ TSelObjWindow

TSelObjWindow::TSelObjWindow(std::vector<QRect> windows) : windows_(std::move(windows))
{
    point_at(QCursor::pos());
}

void TSelObjWindow::point_at(QPoint global)
{
    outlined_ = QRect();
    // The topmost window holding the pointer: the last in stacking order.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if (it->contains(global)) {
            outlined_ = *it;
            break;
        }
    update();
}

void TSelObjWindow::confirm()
{
    if (outlined_.width() > 0 && outlined_.height() > 0)
        finish(outlined_);
    else
        cancel();
}

void TSelObjWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, desktop_);
    if (!outlined_.isEmpty()) {
        p.setPen(QPen(Qt::red, 3));
        p.drawRect(outlined_.translated(-geometry().topLeft()).adjusted(1, 1, -2, -2));
    }
    p.fillRect(QRect(8, 8, 280, 22), QColor(0, 0, 0, 160));
    p.setPen(Qt::white);
    p.drawText(QRect(12, 8, 276, 22), Qt::AlignVCenter, "Cancel: Esc -- Select: Ctrl+Enter");
}

void TSelObjWindow::mouseMoveEvent(QMouseEvent* event)
{
    point_at(event->globalPosition().toPoint());
}

std::vector<QRect> desktop_windows()
{
    std::vector<QRect> windows = x11_top_level_windows();
    if (!windows.empty())
        return windows;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && !qobject_cast<picker_window*>(w) && !qobject_cast<TFlashingWnd*>(w))
            windows.push_back(w->frameGeometry());
    return windows;
}
