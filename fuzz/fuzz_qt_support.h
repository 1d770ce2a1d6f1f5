// Helpers for the fuzz targets of Qt readers.
#pragma once

#include "fuzz_support.h"

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

// The input as a QByteArray without a copy; valid while the input lives.
inline QByteArray input_bytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A QApplication on the offscreen platform, made once, for readers that
// need one (widgets, pictures).
inline void ensure_application()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

// Readers of settings-style files take a path. Each input goes to the same
// file, stamped with a modification time of its own: QSettings keeps what it
// read by path and reads again only when the time or size changed, and a
// cache that grew with every input (a new name each time) would make
// libFuzzer hunt for a leak after every run.
class input_file {
public:
    explicit input_file(const char* name) : path_(dir_.path() + "/" + QString::fromUtf8(name)) {}

    QString write(const QByteArray& bytes)
    {
        QFile f(path_);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() ||
            !f.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + qint64(++count_)),
                           QFileDevice::FileModificationTime)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path_));
            std::abort();
        }
        return path_;
    }

private:
    QTemporaryDir dir_;
    QString path_;
    quint64 count_ = 0;
};
