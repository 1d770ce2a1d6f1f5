// The screen recorder's helper windows: the flashing border around the
// region (TFlashingWnd), the free-hand rectangle picker (TFreeHandWindow)
// and the window picker (TSelObjWindow). Plain Qt Gui windows that stay on
// top of everything.
#pragma once

#include <QImage>
#include <QRasterWindow>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

class QEventLoop;

class TFlashingWnd : public QRasterWindow {
    Q_OBJECT

public:
    TFlashingWnd();

    // Around `region` (screen pixels), with the hint below it. `cross`
    // draws the frame in dashes of two colours (the "cross line" style).
    void place(const QRect& region, const QString& hint, bool cross);
    // Alternates the frame's colour.
    void flash();
    QRect region() const { return region_; }
    QString hint() const { return hint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect region_;
    QString hint_;
    bool cross_ = true;
    bool lit_ = false;
};

// A full-screen picture of the desktop on which the user chooses; run()
// returns the choice or nothing when cancelled (Esc).
class picker_window : public QRasterWindow {
    Q_OBJECT

public:
    picker_window();
    std::optional<QRect> run();
    void cancel();
    virtual void confirm() = 0;

protected:
    void finish(std::optional<QRect> choice);
    void keyPressEvent(QKeyEvent* event) override;
    QImage desktop_;

private:
    QEventLoop* loop_ = nullptr;
    std::optional<QRect> choice_;
};

// Drag a rectangle; Ctrl+Left click (or Enter) selects it.
class TFreeHandWindow : public picker_window {
    Q_OBJECT

public:
    void confirm() override;
    QRect selection() const { return QRect(start_, end_).normalized(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint start_, end_, pointer_;
    bool dragging_ = false;
};

// The window under the pointer is outlined; Ctrl+Enter selects it.
class TSelObjWindow : public picker_window {
    Q_OBJECT

public:
    // Candidate windows, bottom to top; the desktop's own windows where the
    // display system tells them, otherwise this program's windows.
    explicit TSelObjWindow(std::vector<QRect> windows);
    void confirm() override;
    QRect outlined() const { return outlined_; }
    void point_at(QPoint global);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::vector<QRect> windows_;
    QRect outlined_;
};

// The top-level windows of the desktop, bottom to top (X11), or of this
// program where the desktop's cannot be listed.
std::vector<QRect> desktop_windows();
