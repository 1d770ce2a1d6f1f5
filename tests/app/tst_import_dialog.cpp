// The import dialog as a user meets it: the buttons that open it for a
// drawing or a picture, its captions and controls, the model's pixel
// choices, the chip tree, refusals that keep it open, an import of each
// kind that the main window then shows, and the general page's exports.
#include "Unit1.h"
#include "dialogs/import_dialog.h"

#include "bitmap_file.h"
#include "dxf_export.h"
#include "import_project.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

#include "program_folder.h"

namespace {

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> main;
    TForm4* dialog = nullptr; // owned by the main window

    void start(const QStringList& files = all_shipped)
    {
        folder.copy_shipped(files);
        main = std::make_unique<TForm1>(folder.paths(), &messages);
        dialog = new TForm4(*main);
        main->set_import_dialog(dialog);
        // No test may stop at the question about unsaved changes.
        main->ask_unsaved = [this] {
            ++questions;
            return TForm1::unsaved_answer::discard;
        };
    }
    int questions = 0;
    project_document& doc() { return main->document(); }
    QStringList shown() const
    {
        QStringList out;
        for (const message& m : messages.shown)
            out << QString::fromStdString(m.text);
        return out;
    }
    QString file(const QString& name) const { return folder.dir.path() + "/" + name; }
    void write(const QString& name, const std::string& bytes) const
    {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
    }
    // The file button, answered with `name`.
    void choose_file(const QString& name)
    {
        dialog->ask_source = [this, name] { return file(name); };
        dialog->SpeedButton1->click();
    }
    void choose_chip(const QString& name)
    {
        const auto found = dialog->TreeView1->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        for (QTreeWidgetItem* item : found)
            if (item->parent()) {
                dialog->TreeView1->setCurrentItem(item);
                return;
            }
        QFAIL(qPrintable("no chip " + name));
    }
};

void choose(QComboBox* box, int index)
{
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

QStringList items(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Two chains: C1-P1 through three LEDs, C1-P2 through two.
std::string two_port_drawing()
{
    std::string d = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    auto pair = [&](const char* code, const std::string& v) { d += std::string(code) + "\r\n" + v + "\r\n"; };
    auto text = [&](double x, double y, const char* s) {
        pair("  0", "TEXT"), pair(" 10", dxf_real(x)), pair(" 20", dxf_real(y)), pair("  1", s);
    };
    auto line = [&](double a, double b, double c, double e) {
        pair("  0", "LINE"), pair(" 10", dxf_real(a)), pair(" 20", dxf_real(b)), pair(" 11", dxf_real(c)),
            pair(" 21", dxf_real(e));
    };
    auto circle = [&](double x, double y) {
        pair("  0", "CIRCLE"), pair(" 10", dxf_real(x)), pair(" 20", dxf_real(y)), pair(" 40", "0.5");
    };
    text(1, 5, "C1-P1");
    line(1, 5, 2, 5), line(2, 5, 3, 5), line(3, 5, 4, 4);
    circle(2, 5), circle(3, 5), circle(4, 4);
    text(1, 1, "C1-P2");
    line(1, 1, 2, 1), line(2, 1, 3, 2);
    circle(2, 1), circle(3, 2);
    pair("  0", "ENDSEC");
    pair("  0", "EOF");
    return d;
}

} // namespace

class TestImportDialog : public QObject {
    Q_OBJECT

private slots:
    void everyControlIsThere();
    void buttonsOpenTheDialogForTheirImport();
    void modelChoicesRefillThePixelsPerPort();
    void modelsWithoutANameAreLeftOut();
    void refusalsKeepTheDialogOpen();
    void dmxChipSetsTheBoxTo512();
    void importOfADrawing();
    void cancelledQuestionImportsNothing();
    void damagedDrawingLeavesTheProject();
    void importOfAPicture();
    void importOfACustomModel();
    void scaleIsProposedAndEditable();
    void progressWindowCancels();
    void exportsOfTheGeneralPage();
    void commandsRunWithoutADisplay();
};

void TestImportDialog::everyControlIsThere()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    QCOMPARE(d.windowTitle(), QString("Import dxf"));
    QCOMPARE(d.Label1->text(), QString("DXF FIle"));
    QCOMPARE(d.SpeedButton1->text(), QString("Browse dxf"));
    QVERIFY(d.Edit1->isReadOnly());
    QVERIFY(d.Edit1->text().isEmpty());
    QCOMPARE(d.cbb1->currentText(), QString("KT-30"));
    QCOMPARE(d.model_index(), 2);
    QCOMPARE(items(d.ComboBox1), (QStringList{"256", "512", "1024", "2048"}));
    QCOMPARE(d.ComboBox1->currentText(), QString("512"));
    QCOMPARE(items(d.cbb2), (QStringList{"RGB", "RGBW", "W"}));
    QVERIFY(d.edt1->text().endsWith("/0.qv"));
    for (const char* name : {"grp2", "grp3", "lbl5", "lbl6", "lbl7", "lbl1", "btn1", "lbl2", "btn2", "btn3",
                             "TreeView1", "redt1", "redt2", "OpenDialog1", "SaveDialog1"})
        QVERIFY2(d.findChild<QObject*>(name), name);
    QVERIFY(!d.isModal());
    // The main window's four buttons work now.
    for (QToolButton* b : {s.main->i_dxf, s.main->b_bmp, s.main->outdxf, s.main->outbmp})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QCOMPARE(s.doc().s_dxf_1, dxf_header_template());
}

