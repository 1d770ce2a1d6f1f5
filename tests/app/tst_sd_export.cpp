// The SD-card export dialog as a user meets it: its controls and defaults,
// the gamma and maximum sliders, the colour boxes of each lamp type and the
// order they give, the folder dialog with the folder remembered, the
// question about an existing folder, and exports through OK.
#include "Unit1.h"
#include "dialogs/sd_export_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <QApplication>
#include <QElapsedTimer>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <unistd.h>

#include "program_folder.h"

namespace fs = std::filesystem;

namespace {

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> main;
    TForm10* dialog = nullptr; // owned by the main window

    void start(const QStringList& shipped = {"config.ini", "lang.ini"})
    {
        folder.copy_shipped(shipped);
        main = std::make_unique<TForm1>(folder.paths(), &messages);
        dialog = new TForm10(*main);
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

// A project of the model with one port whose pixel 0 is (255, 0, 0) and
// pixel 1 is (1, 2, 3), one effect of one frame.
void two_pixel_project(project_document& doc, int t_num, int rgb_class, int32_t chip)
{
    doc.Tcontroller.clear();
    doc.ZTcolor_list.clear();
    doc.Tcontroller_t.t_num = t_num;
    doc.Tcontroller_t.t_name = std::string(controller_models[static_cast<size_t>(t_num)]);
    doc.Tcontroller_t.RGB_Class = rgb_class;
    doc.Tcontroller_t.port_n = *model_port_count(t_num);
    doc.Tcontroller_t.port_nmax = rgb_class == 2 ? 1536 : 512;
    doc.Tcontroller_t.port_nmax_t = doc.Tcontroller_t.port_nmax;
    doc.P_ic.com_name = "chip";
    doc.P_ic.controllerID = chip;
    doc.p_canvas.h = 2;
    doc.p_canvas.w = 2;
    const tcontrooler_type& t = doc.Tcontroller_t;
    doc.Tcontroller.emplace_back(t.port_n, t.port_nmax, t.port_nmax_t, t.t_name);
    for (int x = 0; x < 2; ++x) {
        z_back_Tcontroller dot;
        dot.dot_t = {float(x), 0.0f, 0.0f};
        doc.Tcontroller[0].portlist[0].dot_cs.push_back(dot);
        doc.Tcontroller[0].portlist[0].dot.push_back({});
    }
    frame f(4);
    f[0] = {255, 0, 0, 0};
    f[1] = {1, 2, 3, 0};
    doc.ZTcolor_list.push_back(tcolor_list_class{1, {f}});
}

std::vector<uint8_t> read_bytes(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything below a folder, hidden entries included: relative path ->
// bytes ("<folder>" for a folder).
std::map<QString, std::vector<uint8_t>> snapshot(const QString& root)
{
    std::map<QString, std::vector<uint8_t>> all;
    for (const auto& entry : fs::recursive_directory_iterator(root.toStdString())) {
        const QString rel = QString::fromStdString(fs::relative(entry.path(), root.toStdString()).string());
        if (entry.is_directory())
            all[rel] = {'<', 'd', '>'};
        else
            all[rel] = read_bytes(QString::fromStdString(entry.path().string()));
    }
    return all;
}

// A visible progress window of the dialog, if any.
QProgressDialog* shown_progress()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* bar = qobject_cast<QProgressDialog*>(w); bar && bar->isVisible())
            return bar;
    return nullptr;
}

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Answers the folder dialog once it is open: chooses `folder`, or cancels
// when it is empty. Then, when asked about an existing folder, answers
// with `answer` (Yes or No).
void answer_folder_dialog(TForm10* dialog, const QString& folder,
                          QMessageBox::StandardButton answer = QMessageBox::NoButton)
{
    QTimer::singleShot(0, dialog->SelectDirectory, [dialog, folder, answer] {
        if (answer != QMessageBox::NoButton) {
            QTimer::singleShot(0, dialog, [dialog, answer] {
                auto* box = dialog->findChild<QMessageBox*>("existing_folder_question");
                QVERIFY(box);
                box->button(answer)->click();
            });
        }
        if (folder.isEmpty()) {
            dialog->SelectDirectory->reject();
            return;
        }
        dialog->SelectDirectory->setDirectory(folder);
        dialog->SelectDirectory->selectFile(folder);
        QMetaObject::invokeMethod(dialog->SelectDirectory, "accept");
    });
}

} // namespace

