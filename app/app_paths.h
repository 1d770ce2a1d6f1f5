// Where the program finds its data files. The settings, language file,
// catalogue and shaders sit in system/ beside the executable; cursors and
// the logo are looked up under the working directory first, as installers
// have always been able to replace them there, then beside the executable.
#pragma once

#include <QString>

struct app_paths {
    QString executable_dir;
    QString working_dir;

    static app_paths from_application(); // needs a QCoreApplication

    QString system_file(const QString& name) const; // executable_dir/system/name
    QString settings_file() const { return system_file("config.ini"); }
    QString language_file() const { return system_file("lang.ini"); }
    // A picture named relative to the working directory ("system/cur/12.cur",
    // "cur/sadd.cur"); the first existing candidate, or an empty string.
    QString picture_file(const QString& relative) const;
};