void TestImportDialog::buttonsOpenTheDialogForTheirImport()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    s.main->i_dxf->click();
    QVERIFY(d.isVisible());
    QCOMPARE(s.doc().dxf_bmp, 1);
    QCOMPARE(d.windowTitle(), QString::fromUtf8("导入DXF")); // in the language, Chinese here
    QCOMPARE(d.Label1->text(), QString::fromUtf8("打开DXF"));
    QCOMPARE(d.SpeedButton1->text(), QString::fromUtf8("打开DXF"));
    QVERIFY(d.OpenDialog1->nameFilters().join(" ").contains("*.dxf"));
    // Captions from the language file, Chinese by default.
    QCOMPARE(d.grp2->title(), QString::fromUtf8("控制器型号 "));
    QCOMPARE(d.btn3->text(), QString::fromUtf8("确定"));
    // The shipped catalogue's chip groups of the KT-30.
    QVERIFY(d.TreeView1->topLevelItemCount() > 0);
    s.choose_file("plan.dxf");
    QCOMPARE(d.Edit1->text(), s.file("plan.dxf"));

    s.main->b_bmp->click();
    QVERIFY(d.isVisible());
    QCOMPARE(s.doc().dxf_bmp, 2);
    QCOMPARE(d.windowTitle(), QString::fromUtf8("导入位图"));
    QCOMPARE(d.Label1->text(), QString::fromUtf8("打开位图"));
    QCOMPARE(d.SpeedButton1->text(), QString::fromUtf8("打开BMP"));
    QVERIFY(d.OpenDialog1->nameFilters().join(" ").contains("*.bmp"));
    // The drawing chosen before is not a picture.
    QVERIFY(d.Edit1->text().isEmpty());

    // English captions after a language switch, at the next showing.
    s.main->N3->trigger();
    d.close();
    s.main->i_dxf->click();
    QCOMPARE(d.grp2->title(), QString("Controller model"));
    QCOMPARE(d.btn3->text(), QString("OK"));
}

void TestImportDialog::modelChoicesRefillThePixelsPerPort()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    s.main->i_dxf->click();
    const QList<QStringList> choices = {{"512", "1024"}, {"256", "512"}, {"512", "1024", "2048"},
                                        {"512", "1024"}, {"512", "1024"}, {}, {}};
    for (int m : {0, 1, 2, 3, 4, 5, 6}) {
        d.ComboBox1->setEditText("700");
        choose(d.cbb1, m);
        QCOMPARE(d.model_index(), m);
        QCOMPARE(items(d.ComboBox1), choices[m]);
        // The usual 512 is chosen; a model without choices keeps the number typed.
        QCOMPARE(d.ComboBox1->currentText(), QString(choices[m].isEmpty() ? "700" : "512"));
        QVERIFY(d.TreeView1->topLevelItemCount() > 0);
    }
    // The open project's model is not the dialog's business.
    QCOMPARE(s.doc().Tcontroller_t.t_num, 0);
}

void TestImportDialog::modelsWithoutANameAreLeftOut()
{
    session s;
    s.folder.copy_shipped({"lang.ini", "Con_icType.dll"});
    s.folder.write("config.ini", "[KT-20]\nname=\n[KT-30]\nname=PX-300\n");
    s.main = std::make_unique<TForm1>(s.folder.paths(), &s.messages);
    s.dialog = new TForm4(*s.main);
    QCOMPARE(items(s.dialog->cbb1), (QStringList{"cn", "PX-300", "cn", "cn", "cn", "cn"}));
    QCOMPARE(s.dialog->cbb1->currentText(), QString("PX-300"));
    QCOMPARE(s.dialog->model_index(), 2);
    choose(s.dialog->cbb1, 2);
    QCOMPARE(s.dialog->model_index(), 3);
}

