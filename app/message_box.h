// Message boxes and questions. Every one opens above the topmost window of
// the program, so that no dialog that stays on top can hide it, and takes
// the keyboard focus.
#pragma once

#include "messages.h"

#include <QMessageBox>
#include <QString>

class QWidget;

// The window a message box must belong to so that the window manager stacks
// it above every window of the program: the active modal dialog; else, of
// the shown windows, one that stays on top before one that does not, and a
// window before the window that owns it (it lies above it), the active one
// or the last shown among equals. fallback when nothing is shown.
QWidget* topmost_window(QWidget* fallback = nullptr);

// Runs box modally, owned by the topmost window (box's own parent when none
// is shown), raised above it and focused. Returns what exec() returns.
int exec_on_top(QMessageBox& box);

// A box with an OK button, above the topmost window.
void show_message_box(QMessageBox::Icon icon, QWidget* fallback, const QString& caption, const QString& text);
// The caption a message box shows for a message's caption ("warn" reads "Warning").
QString shown_caption(const std::string& caption);

// Shows the core's messages in modal message boxes.
class message_box_sink : public message_sink {
public:
    explicit message_box_sink(QWidget* parent) : parent_(parent) {}
    void show(const message& m) override;

private:
    QWidget* parent_;
};
