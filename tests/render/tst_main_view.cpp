// The main window's drawing panel as a user sees it: a new project, a wired
// region and a zoom far enough for labels, read back from the OpenGL view.
#include "Unit1.h"
#include "gl_panel.h"
#include "program_folder.h"
#include "region_fill.h"

#include <QApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>

namespace {

// Pixels of two pictures of one size that differ by more than a rounding.
int differing_pixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                 std::abs(qBlue(p) - qBlue(q)) > 2;
        }
    return n;
}

// A KT-30 project of side x side nodes at the given spacing, with the
// region from node (0, 0) to the next-node corner `wired` wired in S order.
void new_wired_project(TForm1& w, int side, float spacing, grid_pos wired)
{
    project_document& doc = w.document();
    tool_state& tools = w.tools();
    doc.p_canvas.h = doc.p_canvas.w = side;
    doc.p_canvas.jiange = spacing;
    doc.p_canvas.cir_size = static_cast<int32_t>(spacing / 2);
    doc.Tcontroller_t = {"KT-30", 2, 0, 1, 512, 512, "", 0, 0, 0};
    doc.P_ic.com_name = "WS2811";
    w.new_canvas();
    tools.m_info_s = {0, 0};
    tools.m_info_e = wired;
    set_auto_m1(doc, tools);
}

} // namespace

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

        new_wired_project(w, 8, 16, {3, 1});
        project_document& doc = w.document();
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

    // What the screen shows after a page change is the new page's picture,
    // not the previous one's waiting for a zoom or a resize.
    void pageChangeRepaintsThePanel()
    {
        program_folder folder;
        folder.copy_shipped({"config.ini", "lang.ini", "vert.ocx", "frag.ocx"});
        recording_message_sink messages;
        TForm1 w(folder.paths(), &messages);
        QVERIFY(w.gl_view);
        w.resize(1000, 800);
        w.move(0, 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        new_wired_project(w, 12, 20, {6, 4});
        QTest::qWait(200);

        for (int page : {1, 2, 0, 2, 1, 0}) {
            w.PageControl1->setCurrentIndex(page);
            QTest::qWait(200);
            const QRect area(w.Panel3->mapTo(&w, QPoint(0, 0)), w.Panel3->size());
            const QImage shown = w.screen()
                                     ->grabWindow(w.winId(), area.x(), area.y(), area.width(), area.height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            const QImage fresh = w.gl_view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(shown.size(), fresh.size());
            QVERIFY2(differing_pixels(shown, fresh) < shown.width() * shown.height() / 200,
                     qPrintable(QString("page %1: %2 pixels differ").arg(page).arg(differing_pixels(shown, fresh))));
        }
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
