// Captions from the language file: one section per control, one key per
// language code, "cn" when a section or key is missing.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// A language-file section and the object whose caption it gives; the
// object name is the section name unless the two differ in spelling.
struct caption_source {
    QString section;
    QString object_name;
};

std::vector<caption_source> sections_named(const QStringList& sections);

// Sets the caption of a button, action, menu, label, group box or a page of
// a tab widget; other objects are left alone.
void set_caption(QObject* object, const QString& caption);

// Reads each section's caption for language lg and gives it to the object
// of that name below root. Returns the number of captions set.
// The window's tooltips come from the same file with them.
int apply_captions(QObject* root, const QString& language_file, const QString& lg,
                   const std::vector<caption_source>& sources);

class ini_reader;
// Tooltips from the sections "tip_<window>.<object>" or "tip_<object>" for
// every object below root (root's own name is the window); an action's
// tooltip ends with its key. Objects without a section keep theirs.
int apply_tooltips(QObject* root, const ini_reader& language, const QString& lg);
