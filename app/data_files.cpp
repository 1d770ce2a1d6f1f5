#include "data_files.h"

#include "ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

const data_file_words settings_file_words = {
    "设置文件", "The settings file", "程序使用默认设置（中文）",
    "the program uses its defaults (Chinese, every value \"cn\")"};
const data_file_words user_settings_file_words = {
    "设置文件", "The settings file", "程序使用默认设置（中文）；删除该文件即可恢复安装时的设置",
    "the program uses its defaults (Chinese, every value \"cn\"); delete it to start again from the "
    "installed settings",
    "程序无法启动，请删除该文件，程序将从安装时的设置重新开始",
    "the program cannot start; delete it and the program starts again from the installed settings"};
const data_file_words language_file_words = {
    "语言文件", "The language file", "缺少的控件标题显示为“cn”",
    "controls without a caption show \"cn\""};

message data_file_message(const std::string& lg, const data_file_words& words, const QString& file,
                          const QString& problem_cn, const QString& problem_en, bool stops)
{
    const QString stop_cn = words.stop_cn ? QString::fromUtf8(words.stop_cn)
                                          : QString("程序无法启动，请换用随程序提供的文件");
    const QString stop_en = words.stop_en ? QString::fromUtf8(words.stop_en)
                                          : QString("the program cannot start; replace it with the file "
                                                    "that came with the program");
    const QString then_cn = stops ? stop_cn : QString::fromUtf8(words.then_cn);
    const QString then_en = stops ? stop_en : QString::fromUtf8(words.then_en);
    // One arg() call: a path holding "%2" must not be filled in.
    const QString cn = QString("%1 %2 %3，%4。").arg(QString::fromUtf8(words.cn), file, problem_cn, then_cn);
    const QString en = QString("%1 %2 %3; %4.").arg(QString::fromUtf8(words.en), file, problem_en, then_en);
    return bilingual_message(lg, cn.toStdString(), en.toStdString());
}

bool read_data_file(const QString& file, qint64 max_bytes, QByteArray& bytes, QString& problem_cn,
                    QString& problem_en)
{
    const QFileInfo info(file);
    if (!info.exists()) {
        problem_cn = "不存在";
        problem_en = "does not exist";
        return false;
    }
    if (!info.isFile()) {
        problem_cn = "不是文件";
        problem_en = "is not a file";
        return false;
    }
    if (info.size() > max_bytes) {
        problem_cn = QString("过大（%1 字节，最多 %2 字节）").arg(info.size()).arg(max_bytes);
        problem_en = QString("is too large (%1 bytes; at most %2)").arg(info.size()).arg(max_bytes);
        return false;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        problem_cn = "无法读取：" + f.errorString();
        problem_en = "cannot be read: " + f.errorString();
        return false;
    }
    // The size may change under us; never read past the limit. (Asking
    // for the limit itself would allocate that much for every small file.)
    bytes = f.read(std::min(f.size(), max_bytes) + 1);
    if (bytes.size() > max_bytes) {
        problem_cn = QString("过大（超过 %1 字节）").arg(max_bytes);
        problem_en = QString("is too large (more than %1 bytes)").arg(max_bytes);
        return false;
    }
    return true;
}

start_settings read_start_settings(const QString& file)
{
    start_settings s;
    s.support_address =
        QString::fromUtf8(default_support_address.data(), qsizetype(default_support_address.size()));
    // An oversized or unreadable file reads as empty: every default holds.
    const ini_reader settings(file);
    s.lg = settings.value("language/lang", "cn").toString().toStdString();
    s.z_path = settings.value("zpath/path", "cn").toString().toStdString();
    s.caption = settings.value("Title/Tit", "cn").toString();
    s.support_address = settings.value("support/mail", s.support_address).toString();
    return s;
}

QStringList required_settings_keys()
{
    return {"language/lang", "zpath/path", "Title/Tit"};
}

namespace {

// The first line, counted from 1, that an INI reader cannot take as a
// section, a setting or a comment; 0 when there is none.
int first_bad_ini_line(const QString& text)
{
    const QStringList lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (line.endsWith(']') && line.size() > 2)
                continue;
            return int(i + 1);
        }
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            continue;
        return int(i + 1);
    }
    return 0;
}

// "[section] key" for "section/key".
QString key_name(const QString& key)
{
    const qsizetype slash = key.indexOf('/');
    return slash < 0 ? key : "[" + key.left(slash) + "] " + key.mid(slash + 1);
}

} // namespace

std::vector<data_file_problem> check_ini_file(const QString& file, const data_file_words& words,
                                              const std::string& lg,
                                              const QStringList& required_keys)
{
    std::vector<data_file_problem> out;
    auto report = [&](const QString& cn, const QString& en, bool stops = false) {
        out.push_back({file, data_file_message(lg, words, file, cn, en, stops), stops});
    };

    QByteArray bytes;
    QString cn;
    QString en;
    if (!read_data_file(file, max_ini_file_bytes, bytes, cn, en)) {
        // A file too large to read would stall every dialog that reads it.
        report(cn, en, QFileInfo(file).size() > max_ini_file_bytes);
        return out;
    }
    if (bytes.trimmed().isEmpty()) {
        report("是空的", "is empty");
        return out;
    }
    // Saved by a Chinese Windows editor, a settings file is GBK text.
    const ini_encoding encoding = ini_file_encoding(bytes);
    if (encoding == ini_encoding::unreadable) {
        report("不是UTF-8或GBK文本文件", "is neither UTF-8 nor GBK text");
        return out;
    }
    const QString text = ini_file_text(bytes, encoding);
    if (const int line = first_bad_ini_line(text)) {
        report(QString("第 %1 行既不是节、设置也不是注释（文件可能不完整）").arg(line),
               QString("has a line (%1) that is neither a section, a setting nor a comment; the "
                       "file may be cut short")
                   .arg(line));
        return out;
    }
    const ini_reader settings(file);
    if (settings.status() == QSettings::FormatError) {
        report("格式有误", "is not in INI format");
        return out;
    }
    if (settings.allKeys().isEmpty()) {
        report("不含任何设置", "holds no settings");
        return out;
    }
    QStringList missing;
    for (const QString& key : required_keys)
        if (!settings.contains(key))
            missing << key_name(key);
    if (!missing.isEmpty())
        report("缺少 " + missing.join("、"), "lacks " + missing.join(", "));
    return out;
}
