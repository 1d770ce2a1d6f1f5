#include "cursors.h"

#include <QFile>
#include <QPixmap>

std::optional<QCursor> load_cursor_file(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    QPixmap picture;
    if (!picture.loadFromData(bytes, "CUR") && !picture.loadFromData(bytes))
        return std::nullopt;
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
