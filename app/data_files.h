// The settings and language files as the program reads them, and the words
// it uses to tell the user, by file name, what is wrong with a data file: a
// file that is missing, empty, truncated, binary or absurdly large.
#pragma once

#include "messages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// A settings or language file holds a few kilobytes; beyond this it is not
// one, and parsing it again at every dialog would stall the program.
inline constexpr qint64 max_ini_file_bytes = 1024 * 1024;

// What the main window reads from the settings file (config.ini) at start: "cn" for
// every value the file does not give, and for all of them when the file is
// too large to be a settings file.
struct start_settings {
    std::string lg = "cn";
    std::string z_path = "cn";
    QString caption = "cn";
    QString support_address; // the default address when the file has none
};
start_settings read_start_settings(const QString& file);

struct data_file_problem {
    QString file;       // the full path, or the name looked for
    message text;       // in the language of the settings, naming the file
    bool stops = false; // the program must not start with it
};

// How a message names a kind of data file and what the program does
// without it.
struct data_file_words {
    const char* cn;      // "设置文件"
    const char* en;      // "The settings file"
    const char* then_cn; // what follows, in Chinese
    const char* then_en; // what follows, in English
    // What the user can do when the file stops the program; none: replace
    // it with the file that came with the program.
    const char* stop_cn = nullptr;
    const char* stop_en = nullptr;
};
extern const data_file_words settings_file_words;
// The settings file in the user's folder, made by the program itself.
extern const data_file_words user_settings_file_words;
extern const data_file_words language_file_words;

// "<kind> <file> <problem>; <what follows>." in the language lg; when the
// problem stops the program, the message says so instead.
message data_file_message(const std::string& lg, const data_file_words& words, const QString& file,
                          const QString& problem_cn, const QString& problem_en, bool stops = false);

// Reads a data file of at most max_bytes. On failure returns false and
// sets the problem texts (missing, unreadable, too large).
bool read_data_file(const QString& file, qint64 max_bytes, QByteArray& bytes, QString& problem_cn,
                    QString& problem_en);

// The checks of one settings-style (INI) file: missing, unreadable, too
// large (which stops the program), empty, neither UTF-8 nor GBK text, a line that is
// neither a section, a setting nor a comment, and each of `required_keys`
// ("section/key") missing. An empty list: the file is sound.
std::vector<data_file_problem> check_ini_file(const QString& file, const data_file_words& words,
                                              const std::string& lg,
                                              const QStringList& required_keys = {});

// The keys of config.ini the start cannot do without.
QStringList required_settings_keys();
