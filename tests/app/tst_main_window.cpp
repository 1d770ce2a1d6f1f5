// The main window as a user meets it: start-up with and without settings,
// captions by control name, the language switch, page changes, centring,
// the home menu and the controller tree.
#include "Unit1.h"

#include <cmath>
#include "file_filters.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include "p_back_dot.h"

#include "program_folder.h"

namespace {



z_back_Tcontroller cell_at(int col, int row)
{
    z_back_Tcontroller c;
    c.dot_t = {float(col), float(row), 0};
    c.t_array_dot = std::make_shared<address_list>(1, no_address);
    return c;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void startsChineseWithEveryValueCnWithoutSettings();
    void startsFromTheShippedFiles();
    void captionsByObjectNameWithCnFallback();
    void languageSwitchPersists();
    void unreadableLanguageValueMeansEnglish();
    void pageChangeShowsTheRightLeftPageAndTimeline();
    void centringFollowsThePanelSize();
    void homeMenuOpensAtClientPoint8By100();
    void messagesFollowTheLanguage();
    void controllerTreeForms();
    void fileFilters_data();
    void fileFilters();
    void everyControlIsThere();
    void newCanvasFillsTreeStatusAndTimelines();
    void wheelZoomsAboutThePointerWithinLimits();
};

void TestMainWindow::startsChineseWithEveryValueCnWithoutSettings()
{
    program_folder folder;
    recording_message_sink messages;
    TForm1 w(folder.paths(), &messages);

    QCOMPARE(w.language(), QString("cn"));
    QCOMPARE(QString::fromStdString(w.document().z_path), QString("cn"));
    QCOMPARE(w.windowTitle(), QString("cn"));
    QVERIFY(w.N2->isChecked());
    QVERIFY(!w.N3->isChecked());
    // No language file: every caption reads "cn".
    QCOMPARE(w.play->text(), QString("cn"));
    QCOMPARE(w.S1->text(), QString("cn"));
    QCOMPARE(w.PageControl1->tabText(1), QString("cn"));
    // No cursor file: the drawing panel keeps the default cursor.
    QCOMPARE(w.Panel3->cursor().shape(), Qt::ArrowCursor);
    // The empty project: one effect, no controllers, 64 x 64 defaults.
    QCOMPARE(w.TreeView2->topLevelItemCount(), 1);
    QCOMPARE(w.Button2->text(), QString::fromUtf8("花样[1]"));
    QCOMPARE(w.document().p_canvas.h, 64);
    QCOMPARE(w.document().p_canvas.jiange, 10.0f);
    QVERIFY(w.document().Tcontroller.empty());
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(!w.tim_mov->isActive());
    QCOMPARE(w.Timer1->interval(), 30);
    QCOMPARE(w.tim_mov->interval(), 500);
    QVERIFY(messages.shown.empty());
}

void TestMainWindow::startsFromTheShippedFiles()
{
    program_folder folder;
    folder.copy_shipped(all_shipped);
    TForm1 w(folder.paths());
    QCOMPARE(w.windowTitle(), QString("Veltorpix"));
    QCOMPARE(w.play->text(), QString::fromUtf8("播放"));
    QCOMPARE(w.PageControl1->tabText(0), QString::fromUtf8("设计"));
    QCOMPARE(QString::fromStdString(w.document().z_path), QString("SD"));
    QCOMPARE(w.Panel3->cursor().shape(), Qt::BitmapCursor);
    QVERIFY(!w.home->icon().isNull());
    QCOMPARE(w.status_text(5), QString("WS2811"));
}

void TestMainWindow::captionsByObjectNameWithCnFallback()
{
    program_folder folder;
    folder.write("config.ini", "[language]\nlang=en\n");
    folder.write("lang.ini", "[play]\ncn=播放\nen=Play\n"
                             "[stop]\ncn=停止\n"
                             "[s1]\ncn=S型横向\nen=S rows\n"
                             "[TabSheet3]\ncn=编辑\nen=Edit\n"
                             "[m_exit]\ncn=退出\nen=\"Quit, now\"\n");
    TForm1 w(folder.paths());
    QCOMPARE(w.play->text(), QString("Play"));
    QCOMPARE(w.stop->text(), QString("cn"));      // no "en" key
    QCOMPARE(w.last->text(), QString("cn"));      // no section
    QCOMPARE(w.S1->text(), QString("S rows"));    // lower-case section, upper-case item
    QCOMPARE(w.PageControl1->tabText(1), QString("Edit"));
    QCOMPARE(w.m_exit->text(), QString("Quit, now"));
}

void TestMainWindow::languageSwitchPersists()
{
    program_folder folder;
    folder.copy_shipped(all_shipped);
    {
        TForm1 w(folder.paths());
        QCOMPARE(w.language(), QString("cn"));
        w.N3->trigger();
        QCOMPARE(w.language(), QString("en"));
        QVERIFY(w.N3->isChecked());
        QVERIFY(!w.N2->isChecked());
        QCOMPARE(w.play->text(), QString("Play"));
        QCOMPARE(w.Button2->text(), QString("Extract[1]"));
        // Written to the user's folder, starting from the installed
        // defaults, which stay as they were.
        QSettings written(folder.user_settings_path(), QSettings::IniFormat);
        QCOMPARE(written.value("language/lang").toString(), QString("en"));
        QCOMPARE(written.value("zpath/path").toString(), QString("SD"));
        QSettings installed(folder.system_path("config.ini"), QSettings::IniFormat);
        QCOMPARE(installed.value("language/lang").toString(), QString("cn"));
    }
    {
        TForm1 next(folder.paths());
        QCOMPARE(next.language(), QString("en"));
        QVERIFY(next.N3->isChecked());
        QCOMPARE(next.play->text(), QString("Play"));
        // The rest of the settings survived the write.
        QCOMPARE(next.windowTitle(), QString("Veltorpix"));
        next.N2->trigger();
        QCOMPARE(next.play->text(), QString::fromUtf8("播放"));
    }
    TForm1 last(folder.paths());
    QCOMPARE(last.language(), QString("cn"));
}

void TestMainWindow::unreadableLanguageValueMeansEnglish()
{
    program_folder folder;
    folder.write("config.ini", "[language]\nlang=de\n");
    recording_message_sink messages;
    TForm1 w(folder.paths(), &messages);
    QVERIFY(w.N3->isChecked());
    QVERIFY(!w.N2->isChecked());
    w.show_bilingual("选择IC型号", "First select IC TYPE");
    QCOMPARE(messages.shown.back(), (message{"First select IC TYPE", "warn"}));
}

void TestMainWindow::pageChangeShowsTheRightLeftPageAndTimeline()
{
    program_folder folder;
    TForm1 w(folder.paths());
    w.show();
    QVERIFY(!w.Panel5->isVisible());
    QCOMPARE(w.r1->currentWidget(), w.TabSheet1);
    QCOMPARE(w.clear_colour(), 0x1E0000u);

    auto& doc = w.document();
    tool_state& tools = w.tools();
    doc.Tcontroller.emplace_back(2, 512, 10, "KT-40");
    QVERIFY(doc.Tcontroller[0].item(cell_at(1, 1)));
    tools.p_state.set_key_down(k_add_m2);
    tools.p_state.set_auto_layer_type_fx(3);
    w.Timer1->start();

    w.PageControl1->setCurrentIndex(1);
    QVERIFY(w.Panel5->isVisible());
    QCOMPARE(w.r1->currentWidget(), w.TabSheet5);
    QCOMPARE(w.clear_colour(), 0u);
    QCOMPARE(tools.p_state.get_key_value(), k_null);
    QCOMPARE(tools.p_state.get_auto_layer_type_fx(), 0);
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(w.StringGrid1->isEnabled());
    QVERIFY(!w.StringGrid2->isEnabled());

    w.PageControl1->setCurrentIndex(2);
    QVERIFY(w.Panel5->isVisible());
    QCOMPARE(w.copies().Tcontroller_color.size(), size_t{1});
    QCOMPARE(w.copies().Tcontroller_color[0].get_dot_count(0), 1);

    // The W view enables the W timeline on every page.
    w.SpeedButton31->click();
    w.PageControl1->setCurrentIndex(0);
    QVERIFY(!w.Panel5->isVisible());
    QCOMPARE(w.r1->currentWidget(), w.TabSheet1);
    QCOMPARE(w.clear_colour(), 0x1E0000u);
    QVERIFY(!w.StringGrid1->isEnabled());
    QVERIFY(w.StringGrid2->isEnabled());
}

void TestMainWindow::centringFollowsThePanelSize()
{
    program_folder folder;
    TForm1 w(folder.paths());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto& canvas = w.document().p_canvas;
    canvas.w = 32;
    canvas.h = 32;
    canvas.jiange = 16;

    w.Panel3->resize(800, 600);
    QCOMPARE(canvas.w_width, 800.0f);
    QCOMPARE(canvas.left_top.x, (800.0f - 512.0f) / 2);
    QCOMPARE(canvas.left_top.y, (600.0f - 512.0f) / 2);

    // Narrower and lower than the grid: it starts jiange + 10 from the edges.
    w.Panel3->resize(400, 300);
    QCOMPARE(canvas.left_top.x, 26.0f);
    QCOMPARE(canvas.left_top.y, 26.0f);
}

void TestMainWindow::homeMenuOpensAtClientPoint8By100()
{
    program_folder folder;
    TForm1 w(folder.paths());
    w.move(0, 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.homeClick();
    QTRY_VERIFY(w.PopupMenu1->isVisible());
    QCOMPARE(w.PopupMenu1->pos(), w.mapToGlobal(QPoint(8, 100)));
    w.PopupMenu1->close();
}

void TestMainWindow::messagesFollowTheLanguage()
{
    program_folder folder;
    folder.write("config.ini", "[language]\nlang=cn\n[support]\nmail=help@example.org\n");
    recording_message_sink messages;
    TForm1 w(folder.paths(), &messages);
    w.show_failure(failure_point::new_canvas_or_rebuild);
    QCOMPARE(messages.shown.back(), (message{"新建异常4", "提示"}));
    w.N3->trigger();
    w.show_failure(failure_point::new_canvas_or_rebuild);
    QCOMPARE(messages.shown.back(), (message{"mailto4:help@example.org", "warn"}));

    // Without the setting the built-in address is used.
    program_folder plain;
    TForm1 v(plain.paths(), &messages);
    QCOMPARE(v.support_address(), QString("support@veltorpix.example"));
}

void TestMainWindow::controllerTreeForms()
{
    program_folder folder;
    TForm1 w(folder.paths());
    auto& doc = w.document();
    doc.Tcontroller.emplace_back(2, 512, 200, "KT-40");
    doc.Tcontroller.emplace_back(2, 512, 200, "KT-40");
    doc.Tcontroller[1].set_now(1, 0, 0);
    for (int i = 0; i < 3; ++i)
        QVERIFY(doc.Tcontroller[1].item(cell_at(i, 0)));

    w.build_controller_tree();
    QCOMPARE(w.TreeView1->topLevelItemCount(), 2);
    QCOMPARE(w.TreeView1->topLevelItem(1)->text(0), QString("KT-40[2]"));
    QCOMPARE(w.TreeView1->topLevelItem(1)->child(0)->text(0), QString("P1:3"));

    w.left_tree(); // nothing changed: the tree stays
    QCOMPARE(w.TreeView1->topLevelItem(1)->childCount(), 2);
    doc.tree_chang_bool = true;
    w.left_tree();
    QVERIFY(!doc.tree_chang_bool);
    QCOMPARE(w.TreeView1->topLevelItem(1)->text(0), QString("KT-40[2]"));
    QCOMPARE(w.TreeView1->topLevelItem(1)->childCount(), 0);

    QTreeWidgetItem* second = w.TreeView1->topLevelItem(1);
    w.TreeView1Click(second);
    w.TreeView1Click(second);
    QCOMPARE(second->childCount(), 2);
    QCOMPARE(second->child(0)->text(0), QString("P:3"));

    doc.Tcontroller[1].set_now(1, 1, 0);
    w.TreeView1Click(second->child(0));
    QCOMPARE(doc.Tcontroller_t.d_point, 1);
    QCOMPARE(doc.Tcontroller_t.d_port, 0);
    QCOMPARE(doc.Tcontroller[1].get_now(), (Tcontroll_pix{1, 0, 3}));
}

void TestMainWindow::fileFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("project") << "*.QV|*.qv" << QStringList{"*.QV (*.qv *.QV)"};
    QTest::newRow("two") << "BMP|*.bmp|dxf|*.dxf"
                         << QStringList{"BMP (*.bmp *.BMP)", "dxf (*.dxf *.DXF)"};
    QTest::newRow("trailing semicolon") << "Pictures|*.BMP;*.PNG;|All Files|*.*"
                                        << QStringList{"Pictures (*.BMP *.bmp *.PNG *.png)",
                                                       "All Files (*.*)"};
    QTest::newRow("no patterns") << "Nothing||x|*.x" << QStringList{"x (*.x *.X)"};
}

void TestMainWindow::fileFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(qt_name_filters(filter), expected);
}

