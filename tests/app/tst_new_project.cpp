// The New-project dialog as a user meets it: the model list, the chip tree
// of the shipped catalogue, broken catalogues, the lamp-type and DMX rules
// of the pixels box, refusals that keep the dialog open, and OK.
#include "Unit1.h"
#include "dialogs/new_project_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

#include "program_folder.h"

namespace {


const QStringList shipped = {"config.ini", "lang.ini", "Con_icType.dll"};

// The main window with its New-project dialog, messages recorded.
struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> main;
    TForm2* dialog = nullptr; // owned by the main window

    void start()
    {
        main = std::make_unique<TForm1>(folder.paths(), &messages);
        dialog = new TForm2(*main);
    }
    project_document& doc() { return main->document(); }
    QStringList shown() const
    {
        QStringList out;
        for (const message& m : messages.shown)
            out << QString::fromStdString(m.text);
        return out;
    }
};

// Picks an item of a combo box the way the keyboard does, so that the
// change handlers run as for a user.
void choose(QComboBox* box, int index)
{
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

QTreeWidgetItem* chip_node(QTreeWidget* tree, const QString& name)
{
    const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    for (QTreeWidgetItem* item : found)
        if (item->parent())
            return item;
    return nullptr;
}

QStringList group_names(QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

QList<int> chip_counts(QTreeWidget* tree)
{
    QList<int> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->childCount();
    return out;
}

} // namespace

class TestNewProject : public QObject {
    Q_OBJECT

private slots:
    void modelListFromTheSettings();
    void modelListWithoutNamesReadsCn();
    void chipTreeOfTheModel_data();
    void chipTreeOfTheModel();
    void brokenCatalogue_data();
    void brokenCatalogue();
    void lampTypeCompoundsInTheBox();
    void dmxChipSetsTheBoxTo512();
    void chosenChipFollowsAModelChange();
    void kt20RefusalKeepsTheDialogOpen();
    void emptyBoxMakesNoProject();
    void okBuildsTheProject();
    void browseSetsThePath();
    void everyControlIsThere();
};

void TestNewProject::modelListFromTheSettings()
{
    session s;
    s.folder.copy_shipped(shipped);
    s.folder.write("config.ini", "[KT-10]\nname=PX-100\n[KT-30]\nname=PX-300\n"
                                 "[KT-62]\nname=PX-620\n");
    s.start();
    QStringList items;
    for (int i = 0; i < s.dialog->cbb1->count(); ++i)
        items << s.dialog->cbb1->itemText(i);
    QCOMPARE(items, (QStringList{"PX-100", "cn", "PX-300", "cn", "cn", "cn", "PX-620"}));
    QCOMPARE(s.dialog->cbb1->currentIndex(), 2);
    QCOMPARE(s.doc().Tcontroller_t.t_num, 2);
}

void TestNewProject::modelListWithoutNamesReadsCn()
{
    session s; // no settings file at all
    s.start();
    QCOMPARE(s.dialog->cbb1->count(), 7);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(s.dialog->cbb1->itemText(i), QString("cn"));
    QCOMPARE(s.dialog->cbb2->count(), 3);
    QCOMPARE(s.dialog->cbb2->currentText(), QString("RGB"));
}

void TestNewProject::chipTreeOfTheModel_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("model");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QString>("caption"); // lbl3
    QTest::addColumn<QString>("description"); // of the first chip

    QTest::newRow("KT-30, Chinese")
        << "cn" << 2
        << QStringList{"WS281x类单线", "UCS19xx类单线", "TM18xx类单线", "RGBW四通道",
                       "两线（时钟加数据）", "DMX512"}
        << QList<int>{6, 3, 3, 3, 4, 1} << "高  :  "
        << "单线归零码，800kHz，RGB三通道，外置驱动IC";
    QTest::newRow("KT-30, English")
        << "en" << 2
        << QStringList{"Single-wire WS281x", "Single-wire UCS19xx", "Single-wire TM18xx",
                       "RGBW four-channel", "Two-wire (clock and data)", "DMX512"}
        << QList<int>{6, 3, 3, 3, 4, 1} << "Height:"
        << "Single-wire NRZ, 800 kHz, three channels, separate driver IC";
    QTest::newRow("KT-20, Chinese")
        << "cn" << 1 << QStringList{"WS281x类单线", "两线（时钟加数据）", "DMX512"}
        << QList<int>{4, 2, 1} << "高  :  " << "单线归零码，800kHz，RGB三通道，外置驱动IC";
}

