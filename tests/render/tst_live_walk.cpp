// A walk watched on the view: started from the General page, the walk shows
// its frame on the Edit page's dots, as it goes to the wall (drawn, read back
// from the framebuffer).
#include "Unit1.h"
#include "gl_panel.h"
#include "live_output_panel.h"
#include "program_folder.h"

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Three dots on row 1, columns 1-3, in port 1 of controller 1.
void wire_three(TForm1& w, const QTemporaryDir& dir)
{
    project_document& doc = w.document();
    doc.p_canvas.h = doc.p_canvas.w = 6;
    doc.p_canvas.jiange = 32;
    doc.p_canvas.cir_size = 16;
    doc.Tcontroller_t = {"KT-30", 2, 0, 1, 512, 512, "", 0, 0, 0};
    doc.P_ic.com_name = "WS2811";
    w.new_canvas();
    TController_Class& c = doc.Tcontroller.at(0);
    for (int k = 0; k < 3; ++k) {
        z_back_Tcontroller d;
        d.dot_t = {float(k + 1), 1.0f, 0.5f};
        d.t_array = {0, 0, k};
        c.portlist[0].dot_cs.push_back(d);
        c.portlist[0].dot.push_back({});
    }
    w.tcontroller_to_z_pbackdot();
    // Saved and opened again, so the view builds its buffers from the wiring
    // as it does for any project.
    doc.p_savepath = (dir.path() + QStringLiteral("/walk.qv")).toStdString();
    QVERIFY(w.save_file());
    QVERIFY(w.open_file(QString::fromStdString(doc.p_savepath), false));
}

QRgb at_node(TForm1& w, int column, int row)
{
    const z_canvas_class& c = w.document().p_canvas;
    const QImage picture = w.gl_view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // A little off the node's centre, which carries the grid's own mark.
    const float off = c.jiange / 4;
    return picture.pixel(int(c.left_top.x + column * c.jiange + off), int(c.left_top.y + row * c.jiange + off));
}

} // namespace

class TestLiveWalk : public QObject {
    Q_OBJECT
private slots:
    void theViewShowsTheWalk()
    {
        program_folder folder;
        folder.copy_shipped({"config.ini", "lang.ini", "vert.ocx", "frag.ocx"});
        recording_message_sink messages;
        TForm1 w(folder.paths(), &messages);
        QVERIFY(w.gl_view);
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTemporaryDir dir;
        wire_three(w, dir);
        w.PageControl1->setCurrentIndex(2); // the walk moves to the edit page
        live_output_panel* panel = open_live_output_panel(w);

        // Full green: every wired dot green, the nodes between them not.
        panel->walk_mode_box->setCurrentIndex(3);
        panel->walk_colour_box->setCurrentIndex(1);
        QVERIFY(panel->start_walk());
        panel->stop_walk();
        QCOMPARE(w.PageControl1->currentIndex(), 1);
        QApplication::processEvents();
        for (int column = 1; column <= 3; ++column) {
            const QRgb dot = at_node(w, column, 1);
            QVERIFY2(qGreen(dot) > 100 && qRed(dot) < 60 && qBlue(dot) < 60,
                     qPrintable(QStringLiteral("node %1: %2").arg(column).arg(dot, 8, 16)));
        }
        QVERIFY(qGreen(at_node(w, 1, 3)) < 60);

        // Pixel 2 of port 1: only the middle dot lit (white).
        panel->walk_mode_box->setCurrentIndex(2);
        panel->walk_pixel->setValue(2);
        QVERIFY(panel->start_walk());
        panel->stop_walk();
        QApplication::processEvents();
        const QRgb lit = at_node(w, 2, 1), dark = at_node(w, 1, 1);
        QVERIFY2(qRed(lit) > 100 && qGreen(lit) > 100 && qBlue(lit) > 100, qPrintable(QString::number(lit, 16)));
        QVERIFY2(qGreen(dark) < 60, qPrintable(QString::number(dark, 16)));
        QVERIFY(messages.shown.empty());
    }
};

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(gl_panel::surface_format());
    QApplication app(argc, argv);
    TestLiveWalk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_walk.moc"