class TestSdExport : public QObject {
    Q_OBJECT

private slots:
    void everyControlWithItsDefault();
    void captionsFromTheLanguageFile();
    void gammaSliderSetsTheLabelOnly();
    void maxSlidersRebuildTheTables();
    void colourBoxesByLampType_data();
    void colourBoxesByLampType();
    void colourBoxSwapsTheOrder();
    void wIsRefusedInAWProject();
    void orderLeftByAnRgbwProject();
    void exportThroughOk();
    void folderIsRememberedAndTheExistingFolderAsked();
    void noFolderNoExport();
    void badFolderNameInTheSettings();
    void cancelledExportLeavesNoCard();
    void questionAnsweredLateOrAtOnce_data();
    void questionAnsweredLateOrAtOnce();
    void cancelOrFullDiskLeavesTheEarlierCard_data();
    void cancelOrFullDiskLeavesTheEarlierCard();
    void secondOkDuringAnExportDoesNothing();
    void unsupportedChipGivesHeaders();
};

void TestSdExport::everyControlWithItsDefault()
{
    session s;
    s.start();
    TForm10* d = s.dialog;
    QCOMPARE(d->windowTitle(), QString("OUT SD"));
    QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(d->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(!d->isModal());
    QCOMPARE(d->size(), QSize(365, 581));
    QVERIFY(d->font().bold());
    QCOMPARE(d->font().pixelSize(), 11);
    QCOMPARE(d->font().family(), QString("Tahoma"));

    QCOMPARE(d->TrackBar1->minimum(), 1);
    QCOMPARE(d->TrackBar1->maximum(), 30);
    QCOMPARE(d->TrackBar1->value(), 18);
    QCOMPARE(d->TrackBar1->tickPosition(), QSlider::TicksBothSides);
    QCOMPARE(d->f10_gamma->text(), QString("1.8"));
    QCOMPARE(d->gamma_v(), 1.8);
    for (size_t k = 0; k < 4; ++k) {
        QCOMPARE(d->TrackBarMax[k]->minimum(), 0);
        QCOMPARE(d->TrackBarMax[k]->maximum(), 255);
        QCOMPARE(d->TrackBarMax[k]->value(), 255);
        QCOMPARE(d->TrackBarMax[k]->tickPosition(), QSlider::NoTicks);
        QCOMPARE(d->f10_max[k]->text(), QString("100%"));
        QCOMPARE(d->f10_lb[k]->text(), QString("CH%1").arg(k + 1));
        QCOMPARE(d->f10_ch[k]->title(), QString("CH%1").arg(k + 1));
        QVERIFY(d->ColorBox[k]);
    }
    QVERIFY(d->Edit1->isReadOnly());
    QCOMPARE(d->f10_pwm->text(), QString("PWM~"));
    QVERIFY(!d->f10_pwm->isChecked());
    QCOMPARE(items(d->ComboBox1), QStringList{"ALL"});
    QCOMPARE(d->ComboBox1->currentText(), QString("ALL"));
    QCOMPARE(d->f10_ok->text(), QString("OK"));
    QCOMPARE(d->f10_cancel->text(), QString("Cancel"));
    QCOMPARE(d->f10_g1->title(), QString("Gamma"));
    QCOMPARE(d->f10_g2->title(), QString("Max"));
    QVERIFY(d->strDirectory1().isEmpty());

    // The program starts with the identity order; the tables are those of
    // gamma 1.8 with every maximum 255.
    const out_class& o = s.doc().output;
    for (int k = 0; k < 4; ++k)
        QCOMPARE(o.rgb_ord[size_t(k)].ID, k);
    QCOMPARE(int(d->tables().gamma1()[128]), 74);
    QCOMPARE(int(d->tables().gamma4()[255]), 255);

    two_pixel_project(s.doc(), 1, 0, 16);
    d->show();
    QCOMPARE(d->Edit1->text(), QString("RGB"));
    // Cancel closes it and keeps the sliders.
    d->TrackBarMax[1]->setValue(100);
    d->f10_cancel->click();
    QVERIFY(!d->isVisible());
    d->show();
    QCOMPARE(d->TrackBarMax[1]->value(), 100);
    QCOMPARE(int(s.doc().output.color_max[1]), 100);
}

void TestSdExport::captionsFromTheLanguageFile()
{
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 1, 16);
    s.doc().lg = "en";
    s.dialog->show();
    QCOMPARE(s.dialog->f10_lb5->text(), QString("RGBW: "));
    s.dialog->close();
    s.doc().lg = "cn";
    s.dialog->show();
    QCOMPARE(s.dialog->f10_lb5->text(), QString::fromUtf8("RGBW： "));
    QCOMPARE(s.dialog->f10_ch[3]->title(), QString("CH4"));
    // Every section the dialog reads is in the shipped file.
    QSettings lang(s.folder.system_path("lang.ini"), QSettings::IniFormat);
    for (const caption_source& c : TForm10::caption_sections()) {
        QVERIFY2(lang.contains(c.section + "/cn"), qPrintable(c.section));
        QVERIFY2(lang.contains(c.section + "/en"), qPrintable(c.section));
        QVERIFY2(s.dialog->findChild<QWidget*>(c.object_name), qPrintable(c.object_name));
    }
}