void TestNewProject::chipTreeOfTheModel()
{
    QFETCH(QString, lang);
    QFETCH(int, model);
    QFETCH(QStringList, groups);
    QFETCH(QList<int>, counts);
    QFETCH(QString, caption);
    QFETCH(QString, description);

    session s;
    s.folder.copy_shipped(shipped);
    s.start();
    // The language is the main window's; the dialog takes it at each showing.
    if (lang == "en")
        s.main->N3->trigger();
    s.dialog->show();
    choose(s.dialog->cbb1, model);

    QCOMPARE(group_names(s.dialog->TreeView1), groups);
    QCOMPARE(chip_counts(s.dialog->TreeView1), counts);
    QCOMPARE(s.dialog->lbl3->text(), caption);
    QVERIFY(s.messages.shown.empty());

    // The document holds what the tree shows, with the catalogue's numbers.
    const std::vector<TIC_Class>& com = s.doc().Com_IC;
    QCOMPARE(int(com.size()), groups.size());
    QCOMPARE(QString::fromStdString(com[0].ic_m.com_name), groups[0]);
    QCOMPARE(com[0].ic_m.controllerID, 1);
    const ic_class& first = com[0].get_ic(0);
    QCOMPARE(QString::fromStdString(first.com_name), QString("WS2811"));
    QCOMPARE(first.ff_chip, 2);
    QCOMPARE(first.controllerID, 16);
    QCOMPARE(QString::fromStdString(first.dedescribe), description);
}

void TestNewProject::brokenCatalogue_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("expected"); // parts of the one message shown

    const QString file = "Con_icType.dll"; // the full path is checked as well
    QTest::newRow("missing") << false << QByteArray() << "en"
                             << QStringList{"does not exist"};
    QTest::newRow("missing, Chinese") << false << QByteArray() << "cn"
                                      << QStringList{"找不到IC型号文件"};
    QTest::newRow("not XML") << true << QByteArray("<ChipTypes>\n  <cn>\n    <Controller name=\"KT-30\">\n</ChipTypes>\n")
                             << "en" << QStringList{"not well-formed XML", "line 4", "column"};
    QTest::newRow("empty file") << true << QByteArray() << "en"
                                << QStringList{"not well-formed XML"};
    QTest::newRow("one language")
        << true
        << QByteArray("<ChipTypes><cn><Controller name=\"KT-30\"><Group name=\"G\" ID=\"1\">"
                      "<WS2811 cchip=\"2\" ID=\"16\">d</WS2811></Group></Controller></cn>"
                      "</ChipTypes>")
        << "cn" << QStringList{"应含中文和英文两个部分", "实有 1 个"};
    QTest::newRow("letters for a number")
        << true
        << QByteArray("<ChipTypes><cn/><en><Controller name=\"KT-30\"><Group name=\"G\" ID=\"1\">\n"
                      "<WS2811 cchip=\"two\" ID=\"16\">d</WS2811></Group></Controller></en>"
                      "</ChipTypes>")
        << "en" << QStringList{"line 2", "cchip", "<WS2811>", "\"two\""};
    QTest::newRow("group number too large")
        << true
        << QByteArray("<ChipTypes><en/><en><Controller name=\"KT-30\">"
                      "<Group name=\"G\" ID=\"99999999999\"><WS2811/></Group></Controller></en>"
                      "</ChipTypes>")
        << "en" << QStringList{"attribute ID of <Group>"};
    QTest::newRow("no model")
        << true
        << QByteArray("<ChipTypes><cn><Controller name=\"KT-10\"><Group name=\"G\" ID=\"1\">"
                      "<WS2811 cchip=\"2\" ID=\"16\">d</WS2811></Group></Controller>"
                      "<Controller name=\"KT-30\"/></cn><en/></ChipTypes>")
        << "cn" << QStringList{"没有IC型号联系厂家"};
}

