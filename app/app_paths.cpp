#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

app_paths app_paths::from_application()
{
    return {QCoreApplication::applicationDirPath(), QDir::currentPath()};
}

QString app_paths::system_file(const QString& name) const
{
    return QDir(executable_dir).filePath("system/" + name);
}

QString app_paths::picture_file(const QString& relative) const
{
    const QString name = QFileInfo(relative).fileName();
    const QString candidates[] = {
        QDir(working_dir).filePath(relative),
        QDir(working_dir).filePath("system/cur/" + name),
        QDir(executable_dir).filePath(relative),
        QDir(executable_dir).filePath("system/cur/" + name),
    };
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return c;
    return {};
}
