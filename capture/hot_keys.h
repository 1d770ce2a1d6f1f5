// System-wide hot keys for the recorder (Esc, Shift+Esc, Ctrl+Enter) where
// the display system allows them: X11, through a connection of our own.
// They are taken only while a preview, a recording or a picker runs, since
// a grabbed Esc no longer reaches any other program.
#pragma once

#include <QObject>
#include <QRect>

#include <vector>

class QSocketNotifier;

class global_hot_keys : public QObject {
    Q_OBJECT

public:
    explicit global_hot_keys(QObject* parent = nullptr);
    ~global_hot_keys() override;

    // Takes or releases the three keys; false when they could not be taken
    // (no X11 display, or another program holds them).
    bool set_active(bool on);
    bool active() const { return active_; }

signals:
    void escape();
    void shift_escape();
    void ctrl_enter();

private:
    void read_events();
    void grab(bool on);

    void* display_ = nullptr; // Display*
    QSocketNotifier* notifier_ = nullptr;
    bool active_ = false;
};

// The desktop's top-level windows that are shown, bottom to top, in screen
// pixels; empty without X11.
std::vector<QRect> x11_top_level_windows();