void TestSdExport::gammaSliderSetsTheLabelOnly()
{
    session s;
    s.start();
    TForm10* d = s.dialog;
    const channel_tables before = d->tables();
    const std::pair<int, QString> cases[] = {{10, "1"}, {25, "2.5"}, {1, "0.1"}, {30, "3"}, {22, "2.2"}};
    for (const auto& [position, label] : cases) {
        d->TrackBar1->setValue(position);
        QCOMPARE(d->f10_gamma->text(), label);
        QCOMPARE(d->gamma_v(), position / 10.0);
    }
    QVERIFY(d->tables().gamma == before.gamma);
}

void TestSdExport::maxSlidersRebuildTheTables()
{
    session s;
    s.start();
    TForm10* d = s.dialog;
    d->TrackBarMax[1]->setValue(0);
    QCOMPARE(d->f10_max[1]->text(), QString("0"));
    QCOMPARE(int(s.doc().output.color_max[1]), 0);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(int(d->tables().gamma2()[size_t(i)]), 0);
    d->TrackBarMax[2]->setValue(128);
    QCOMPARE(d->f10_max[2]->text(), QString("128"));
    QCOMPARE(int(d->tables().gamma3()[255]), 128);

    // PWM~ takes effect the next time the tables are built.
    d->f10_pwm->setChecked(true);
    d->TrackBarMax[0]->setValue(254);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(int(d->tables().gamma2()[size_t(i)]), 255);
    QCOMPARE(int(d->tables().gamma1()[0]), 255);
    QCOMPARE(int(d->tables().gamma1()[255]), 1);
    // Gamma 1.8 with every maximum 255 and PWM: entry 128 is 181.
    d->TrackBarMax[0]->setValue(255);
    d->TrackBarMax[1]->setValue(255);
    d->TrackBarMax[2]->setValue(255);
    QCOMPARE(int(d->tables().gamma1()[128]), 181);
}

void TestSdExport::colourBoxesByLampType_data()
{
    QTest::addColumn<int>("lamp");
    QTest::addColumn<QStringList>("letters");
    QTest::addColumn<bool>("ch4");
    QTest::addColumn<QString>("order");
    QTest::newRow("RGB") << 0 << QStringList{"R", "G", "B"} << false << "RGB";
    QTest::newRow("RGBW") << 1 << QStringList{"R", "G", "B", "W"} << true << "RGBW";
    QTest::newRow("W") << 2 << QStringList{"R", "G", "B", "W"} << false << "RGB";
}

