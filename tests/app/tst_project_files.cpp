// Project files as a desktop user expects them: Save As to another place
// (also when the project's own path cannot be written), the list of recent
// projects in the project menu, and the New-project dialog saying at once
// what is wrong with a path.
#include "Unit1.h"
#include "dialogs/new_project_dialog.h"
#include "region_fill.h"
#include "frame_store.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "program_folder.h"

namespace {

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> window;

    TForm1& start(const char* lang = "cn")
    {
        folder.copy_shipped(all_shipped);
        window = std::make_unique<TForm1>(folder.paths(), &messages);
        if (QString(lang) == "en")
            window->N3->trigger();
        return *window;
    }
    QString at(const QString& rest) const { return folder.dir.path() + "/" + rest; }
};

void small_project(TForm1& w, int frames)
{
    project_document& doc = w.document();
    tool_state& tools = w.tools();
    set_kt60_parameters(doc, 4, 5);
    w.new_canvas();
    tools.m_info_s = {0, 0};
    tools.m_info_e = {5, 2};
    set_auto_m1(doc, tools);
    for (int k = 0; k < frames; ++k)
        append_frame(doc, make_frame(doc.p_canvas));
    w.timeline_refresh();
}

QStringList recent_texts(TForm1& w)
{
    w.rebuild_recent_menu();
    QStringList out;
    for (QAction* a : w.m_recent->actions())
        if (!a->objectName().isEmpty())
            out << a->text();
    return out;
}

} // namespace

class TestProjectFiles : public QObject {
    Q_OBJECT
private slots:
    void saveAsWritesElsewhereAndMovesTheProject()
    {
        session s;
        TForm1& w = s.start();
        small_project(w, 2);
        const QString first = s.at("one/first.qv");
        w.document().p_savepath = first.toStdString();
        QVERIFY(w.save_file());

        // Nothing changed since, yet Save As writes the whole project there.
        const QString second = s.at("two/deeper/second.qv");
        w.ask_project_path = [&](bool saving) {
            Q_ASSERT(saving);
            return second;
        };
        QVERIFY(!w.modified());
        w.m_saveas->trigger();
        QCOMPARE(QString::fromStdString(w.document().p_savepath), second);
        QVERIFY(QFile::exists(second));
        QVERIFY(QFile::exists(s.at("two/deeper/dat/mov0.bin")));
        QVERIFY(w.windowTitle().endsWith("second.qv"));
        QVERIFY(w.open_file(second, false));
        QCOMPARE(w.StringGrid1->columnCount(), 2);
    }

    void unwritablePathIsSavedElsewhere()
    {
        session s;
        TForm1& w = s.start("en");
        small_project(w, 1);
        // A project whose path came from a Windows system: Save says why it
        // cannot write there and asks for another place.
        w.document().p_savepath = "D:\\show\\p.qv";
        w.set_modified(true);
        const QString elsewhere = s.at("rescued.qv");
        int asked = 0;
        w.ask_project_path = [&](bool) {
            ++asked;
            return elsewhere;
        };
        w.m_save->trigger();
        QCOMPARE(asked, 1);
        QVERIFY(!s.messages.shown.empty());
        QVERIFY(QString::fromStdString(s.messages.shown.front().text).contains("Windows"));
        QVERIFY(QFile::exists(elsewhere));
        QVERIFY(!QFile::exists(QDir::current().filePath("D:\\show\\p.qv")));
        QCOMPARE(QString::fromStdString(w.document().p_savepath), elsewhere);
        QVERIFY(!w.modified());
    }

    void saveAsRefusesABadPathAndKeepsTheOldOne()
    {
        session s;
        TForm1& w = s.start("en");
        small_project(w, 1);
        QFile blocker(s.at("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const std::string before = s.at("keep.qv").toStdString();
        w.document().p_savepath = before;
        for (const QString& bad : {QString("D:\\show\\p.qv"), s.at("blocker/p.qv"), QString("relative.qv")}) {
            s.messages.shown.clear();
            w.ask_project_path = [&](bool) { return bad; };
            QVERIFY(!w.save_file_as());
            QCOMPARE(s.messages.shown.size(), size_t(1));
            QVERIFY2(QString::fromStdString(s.messages.shown[0].text).contains(bad), qPrintable(bad));
            QCOMPARE(w.document().p_savepath, before);
        }
        QVERIFY(!QFile::exists(s.at("blocker/p.qv")));
    }

    void recentProjectsInTheMenu()
    {
        session s;
        TForm1& w = s.start("en");
        small_project(w, 1);
        QStringList saved;
        for (int i = 0; i < 12; ++i) {
            const QString path = s.at(QString("p%1.qv").arg(i));
            w.ask_project_path = [&](bool) { return path; };
            QVERIFY(w.save_file_as());
            saved.prepend(path);
        }
        // The last ten, newest first, and kept for the next start.
        QCOMPARE(w.recent_projects(), saved.mid(0, 10));
        QFile::remove(saved[3]);
        QStringList texts = recent_texts(w);
        QCOMPARE(texts.size(), 10);
        QVERIFY(texts[0].endsWith(saved[0]));
        QVERIFY(texts[3].contains("(missing)"));
        QVERIFY(!w.m_recent->actions()[3]->isEnabled());
        QVERIFY(w.m_recent->actions()[4]->isEnabled());

        // Opening one from the menu opens it and puts it first.
        s.window.reset();
        TForm1 again(s.folder.paths(), &s.messages);
        QCOMPARE(again.recent_projects(), saved.mid(0, 10));
        again.rebuild_recent_menu();
        again.m_recent->actions()[5]->trigger();
        QCOMPARE(QString::fromStdString(again.document().p_savepath), saved[5]);
        QCOMPARE(again.recent_projects().front(), saved[5]);
    }

    void newProjectDialogChecksThePathAtOnce()
    {
        session s;
        TForm1& w = s.start("en");
        auto* dialog = new TForm2(w);
        dialog->langselec("en");
        const struct {
            QString path;
            bool refused;
        } cases[] = {
            {s.at("fine/show.qv"), false},
            {"D:\\show\\p.qv", true},
            {s.at("cur"), false}, // no such file yet: fine
            {s.folder.dir.path(), true},
        };
        for (const auto& c : cases) {
            dialog->edt1->setText(c.path);
            QCOMPARE(dialog->lbl_path->isVisibleTo(dialog), c.refused);
            if (c.refused)
                QVERIFY2(dialog->lbl_path->text().contains(c.path), qPrintable(dialog->lbl_path->text()));
        }
        // OK with a Windows path: refused with a message, nothing made.
        dialog->edt1->setText("D:\\show\\p.qv");
        s.messages.shown.clear();
        dialog->btn3->click();
        QCOMPARE(s.messages.shown.size(), size_t(1));
        QVERIFY(QString::fromStdString(s.messages.shown[0].text).contains("Windows"));
        QVERIFY(w.document().p_savepath.empty());
        QVERIFY(!QFile::exists(QDir::current().filePath("D:\\show\\p.qv")));
    }
};

QTEST_MAIN(TestProjectFiles)
#include "tst_project_files.moc"
