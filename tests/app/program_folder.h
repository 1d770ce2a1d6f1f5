// A program folder in a temporary directory for shell tests: its system/
// holds copies of the shipped data files, or texts written by the test.
#pragma once

#include "app_paths.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#ifndef VELTORPIX_SOURCE_SYSTEM_DIR
#error "VELTORPIX_SOURCE_SYSTEM_DIR must give the folder that holds the data files"
#endif

struct program_folder {
    QTemporaryDir dir;

    app_paths paths() const { return {dir.path(), dir.path()}; }
    QString system_path(const QString& name) const { return dir.path() + "/system/" + name; }

    void copy_shipped(const QStringList& files)
    {
        QDir(dir.path()).mkpath("system/cur");
        for (const QString& f : files) {
            QVERIFY(QFile::copy(QString(VELTORPIX_SOURCE_SYSTEM_DIR) + "/" + f, system_path(f)));
            QFile(system_path(f)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    void write(const QString& name, const QByteArray& text)
    {
        QDir(dir.path()).mkpath("system");
        QFile f(system_path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
};

inline const QStringList all_shipped = {"config.ini", "lang.ini", "Con_icType.dll",
                                        "cur/12.cur", "cur/sadd.cur", "cur/QVMT.bmp"};
