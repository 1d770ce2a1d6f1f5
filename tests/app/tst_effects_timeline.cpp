// Effects and frames as a user meets them in the window: the effect tree,
// the timeline grids, playback, the frame-editing menus and tool windows,
// and saving, opening and the question about unsaved changes.
#include "Unit1.h"
#include "dialogs/sd_export_dialog.h"
#include "frame_dialogs.h"
#include "frame_store.h"
#include "program_folder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "p_back_dot.h"
#include "region_fill.h"

#include <cmath>
#include <memory>

namespace {

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> window;

    TForm1& start()
    {
        folder.copy_shipped(all_shipped);
        window = std::make_unique<TForm1>(folder.paths(), &messages);
        window->show();
        return *window;
    }
};

// A 4 x 5 project with a wired region and `frames` frames; frame k has every
// node at (k, 10 k, 20 k, 30 k).
void project_with_frames(TForm1& w, int frames)
{
    project_document& doc = w.document();
    tool_state& tools = w.tools();
    set_kt60_parameters(doc, 4, 5);
    w.new_canvas();
    tools.m_info_s = {0, 0};
    tools.m_info_e = {5, 2};
    set_auto_m1(doc, tools);
    for (int k = 0; k < frames; ++k) {
        frame f = make_frame(doc.p_canvas);
        for (t_color& c : f)
            c = {uint8_t(k), uint8_t(10 * k), uint8_t(20 * k), uint8_t(30 * k)};
        append_frame(doc, std::move(f));
    }
    w.timeline_refresh();
}

// The frame a node of the edit page shows, by its red channel.
int shown_red(TForm1& w)
{
    return int(std::lround(w.document().z_pbackdot->z_back_dot.dot[0].color.r * 255.0f));
}

QAction* action(TForm1& w, const char* name)
{
    return w.findChild<QAction*>(name);
}

} // namespace

class TestEffectsTimeline : public QObject {
    Q_OBJECT

private slots:
    void effectTreeAddsDeletesAndSelects()
    {
        session s;
        TForm1& w = s.start();
        project_with_frames(w, 2);
        w.b_cj_add->click();
        QCOMPARE(w.TreeView2->topLevelItemCount(), 2);
        QCOMPARE(w.TreeView2->topLevelItem(1)->text(0), QString::fromUtf8("花样[2]"));
        QCOMPARE(w.Button2->text(), QString::fromUtf8("花样[2]"));
        QCOMPARE(w.StringGrid1->columnCount(), 0);
        QCOMPARE(w.status_text(4), QString("TotalFrames:0"));
        QCOMPARE(w.document().ZTcolor_list[1].zt_n, 1);

        w.TreeView2->setCurrentItem(w.TreeView2->topLevelItem(0));
        QCOMPARE(w.document().ZTColor_n, 0);
        QCOMPARE(w.StringGrid1->columnCount(), 2);
        QCOMPARE(w.StringGrid1->item(0, 1)->text(), QString("2"));
        QCOMPARE(w.status_text(4), QString("TotalFrames:2"));
        QVERIFY(w.StringGrid1->isEnabled());

        // The first effect is emptied, not removed; the last becomes current.
        w.b_cj_del->click();
        QCOMPARE(w.TreeView2->topLevelItemCount(), 2);
        QCOMPARE(w.document().ZTColor_n, 1);
        w.TreeView2->setCurrentItem(w.TreeView2->topLevelItem(1));
        w.b_cj_del->click();
        QCOMPARE(w.TreeView2->topLevelItemCount(), 1);
        QCOMPARE(w.document().ZTColor_n, 0);
        QVERIFY(w.document().ZTcolor_list[0].ZTcolor.empty());
        QVERIFY(w.modified());

        // "BIN文件" opens the SD-card export.
        QVERIFY(w.oubsd->isEnabled());
        w.oubsd->click();
        QVERIFY(w.Form10->isVisible());
    }

