#include "message_box.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <tuple>

namespace {

bool is_dialog_window(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool || type == Qt::Sheet;
}

// A window owned by one that stays on top is kept above it by the window
// manager, so it counts as staying on top as well.
bool stays_on_top(const QWidget* w)
{
    for (; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w->windowFlags() & Qt::WindowStaysOnTopHint)
            return true;
    return false;
}

// How many windows own w: a window the window manager keeps above its owner.
int owner_depth(const QWidget* w)
{
    int depth = 0;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (p->isWindow())
            ++depth;
    return depth;
}

} // namespace

QWidget* topmost_window(QWidget* fallback)
{
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    // Windows that stay on top lie above the others, and a window lies above
    // the window that owns it; among equals the active one, else the last shown.
    QWidget* const active = QApplication::activeWindow();
    auto rank = [active](QWidget* w) { return std::make_tuple(stays_on_top(w), owner_depth(w), w == active); };
    QWidget* best = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !is_dialog_window(w) || w->isMinimized())
            continue;
        if (!best || rank(w) >= rank(best))
            best = w;
    }
    return best ? best : fallback;
}

int exec_on_top(QMessageBox& box)
{
    QWidget* owner = topmost_window(box.parentWidget());
    Qt::WindowFlags flags = box.windowFlags();
    // Window managers that do not lift a box with the window it belongs to
    // still keep it above the windows that stay on top.
    if (owner && stays_on_top(owner))
        flags |= Qt::WindowStaysOnTopHint;
    if (owner != box.parentWidget() || flags != box.windowFlags())
        box.setParent(owner, flags);
    // Once shown: a window manager that maps new windows below the focused
    // one (focus-stealing prevention) is asked to lift it and focus it.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    return box.exec();
}

void show_message_box(QMessageBox::Icon icon, QWidget* fallback, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, fallback);
    exec_on_top(box);
}

QString shown_caption(const std::string& caption)
{
    // The English messages carry the caption "warn" as their mark; the box
    // says it as a word.
    if (caption == english_caption)
        return QStringLiteral("Warning");
    return QString::fromStdString(caption);
}

void message_box_sink::show(const message& m)
{
    show_message_box(QMessageBox::Information, parent_, shown_caption(m.caption), QString::fromStdString(m.text));
}