void TestSdExport::colourBoxesByLampType()
{
    QFETCH(int, lamp);
    QFETCH(QStringList, letters);
    QFETCH(bool, ch4);
    QFETCH(QString, order);
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, lamp, 16);
    s.dialog->show();
    for (int k = 0; k < 3; ++k) {
        QVERIFY(s.dialog->f10_ch[size_t(k)]->isVisible());
        QCOMPARE(items(s.dialog->ColorBox[size_t(k)]), letters);
        QCOMPARE(s.dialog->ColorBox[size_t(k)]->currentIndex(), k);
    }
    QCOMPARE(s.dialog->f10_ch[3]->isVisible(), ch4);
    QCOMPARE(items(s.dialog->ColorBox[3]).isEmpty(), !ch4);
    QCOMPARE(s.dialog->Edit1->text(), order);
    // Green's swatch is the darker green 0x008000.
    const QImage g = s.dialog->ColorBox[0]->itemIcon(1).pixmap(14, 14).toImage();
    QCOMPARE(g.pixelColor(7, 7), QColor(0, 0x80, 0));
}

void TestSdExport::colourBoxSwapsTheOrder()
{
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 0, 16);
    s.dialog->show();
    s.dialog->ColorBox[0]->setCurrentIndex(2); // CH1 := "B"
    QCOMPARE(s.dialog->Edit1->text(), QString("BGR"));
    const auto& o = s.doc().output.rgb_ord;
    QCOMPARE(QString::fromStdString(o[0].name + o[1].name + o[2].name + o[3].name), QString("BGRW"));
    QCOMPARE(s.dialog->ColorBox[0]->currentText(), QString("B"));
    QCOMPARE(s.dialog->ColorBox[2]->currentText(), QString("R"));
    // The letter a channel already carries changes nothing.
    s.dialog->cl_ordcolor("G", 1);
    QCOMPARE(s.dialog->Edit1->text(), QString("BGR"));
    // The order outlives the dialog.
    s.dialog->close();
    s.dialog->show();
    QCOMPARE(s.dialog->Edit1->text(), QString("BGR"));
    QVERIFY(s.messages.shown.empty());

    two_pixel_project(s.doc(), 1, 1, 16);
    s.dialog->close();
    s.dialog->show();
    s.dialog->ColorBox[3]->setCurrentIndex(1); // CH4 := "G"
    QCOMPARE(s.dialog->Edit1->text(), QString("BWRG"));
}

void TestSdExport::wIsRefusedInAWProject()
{
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 2, 16);
    s.dialog->show();
    s.dialog->ColorBox[0]->setCurrentIndex(3); // CH1 := "W"
    QCOMPARE(s.dialog->ColorBox[0]->currentText(), QString("R"));
    QCOMPARE(s.dialog->Edit1->text(), QString("RGB"));
    QCOMPARE(s.doc().output.rgb_ord[3].name, std::string("W"));
    QCOMPARE(s.messages.shown.size(), size_t(1));
    QVERIFY(s.shown().front().contains("W"));
    // The other letters still swap.
    s.dialog->ColorBox[1]->setCurrentIndex(2);
    QCOMPARE(s.dialog->Edit1->text(), QString("RBG"));
}

void TestSdExport::orderLeftByAnRgbwProject()
{
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 1, 16);
    s.dialog->show();
    s.dialog->ColorBox[0]->setCurrentIndex(3); // CH1 := "W" in an RGBW project
    QCOMPARE(s.dialog->Edit1->text(), QString("WGBR"));
    s.dialog->close();
    two_pixel_project(s.doc(), 1, 0, 16); // an RGB project next
    s.dialog->show();
    QCOMPARE(s.dialog->Edit1->text(), QString("RGB"));
    QCOMPARE(s.doc().output.rgb_ord[3].name, std::string("W"));
}

