#include "cursors.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <algorithm>

std::optional<QCursor> load_cursor_file(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > max_cursor_file_bytes)
        return std::nullopt;
    const QByteArray bytes = f.read(std::min(f.size(), max_cursor_file_bytes) + 1);
    if (bytes.size() > max_cursor_file_bytes)
        return std::nullopt;
    return load_cursor_bytes(bytes);
}

namespace {

// A file's picture in the given format (any format Qt knows when null). A
// cursor is at most 256 x 256; the allocation limit keeps a header that
// claims a huge picture from taking the memory for it.
QImage read_picture(const QByteArray& bytes, const char* format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAllocationLimit(max_cursor_picture_megabytes);
    return reader.read();
}

} // namespace

std::optional<QCursor> load_cursor_bytes(const QByteArray& bytes)
{
    QImage image = read_picture(bytes, "CUR");
    if (image.isNull())
        image = read_picture(bytes, nullptr);
    if (image.isNull())
        return std::nullopt;
    const QPixmap picture = QPixmap::fromImage(image);
    // Header: reserved, type (2 = cursor), count; then the first directory
    // entry, whose planes and bit-count fields hold the hot spot.
    int hot_x = picture.width() / 2;
    int hot_y = picture.height() / 2;
    if (bytes.size() >= 22) {
        auto u16 = [&](int at) {
            return static_cast<int>(static_cast<uchar>(bytes[at])) |
                   (static_cast<int>(static_cast<uchar>(bytes[at + 1])) << 8);
        };
        if (u16(2) == 2 && u16(4) >= 1) {
            hot_x = std::min(u16(10), picture.width() - 1);
            hot_y = std::min(u16(12), picture.height() - 1);
        }
    }
    return QCursor(picture, hot_x, hot_y);
}