void TestMainWindow::everyControlIsThere()
{
    program_folder folder;
    TForm1 w(folder.paths());
    const QStringList names = {
        "ToolBar1", "home", "PageControl1", "TabSheet2", "TabSheet3", "TabSheet4", "b_bmp",
        "i_dxf", "s_addcir", "block", "module", "select", "delcir", "b_congdie", "b_layer",
        "paste", "forward", "copy2", "cut2", "pate2", "double", "block2", "del2", "video",
        "screenshot", "Animatio", "word", "stop", "play", "First", "last", "outdxf", "outmov",
        "outbmp", "oubsd", "r1", "spl1", "TabSheet1", "Button1", "TreeView1", "f1_b1", "f1_b2",
        "TabSheet5", "Button2", "TreeView2", "b_cj_add", "b_cj_del", "Panel3", "spl2", "Panel5",
        "SpeedButton30", "SpeedButton31", "layer", "Button3", "Button4", "Button5", "Button6",
        "StringGrid1", "StringGrid2", "ScrollBar1", "StatusBar2", "PopupMenu1", "m_new",
        "m_open", "m_save", "m_exit", "Lang1", "N2", "N3", "PopupMenu2", "S1", "S2", "S3", "Z1",
        "PopupMenu3", "PopupMenu4", "m_newport", "m_addpix", "PopupMenu5", "PopupMenu6",
        "p_all_select", "p_part_select", "RGBWRGB1", "RGBWRGB2", "MenuItem13", "MenuItem14",
        "Timer1", "tim_mov", "OpenDialog1", "savebmp", "Savedxf", "hyopen"};
    for (const QString& n : names)
        QVERIFY2(w.findChild<QObject*>(n), qPrintable(n));
    // Hidden by design.
    for (QWidget* hidden : {static_cast<QWidget*>(w.b_layer), static_cast<QWidget*>(w.paste),
                            static_cast<QWidget*>(w.forward), static_cast<QWidget*>(w.outmov)})
        QVERIFY(hidden->isHidden());
    QVERIFY(!w.p_all_select->isVisible());
    QCOMPARE(w.ToolBar1->height(), 105);
    QCOMPARE(w.Panel5->height(), 115);
    // Narrow enough for a 1024-pixel screen; the canvas size widens to its text.
    const int widths[6] = {100, 110, 110, 110, 115, 80};
    QVERIFY(w.StatusBar2[0]->width() >= widths[0]);
    for (int i = 1; i < 6; ++i)
        QCOMPARE(w.StatusBar2[size_t(i)]->width(), widths[i]);
    QCOMPARE(w.OpenDialog1->nameFilters(), QStringList{"*.QV (*.qv *.QV)"});
    QVERIFY(w.hyopen->nameFilters().size() >= 7);

    // The tool group may be all up, and pressing one releases the others.
    w.block->setEnabled(true);
    w.select->setEnabled(true);
    w.block->setChecked(true);
    w.select->setChecked(true);
    QVERIFY(!w.block->isChecked());
    w.select->setChecked(false);
    for (QToolButton* b : w.tool_group)
        QVERIFY(!b->isChecked());
}