void TestNewProject::brokenCatalogue()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, text);
    QFETCH(QString, lang);
    QFETCH(QStringList, expected);

    session s;
    s.folder.copy_shipped({"config.ini", "lang.ini"});
    s.folder.write("config.ini", "[language]\nlang=" + lang.toUtf8() + "\n");
    if (present)
        s.folder.write("Con_icType.dll", text);
    s.start();
    // Groups read earlier stay in use when the catalogue cannot be.
    ic_class kept_group;
    kept_group.com_name = "kept";
    s.doc().Com_IC.emplace_back(kept_group);

    s.dialog->show();
    QCOMPARE(s.messages.shown.size(), size_t(1));
    const message& m = s.messages.shown.front();
    QCOMPARE(QString::fromStdString(m.caption), lang == "cn" ? QString("提示") : QString("warn"));
    const QString shown = QString::fromStdString(m.text);
    for (const QString& part : expected)
        QVERIFY2(shown.contains(part), qPrintable(shown));
    if (!shown.contains("没有IC型号联系厂家"))
        QVERIFY2(shown.contains(s.folder.system_path("Con_icType.dll")), qPrintable(shown));
    else
        QCOMPARE(shown, QString("没有IC型号联系厂家"));

    QCOMPARE(group_names(s.dialog->TreeView1), QStringList{"kept"});
    QCOMPARE(s.dialog->lbl3->text(), lang == "cn" ? QString("高  :  ") : QString("Height:"));

    // Still usable: OK without a chip refuses, and no project appears.
    s.dialog->btn3->click();
    QCOMPARE(s.shown().last(), lang == "cn" ? QString("选择IC型号") : QString("First select IC TYPE"));
    QVERIFY(s.dialog->isVisible());
    QVERIFY(s.doc().Tcontroller.empty());
}

void TestNewProject::lampTypeCompoundsInTheBox()
{
    session s;
    s.folder.copy_shipped(shipped);
    s.start();
    s.dialog->show();
    QCOMPARE(s.dialog->edt4->text(), QString("512"));

    struct step {
        int lamp;
        const char* box;
        const char* message; // null: none
    };
    const step steps[] = {
        {1, "384", "端口最大数量：384"},
        {0, "384", nullptr},
        {1, "288", "端口最大数量：288"},
        {2, "864", "端口最大数量：864"},
    };
    for (const step& st : steps) {
        const size_t before = s.messages.shown.size();
        choose(s.dialog->cbb2, st.lamp);
        QCOMPARE(s.doc().Tcontroller_t.RGB_Class, st.lamp);
        QCOMPARE(s.dialog->edt4->text(), QString(st.box));
        if (st.message) {
            QCOMPARE(s.messages.shown.size(), before + 1);
            QCOMPARE(s.messages.shown.back(), (message{st.message, "提示"}));
        } else {
            QCOMPARE(s.messages.shown.size(), before);
        }
    }
}

void TestNewProject::dmxChipSetsTheBoxTo512()
{
    session s;
    s.folder.copy_shipped(shipped);
    s.start();
    s.dialog->show();
    s.dialog->edt4->setText("300");
    s.doc().Tcontroller_t.port_nmax = 2048;

    // A group is a heading: choosing it changes nothing.
    s.dialog->TreeView1->setCurrentItem(s.dialog->TreeView1->topLevelItem(5));
    QVERIFY(s.doc().P_ic.com_name.empty());

    s.dialog->TreeView1->setCurrentItem(chip_node(s.dialog->TreeView1, "WS2812B"));
    QCOMPARE(QString::fromStdString(s.doc().P_ic.com_name), QString("WS2812B"));
    QCOMPARE(s.dialog->edt4->text(), QString("300"));
    QCOMPARE(s.dialog->redt1->toPlainText(), QString("单线归零码，800kHz，内置驱动IC的5050灯珠"));

    s.dialog->TreeView1->setCurrentItem(chip_node(s.dialog->TreeView1, "DMX512标准"));
    QCOMPARE(s.dialog->edt4->text(), QString("512"));
    QCOMPARE(s.doc().Tcontroller_t.port_nmax, 512);
    QCOMPARE(s.doc().P_ic.controllerID, 63);
    QCOMPARE(s.doc().P_ic.ff_chip, 3);
    QVERIFY(s.dialog->redt1->toPlainText().startsWith("DMX512协议"));
}