    void playbackLoopsAndTheButtonsJump()
    {
        session s;
        TForm1& w = s.start();
        project_with_frames(w, 3);
        w.PageControl1->setCurrentIndex(1); // the edit page shows frames on the grid
        w.Button5->click();
        QCOMPARE(shown_red(w), 0);
        std::vector<int> shown;
        for (int i = 0; i < 7; ++i) {
            w.Timer1Timer();
            shown.push_back(shown_red(w));
        }
        QCOMPARE(shown, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
        const int32_t playhead = w.document().TotalFrames_d;
        w.play->click();
        QVERIFY(w.Timer1->isActive());
        QTRY_VERIFY(w.document().TotalFrames_d != playhead);
        w.stop->click();
        QVERIFY(!w.Timer1->isActive());

        w.last->click();
        QCOMPARE(shown_red(w), 2);
        QCOMPARE(w.StringGrid2->currentColumn(), 2);
        w.ScrollBar1->setValue(1);
        QCOMPARE(shown_red(w), 1);

        // The W view shows the fourth channel in grey.
        w.SpeedButton31->click();
        w.First->click();
        w.last->click();
        QCOMPARE(shown_red(w), 60);
        QVERIFY(s.messages.shown.empty());
    }

    void popupMenusAndToolWindowsEditRanges()
    {
        session s;
        TForm1& w = s.start();
        project_with_frames(w, 5);
        project_document& doc = w.document();

        // Copy frames 2-3, paste after the last: seven frames.
        w.StringGrid1->setRangeSelected(QTableWidgetSelectionRange(0, 1, 1, 2), true);
        action(w, "N5")->trigger();
        QCOMPARE(clipboard_count(doc), 2);
        QCOMPARE(s.messages.shown.back().text, std::string("从第 2 到第 3 帧Copy 完成"));
        w.StringGrid1->clearSelection();
        w.StringGrid1->setCurrentCell(1, 4);
        action(w, "N11")->trigger();
        QCOMPARE(w.StringGrid1->columnCount(), 7);
        QCOMPARE(doc.ZTcolor_list[0].ZTcolor[6][0].r, 2);

        // Raise frames 1-2 three times through the tool window.
        w.double_->click();
        QVERIFY(w.Form9->isVisible());
        w.Form9->Edit1->setText("1");
        w.Form9->Edit2->setText("2");
        w.Form9->Edit3->setText("3");
        w.Form9->f9_raise->click();
        QVERIFY(!w.Form9->isVisible());
        QCOMPARE(w.StringGrid1->columnCount(), 11);
        QCOMPARE(doc.ZTcolor_list[0].ZTcolor[3][0].r, 1);

        // Delete with numbers outside the effect is refused.
        w.del2->click();
        QCOMPARE(w.Form8->Edit2->text(), QString("11"));
        w.Form8->Edit1->setText("3");
        w.Form8->Edit2->setText("40");
        w.Form8->f8_del->click();
        QVERIFY(w.Form8->isVisible());
        QCOMPARE(w.StringGrid1->columnCount(), 11);
        w.Form8->Edit2->setText("11");
        w.Form8->f8_del->click();
        QCOMPARE(w.StringGrid1->columnCount(), 2);

        // White conversion of the RGB grid's selection.
        doc.ZTcolor_list[0].ZTcolor[0][0] = {9, 9, 9, 0};
        w.StringGrid1->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 0), true);
        action(w, "RGBWRGB1")->trigger();
        QCOMPARE(doc.ZTcolor_list[0].ZTcolor[0][0], (t_color{0, 0, 0, 9}));
        QCOMPARE(s.messages.shown.back().text, std::string("从第 1 到第 1 帧转换完成"));
    }

    void saveOpenAndUnsavedChanges()
    {
        session s;
        TForm1& w = s.start();
        project_with_frames(w, 3);
        const QString path = s.folder.dir.path() + "/job.qv";
        w.document().p_savepath = path.toStdString();
        w.set_modified(true);
        QVERIFY(w.windowTitle().startsWith('*'));
        QVERIFY(w.save_file());
        QVERIFY(!w.modified());
        QVERIFY(QFile::exists(s.folder.dir.path() + "/dat/mov0.bin"));
        QVERIFY(w.windowTitle().endsWith("job.qv"));

        // A change, then Open: cancelling keeps everything.
        w.b_cj_add->click();
        int asked = 0;
        w.ask_unsaved = [&] {
            ++asked;
            return TForm1::unsaved_answer::cancel;
        };
        QVERIFY(!w.open_file(path));
        QCOMPARE(asked, 1);
        QCOMPARE(w.TreeView2->topLevelItemCount(), 2);

        w.ask_unsaved = [&] {
            ++asked;
            return TForm1::unsaved_answer::discard;
        };
        QVERIFY(w.open_file(path));
        QCOMPARE(w.TreeView2->topLevelItemCount(), 1);
        QCOMPARE(w.StringGrid1->columnCount(), 3);
        QCOMPARE(w.document().Tcontroller[0].get_dot_count(0), 10);
        QCOMPARE(w.TreeView1->topLevelItem(0)->child(0)->text(0), QString("P1:10"));
        QVERIFY(!w.modified());

        // Closing with changes asks too; cancel keeps the window open.
        w.b_cj_add->click();
        w.ask_unsaved = [&] { return TForm1::unsaved_answer::cancel; };
        QVERIFY(!w.close());
        w.ask_unsaved = [&] { return TForm1::unsaved_answer::discard; };
        QVERIFY(w.close());
        QVERIFY(s.messages.shown.empty());
    }

    void aDamagedProjectIsReportedAndTheWindowKeepsWorking()
    {
        session s;
        TForm1& w = s.start();
        project_with_frames(w, 2);
        const QString path = s.folder.dir.path() + "/broken.qv";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1\r\nWS2811\r\n1\r\n0\r\nrows\r\n");
        f.close();
        QVERIFY(!w.open_file(path, false));
        QCOMPARE(s.messages.shown.size(), size_t{1});
        QVERIFY(s.messages.shown[0].text.find("broken.qv") != std::string::npos);
        // The project before is still there.
        QCOMPARE(w.StringGrid1->columnCount(), 2);
        QCOMPARE(w.document().Tcontroller[0].get_dot_count(0), 10);
    }
};

QTEST_MAIN(TestEffectsTimeline)
#include "tst_effects_timeline.moc"
