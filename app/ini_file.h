// The program's INI files (settings and language) as people save them: in
// UTF-8, or in GBK as a Chinese Windows editor does. A file that is neither
// is not read at all, so that the program's defaults hold, as its message
// says, instead of values turned to mojibake.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QTemporaryFile;

enum class ini_encoding {
    utf8,
    gbk,
    unreadable, // binary, or text in neither encoding
};

// The encoding of an INI file's bytes; UTF-8 wins where both fit (plain ASCII).
ini_encoding ini_file_encoding(const QByteArray& bytes);
// The bytes as text in that encoding; empty for an unreadable file.
QString ini_file_text(const QByteArray& bytes, ini_encoding encoding);

// Reads one INI file with QSettings' rules. A GBK file is read through a
// UTF-8 copy; a missing, oversized or unreadable file reads as empty, and
// every value is then its fallback.
class ini_reader {
public:
    explicit ini_reader(const QString& file);
    ~ini_reader();
    ini_reader(const ini_reader&) = delete;
    ini_reader& operator=(const ini_reader&) = delete;

    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool contains(const QString& key) const;
    QStringList allKeys() const;
    QSettings::Status status() const;
    ini_encoding encoding() const { return encoding_; }

private:
    ini_encoding encoding_ = ini_encoding::unreadable;
    std::unique_ptr<QTemporaryFile> copy_;
    std::unique_ptr<QSettings> settings_;
};

// Writes one value into an INI file. A GBK file is first rewritten in
// UTF-8, so that its other values survive the write; an unreadable file is
// written as QSettings finds it. False when the file cannot be written.
bool write_ini_value(const QString& file, const QString& key, const QVariant& value);
