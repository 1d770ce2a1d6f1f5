// The shader files beside the program, damaged: the drawing view names the
// file and says why it stays empty, over the view itself and by signal,
// instead of leaving a black panel explained only on standard error.
#include "gl_panel.h"
#include "shader.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <random>

class tst_shader_files : public QObject {
    Q_OBJECT

    const QString system_dir = QString(VELTORPIX_SOURCE_SYSTEM_DIR);

    static QByteArray shipped(const QString& dir, const char* name)
    {
        QFile f(dir + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // ctest runs the drawing tests side by side on one virtual screen, and
    // tst_main_view compares a grab of the screen's top left with its own
    // picture: these panels keep to the bottom right corner.
    static void show_out_of_the_way(gl_panel& panel)
    {
        panel.resize(220, 160);
        panel.move(1280 - 230, 1024 - 170);
        panel.show();
    }

private slots:
    void damaged_shader_is_named_over_the_view_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");
        QTest::newRow("vertex shader missing") << "vert.ocx" << "missing" << "does not exist";
        QTest::newRow("fragment shader empty") << "frag.ocx" << "empty" << "is empty";
        QTest::newRow("vertex shader cut short") << "vert.ocx" << "cut" << "does not compile";
        QTest::newRow("fragment shader binary") << "frag.ocx" << "binary" << "is not a text file";
        QTest::newRow("vertex shader huge") << "vert.ocx" << "huge" << "is too large";
    }

    void damaged_shader_is_named_over_the_view()
    {
        QFETCH(QString, file);
        QFETCH(QString, damage);
        QFETCH(QString, said);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"vert.ocx", "frag.ocx"})
            QVERIFY(QFile::copy(system_dir + "/" + name, dir.path() + "/" + name));
        const QString path = dir.path() + "/" + file;
        const QByteArray original = shipped(system_dir, qPrintable(file));
        QFile::remove(path);
        if (damage != "missing") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (damage == "cut") {
                // Without its last closing brace: a syntax error.
                f.write(original.left(original.lastIndexOf('}')));
            } else if (damage == "binary") {
                std::mt19937 random(3);
                QByteArray bytes(2048, '\0');
                for (char& b : bytes)
                    b = char(random());
                f.write(bytes);
            } else if (damage == "huge") {
                QVERIFY(f.resize(qint64(64) * 1024 * 1024));
            }
        }

        // Warnings on standard error stay; the view now says it too.
        gl_panel panel(dir.path());
        QSignalSpy told(&panel, &gl_panel::view_problem);
        show_out_of_the_way(panel);
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_VERIFY(!panel.problem().isEmpty());

        QVERIFY(!panel.viewport().program_ready());
        const QString problem = panel.problem();
        QVERIFY2(problem.contains(path) && problem.contains(said), qPrintable(problem));
        QVERIFY2(problem.contains(QString::fromUtf8("着色器文件")), qPrintable(problem));
        // The other file is sound and not blamed.
        const QString other = dir.path() + "/" + (file == "vert.ocx" ? "frag.ocx" : "vert.ocx");
        QVERIFY2(!problem.contains(other), qPrintable(problem));

        auto* label = panel.findChild<QLabel*>("view_problem");
        QVERIFY(label);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), problem);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(), problem);
    }

    void sound_shaders_say_nothing()
    {
        gl_panel panel(system_dir);
        show_out_of_the_way(panel);
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTRY_VERIFY(panel.viewport().program_ready());
        QVERIFY(panel.problem().isEmpty());
        auto* label = panel.findChild<QLabel*>("view_problem");
        QVERIFY(!label || !label->isVisible());
    }

    // A damaged character at a line end costs only its own bytes: the line
    // end stays, so the next line of code is not taken into the comment.
    void damaged_comment_keeps_the_line_end()
    {
        const std::string source = shader_source_text("#version 120\r\n// \xE5\x9C\x86\xE7\x82\r\n"
                                                      "void main() { gl_Position = ftransform(); }");
        QCOMPARE(QByteArray::fromStdString(source),
                 QByteArray("#version 120\n// \xD4\xB2?\nvoid main() { gl_Position = ftransform(); }\n"));
    }
};

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(gl_panel::surface_format());
    QApplication app(argc, argv);
    tst_shader_files test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shader_files.moc"
