// Undo and redo in the main window as a user works it: Ctrl+Z after a
// fill, a deletion and a paste of frames, Ctrl+Shift+Z and Ctrl+Y, the home
// menu's items naming the step, and the title's "*" following the saved
// state.
#include "Unit1.h"
#include "frame_dialogs.h"
#include "frame_store.h"
#include "p_back_dot.h"
#include "program_folder.h"
#include "timeline_edit.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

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
        window->move(0, 0);
        window->show();
        set_kt60_parameters(window->document(), 8, 10);
        window->new_canvas();
        return *window;
    }
};

QPoint node(TForm1& w, int row, int column)
{
    const project_document& doc = w.document();
    const m_Tpoint p = doc.z_pbackdot->z_back_dot.dot[size_t(row * doc.p_canvas.w + column)].pix;
    return {int(std::floor(p.x)), int(std::floor(p.y))};
}

void click(TForm1& w, QPoint at)
{
    QTest::mouseMove(w.Panel3, at);
    QTest::mouseClick(w.Panel3, Qt::LeftButton, Qt::NoModifier, at);
}

int dots(TForm1& w)
{
    int n = 0;
    for (const TController_Class& c : w.document().Tcontroller)
        for (const tcontroller_cc& p : c.portlist)
            n += int(p.dot_cs.size());
    return n;
}

int wired_cells(TForm1& w)
{
    int n = 0;
    for (const z_back_Tcontroller& c : w.document().z_pbackdot->z_back_dot.dot_cs)
        n += c.has_cir ? 1 : 0;
    return n;
}

QAction* action(TForm1& w, const char* name)
{
    return w.findChild<QAction*>(name);
}

void undo_key(TForm1& w)
{
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
}

void redo_key(TForm1& w, bool shift_z)
{
    if (shift_z)
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    else
        QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
}

bool starred(TForm1& w)
{
    return w.windowTitle().startsWith("*");
}

} // namespace

class TestUndo : public QObject {
    Q_OBJECT
private slots:
    void fillIsUndoneAndRedoneByKeys();
    void deletionIsUndone();
    void framesAreUndone();
    void deleteDialogOffersTheCurrentFrame();
};

void TestUndo::fillIsUndoneAndRedoneByKeys()
{
    session run;
    TForm1& w = run.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!starred(w));
    QVERIFY(!action(w, "m_undo")->isEnabled());
    QVERIFY(!action(w, "m_redo")->isEnabled());

    w.S1->trigger();
    click(w, node(w, 1, 2));
    click(w, node(w, 3, 5));
    QCOMPARE(dots(w), 6);
    QVERIFY(starred(w));
    w.PopupMenu1->popup(w.mapToGlobal(QPoint(0, 0))); // the menu names the step when shown
    w.PopupMenu1->close();
    QCOMPARE(action(w, "m_undo")->text(), QString::fromUtf8("撤销 区域填充"));
    QVERIFY(action(w, "m_undo")->isEnabled());

    undo_key(w);
    QCOMPARE(dots(w), 0);
    QCOMPARE(wired_cells(w), 0);
    QVERIFY(!starred(w)); // back where the project started
    QVERIFY(!action(w, "m_undo")->isEnabled());
    QCOMPARE(action(w, "m_redo")->text(), QString::fromUtf8("重做 区域填充"));

    redo_key(w, true);
    QCOMPARE(dots(w), 6);
    QVERIFY(starred(w));
    undo_key(w);
    redo_key(w, false);
    QCOMPARE(dots(w), 6);

    // The tool goes on from the cursor of that moment: a second region
    // continues the port after its sixth dot.
    click(w, node(w, 5, 0));
    click(w, node(w, 6, 2));
    QCOMPARE(dots(w), 8);
    QCOMPARE(w.document().Tcontroller[0].get_dot_count(0), 8);
    undo_key(w);
    QCOMPARE(dots(w), 6);
    QVERIFY(action(w, "m_redo")->isEnabled());

    w.N3->trigger(); // English
    w.PopupMenu1->popup(w.mapToGlobal(QPoint(0, 0)));
    w.PopupMenu1->close();
    QCOMPARE(action(w, "m_undo")->text(), QString("Undo region fill"));
    QCOMPARE(action(w, "m_redo")->text(), QString("Redo region fill"));
    QVERIFY(run.messages.shown.empty());
}

void TestUndo::deletionIsUndone()
{
    session run;
    TForm1& w = run.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.S1->trigger();
    click(w, node(w, 0, 0));
    click(w, node(w, 4, 6)); // 4 x 6 dots
    QCOMPARE(dots(w), 24);
    w.p_all_select->trigger();
    click(w, node(w, 1, 1) - QPoint(4, 4)); // before the node: a band starts
    click(w, node(w, 3, 4) - QPoint(4, 4)); // the band over rows 1-2, columns 1-3
    QCOMPARE(w.document().select_dot.size(), size_t{6});
    w.delcirClick();
    QCOMPARE(dots(w), 18);
    QCOMPARE(wired_cells(w), 18);

    undo_key(w);
    QCOMPARE(dots(w), 24);
    QCOMPARE(wired_cells(w), 24);
    QVERIFY(w.document().select_dot.empty()); // the selection ended
    redo_key(w, false);
    QCOMPARE(dots(w), 18);
    undo_key(w);
    undo_key(w);
    QCOMPARE(dots(w), 0);
    QVERIFY(!starred(w));
}

void TestUndo::framesAreUndone()
{
    session run;
    TForm1& w = run.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    project_document& doc = w.document();
    // Frames from a generator, which ends with the timeline's refresh.
    for (int k = 0; k < 4; ++k) {
        frame f = make_frame(doc.p_canvas);
        f[0].r = uint8_t(k + 1);
        append_frame(doc, f);
    }
    w.timeline_refresh();
    QCOMPARE(current_frame_count(doc), 4);
    fill_clipboard(doc, {0, 1});
    w.StringGrid1->setCurrentCell(1, 3);
    w.findChild<QAction*>("N11")->trigger(); // paste after column 3: two frames appended
    QCOMPARE(current_frame_count(doc), 6);
    QCOMPARE(w.StringGrid1->columnCount(), 6);

    undo_key(w);
    QCOMPARE(current_frame_count(doc), 4);
    QCOMPARE(w.StringGrid1->columnCount(), 4);
    undo_key(w);
    QCOMPARE(current_frame_count(doc), 0);
    QVERIFY(!starred(w));
    redo_key(w, false);
    QCOMPARE(current_frame_count(doc), 4);
    QCOMPARE(int(current_effect(doc)->ZTcolor[3][0].r), 4);
}

void TestUndo::deleteDialogOffersTheCurrentFrame()
{
    session run;
    TForm1& w = run.start();
    project_document& doc = w.document();
    for (int k = 0; k < 5; ++k)
        append_frame(doc, make_frame(doc.p_canvas));
    w.timeline_refresh();
    doc.TotalFrames_d = 2;
    w.Form8->show();
    QCOMPARE(w.Form8->Edit1->text(), QString("3"));
    QCOMPARE(w.Form8->Edit2->text(), QString("3"));
    w.Form8->f8_del->click();
    QCOMPARE(current_frame_count(doc), 4);
    action(w, "m_undo")->trigger();
    QCOMPARE(current_frame_count(doc), 5);
}

QTEST_MAIN(TestUndo)
#include "tst_undo.moc"