void TestMainWindow::newCanvasFillsTreeStatusAndTimelines()
{
    program_folder folder;
    recording_message_sink messages;
    TForm1 w(folder.paths(), &messages);
    w.show();
    // A later effect current before: the new project starts over at effect 0.
    w.document().ZTcolor_list.push_back({1, {}});
    w.document().ZTcolor_list.push_back({2, {}});
    w.document().ZTColor_n = 2;
    w.left_tree2();

    set_kt60_parameters(w.document(), 32, 48);
    w.new_canvas();
    QVERIFY(messages.shown.empty());
    QCOMPARE(w.status_text(0), QString::fromUtf8("[画布:32 X 48]"));
    QCOMPARE(w.status_text(5), QString("UCS1903"));
    QCOMPARE(w.Button1->text(), QString("UCS1903"));
    QCOMPARE(w.TreeView1->topLevelItemCount(), 1);
    QTreeWidgetItem* controller = w.TreeView1->topLevelItem(0);
    QCOMPARE(controller->text(0), QString("KT-60[1]"));
    QCOMPARE(controller->childCount(), 8);
    for (int p = 0; p < 8; ++p)
        QCOMPARE(controller->child(p)->text(0), QString("P%1:0").arg(p + 1));
    QCOMPARE(w.TreeView2->topLevelItemCount(), 1);
    QCOMPARE(w.Button2->text(), QString::fromUtf8("花样[1]"));
    QCOMPARE(w.StringGrid1->columnCount(), 0);
    QCOMPARE(w.StringGrid2->columnCount(), 0);
    QVERIFY(w.document().z_pbackdot);
    QCOMPARE(w.document().z_pbackdot->z_back_dot.dot.size(), size_t{32 * 48});

    // A failing build is reported by number and leaves the window usable.
    w.document().Tcontroller_t.port_n = 0;
    w.new_canvas();
    QCOMPARE(messages.shown.size(), size_t{1});
    QCOMPARE(messages.shown[0], (message{"新建异常4", "提示"}));
}

