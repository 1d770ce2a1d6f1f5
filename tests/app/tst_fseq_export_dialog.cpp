// The FSEQ window as a user meets it: its button on the General page in
// both languages, an export of the current project with the tables of
// "OUT SD" or raw, and a sequence imported back into the current effect.
#include "Unit1.h"
#include "dialogs/fseq_export_dialog.h"
#include "dialogs/sd_export_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "program_folder.h"

namespace {

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> main;

    void start()
    {
        folder.copy_shipped({"config.ini", "lang.ini"});
        main = std::make_unique<TForm1>(folder.paths(), &messages);
    }
    project_document& doc() { return main->document(); }
};

// One KT-20 port with pixels on nodes 0 and 1 of a 2 x 2 grid, one effect
// of two frames.
void two_pixel_project(project_document& doc)
{
    doc.Tcontroller.clear();
    doc.ZTcolor_list.clear();
    doc.Tcontroller_t.t_num = 1;
    doc.Tcontroller_t.t_name = "KT-20";
    doc.Tcontroller_t.RGB_Class = 0;
    doc.Tcontroller_t.port_n = 1;
    doc.Tcontroller_t.port_nmax = 512;
    doc.Tcontroller_t.port_nmax_t = 512;
    doc.p_canvas.h = 2;
    doc.p_canvas.w = 2;
    doc.Tcontroller.emplace_back(1, 512, 512, "KT-20");
    for (int x = 0; x < 2; ++x) {
        z_back_Tcontroller dot;
        dot.dot_t = {float(x), 0.0f, 0.0f};
        doc.Tcontroller[0].portlist[0].dot_cs.push_back(dot);
        doc.Tcontroller[0].portlist[0].dot.push_back({});
    }
    frame f(4);
    f[0] = {255, 0, 0, 0};
    f[1] = {1, 2, 3, 0};
    frame g = f;
    g[0] = {128, 64, 32, 0};
    doc.ZTcolor_list.push_back(tcolor_list_class{1, {f, g}});
    doc.ZTColor_n = 0;
}

std::vector<uint8_t> frames_of(const QString& path)
{
    fseq_parse_result r = read_fseq_file(path.toStdString());
    if (!r.file)
        return {};
    std::vector<uint8_t> bytes;
    fseq_problem p;
    r.file->read_frames(0, r.file->header().frame_count, bytes, p);
    return bytes;
}

} // namespace

class tst_fseq_export_dialog : public QObject {
    Q_OBJECT

private slots:
    void button_on_the_general_page()
    {
        session s;
        s.start();
        auto* button = s.main->findChild<QToolButton*>("b_fseq");
        QVERIFY(button);
        s.main->langselec("en");
        QCOMPARE(button->text(), QString("FSEQ export"));
        s.main->langselec("cn");
        QCOMPARE(button->text(), QString::fromUtf8("FSEQ导出"));
    }

    void exports_with_the_tables_of_out_sd_or_raw()
    {
        session s;
        s.start();
        two_pixel_project(s.doc());
        fseq_export_dialog* d = open_fseq_export_dialog(*s.main);
        QVERIFY(d->isVisible());
        QCOMPARE(d->step_box->value(), 30);
        QTemporaryDir dir;
        d->raw_box->setChecked(true);
        QVERIFY(d->export_to(dir.path() + "/raw").written);
        QCOMPARE(frames_of(dir.path() + "/raw/0.fseq"), (std::vector<uint8_t>{255, 0, 0, 1, 2, 3, 128, 64, 32, 1, 2, 3}));
        QVERIFY(QFile::exists(dir.path() + "/raw/channel_map.csv"));

        // Gamma 1.0 and CH1 at most 0 in "OUT SD".
        TForm10* sd = s.main->Form10;
        QVERIFY(sd);
        sd->TrackBar1->setValue(10);
        sd->TrackBarMax[0]->setValue(0);
        d->raw_box->setChecked(false);
        d->kind_box->setCurrentIndex(1);
        QVERIFY(d->export_to(dir.path() + "/cards").written);
        QCOMPARE(frames_of(dir.path() + "/cards/1/0.fseq"), (std::vector<uint8_t>{0, 0, 0, 0, 2, 3, 0, 64, 32, 0, 2, 3}));
    }

    void imports_into_the_current_effect()
    {
        session s;
        s.start();
        two_pixel_project(s.doc());
        fseq_export_dialog* d = open_fseq_export_dialog(*s.main);
        QTemporaryDir dir;
        d->raw_box->setChecked(true);
        QVERIFY(d->export_to(dir.path()).written);
        d->first_box->setValue(2);
        const fseq_import_result r = d->import_from(dir.path() + "/0.fseq");
        QVERIFY(!r.problem);
        QCOMPARE(r.added, 1);
        const std::vector<frame>& frames = s.doc().ZTcolor_list[0].ZTcolor;
        QCOMPARE(frames.size(), size_t(3));
        QVERIFY(frames[2] == s.doc().ZTcolor_list[0].ZTcolor[1]);
        QCOMPARE(s.doc().TotalFrames, 3);

        // A damaged file: a message naming it, and nothing appended.
        QFile bad(dir.path() + "/bad.fseq");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("PSEQ");
        bad.close();
        s.messages.shown.clear();
        QVERIFY(d->import_from(dir.path() + "/bad.fseq").problem);
        QCOMPARE(s.doc().ZTcolor_list[0].ZTcolor.size(), size_t(3));
        QVERIFY(!s.messages.shown.empty());
        QVERIFY(QString::fromStdString(s.messages.shown.back().text).contains("bad.fseq"));
    }
};

QTEST_MAIN(tst_fseq_export_dialog)
#include "tst_fseq_export_dialog.moc"