void TestSdExport::exportThroughOk()
{
    const struct {
        int t_num;
        bool pwm;
        std::vector<uint8_t> first;
        QString folder; // below the chosen one
    } cases[] = {
        {1, false, {0xFF, 0x00, 0x00, 0x80, 0x40, 0xC0}, "SD/"},
        {0, false, {0xFF, 0x00, 0x00, 0x01, 0x02, 0x03}, ""},
        {0, true, {0x00, 0xFF, 0xFF, 0xFE, 0xFD, 0xFC}, ""},
    };
    for (const auto& c : cases) {
        session s;
        s.start();
        two_pixel_project(s.doc(), c.t_num, 0, 16);
        TForm10* d = s.dialog;
        d->set_header_seed(5);
        d->show();
        d->TrackBar1->setValue(10); // gamma 1.0: identity tables
        d->f10_pwm->setChecked(c.pwm);
        const QString chosen = s.folder.dir.path() + "/card";
        QDir().mkpath(chosen);
        answer_folder_dialog(d, chosen);
        d->f10_ok->click();
        QCOMPARE(d->last_status(), sd_export_status::written);
        QCOMPARE(d->strDirectory1(), chosen);
        QCOMPARE(s.messages.shown, (std::vector<message>{{"OUT OK", "warn"}}));
        QVERIFY(!d->isVisible());

        const std::vector<uint8_t> bytes = read_bytes(chosen + "/" + c.folder + "1/0.bin");
        QCOMPARE(bytes.size(), size_t(512 + 1536));
        QCOMPARE(std::vector<uint8_t>(bytes.begin() + 512, bytes.begin() + 518), c.first);

        // Bit for bit what the export writes with the same settings.
        sd_export_settings settings;
        settings.tables = setgamaa(1.0, {255, 255, 255, 255}, c.pwm);
        settings.seed = 5;
        sd_export_request request;
        request.chosen_folder = (s.folder.dir.path() + "/again").toStdString();
        request.z_path = "SD";
        QCOMPARE(export_sd_card(s.doc(), request, settings).status, sd_export_status::written);
        QCOMPARE(read_bytes(s.folder.dir.path() + "/again/" + c.folder + "1/0.bin"), bytes);
    }
}

void TestSdExport::folderIsRememberedAndTheExistingFolderAsked()
{
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 0, 16);
    TForm10* d = s.dialog;
    const QString chosen = s.folder.dir.path() + "/card";
    QDir().mkpath(chosen);
    d->show();
    answer_folder_dialog(d, chosen);
    d->f10_ok->click();
    QCOMPARE(d->last_status(), sd_export_status::written);

    // Next time the folder dialog is cancelled: the folder chosen before is
    // used, and its export folder exists now. "No" leaves it as it is and
    // writes nothing; the dialog stays open.
    QFile note(chosen + "/SD/note.txt");
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write("mine");
    note.close();
    const auto before = snapshot(s.folder.dir.path());
    d->show();
    answer_folder_dialog(d, QString(), QMessageBox::No);
    d->f10_ok->click();
    QCOMPARE(d->last_status(), sd_export_status::declined);
    QCOMPARE(d->strDirectory1(), chosen);
    QVERIFY(d->isVisible());
    QVERIFY(snapshot(s.folder.dir.path()) == before);
    QCOMPARE(s.messages.shown.size(), size_t(1));

    // "Yes" replaces the export folder with the new card.
    answer_folder_dialog(d, QString(), QMessageBox::Yes);
    d->f10_ok->click();
    QCOMPARE(d->last_status(), sd_export_status::written);
    QVERIFY(!QFile::exists(chosen + "/SD/note.txt"));
    QVERIFY(QFile::exists(chosen + "/SD/1/0.bin"));
    QCOMPARE(s.messages.shown.size(), size_t(2));
}

void TestSdExport::noFolderNoExport()
{
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 0, 16);
    s.dialog->show();
    answer_folder_dialog(s.dialog, QString());
    s.dialog->f10_ok->click();
    QCOMPARE(s.dialog->last_status(), sd_export_status::no_folder);
    QVERIFY(s.dialog->isVisible());
    QVERIFY(s.messages.shown.empty());
}

void TestSdExport::badFolderNameInTheSettings()
{
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 0, 16);
    s.doc().z_path = "..";
    s.doc().lg = "en";
    const QString chosen = s.folder.dir.path() + "/card";
    QDir().mkpath(chosen + "/1");
    s.dialog->show();
    answer_folder_dialog(s.dialog, chosen);
    s.dialog->f10_ok->click();
    QCOMPARE(s.dialog->last_status(), sd_export_status::failed);
    QVERIFY(s.dialog->isVisible());
    QCOMPARE(s.messages.shown.size(), size_t(1));
    QVERIFY(s.shown().front().contains("not a plain folder name"));
    QCOMPARE(s.messages.shown.front().caption, std::string("warn"));
    QVERIFY(QDir(chosen + "/1").exists());
    QVERIFY(QFile::exists(s.folder.system_path("config.ini")));
}