void TestMainWindow::wheelZoomsAboutThePointerWithinLimits()
{
    program_folder folder;
    TForm1 w(folder.paths());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto wheel = [&](QPointF at, int delta) {
        QWheelEvent e(at, w.Panel3->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.Panel3, &e);
    };
    // No project yet: nothing to zoom.
    wheel(QPointF(50, 50), 120);
    QCOMPARE(w.document().p_canvas.jiange, 10.0f);

    set_kt60_parameters(w.document(), 8, 8);
    w.new_canvas();
    auto& c = w.document().p_canvas;
    // The pointer sits on whole pixels; the point under it stays put.
    const QPointF at(std::floor(c.left_top.x) + 2 * 16, std::floor(c.left_top.y) + 3 * 16);
    const auto& dots = w.document().z_pbackdot->z_back_dot.dot;
    const m_Tpoint before = dots[3 * 8 + 2].pix;
    wheel(at, 120);
    QCOMPARE(c.jiange, 32.0f);
    QCOMPARE(dots[3 * 8 + 2].pix.x, float((before.x - at.x()) * 2 + at.x()));
    QCOMPARE(dots[3 * 8 + 2].pix.y, float((before.y - at.y()) * 2 + at.y()));
    for (int i = 0; i < 5; ++i)
        wheel(at, 120);
    QCOMPARE(c.jiange, 128.0f); // 64, 128, then no further
    for (int i = 0; i < 12; ++i)
        wheel(at, -120);
    QCOMPARE(c.jiange, 1.0f);
    QCOMPARE(c.cir_size, 0);
    // Outside the panel nothing changes.
    wheel(QPointF(-5, -5), 120);
    QCOMPARE(c.jiange, 1.0f);
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