void TestNewProject::chosenChipFollowsAModelChange()
{
    session s;
    s.folder.copy_shipped(shipped);
    s.start();
    s.dialog->show();
    s.dialog->TreeView1->setCurrentItem(chip_node(s.dialog->TreeView1, "DMX512标准"));
    QCOMPARE(s.doc().P_ic.controllerID, 63); // KT-30's code

    // Each model's catalogue gives the chip its own code.
    struct row {
        int model;
        int32_t id;
    };
    for (const row& r : {row{4, 8}, row{1, 97}, row{2, 63}}) {
        s.dialog->edt4->setText("1000");
        choose(s.dialog->cbb1, r.model);
        QCOMPARE(s.doc().Tcontroller_t.t_num, r.model);
        QCOMPARE(QString::fromStdString(s.doc().P_ic.com_name), QString("DMX512标准"));
        QCOMPARE(s.doc().P_ic.controllerID, r.id);
        // The tree shows the kept chip without choosing it again.
        QTreeWidgetItem* current = s.dialog->TreeView1->currentItem();
        QVERIFY(current);
        QCOMPARE(current->text(0), QString("DMX512标准"));
        QCOMPARE(s.dialog->edt4->text(), QString("1000"));
    }

    // A chip the next model lacks stays chosen as it was.
    choose(s.dialog->cbb1, 0);
    s.dialog->TreeView1->setCurrentItem(chip_node(s.dialog->TreeView1, "GS8208"));
    choose(s.dialog->cbb1, 1);
    QCOMPARE(QString::fromStdString(s.doc().P_ic.com_name), QString("GS8208"));
    QVERIFY(!chip_node(s.dialog->TreeView1, "GS8208"));
    QVERIFY(!s.dialog->TreeView1->currentItem());
}

void TestNewProject::kt20RefusalKeepsTheDialogOpen()
{
    session s;
    s.folder.copy_shipped(shipped);
    s.start();
    s.dialog->show();
    choose(s.dialog->cbb1, 1);
    s.dialog->TreeView1->setCurrentItem(chip_node(s.dialog->TreeView1, "WS2811"));
    const z_canvas_class canvas = s.doc().p_canvas;

    s.dialog->btn3->click();
    QCOMPARE(s.messages.shown.back(), (message{"单机最大点数<512", "提示"}));
    QVERIFY(s.dialog->isVisible());
    QVERIFY(s.doc().Tcontroller.empty());
    QCOMPARE(s.doc().p_canvas.h, canvas.h);
    QCOMPARE(s.doc().p_canvas.jiange, canvas.jiange);

    // Half the canvas fits the single port.
    s.dialog->edt2->setText("16");
    s.dialog->btn3->click();
    QVERIFY(!s.dialog->isVisible());
    QCOMPARE(s.doc().Tcontroller.size(), size_t(1));
    QCOMPARE(s.doc().Tcontroller_t.port_n, 1);
}

void TestNewProject::emptyBoxMakesNoProject()
{
    session s;
    s.folder.copy_shipped(shipped);
    s.start();
    s.dialog->show();
    s.dialog->TreeView1->setCurrentItem(chip_node(s.dialog->TreeView1, "WS2811"));
    const std::string path = s.doc().p_savepath;

    struct row {
        QLineEdit* box;
        const char* text;
        const char* message;
    };
    const row rows[] = {
        {s.dialog->edt2, "", "画布高度须为 1 到 2048 之间的整数"},
        {s.dialog->edt3, "0", "画布宽度须为 1 到 2048 之间的整数"},
        {s.dialog->edt4, "", "端口最大点数须为 1 到 65535 之间的整数"},
        {s.dialog->edt4, "0", "端口最大点数须为 1 到 65535 之间的整数"},
    };
    for (const row& r : rows) {
        const QString kept = r.box->text();
        r.box->setText(r.text);
        s.dialog->btn3->click();
        QCOMPARE(s.shown().last(), QString(r.message));
        QVERIFY(s.dialog->isVisible());
        QVERIFY(s.doc().Tcontroller.empty());
        QCOMPARE(s.doc().p_savepath, path);
        r.box->setText(kept);
    }

    // The boxes take digits only.
    s.dialog->edt2->clear();
    QTest::keyClicks(s.dialog->edt2, "-1a2");
    QCOMPARE(s.dialog->edt2->text(), QString("12"));
}

