// Cursors loaded from Windows cursor files.
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QString>

#include <optional>

// A cursor file holds a few kilobytes (a 256 x 256 true-colour cursor about
// 260); anything larger is not one and is not read.
inline constexpr qint64 max_cursor_file_bytes = 1024 * 1024;
// Megabytes a cursor's picture may take once decoded: 1024 x 1024 pixels.
inline constexpr int max_cursor_picture_megabytes = 4;

// The cursor in `path` with the hot spot its file names; nullopt when the
// file is missing, too large or is not a cursor we can read (the caller
// keeps the default cursor).
std::optional<QCursor> load_cursor_file(const QString& path);
// The same for a file's contents. Needs a QGuiApplication.
std::optional<QCursor> load_cursor_bytes(const QByteArray& bytes);