void TestImportDialog::refusalsKeepTheDialogOpen()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    s.main->i_dxf->click();
    d.btn3->click();
    QCOMPARE(s.shown(), QStringList{QString::fromUtf8("选择IC型号")});
    QVERIFY(d.isVisible());
    s.choose_chip("WS2811");
    d.btn3->click();
    QCOMPARE(s.shown().last(), QString::fromUtf8("请先选择dxf文件"));
    QVERIFY(d.isVisible());
    // A choice in the dialog does not become the open project's chip.
    QVERIFY(s.doc().P_ic.com_name.empty());
}

void TestImportDialog::dmxChipSetsTheBoxTo512()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    s.main->i_dxf->click();
    choose(d.cbb1, 0);
    d.ComboBox1->setCurrentIndex(1);
    QCOMPARE(d.ComboBox1->currentText(), QString("1024"));
    s.choose_chip(QString::fromUtf8("DMX512标准"));
    QCOMPARE(d.ComboBox1->currentText(), QString("512"));
    QVERIFY(!d.redt1->toPlainText().isEmpty());
}

void TestImportDialog::importOfADrawing()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    s.write("plan.dxf", two_port_drawing());
    s.main->set_modified(true);
    int asked = 0;
    s.main->ask_unsaved = [&] {
        ++asked;
        return TForm1::unsaved_answer::discard;
    };
    s.main->i_dxf->click();
    choose(d.cbb1, 3); // KT-40: two ports
    s.choose_chip("WS2811");
    s.choose_file("plan.dxf");
    d.edt1->setText(s.file("plan.qv"));
    d.redt2->setPlainText("north wall");
    d.btn3->click();

    QCOMPARE(asked, 1);
    // The summary of what became of the drawing, and nothing else.
    QCOMPARE(s.shown().size(), 1);
    QVERIFY2(s.shown()[0].startsWith(QString::fromUtf8("已放置 LED：5 / 5\n没有连线到达的 LED：0\n")),
             qPrintable(s.shown()[0]));
    QVERIFY(s.shown()[0].contains(QString::fromUtf8("比例：每个格点 1 个图纸单位")));
    QVERIFY(!d.isVisible());
    const project_document& doc = s.doc();
    QCOMPARE(doc.p_canvas.h, 5);
    QCOMPARE(doc.p_canvas.w, 3);
    QCOMPARE(doc.Tcontroller.size(), size_t(1));
    QCOMPARE(doc.Tcontroller[0].portlist[0].dot.size(), size_t(3));
    QCOMPARE(doc.Tcontroller[0].portlist[1].dot.size(), size_t(2));
    QCOMPARE(doc.Tcontroller_t.t_num, 3);
    QCOMPARE(doc.Tcontroller_t.port_nmax_t, int64_t(512));
    QCOMPARE(doc.Tcontroller_t.beiz, std::string("north wall"));
    QCOMPARE(QString::fromStdString(doc.p_savepath), s.file("plan.qv"));
    QCOMPARE(QString::fromStdString(doc.P_ic.com_name), QString("WS2811"));
    // The window shows the new project: controller tree, chip, title.
    QCOMPARE(s.main->TreeView1->topLevelItemCount(), 1);
    QCOMPARE(s.main->TreeView1->topLevelItem(0)->childCount(), 2);
    QCOMPARE(s.main->TreeView1->topLevelItem(0)->child(0)->text(0), QString("P1:3"));
    QCOMPARE(s.main->TreeView1->topLevelItem(0)->child(1)->text(0), QString("P2:2"));
    QCOMPARE(s.main->Button1->text(), QString("WS2811"));
    QVERIFY(s.main->modified());
    QVERIFY(s.main->windowTitle().startsWith("*"));
    // Positions follow the grid, ready to be drawn.
    const z_back_Tcontroller& first = doc.Tcontroller[0].portlist[0].dot_cs[0];
    QCOMPARE(first.pix.x, doc.z_pbackdot->z_back_dot.dot_cs[0].pix.x);
}