void TestNewProject::okBuildsTheProject()
{
    session s;
    s.folder.copy_shipped(shipped);
    s.start();
    s.dialog->show();
    choose(s.dialog->cbb1, 4);
    s.dialog->TreeView1->setCurrentItem(chip_node(s.dialog->TreeView1, "WS2811"));
    s.dialog->edt2->setText("24");
    s.dialog->edt3->setText("40");
    s.dialog->edt4->setText("600");
    const QString path = s.folder.dir.path() + "/lobby.qv";
    s.dialog->edt1->setText(path);
    s.dialog->redt2->setPlainText("lobby ceiling");

    s.dialog->btn3->click();
    QVERIFY(!s.dialog->isVisible());
    QVERIFY2(s.messages.shown.empty(), qPrintable(s.shown().join('\n')));
    const project_document& doc = s.doc();
    QCOMPARE(doc.p_canvas.h, 24);
    QCOMPARE(doc.p_canvas.w, 40);
    QCOMPARE(doc.p_canvas.jiange, 16.0f);
    QCOMPARE(doc.p_canvas.cir_size, 8);
    QCOMPARE(QString::fromStdString(doc.Tcontroller_t.t_name), QString("KT-50"));
    QCOMPARE(doc.Tcontroller_t.port_n, 4);
    QCOMPARE(doc.Tcontroller_t.port_nmax, 1024);
    QCOMPARE(doc.Tcontroller_t.port_nmax_t, 600);
    QCOMPARE(QString::fromStdString(doc.Tcontroller_t.beiz), QString("lobby ceiling"));
    QCOMPARE(QString::fromStdString(doc.p_savepath), path);
    // The main window built the canvas: one controller with the model's ports.
    QCOMPARE(doc.Tcontroller.size(), size_t(1));
    QCOMPARE(doc.Tcontroller[0].portlist.size(), size_t(4));
    QCOMPARE(s.main->Button1->text(), QString("WS2811"));
}

void TestNewProject::browseSetsThePath()
{
    session s;
    s.start();
    QCOMPARE(s.dialog->edt1->text(), QDir::homePath() + "/0.qv");
    QCOMPARE(s.dialog->SaveDialog1->defaultSuffix(), QString("qv"));

    const QString chosen = s.folder.dir.path() + "/stage";
    QTimer::singleShot(0, s.dialog->SaveDialog1, [&] {
        s.dialog->SaveDialog1->selectFile(chosen);
        QMetaObject::invokeMethod(s.dialog->SaveDialog1, "accept");
    });
    s.dialog->btn1->click();
    QCOMPARE(s.dialog->edt1->text(), chosen + ".qv");
    QCOMPARE(QString::fromStdString(s.doc().p_savepath), chosen + ".qv");

    // Cancel closes the dialog and changes nothing.
    s.dialog->show();
    QTimer::singleShot(0, s.dialog->SaveDialog1, [&] { s.dialog->SaveDialog1->reject(); });
    s.dialog->btn1->click();
    QCOMPARE(QString::fromStdString(s.doc().p_savepath), chosen + ".qv");
    s.dialog->btn2->click();
    QVERIFY(!s.dialog->isVisible());
    QVERIFY(s.doc().Tcontroller.empty());
}

void TestNewProject::everyControlIsThere()
{
    session s;
    s.folder.copy_shipped(shipped);
    s.start();
    const QStringList names = {"grp1", "lbl3", "edt2", "lbl4", "edt3", "grp2", "lbl5",
                               "cbb1", "lbl6", "edt4", "lbl7", "cbb2", "grp3", "TreeView1",
                               "lbl1", "edt1", "btn1", "redt1", "lbl2", "redt2", "btn3", "btn2"};
    for (const QString& n : names)
        QVERIFY2(s.dialog->findChild<QWidget*>(n), qPrintable(n));
    QCOMPARE(s.dialog->windowTitle(), QString("NEW"));
    QVERIFY(s.dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(s.dialog->windowType(), Qt::Tool);
    QVERIFY(!s.dialog->isModal());
    QVERIFY(s.dialog->redt1->isReadOnly());

    // Showing centres it on the main window and gives the captions.
    s.main->setGeometry(100, 80, 1000, 700);
    s.dialog->show();
    QVERIFY((s.dialog->frameGeometry().center() - s.main->frameGeometry().center()).manhattanLength() <= 2);
    QCOMPARE(s.dialog->grp3->title(), QString("IC型号"));
    QCOMPARE(s.dialog->btn3->text(), QString("确定"));
}

QTEST_MAIN(TestNewProject)
#include "tst_new_project.moc"
