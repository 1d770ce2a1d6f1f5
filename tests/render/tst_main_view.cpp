// The main window's drawing panel as a user sees it: a new project, a wired
// region and a zoom far enough for labels, read back from the OpenGL view.
#include "Unit1.h"
#include "gl_panel.h"
#include "program_folder.h"
#include "region_fill.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

class TestMainView : public QObject {
    Q_OBJECT

private slots:
    void labelsDrawOverTheWiredDots()
    {
        program_folder folder;
        folder.copy_shipped({"config.ini", "lang.ini", "vert.ocx", "frag.ocx"});
        recording_message_sink messages;
        TForm1 w(folder.paths(), &messages);
        QVERIFY(w.gl_view);
        w.resize(1000, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        project_document& doc = w.document();
        doc.p_canvas.h = doc.p_canvas.w = 8;
        doc.p_canvas.jiange = 16;
        doc.p_canvas.cir_size = 8;
        doc.Tcontroller_t = {"KT-30", 2, 0, 1, 512, 512, "", 0, 0, 0};
        doc.P_ic.com_name = "WS2811";
        w.new_canvas();
        doc.m_info_s = {0, 0};
        doc.m_info_e = {3, 1};
        set_auto_m1(doc);
        // Zoom about the first dot until the spacing passes 64.
        const QPointF at(doc.p_canvas.left_top.x, doc.p_canvas.left_top.y);
        for (int i = 0; i < 3; ++i) {
            QWheelEvent wheel(at, w.Panel3->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(w.Panel3, &wheel);
        }
        QCOMPARE(doc.p_canvas.jiange, 128.0f);

        const QImage picture = w.gl_view->grabFramebuffer();
        const auto& first = doc.Tcontroller[0].portlist[0].dot[0].pix;
        const QRgb centre = picture.pixel(int(first.x) + 10, int(first.y) + 10);
        QCOMPARE(qRed(centre), 255); // magenta first dot, under its label
        QCOMPARE(qGreen(centre), 0);
        QCOMPARE(qBlue(centre), 255);
        const QRgb background = picture.pixel(int(first.x) + 64, int(first.y) + 64);
        QCOMPARE(qBlue(background), 0x1E); // the design page's dark blue
        QVERIFY(messages.shown.empty());
    }
};

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(gl_panel::surface_format());
    QApplication app(argc, argv);
    TestMainView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_view.moc"
