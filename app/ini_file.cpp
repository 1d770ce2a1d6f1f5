#include "ini_file.h"

#include "atomic_file.h"

#include "data_files.h"
#include "text_encoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <string>
#include <string_view>

namespace {

QByteArray read_small_file(const QString& file)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > max_ini_file_bytes)
        return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(max_ini_file_bytes + 1);
}

bool is_utf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes); // decode() is lazy: the conversion runs here
    return !utf8.hasError();
}

} // namespace

ini_encoding ini_file_encoding(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return ini_encoding::unreadable;
    if (is_utf8(bytes))
        return ini_encoding::utf8;
    // The conversion marks every byte sequence GBK lacks with U+FFFD, a
    // character GBK itself cannot hold.
    if (ansi_to_utf8(std::string_view(bytes.constData(), size_t(bytes.size())), "GBK").find("\xEF\xBF\xBD") ==
        std::string::npos)
        return ini_encoding::gbk;
    return ini_encoding::unreadable;
}

QString ini_file_text(const QByteArray& bytes, ini_encoding encoding)
{
    switch (encoding) {
    case ini_encoding::utf8: return QString::fromUtf8(bytes);
    case ini_encoding::gbk:
        return QString::fromStdString(ansi_to_utf8(std::string_view(bytes.constData(), size_t(bytes.size())), "GBK"));
    case ini_encoding::unreadable: break;
    }
    return {};
}

ini_reader::ini_reader(const QString& file)
{
    const QFileInfo info(file);
    if (!info.exists()) {
        // QSettings reads a missing file as empty and reports no error.
        encoding_ = ini_encoding::utf8;
        settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
        return;
    }
    if (info.size() > max_ini_file_bytes)
        return;
    const QByteArray bytes = read_small_file(file);
    encoding_ = ini_file_encoding(bytes);
    switch (encoding_) {
    case ini_encoding::utf8:
        settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
        break;
    case ini_encoding::gbk:
        copy_ = std::make_unique<QTemporaryFile>();
        if (copy_->open() && copy_->write(ini_file_text(bytes, encoding_).toUtf8()) >= 0 && copy_->flush()) {
            copy_->close();
            settings_ = std::make_unique<QSettings>(copy_->fileName(), QSettings::IniFormat);
        }
        break;
    case ini_encoding::unreadable: break;
    }
}

ini_reader::~ini_reader() = default;

QVariant ini_reader::value(const QString& key, const QVariant& fallback) const
{
    return settings_ ? settings_->value(key, fallback) : fallback;
}

bool ini_reader::contains(const QString& key) const
{
    return settings_ && settings_->contains(key);
}

QStringList ini_reader::allKeys() const
{
    return settings_ ? settings_->allKeys() : QStringList{};
}

QSettings::Status ini_reader::status() const
{
    return settings_ ? settings_->status() : QSettings::FormatError;
}

bool write_ini_value(const QString& file, const QString& key, const QVariant& value)
{
    const QByteArray bytes = read_small_file(file);
    if (ini_file_encoding(bytes) == ini_encoding::gbk) {
        const QByteArray text = ini_file_text(bytes, ini_encoding::gbk).toUtf8();
        std::string error;
        if (!write_file_atomically(QFile::encodeName(file).toStdString(),
                                   std::string_view(text.constData(), static_cast<size_t>(text.size())), error))
            return false;
    }
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}
