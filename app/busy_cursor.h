// The busy cursor for the length of a step that may take a while (a large
// fill, a deletion, a new canvas). Nested steps show it once.
#pragma once

#include <QApplication>
#include <QCursor>

class busy_cursor {
public:
    busy_cursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~busy_cursor() { QApplication::restoreOverrideCursor(); }
    busy_cursor(const busy_cursor&) = delete;
    busy_cursor& operator=(const busy_cursor&) = delete;
};