void TestImportDialog::cancelledQuestionImportsNothing()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    s.write("plan.dxf", two_port_drawing());
    s.main->set_modified(true);
    s.main->ask_unsaved = [] { return TForm1::unsaved_answer::cancel; };
    s.main->i_dxf->click();
    choose(d.cbb1, 3);
    s.choose_chip("WS2811");
    s.choose_file("plan.dxf");
    d.btn3->click();
    QVERIFY(d.isVisible());
    QVERIFY(s.doc().Tcontroller.empty());
    QVERIFY2(s.shown().isEmpty(), qPrintable(s.shown().join("\n")));
}

void TestImportDialog::damagedDrawingLeavesTheProject()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    // A project first, from the drawing.
    s.write("plan.dxf", two_port_drawing());
    s.main->i_dxf->click();
    choose(d.cbb1, 3);
    s.choose_chip("WS2811");
    s.choose_file("plan.dxf");
    d.btn3->click();
    QCOMPARE(s.doc().Tcontroller.size(), size_t(1));
    s.main->set_modified(false);
    s.messages.shown.clear();

    std::string damaged = two_port_drawing();
    damaged.insert(damaged.find("CIRCLE\r\n 10\r\n2") + 14, "x");
    s.write("damaged.dxf", damaged);
    s.main->i_dxf->click();
    s.choose_file("damaged.dxf");
    d.btn3->click();
    QVERIFY2(s.shown().size() == 1, qPrintable(s.shown().join("\n")));
    QVERIFY2(s.shown()[0].contains("damaged.dxf") && s.shown()[0].contains(QString::fromUtf8("行")),
             qPrintable(s.shown()[0]));
    QVERIFY(d.isVisible());
    QCOMPARE(s.doc().Tcontroller[0].portlist[0].dot.size(), size_t(3));
    QCOMPARE(s.main->TreeView1->topLevelItemCount(), 1);
    QVERIFY(!s.main->modified());
}

void TestImportDialog::importOfAPicture()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    rgb_bitmap picture{6, 4, {}};
    for (int i = 0; i < 24; ++i)
        picture.bgr.insert(picture.bgr.end(), {uint8_t(10 * i), 0, 255});
    s.write("wall.bmp", encode_bmp(picture));
    s.main->b_bmp->click();
    s.choose_chip("WS2811");
    s.choose_file("wall.bmp");
    d.btn3->click();
    QVERIFY2(s.shown().isEmpty(), qPrintable(s.shown().join("\n")));
    QVERIFY(!d.isVisible());
    QCOMPARE(s.doc().p_canvas.h, 4);
    QCOMPARE(s.doc().p_canvas.w, 6);
    QCOMPARE(s.doc().bmp_dat.size(), size_t(24));
    QCOMPARE(s.doc().bmp_dat[5].color.b, 50 / 255.0f);
    QCOMPARE(s.doc().bmp_dat[5].color.r, 1.0f);
    QCOMPARE(s.main->TreeView1->topLevelItemCount(), 1);

    // A picture a KT-20 cannot hold is refused in the dialog.
    s.write("big.bmp", encode_bmp(rgb_bitmap{40, 20, std::vector<uint8_t>(40 * 20 * 3)}));
    s.main->b_bmp->click();
    choose(d.cbb1, 1);
    s.choose_file("big.bmp");
    d.btn3->click();
    QCOMPARE(s.shown(), QStringList{QString::fromUtf8("单机最大点数<512")});
    QVERIFY(d.isVisible());
    QCOMPARE(s.doc().p_canvas.w, 6);
    // A file that cannot be imported is refused before any question about
    // the unsaved project.
    QVERIFY(s.main->modified());
    QCOMPARE(s.questions, 0);
}

// Two chains in millimetres, LEDs of radius 5 at a 50 mm pitch, an
// outline circle drawn last.
std::string millimetre_drawing()
{
    std::string d = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    auto pair = [&](const char* code, const std::string& v) { d += std::string(code) + "\r\n" + v + "\r\n"; };
    auto circle = [&](double x, double y, double r) {
        pair("  0", "CIRCLE"), pair(" 10", dxf_real(x)), pair(" 20", dxf_real(y)), pair(" 40", dxf_real(r));
    };
    auto chain = [&](const char* label, std::vector<std::pair<double, double>> points) {
        pair("  0", "TEXT"), pair(" 10", dxf_real(points[0].first)), pair(" 20", dxf_real(points[0].second)),
            pair("  1", label);
        pair("  0", "LWPOLYLINE"), pair(" 90", std::to_string(points.size()));
        for (const auto& [x, y] : points)
            pair(" 10", dxf_real(x)), pair(" 20", dxf_real(y));
        for (const auto& [x, y] : points)
            circle(x, y, 5);
    };
    chain("C1-P1", {{0, 100}, {50, 100}, {100, 100}, {100, 50}});
    chain("C1-P2", {{0, 0}, {50, 0}});
    circle(50, 50, 200);
    pair("  0", "ENDSEC");
    pair("  0", "EOF");
    return d;
}

