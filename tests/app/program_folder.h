// A program folder in a temporary directory for shell tests: its system/
// holds copies of the shipped data files, or texts written by the test.
#pragma once

#include "app_paths.h"
#include "project_document.h"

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

    // The settings the program writes go to a folder of the test's own.
    app_paths paths() const { return {dir.path(), dir.path(), dir.path() + "/system", config_path()}; }
    QString config_path() const { return dir.path() + "/config"; }
    QString user_settings_path() const { return config_path() + "/config.ini"; }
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

// The document as the New-project dialog leaves it for an h x w KT-60
// project with the chip UCS1903.
inline void set_kt60_parameters(project_document& doc, int h, int w)
{
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    doc.p_canvas.jiange = 16;
    doc.p_canvas.cir_size = 8;
    doc.Tcontroller_t.t_name = "KT-60";
    doc.Tcontroller_t.t_num = 5;
    doc.Tcontroller_t.port_n = 8;
    doc.Tcontroller_t.port_nmax = 512;
    doc.Tcontroller_t.port_nmax_t = 512;
    doc.P_ic.com_name = "UCS1903";
}
