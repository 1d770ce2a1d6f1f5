// Where the program finds its data files and keeps its settings.
//
// The read-only data (settings defaults, language file, catalogue, shaders,
// cursors, logo) sit in system/ beside the executable in the build folder,
// and in share/veltorpix/ when the program is installed. The settings the
// program writes (the language) go to the user's folder,
// $XDG_CONFIG_HOME/veltorpix/ (~/.config/veltorpix/), never beside the
// executable: an installed program cannot write there, and one user's
// choice is not another's. The user's file starts as a copy of the
// installed defaults the first time a setting is written, and from then on
// is the settings file the program reads.
//
// Cursors and the logo are looked up under the working directory first, as
// installers have always been able to replace them there, then in the data
// folder.
#pragma once

#include <QString>

struct app_paths {
    QString executable_dir;
    QString working_dir;
    // The read-only data; empty means system/ beside the executable.
    QString data_dir;
    // The user's settings folder; empty means the program writes no
    // settings (a change then holds for the run only).
    QString config_dir;

    static app_paths from_application(); // needs a QCoreApplication

    QString data_folder() const;                    // data_dir, or executable_dir/system
    QString system_file(const QString& name) const; // a file of the data folder
    QString language_file() const { return system_file("lang.ini"); }

    // The settings as the program reads them: the user's file once it
    // exists, the installed defaults until then.
    QString settings_file() const;
    QString default_settings_file() const { return system_file("config.ini"); }
    QString user_settings_file() const; // empty without config_dir

    // A picture named relative to the working directory ("system/cur/12.cur",
    // "cur/sadd.cur"); the first existing candidate, or an empty string.
    QString picture_file(const QString& relative) const;
};

// Writes one setting into the user's settings file, first making that file
// from the installed defaults when it does not exist yet. False when it
// cannot be written (or there is no user folder).
bool write_user_setting(const app_paths& paths, const QString& key, const QString& value);
