// The settings the program writes live in the user's folder: the first
// change copies the installed defaults there, later starts read that copy,
// and the installed file is never written. A damaged copy is named at
// start-up with what the user can do about it.
#include "Unit1.h"
#include "app_paths.h"
#include "data_files.h"
#include "startup_check.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include "program_folder.h"

namespace {

QByteArray contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_file(const QString& file, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestUserSettings : public QObject {
    Q_OBJECT
private slots:
    void firstChangeCopiesTheInstalledDefaults();
    void userCopyIsReadAtTheNextStart();
    void unwritableUserFolder();
    void damagedUserCopy_data();
    void damagedUserCopy();
    void foldersOfTheRunningProgram();
};

void TestUserSettings::firstChangeCopiesTheInstalledDefaults()
{
    program_folder folder;
    folder.copy_shipped(all_shipped);
    const QByteArray installed = contents(folder.system_path("config.ini"));
    // Installed read-only, as a package installs it for a user.
    QFile(folder.system_path("config.ini")).setPermissions(QFile::ReadOwner | QFile::ReadOther);
    const app_paths paths = folder.paths();
    QCOMPARE(paths.settings_file(), folder.system_path("config.ini"));
    {
        TForm1 w(paths);
        QVERIFY(!QFile::exists(folder.user_settings_path())); // starting writes nothing
        w.N3->trigger();
        QCOMPARE(w.language(), QString("en"));
    }
    QCOMPARE(paths.settings_file(), folder.user_settings_path());
    QSettings written(folder.user_settings_path(), QSettings::IniFormat);
    QCOMPARE(written.value("language/lang").toString(), QString("en"));
    QSettings shipped(folder.system_path("config.ini"), QSettings::IniFormat);
    for (const QString& key : shipped.allKeys())
        if (key != "language/lang")
            QCOMPARE(written.value(key), shipped.value(key));
    QCOMPARE(contents(folder.system_path("config.ini")), installed);
    QVERIFY(QFileInfo(folder.user_settings_path()).isWritable());
}

void TestUserSettings::userCopyIsReadAtTheNextStart()
{
    program_folder folder;
    folder.copy_shipped(all_shipped);
    write_file(folder.user_settings_path(), "[language]\nlang=en\n[zpath]\npath=Cards\n[Title]\nTit=Mine\n");
    {
        TForm1 w(folder.paths());
        QCOMPARE(w.language(), QString("en"));
        QCOMPARE(w.windowTitle(), QString("Mine"));
        QCOMPARE(QString::fromStdString(w.document().z_path), QString("Cards"));
        w.N2->trigger();
    }
    QSettings written(folder.user_settings_path(), QSettings::IniFormat);
    QCOMPARE(written.value("language/lang").toString(), QString("cn"));
    QCOMPARE(written.value("Title/Tit").toString(), QString("Mine"));
    QSettings shipped(folder.system_path("config.ini"), QSettings::IniFormat);
    QCOMPARE(shipped.value("language/lang").toString(), QString("cn"));
    QCOMPARE(shipped.value("Title/Tit").toString(), QString("Veltorpix"));
}

// A file where the settings folder should be: the change holds for the
// run, the message names the file, and nothing is written anywhere else.
void TestUserSettings::unwritableUserFolder()
{
    program_folder folder;
    folder.copy_shipped(all_shipped);
    write_file(folder.config_path(), "not a folder");
    const QByteArray installed = contents(folder.system_path("config.ini"));
    const QStringList shipped = QDir(folder.dir.path() + "/system").entryList(QDir::Files);
    recording_message_sink messages;
    TForm1 w(folder.paths(), &messages);
    w.N3->trigger();
    QCOMPARE(w.language(), QString("en"));
    QCOMPARE(messages.shown.size(), size_t(1));
    QVERIFY2(QString::fromStdString(messages.shown[0].text).contains(folder.user_settings_path()),
             messages.shown[0].text.c_str());
    QCOMPARE(contents(folder.system_path("config.ini")), installed);
    QCOMPARE(QDir(folder.dir.path() + "/system").entryList(QDir::Files), shipped);
}

void TestUserSettings::damagedUserCopy_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty with huge: a sparse 64 MiB file
    QTest::addColumn<bool>("huge");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("stops");
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01", 4) << false << QString("不是UTF-8或GBK文本文件") << false;
    QTest::newRow("cut short") << QByteArray("[zpath]\npath=Cards\n[Tit") << false << QString("第 3 行") << false;
    QTest::newRow("huge") << QByteArray() << true << QString("过大") << true;
}

void TestUserSettings::damagedUserCopy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, huge);
    QFETCH(QString, said);
    QFETCH(bool, stops);
    program_folder folder;
    folder.copy_shipped(all_shipped + QStringList{"vert.ocx", "frag.ocx"});
    write_file(folder.user_settings_path(), bytes);
    if (huge) {
        QFile f(folder.user_settings_path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(qint64(64) * 1024 * 1024));
    }
    const std::vector<data_file_problem> problems = check_data_files(folder.paths());
    QCOMPARE(problems.size(), size_t(1));
    const QString text = QString::fromStdString(problems[0].text.text);
    QCOMPARE(problems[0].file, folder.user_settings_path());
    QVERIFY2(text.contains(folder.user_settings_path()) && text.contains(said), qPrintable(text));
    // The user's own file: removing it brings back the installed settings.
    QVERIFY2(text.contains("删除"), qPrintable(text));
    QCOMPARE(data_files_stop(problems), stops);

    QVERIFY(QFile::remove(folder.user_settings_path()));
    QVERIFY(check_data_files(folder.paths()).empty());
}

void TestUserSettings::foldersOfTheRunningProgram()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const app_paths paths = app_paths::from_application();
    QCOMPARE(paths.config_dir, config.path() + "/veltorpix");
    QCOMPARE(paths.user_settings_file(), config.path() + "/veltorpix/config.ini");
    // Run from the build folder, the data sit beside the executable.
    QCOMPARE(paths.data_folder(), QCoreApplication::applicationDirPath() + "/system");
    QVERIFY(QFile::exists(paths.language_file()));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(app_paths::from_application().config_dir, QDir::homePath() + "/.config/veltorpix");
    if (!saved.isNull())
        qputenv("XDG_CONFIG_HOME", saved);
}

QTEST_MAIN(TestUserSettings)
#include "tst_user_settings.moc"