void TestSdExport::cancelledExportLeavesNoCard()
{
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 0, 16);
    s.doc().ZTcolor_list[0].ZTcolor.resize(50, s.doc().ZTcolor_list[0].ZTcolor[0]);
    TForm10* d = s.dialog;
    const QString chosen = s.folder.dir.path() + "/card";
    QDir().mkpath(chosen);
    d->show();
    // The progress dialog's Cancel, pressed as soon as the export runs.
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, d, [d] {
        if (d->progress)
            d->progress->cancel();
    });
    watcher.start(0);
    answer_folder_dialog(d, chosen);
    d->f10_ok->click();
    watcher.stop();
    QCOMPARE(d->last_status(), sd_export_status::cancelled);
    QVERIFY(d->isVisible());
    QVERIFY(s.messages.shown.empty());
    QVERIFY(!QFile::exists(chosen + "/SD/1/0.bin"));
    QVERIFY(!QDir(chosen + "/SD").exists());
}

void TestSdExport::questionAnsweredLateOrAtOnce_data()
{
    QTest::addColumn<int>("delay_ms");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes after 2 s") << 2000 << true;
    QTest::newRow("No after 2 s") << 2000 << false;
    QTest::newRow("Yes at once") << 0 << true;
    QTest::newRow("No at once") << 0 << false;
    // Longer than a progress window waits before showing itself unasked.
    QTest::newRow("No after 5 s") << 5000 << false;
}

// The question about an existing folder comes before any writing and any
// progress window; however long it stays open, nothing covers it and the
// earlier card is untouched until it is answered.
void TestSdExport::questionAnsweredLateOrAtOnce()
{
    QFETCH(int, delay_ms);
    QFETCH(bool, yes);
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 0, 16);
    // Enough frames that the export outlasts the progress window's delay.
    s.doc().ZTcolor_list[0].ZTcolor.resize(400, s.doc().ZTcolor_list[0].ZTcolor[0]);
    TForm10* d = s.dialog;
    const QString chosen = s.folder.dir.path() + "/card";
    QDir().mkpath(chosen + "/SD/1");
    QDir().mkpath(chosen + "/SD/2");
    std::ofstream((chosen + "/SD/1/0.bin").toStdString()) << "the earlier card";
    std::ofstream((chosen + "/SD/2/0.bin").toStdString()) << "its second controller";
    const auto before = snapshot(chosen);
    d->show();

    bool answered = false, covered = false, touched = false;
    QMessageBox* seen = nullptr;
    QElapsedTimer since_seen;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, d, [&] {
        if (answered)
            return;
        auto* box = d->findChild<QMessageBox*>("existing_folder_question");
        if (!box || !box->isVisible())
            return;
        if (seen != box) {
            seen = box;
            since_seen.start();
        }
        covered = covered || shown_progress() != nullptr || QApplication::activeModalWidget() != box;
        touched = touched || snapshot(chosen) != before;
        if (since_seen.elapsed() >= delay_ms) {
            answered = true;
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        }
    });
    watcher.start(20);
    answer_folder_dialog(d, chosen);
    d->f10_ok->click();
    watcher.stop();

    QVERIFY(answered);
    QVERIFY2(!covered, "a progress window showed, or another window was modal, while the question was open");
    QVERIFY2(!touched, "the card changed before the question was answered");
    QVERIFY(!shown_progress());
    if (yes) {
        QCOMPARE(d->last_status(), sd_export_status::written);
        QCOMPARE(s.messages.shown, (std::vector<message>{{"OUT OK", "warn"}}));
        QCOMPARE(read_bytes(chosen + "/SD/1/0.bin").size(), size_t(512 + 400 * 1536));
        QVERIFY(!QFile::exists(chosen + "/SD/2/0.bin"));
        QCOMPARE(QDir(chosen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"SD"});
    } else {
        QCOMPARE(d->last_status(), sd_export_status::declined);
        QVERIFY(s.messages.shown.empty());
        QVERIFY(d->isVisible());
        QVERIFY(snapshot(chosen) == before);
    }
}

void TestSdExport::cancelOrFullDiskLeavesTheEarlierCard_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancel") << true;
    QTest::newRow("disk full") << false;
}

