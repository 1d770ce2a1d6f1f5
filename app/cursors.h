// Cursors loaded from Windows cursor files.
#pragma once

#include <QCursor>
#include <QString>

#include <optional>

// The cursor in `path` with the hot spot its file names; nullopt when the
// file is missing or is not a cursor we can read (the caller keeps the
// default cursor).
std::optional<QCursor> load_cursor_file(const QString& path);
