// The design page as a user works it: tool buttons and menus, clicks and
// moves on the drawing panel, the module dialog, and what the window shows
// afterwards (wiring, controller tree, status bar, cursor, buttons).
#include "Unit1.h"
#include "dialogs/module_dialog.h"
#include "cursors.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>
#include <random>

#include "p_back_dot.h"
#include "program_folder.h"

namespace {

using pixels = std::vector<std::vector<int>>;

// An 8 x 10 canvas for a KT-60, as the New-project dialog leaves it.
void new_project(TForm1& w)
{
    set_kt60_parameters(w.document(), 8, 10);
    w.new_canvas();
}

// A shown main window with a new 8 x 10 project, its messages recorded, and
// the module dialog when asked for.
struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> window;
    std::unique_ptr<TForm3> dialog; // destroyed before the window it uses

    TForm1& start(bool with_module_dialog = false)
    {
        folder.copy_shipped(all_shipped);
        window = std::make_unique<TForm1>(folder.paths(), &messages);
        if (with_module_dialog) {
            dialog = std::make_unique<TForm3>(*window);
            window->set_module_dialog(dialog.get());
        }
        window->move(0, 0);
        window->show();
        return *window;
    }
};

// The panel pixel of node (row, column), at or just before the node.
QPoint node(TForm1& w, int row, int column)
{
    const project_document& doc = w.document();
    const m_Tpoint p = doc.z_pbackdot->z_back_dot.dot[size_t(row * doc.p_canvas.w + column)].pix;
    return {int(std::floor(p.x)), int(std::floor(p.y))};
}

void click(TForm1& w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseMove(w.Panel3, at);
    QTest::mouseClick(w.Panel3, button, Qt::NoModifier, at);
}

pixels block(TForm1& w, int r0, int c0, int rows, int columns)
{
    const project_document& doc = w.document();
    const Tp_back_dot& store = *doc.z_pbackdot;
    pixels out(size_t(rows), std::vector<int>(size_t(columns), -1));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            out[size_t(r)][size_t(c)] = store.z_back_dot.dot_cs[store.cell_index(r0 + r, c0 + c)].t_array.pix;
    return out;
}

QStringList port_nodes(TForm1& w, int controller = 0)
{
    QStringList out;
    QTreeWidgetItem* top = w.TreeView1->topLevelItem(controller);
    for (int i = 0; top && i < top->childCount(); ++i)
        out << top->child(i)->text(0);
    return out;
}