// A custom-model file starts a project wired in node order along the ports;
// a damaged one is refused and the project stays.
void TestImportDialog::importOfACustomModel()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    s.write("wall.xmodel", "<?xml version=\"1.0\"?>\n<custommodel name=\"wall\" parm1=\"3\" parm2=\"2\" "
                           "Depth=\"1\" CustomModel=\"1,2,3;,5,4\"/>\n");
    s.write("broken.xmodel", "<custommodel name=\"x\" parm1=\"3\"");
    s.main->i_model->click();
    QVERIFY(d.isVisible());
    QVERIFY(!d.scale_edit->isVisible());
    QCOMPARE(d.windowTitle(), QString::fromUtf8("导入模型"));
    s.choose_chip("WS2811");

    s.choose_file("broken.xmodel");
    d.edt1->setText(s.file("broken.qv"));
    d.btn3->click();
    QCOMPARE(s.shown().size(), 1);
    QVERIFY2(s.shown()[0].contains("broken.xmodel"), qPrintable(s.shown()[0]));
    QVERIFY(d.isVisible());
    QVERIFY(s.doc().Tcontroller.empty());

    s.choose_file("wall.xmodel");
    d.edt1->setText(s.file("wall.qv"));
    d.btn3->click();
    QVERIFY(!d.isVisible());
    const project_document& doc = s.doc();
    QCOMPARE(doc.p_canvas.w, 3);
    QCOMPARE(doc.p_canvas.h, 2);
    QCOMPARE(doc.Tcontroller.size(), size_t(1));
    const auto& port = doc.Tcontroller[0].portlist[0].dot_cs;
    QCOMPARE(port.size(), size_t(5));
    // Node 4 sits in the last column of the second row, node 5 in the middle.
    QCOMPARE(port[3].dot_t.x, 2.0f);
    QCOMPARE(port[3].dot_t.y, 1.0f);
    QCOMPARE(port[4].dot_t.x, 1.0f);
    QCOMPARE(port[4].dot_t.y, 1.0f);
    QCOMPARE(QString::fromStdString(doc.p_savepath), s.file("wall.qv"));
    QCOMPARE(s.main->TreeView1->topLevelItem(0)->child(0)->text(0), QString("P1:5"));
    QVERIFY(s.main->windowTitle().startsWith("*"));
}

void TestImportDialog::scaleIsProposedAndEditable()
{
    session s;
    s.start();
    TForm4& d = *s.dialog;
    s.write("mm.dxf", millimetre_drawing());
    s.main->i_dxf->click();
    QVERIFY(d.scale_edit->isVisible());
    QCOMPARE(d.scale_label->text(), QString::fromUtf8("比例（图纸单位/格点）："));
    choose(d.cbb1, 3);
    s.choose_chip("WS2811");
    s.choose_file("mm.dxf");
    QCOMPARE(d.scale_edit->text(), QString("50"));
    d.btn3->click();
    QCOMPARE(s.doc().p_canvas.h, 3);
    QCOMPARE(s.doc().p_canvas.w, 3);
    QCOMPARE(s.doc().Tcontroller[0].portlist[0].dot.size(), size_t(4));
    QVERIFY2(s.shown().size() == 1 && s.shown()[0].contains(QString::fromUtf8("不作为 LED 的圆：1（半径 200；LED 半径 5）")),
             qPrintable(s.shown().join("\n")));

    // Half the pitch: every LED on every other node.
    s.messages.shown.clear();
    s.main->i_dxf->click();
    s.choose_file("mm.dxf");
    d.scale_edit->setText("25");
    d.btn3->click();
    QCOMPARE(s.doc().p_canvas.h, 5);
    QCOMPARE(s.doc().p_canvas.w, 5);
    QVERIFY(s.shown().join("\n").contains(QString::fromUtf8("比例：每个格点 25 个图纸单位（建议值 50）")));

    // A scale that is no number keeps the dialog open.
    s.messages.shown.clear();
    s.main->i_dxf->click();
    d.scale_edit->setText("x");
    d.btn3->click();
    QVERIFY(d.isVisible());
    QCOMPARE(s.shown().size(), 1);
    QCOMPARE(s.doc().p_canvas.h, 5);

    // A picture has no scale.
    s.main->b_bmp->click();
    QVERIFY(!d.scale_edit->isVisible());
}

