#include "app_paths.h"

#include "atomic_file.h"

#include "data_files.h"
#include "ini_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef VELTORPIX_DATA_DIR_FROM_BIN
#define VELTORPIX_DATA_DIR_FROM_BIN "../share/veltorpix"
#endif
#ifndef VELTORPIX_INSTALLED_DATA_DIR
#define VELTORPIX_INSTALLED_DATA_DIR "/usr/share/veltorpix"
#endif

namespace {

// The build folder keeps system/ beside the executable; an installed
// program finds share/veltorpix/ relative to its own bin/ first, so that an
// installation unpacked anywhere (a staging root, a relocated prefix) reads
// its own data, then at the prefix it was built for.
QString find_data_dir(const QString& executable_dir)
{
    const QString beside = QDir(executable_dir).filePath("system");
    const QString candidates[] = {
        beside,
        QDir::cleanPath(QDir(executable_dir).filePath(QStringLiteral(VELTORPIX_DATA_DIR_FROM_BIN))),
        QStringLiteral(VELTORPIX_INSTALLED_DATA_DIR),
    };
    for (const QString& c : candidates)
        if (QFileInfo(c).isDir())
            return c;
    // Nothing found: the start-up check names the place the build uses.
    return beside;
}

} // namespace

app_paths app_paths::from_application()
{
    app_paths p;
    p.executable_dir = QCoreApplication::applicationDirPath();
    p.working_dir = QDir::currentPath();
    p.data_dir = find_data_dir(p.executable_dir);
    // $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty())
        p.config_dir = QDir(config).filePath("veltorpix");
    return p;
}

QString app_paths::data_folder() const
{
    return data_dir.isEmpty() ? QDir(executable_dir).filePath("system") : data_dir;
}

QString app_paths::system_file(const QString& name) const
{
    return QDir(data_folder()).filePath(name);
}

QString app_paths::user_settings_file() const
{
    return config_dir.isEmpty() ? QString() : QDir(config_dir).filePath("config.ini");
}

QString app_paths::settings_file() const
{
    const QString user = user_settings_file();
    // Anything at that name, even a folder, is the user's: the start-up
    // check then says what is wrong with it.
    if (!user.isEmpty() && QFileInfo::exists(user))
        return user;
    return default_settings_file();
}

QString app_paths::picture_file(const QString& relative) const
{
    const QString name = QFileInfo(relative).fileName();
    const QString candidates[] = {
        QDir(working_dir).filePath(relative),
        QDir(working_dir).filePath("system/cur/" + name),
        QDir(executable_dir).filePath(relative),
        QDir(data_folder()).filePath("cur/" + name),
    };
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return c;
    return {};
}

bool write_user_setting(const app_paths& paths, const QString& key, const QString& value)
{
    const QString user = paths.user_settings_file();
    if (user.isEmpty())
        return false;
    if (!QFileInfo::exists(user)) {
        if (!QDir().mkpath(paths.config_dir))
            return false;
        // The installed defaults as they are (a GBK file is turned into
        // UTF-8 by the write below), when they are a settings file at all;
        // otherwise the user's file starts empty and the defaults that the
        // readers fall back on hold for every other value.
        QByteArray defaults;
        QFile shipped(paths.default_settings_file());
        if (QFileInfo(shipped).isFile() && shipped.size() <= max_ini_file_bytes &&
            shipped.open(QIODevice::ReadOnly)) {
            defaults = shipped.read(max_ini_file_bytes + 1);
            if (defaults.size() > max_ini_file_bytes || ini_file_encoding(defaults) == ini_encoding::unreadable)
                defaults.clear();
        }
        // Written whole or not at all, with the user's own permissions
        // (a copy would keep those of the installed file, read-only).
        std::string error;
        if (!write_file_atomically(QFile::encodeName(user).toStdString(),
                                   std::string_view(defaults.constData(), static_cast<size_t>(defaults.size())), error))
            return false;
    }
    return write_ini_value(user, key, value);
}