// An export over an earlier card, stopped by the progress window's Cancel
// or by a disk that fills up part-way: the earlier card stays byte for byte
// and no hidden folder is left.
void TestSdExport::cancelOrFullDiskLeavesTheEarlierCard()
{
    QFETCH(bool, cancel);
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 0, 16);
    s.doc().lg = "en";
    s.doc().ZTcolor_list[0].ZTcolor.resize(50, s.doc().ZTcolor_list[0].ZTcolor[0]);
    TForm10* d = s.dialog;
    const QString chosen = s.folder.dir.path() + "/card";
    sd_export_request request;
    request.chosen_folder = chosen.toStdString();
    request.z_path = "SD";
    sd_export_settings earlier;
    earlier.seed = 3;
    QDir().mkpath(chosen);
    QCOMPARE(export_sd_card(s.doc(), request, earlier).status, sd_export_status::written);
    std::ofstream((chosen + "/SD/note.txt").toStdString()) << "mine";
    const auto before = snapshot(chosen);

    int writes = 0;
    d->set_write_function([&writes](int fd, const void* data, size_t size) -> ssize_t {
        if (++writes == 7) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    });
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, d, [d, cancel] {
        if (cancel && d->progress)
            d->progress->cancel();
    });
    watcher.start(0);
    d->show();
    answer_folder_dialog(d, chosen, QMessageBox::Yes);
    d->f10_ok->click();
    watcher.stop();

    QCOMPARE(d->last_status(), cancel ? sd_export_status::cancelled : sd_export_status::failed);
    QVERIFY(d->isVisible());
    if (cancel) {
        QVERIFY(s.messages.shown.empty());
    } else {
        QCOMPARE(s.messages.shown.size(), size_t(1));
        QVERIFY2(s.shown().front().contains("No space left on device"), qPrintable(s.shown().front()));
        QVERIFY2(s.shown().front().contains("was left as it was"), qPrintable(s.shown().front()));
    }
    QVERIFY(snapshot(chosen) == before);
}

// The export lets events through while it runs; OK pressed again then must
// not start a second export (its folder dialog, its question) over the
// first one.
void TestSdExport::secondOkDuringAnExportDoesNothing()
{
    session s;
    s.start();
    two_pixel_project(s.doc(), 1, 0, 16);
    s.doc().ZTcolor_list[0].ZTcolor.resize(50, s.doc().ZTcolor_list[0].ZTcolor[0]);
    TForm10* d = s.dialog;
    const QString chosen = s.folder.dir.path() + "/card";
    QDir().mkpath(chosen);
    bool pressed = false, second_export = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, d, [&] {
        if (pressed || !d->progress)
            return;
        pressed = true;
        QTimer::singleShot(0, d->SelectDirectory, [&] {
            if (d->SelectDirectory->isVisible()) {
                second_export = true;
                d->SelectDirectory->reject();
            }
        });
        d->f10_ok->click();
    });
    watcher.start(0);
    d->show();
    answer_folder_dialog(d, chosen);
    d->f10_ok->click();
    watcher.stop();
    QVERIFY(pressed);
    QVERIFY(!second_export);
    QCOMPARE(d->last_status(), sd_export_status::written);
    QCOMPARE(s.messages.shown, (std::vector<message>{{"OUT OK", "warn"}}));
    QCOMPARE(read_bytes(chosen + "/SD/1/0.bin").size(), size_t(512 + 50 * 1536));
}

void TestSdExport::unsupportedChipGivesHeaders()
{
    session s;
    s.start();
    two_pixel_project(s.doc(), 3, 0, 97); // KT-40 does not play chip 97
    s.doc().Tcontroller[0].portlist.resize(2);
    const QString chosen = s.folder.dir.path() + "/card";
    QDir().mkpath(chosen);
    s.dialog->show();
    answer_folder_dialog(s.dialog, chosen);
    s.dialog->f10_ok->click();
    QCOMPARE(s.dialog->last_status(), sd_export_status::written);
    const std::vector<uint8_t> bytes = read_bytes(chosen + "/SD/1/0.bin");
    QCOMPARE(bytes.size(), size_t(512));
    QCOMPARE(int(bytes[511]), bytes[509] ^ bytes[510]);
}

QTEST_MAIN(TestSdExport)
#include "tst_sd_export.moc"