void TestImportDialog::progressWindowCancels()
{
    session s;
    s.start();
    // Nothing shows for a reading quicker than its delay.
    read_progress quick = import_progress_dialog(s.main.get(), "en", "plan.dxf");
    QVERIFY(quick(10, 100));
    QVERIFY(!s.main->findChild<QProgressDialog*>("import_progress"));

    read_progress report = import_progress_dialog(s.main.get(), "cn", "big.dxf", 0);
    QVERIFY(report(25, 100));
    auto* window = s.main->findChild<QProgressDialog*>("import_progress");
    QVERIFY(window);
    QCOMPARE(window->labelText(), QString::fromUtf8("正在读入 big.dxf ..."));
    QCOMPARE(window->value(), 250);
    QVERIFY(report(50, 100));
    window->cancel();
    QVERIFY(!report(60, 100));
    // The window goes with the reading.
    report = {};
    QVERIFY(!s.main->findChild<QProgressDialog*>("import_progress"));
}

void TestImportDialog::exportsOfTheGeneralPage()
{
    session s;
    s.start();
    QStringList asked;
    s.main->ask_export_path = [&](bool dxf) {
        asked << (dxf ? "dxf" : "bmp");
        return s.file(dxf ? "out.dxf" : "out.bmp");
    };
    // Without controllers there is no drawing to export.
    s.main->outdxf->click();
    QVERIFY(asked.isEmpty());

    s.write("plan.dxf", two_port_drawing());
    s.main->i_dxf->click();
    choose(s.dialog->cbb1, 3);
    s.choose_chip("WS2811");
    s.choose_file("plan.dxf");
    s.dialog->btn3->click();
    QCOMPARE(s.shown().size(), 1); // the import's summary
    s.messages.shown.clear();

    s.main->PageControl1->setCurrentIndex(2);
    s.main->outdxf->click();
    QCOMPARE(asked, QStringList{"dxf"});
    QCOMPARE(s.shown(), QStringList{QString::fromUtf8("保存DXF完成")});
    QFile written(s.file("out.dxf"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QCOMPARE(bytes.toStdString(), encode_dxf(s.doc()));
    QVERIFY(bytes.contains("C1-P2"));

    s.main->outbmp->click();
    QCOMPARE(asked, (QStringList{"dxf", "bmp"}));
    const bmp_reading picture = read_bmp_file(s.file("out.bmp").toStdString(), "en");
    QVERIFY(picture.bitmap);
    const z_canvas_class& c = s.doc().p_canvas;
    QCOMPARE(picture.bitmap->width, int(c.w * c.jiange));
    QCOMPARE(picture.bitmap->height, int(c.h * c.jiange));

    // A cancelled file dialog writes nothing.
    s.main->ask_export_path = [](bool) { return QString(); };
    s.main->outdxf->click();
    QCOMPARE(s.shown().size(), 1);
}

void TestImportDialog::commandsRunWithoutADisplay()
{
    // import-dxf through the program's own entry, with the shipped data
    // files beside it: the chip is looked up in the catalogue.
    session s;
    s.start();
    s.write("plan.dxf", two_port_drawing());
    QByteArray program = QFile::encodeName(QCoreApplication::applicationDirPath() + "/veltorpix");
    if (!QFile::exists(program))
        QSKIP("the veltorpix program is not built beside the tests");
    const QString system = QCoreApplication::applicationDirPath() + "/system";
    if (!QFile::exists(system + "/Con_icType.dll"))
        QSKIP("the data files are not beside the program");
    QProcess run;
    run.setProcessEnvironment(QProcessEnvironment());
    run.start(QString::fromLocal8Bit(program),
              {"import-dxf", s.file("plan.dxf"), "--model", "KT-40", "--chip", "WS2811", "--out", s.file("cli.qv")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(QString::fromUtf8(run.readAllStandardOutput()).contains("LEDs placed: 5 of 5\n"));
    run.start(QString::fromLocal8Bit(program),
              {"import-dxf", s.file("plan.dxf"), "--chip", "NoSuchChip", "--out", s.file("cli2.qv")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 1);
    QVERIFY(QString::fromUtf8(run.readAllStandardError()).contains("NoSuchChip is not in the catalogue of KT-30"));
}

QTEST_MAIN(TestImportDialog)
#include "tst_import_dialog.moc"