QImage cursor_picture(const QCursor& c)
{
    return c.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestCanvasGestures : public QObject {
    Q_OBJECT

private slots:
    void regionToolWiresTheRegionInSOrder();
    void selectionByRubberBandIsDeleted();
    void moduleWithIndependentPortsThroughTheDialog();
    void moduleDialogCaptionsAndPictures();
    void noProjectRefusal_data();
    void noProjectRefusal();
    void rightClickResetsToolButtonsCursorAndBlink();
    void failingMousePressIsReportedByNumber();
    void endedSelectionIsNotDeletedAgain();
    void deletingADamagedLayoutIsReportedAndChangesNothing();
    void randomGesturesThroughTheWindow();
};

void TestCanvasGestures::regionToolWiresTheRegionInSOrder()
{
    session run;
    TForm1& w = run.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    new_project(w);
    auto& messages = run.messages;

    w.block->click();
    QTRY_VERIFY(w.PopupMenu2->isVisible());
    QCOMPARE(w.PopupMenu2->pos(), w.mapToGlobal(QPoint(w.block->x() + 120, w.block->y() + 110)));
    QVERIFY(!w.block->isChecked()); // pressed only once a pattern is chosen
    w.PopupMenu2->close();
    w.S1->trigger();
    QVERIFY(w.block->isChecked());
    QCOMPARE(w.tools().p_state.get_key_value(), k_add_m1);

    const QPoint first = node(w, 1, 2);
    QTest::mouseMove(w.Panel3, first);
    QCOMPARE(w.status_text(3), QString("[%1,%2]").arg(first.y()).arg(first.x()));
    QCOMPARE(w.status_text(1), QString("[2Row3Col]"));
    click(w, first);
    QTest::mouseMove(w.Panel3, node(w, 3, 5));
    QCOMPARE(w.status_text(2), QString("ADD {[1Row2Col][3Row5Col]}"));
    QCOMPARE(w.document().z_pbackdot->select_line.size(), size_t{5});
    click(w, node(w, 3, 5));

    QCOMPARE(block(w, 1, 2, 2, 3), (pixels{{0, 1, 2}, {5, 4, 3}}));
    QCOMPARE(block(w, 0, 0, 1, 10), (pixels{std::vector<int>(10, -1)}));
    QVERIFY(w.document().z_pbackdot->select_line.empty());
    QCOMPARE(port_nodes(w).value(0), QString("P1:6"));
    QCOMPARE(port_nodes(w).size(), 8);
    QVERIFY(!w.document().tree_chang_bool);
    QVERIFY(messages.shown.empty());

    // The tool stays: a second region continues the port. A quick second
    // click, which arrives as a double-click alone, closes it like any other.
    click(w, node(w, 5, 0));
    const QPoint corner = node(w, 6, 2);
    QMouseEvent quick(QEvent::MouseButtonDblClick, corner, w.Panel3->mapToGlobal(corner), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.Panel3, &quick);
    QCOMPARE(block(w, 5, 0, 1, 2), (pixels{{6, 7}}));
    QCOMPARE(port_nodes(w).value(0), QString("P1:8"));
}

void TestCanvasGestures::selectionByRubberBandIsDeleted()
{
    session run;
    TForm1& w = run.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    new_project(w);
    auto& messages = run.messages;
    w.S3->trigger();
    click(w, node(w, 1, 1));
    click(w, node(w, 3, 5)); // rows 1-2, columns 1-4, Z order

    w.select->click();
    QVERIFY(w.select->isChecked());
    QVERIFY(!w.block->isChecked());
    // A band from between the nodes round the second row only.
    click(w, node(w, 1, 0) + QPoint(8, 8));
    click(w, node(w, 3, 3));
    QCOMPARE(w.document().select_dot.size(), size_t{2}); // row 2, columns 1-2

    w.delcir->click();
    QVERIFY(w.document().select_dot.empty());
    QCOMPARE(block(w, 1, 1, 2, 4), (pixels{{0, 1, 2, 3}, {-1, -1, 4, 5}}));
    QCOMPARE(port_nodes(w).value(0), QString("P1:6"));
    QVERIFY(!w.delcir->isChecked());
    QVERIFY(messages.shown.empty());
}

void TestCanvasGestures::moduleWithIndependentPortsThroughTheDialog()
{
    session run;
    TForm1& w = run.start(true);
    TForm3& dialog = *run.dialog;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    new_project(w);
    auto& messages = run.messages;
    project_document& doc = w.document();
    tool_state& tools = w.tools();

    w.module->click();
    QVERIFY(dialog.isVisible());
    QVERIFY(!w.module->isChecked());
    dialog.Edit1->setText("2");
    dialog.Edit2->setText("3");
    dialog.f3_CheckBox1->setChecked(true);
    // Corner and pattern count at once, before OK.
    dialog.SpeedButton[3]->click(); // right bottom
    dialog.SpeedButton[6]->click(); // Z rows
    QCOMPARE(tools.p_state.get_mk_port_dir(), 4);
    QCOMPARE(tools.p_state.get_auto_layer_type_fx(), 3);
    QVERIFY(!dialog.SpeedButton[0]->isChecked());

    // An empty field is refused and the dialog stays.
    dialog.Edit1->clear();
    dialog.f3_ok->click();
    QCOMPARE(messages.shown.size(), size_t{1});
    QCOMPARE(messages.shown[0].caption, std::string("提示"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(tools.p_state.get_key_value(), k_null);

    dialog.Edit1->setText("2");
    dialog.f3_ok->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(tools.p_state.get_key_value(), k_mk);
    QVERIFY(w.module->isChecked());
    QCOMPARE(tools.mk_hw.x, 3);
    QCOMPARE(tools.mk_hw.y, 2);
    QCOMPARE(tools.gl_MKdot.size(), size_t{6});

    // The preview's top-left dot follows the pointer.
    QTest::mouseMove(w.Panel3, node(w, 0, 0));
    QCOMPARE(tools.gl_MKdot[0].pix.x, float(node(w, 0, 0).x()));
    click(w, node(w, 0, 0));
    click(w, node(w, 0, 4));
    QCOMPARE(block(w, 0, 0, 2, 7), (pixels{{5, 4, 3, -1, 5, 4, 3}, {2, 1, 0, -1, 2, 1, 0}}));
    const z_back_Tcontroller second = doc.z_pbackdot->get_arrayback_dot_cs(1, 6, {});
    QCOMPARE(second.t_array.port_n, 1);
    QCOMPARE(port_nodes(w).mid(0, 3), (QStringList{"P1:6", "P2:6", "P3:0"}));
    QCOMPARE(messages.shown.size(), size_t{1});
}

void TestCanvasGestures::moduleDialogCaptionsAndPictures()
{
    program_folder folder;
    folder.copy_shipped(all_shipped);
    TForm1 w(folder.paths());
    TForm3 dialog(w);
    QCOMPARE(dialog.windowTitle(), QString("module"));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!dialog.isModal());
    QCOMPARE(dialog.Edit1->text(), QString("32"));
    QCOMPARE(dialog.Edit2->text(), QString("32"));
    QCOMPARE(dialog.corner(), 1);
    QCOMPARE(dialog.pattern(), 1);
    QCOMPARE(w.tools().p_state.get_mk_port_dir(), 1);

    // Digits only.
    dialog.Edit2->clear();
    QTest::keyClicks(dialog.Edit2, "1a-2");
    QCOMPARE(dialog.Edit2->text(), QString("12"));

    // Eight different pictures and no captions.
    for (QToolButton* b : dialog.SpeedButton) {
        QVERIFY(b->text().isEmpty());
        QVERIFY(!b->icon().isNull());
        const QImage image = b->icon().pixmap(40, 40).toImage();
        for (QToolButton* other : dialog.SpeedButton)
            if (other != b)
                QVERIFY(image != other->icon().pixmap(40, 40).toImage());
    }

    dialog.show();
    QCOMPARE(dialog.f3_ok->text(), QString::fromUtf8("确定"));
    QCOMPARE(dialog.f3_g1->title(), QString::fromUtf8("端口设置"));
    QCOMPARE(dialog.f3_g2->title(), QString::fromUtf8("布线方式"));
    QCOMPARE(dialog.f3_CheckBox1->text(), QString::fromUtf8("独立端口"));
    dialog.hide();
    w.N3->trigger();
    dialog.show(); // captions follow the language at the next showing
    QCOMPARE(dialog.f3_ok->text(), QString("OK"));
    QCOMPARE(dialog.f3_cancel->text(), QString("Cancel"));
    dialog.f3_cancel->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(w.tools().p_state.get_key_value(), k_null);
}

void TestCanvasGestures::noProjectRefusal_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::newRow("cn") << "cn" << QString::fromUtf8("新建或打开项目") << QString::fromUtf8("提示");
    QTest::newRow("en") << "en" << "New or Open project"
                        << "warn";
}

void TestCanvasGestures::noProjectRefusal()
{
    QFETCH(QString, lang);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    program_folder folder;
    folder.write("config.ini", "[language]\nlang=" + lang.toUtf8() + "\n");
    recording_message_sink messages;
    TForm1 w(folder.paths(), &messages);
    TForm3 dialog(w);
    w.set_module_dialog(&dialog);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    for (QToolButton* b : {w.s_addcir, w.module}) {
        messages.shown.clear();
        b->click();
        QCOMPARE(messages.shown.size(), size_t{1});
        QCOMPARE(QString::fromStdString(messages.shown[0].text), text);
        QCOMPARE(QString::fromStdString(messages.shown[0].caption), caption);
        QVERIFY(!b->isChecked());
    }
    QVERIFY(!w.PopupMenu4->isVisible());
    QVERIFY(!dialog.isVisible());
    // "选择" without a canvas does nothing at all.
    messages.shown.clear();
    w.select->click();
    QVERIFY(!w.select->isChecked());
    QCOMPARE(w.tools().p_state.get_key_value(), k_null);
    QVERIFY(messages.shown.empty());
}

void TestCanvasGestures::rightClickResetsToolButtonsCursorAndBlink()
{
    session run;
    TForm1& w = run.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    new_project(w);
    auto& messages = run.messages;
    auto& folder = run.folder;
    project_document& doc = w.document();
    tool_state& tools = w.tools();
    const QImage cross = cursor_picture(*load_cursor_file(folder.system_path("cur/12.cur")));
    const QImage single = cursor_picture(*load_cursor_file(folder.system_path("cur/sadd.cur")));
    QVERIFY(cross != single);

    w.s_addcir->click();
    QTRY_VERIFY(w.PopupMenu4->isVisible());
    QCOMPARE(w.PopupMenu4->pos(), w.mapToGlobal(QPoint(w.s_addcir->x() + 120, w.s_addcir->y() + 110)));
    QCOMPARE(cursor_picture(w.Panel3->cursor()), single);
    w.PopupMenu4->close();
    w.m_addpix->trigger();
    QVERIFY(w.s_addcir->isChecked());
    w.b_congdie->click();
    QVERIFY(doc.p_canvas.m_layer_down);
    click(w, node(w, 2, 2)); // a single-dot gesture opens
    QCOMPARE(tools.p_state.get_mouse(1).key_count, 1);

    // The region operation's blink runs from its second click.
    tools.p_state.set_key_down(m_mk);
    tools.mouse_state = {};
    tools.p_state.set_mouse({0, 0, 0});
    click(w, node(w, 1, 1));
    click(w, node(w, 3, 3));
    QVERIFY(w.tim_mov->isActive());

    click(w, node(w, 4, 4), Qt::RightButton);
    QCOMPARE(tools.p_state.get_key_value(), k_null);
    QCOMPARE(tools.p_state.get_mouse(1).key_count, 0);
    QVERIFY(!w.tim_mov->isActive());
    for (QToolButton* b : {w.s_addcir, w.block, w.module, w.select, w.delcir, w.b_congdie})
        QVERIFY2(!b->isChecked(), qPrintable(b->objectName()));
    QVERIFY(!doc.p_canvas.m_layer_down);
    QCOMPARE(cursor_picture(w.Panel3->cursor()), cross);
    QCOMPARE(block(w, 2, 2, 1, 1), (pixels{{0}})); // what was placed stays
    QVERIFY(messages.shown.empty());
}

void TestCanvasGestures::failingMousePressIsReportedByNumber()
{
    session run;
    TForm1& w = run.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    new_project(w);
    auto& messages = run.messages;
    // A cell that names a dot no port holds breaks every recomputation.
    Tp_back_dot& store = *w.document().z_pbackdot;
    z_back_Tcontroller broken = store.get_arrayback_dot_cs(0, 0, {});
    broken.t_array = {0, 3, 7};
    broken.has_cir = true;
    broken.layer = 1;
    broken.t_array_dot = std::make_shared<address_list>(1, broken.t_array);
    store.set_item(0, 0, broken);

    click(w, node(w, 2, 2), Qt::RightButton);
    QCOMPARE(messages.shown.size(), size_t{1});
    QCOMPARE(messages.shown[0], (message{"页面转换失败", "提示"}));
}

// The steps a user reported: a selection ended by a right click must not be
// deleted with the next one. Controllers are told apart in the tree.
void TestCanvasGestures::endedSelectionIsNotDeletedAgain()
{
    session run;
    TForm1& w = run.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    set_kt60_parameters(w.document(), 32, 32);
    w.document().Tcontroller_t.t_name = "KT-30";
    w.new_canvas();
    w.S1->trigger();
    click(w, node(w, 0, 0));
    click(w, node(w, 2, 3)); // six dots over rows 0-1, columns 0-2
    QCOMPARE(port_nodes(w).value(0), QString("P1:6"));
    QCOMPARE(w.TreeView1->topLevelItem(0)->text(0), QString("KT-30[1]"));

    w.select->click();
    click(w, node(w, 0, 0));
    QCOMPARE(w.document().select_dot.size(), size_t{1});
    click(w, node(w, 5, 5), Qt::RightButton);
    QVERIFY(w.document().select_dot.empty());
    w.select->click();
    click(w, node(w, 1, 2));
    QCOMPARE(w.document().select_dot.size(), size_t{1});
    w.delcir->click();
    QCOMPARE(port_nodes(w).value(0), QString("P1:5"));
    QCOMPARE(block(w, 0, 0, 2, 3), (pixels{{0, 1, 2}, {4, 3, -1}}));

    // A tree highlight that ended is not deleted either.
    w.TreeView1Click(w.TreeView1->topLevelItem(0));
    QCOMPARE(w.document().select_dot.size(), size_t{5});
    click(w, node(w, 5, 5), Qt::RightButton);
    w.select->click();
    click(w, node(w, 0, 1));
    w.delcir->click();
    QCOMPARE(port_nodes(w).value(0), QString("P1:4"));
    QVERIFY(run.messages.shown.empty());
}

// A layout the deletion cannot rebuild is reported, and nothing is lost.
void TestCanvasGestures::deletingADamagedLayoutIsReportedAndChangesNothing()
{
    session run;
    TForm1& w = run.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    new_project(w);
    w.S1->trigger();
    click(w, node(w, 0, 0));
    click(w, node(w, 1, 4));
    w.select->click();
    click(w, node(w, 0, 0));
    QCOMPARE(w.document().select_dot.size(), size_t{1});
    w.document().Tcontroller[0].portlist[0].dot_cs[2].dot_t.y = 99; // outside the 8 x 10 canvas
    w.delcir->click();
    QCOMPARE(run.messages.shown.size(), size_t{1});
    QVERIFY(run.messages.shown[0].text.find("布局数据有误") != std::string::npos);
    QCOMPARE(w.document().Tcontroller[0].portlist[0].dot_cs.size(), size_t{4});
    QCOMPARE(w.document().select_dot.size(), size_t{1});
}

// Random clicks, tools, tree highlights, right clicks and deletions through
// the window's own events: nothing fails, every selection mark belongs to
// the selection, and the tree counts what the ports hold.
void TestCanvasGestures::randomGesturesThroughTheWindow()
{
    session run;
    TForm1& w = run.start(true);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    new_project(w);
    const project_document& doc = w.document();
    std::mt19937 random(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto any_node = [&] { return node(w, pick(0, 7), pick(0, 9)) + QPoint(pick(0, 1) * 5, pick(0, 1) * 5); };
    size_t removed = 0;
    for (int step = 0; step < 300; ++step) {
        switch (pick(0, 9)) {
        case 0: w.findChild<QAction*>(QString("S%1").arg(pick(1, 3)))->trigger(); break;
        case 1: w.select->click(); break;
        case 2: w.m_newport->trigger(); break;
        case 3: w.b_congdie->setChecked(pick(0, 1) == 1); break;
        case 4: click(w, any_node(), Qt::RightButton); break;
        case 5:
            if (w.TreeView1->topLevelItemCount() > 0)
                w.TreeView1Click(w.TreeView1->topLevelItem(pick(0, w.TreeView1->topLevelItemCount() - 1)));
            break;
        case 6: {
            auto dots = [&] {
                size_t n = 0;
                for (const TController_Class& c : doc.Tcontroller)
                    for (int p = 0; p < int(c.portlist.size()); ++p)
                        n += size_t(c.get_dot_count(p));
                return n;
            };
            const size_t before = dots();
            w.delcir->click();
            removed += before - dots();
            break;
        }
        default: click(w, any_node()); break;
        }
        size_t marked = 0;
        for (const TController_Class& c : doc.Tcontroller)
            for (const tcontroller_cc& p : c.portlist)
                for (const z_back_Tcontroller& d : p.dot_cs)
                    marked += d.sel_bool;
        QCOMPARE(marked, doc.select_dot.size());
        if (!doc.tree_chang_bool)
            for (int c = 0; c < w.TreeView1->topLevelItemCount() && size_t(c) < doc.Tcontroller.size(); ++c)
                QCOMPARE(port_nodes(w, c).value(0),
                         QString("P1:%1").arg(doc.Tcontroller[size_t(c)].get_dot_count(0)));
    }
    QVERIFY2(removed > 20, qPrintable(QString("%1 dots deleted").arg(removed)));
    QVERIFY(run.messages.shown.empty());
}

QTEST_MAIN(TestCanvasGestures)
#include "tst_canvas_gestures.moc"
