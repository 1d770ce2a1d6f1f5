// Screen recording on a real display: a window of known colours is
// recorded into the current effect through the dialog "JT".
#include "ScrCam.h"
#include "Unit1.h"
#include "dialogs/screen_recording_dialog.h"
#include "capture_windows.h"
#include "frame_store.h"
#include "program_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// Four quadrants: red, green / blue, grey 128.
class colour_window : public QWidget {
public:
    colour_window()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        setGeometry(800, 600, 200, 100);
    }
    QColor fill_all; // one colour instead of the quadrants when valid

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (fill_all.isValid()) {
            p.fillRect(rect(), fill_all);
            return;
        }
        p.fillRect(QRect(0, 0, 100, 50), QColor(255, 0, 0));
        p.fillRect(QRect(100, 0, 100, 50), QColor(0, 255, 0));
        p.fillRect(QRect(0, 50, 100, 50), QColor(0, 0, 255));
        p.fillRect(QRect(100, 50, 100, 50), QColor(128, 128, 128));
    }
};

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> window;
    std::unique_ptr<colour_window> target;

    TForm15& start(int h, int w, uint8_t view = rgb_view)
    {
        folder.copy_shipped(all_shipped);
        window = std::make_unique<TForm1>(folder.paths(), &messages);
        window->setGeometry(0, 0, 700, 500);
        window->show();
        set_kt60_parameters(window->document(), h, w);
        window->new_canvas();
        window->document().p_canvas.list_RGBWY_p = view;
        window->PageControl1->setCurrentIndex(1);
        target = std::make_unique<colour_window>();
        target->show();
        if (!QTest::qWaitForWindowExposed(target.get()))
            qWarning("the colour window was not exposed");
        window->screenshot->click();
        TForm15& f = *window->Form15;
        f.move(0, 0);
        QTest::qWait(100);
        return f;
    }
    // Stable region over the colour window, set through the dialog's edits.
    void region_over_target(TForm15& f)
    {
        f.f15_radiog[3]->click();
        target->raise();
        const QRect r = target->geometry();
        f.Edit1->setValue(r.top());
        f.Edit2->setValue(r.left());
        f.Edit3->setValue(r.width());
        f.Edit4->setValue(r.height());
    }
    // Records for a while; the number of frames recorded.
    int record(TForm15& f, int ms = 300)
    {
        const int before = current_frame_count(window->document());
        f.f15_b3->click();
        QTest::qWait(ms);
        f.f15_b2->click();
        return current_frame_count(window->document()) - before;
    }
    const frame& last() { return current_effect(window->document())->ZTcolor.back(); }
};

t_color rgb(int r, int g, int b, int w = 0)
{
    return t_color{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(w)};
}

} // namespace

class TestScreenRecording : public QObject {
    Q_OBJECT

private slots:
    void recordsTheWindowsColoursAtTheCanvasSize()
    {
        session s;
        TForm15& f = s.start(32, 64);
        QVERIFY(s.window->screenshot->isEnabled());
        QVERIFY(f.isVisible());
        QCOMPARE(f.Edit3->value(), 64);
        QCOMPARE(f.Edit4->value(), 32);
        QVERIFY(f.f15_radiog[1]->isChecked());
        QVERIFY(!f.f15_b2->isEnabled());
        s.region_over_target(f);
        QVERIFY(f.Edit1->isEnabled());
        const int recorded = s.record(f);
        QVERIFY2(recorded >= 3, qPrintable(QString::number(recorded)));
        QCOMPARE(s.window->StringGrid1->columnCount(), current_frame_count(s.window->document()));
        for (const frame& fr : current_effect(s.window->document())->ZTcolor)
            QCOMPARE(int(fr.size()), 2048);
        const frame& fr = s.last();
        QCOMPARE(fr[0], rgb(255, 0, 0));
        QCOMPARE(fr[size_t(5 * 64 + 10)], rgb(255, 0, 0));
        QCOMPARE(fr[size_t(5 * 64 + 50)], rgb(0, 255, 0));
        QCOMPARE(fr[size_t(25 * 64 + 10)], rgb(0, 0, 255));
        QCOMPARE(fr[size_t(31 * 64 + 63)], rgb(128, 128, 128));
        // Stopping gives the controls back; the region keeps its size.
        QVERIFY(f.f15_b3->isEnabled());
        QVERIFY(!f.f15_b2->isEnabled());
        QCOMPARE(f.Edit3->value(), 200);
        QVERIFY(!f.camera().recording());
        QVERIFY(s.messages.shown.empty());
    }

    void reversedColoursAndLowDepth()
    {
        session s;
        TForm15& f = s.start(8, 8);
        s.region_over_target(f);
        f.ComboBox1->setCurrentIndex(1); // "Reverse Colors"
        QVERIFY(s.record(f) > 0);
        QCOMPARE(s.last()[0], rgb(0, 255, 255));
        QCOMPARE(s.last()[size_t(7 * 8 + 7)], rgb(127, 127, 127));
        f.ComboBox1->setCurrentIndex(0);
        f.ComboBox2->setCurrentIndex(0); // 8 bit
        s.region_over_target(f);
        QVERIFY(s.record(f) > 0);
        QCOMPARE(s.last()[size_t(7 * 8 + 7)], rgb(146, 146, 170)); // 128 kept in 3-3-2 bits
    }

    void regionKeepsItsSizeAfterAStop()
    {
        session s;
        TForm15& f = s.start(8, 8);
        s.region_over_target(f); // 200 x 100, not the canvas's 8 x 8
        QVERIFY(s.record(f) > 0);
        QCOMPARE(f.Edit3->value(), 200);
        QCOMPARE(f.Edit4->value(), 100);
        QCOMPARE(f.camera().FScreenWidth, 200);
        QCOMPARE(f.camera().FScreenHeight, 100);
        QVERIFY(s.record(f) > 0); // the same region again
        QCOMPARE(f.Edit3->value(), 200);
    }

    void wViewTakesGreyAsWhite()
    {
        session s;
        TForm15& f = s.start(4, 8, w_view);
        s.region_over_target(f);
        QVERIFY(s.record(f) > 0);
        QCOMPARE(s.last()[size_t(3 * 8 + 7)], rgb(0, 0, 0, 128));
        QCOMPARE(s.last()[0], rgb(255, 0, 0, 0));
        s.target->fill_all = QColor(128, 128, 128);
        s.target->update();
        QTest::qWait(100);
        s.region_over_target(f);
        QVERIFY(s.record(f) > 0);
        for (const t_color& c : s.last())
            QCOMPARE(c, rgb(0, 0, 0, 128));
    }

    void fullScreenIgnoresTheEdits()
    {
        session s;
        TForm15& f = s.start(4, 4);
        f.f15_radiog[4]->click();
        QVERIFY(!f.Edit3->isEnabled());
        QVERIFY(!f.f15_ck2->isEnabled());
        f.f15_b3->click();
        QTest::qWait(150);
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(f.camera().FScreenWidth, screen.width());
        QCOMPARE(f.camera().FScreenHeight, screen.height());
        QCOMPARE(f.camera().FBitmap().size(), screen);
        QVERIFY(!f.camera().border()->isVisible());
        f.f15_b2->click();
        QVERIFY(current_frame_count(s.window->document()) > 0);
        QCOMPARE(int(s.last().size()), 16);
    }

    void borderAroundThePreviewAndEscapeEndsIt()
    {
        session s;
        TForm15& f = s.start(8, 8);
        s.region_over_target(f);
        QVERIFY(f.f15_ck6->isChecked());
        QVERIFY(f.camera().preview_on());
        QTest::qWait(100);
        QVERIFY(f.camera().border()->isVisible());
        QCOMPARE(f.camera().border()->region(), s.target->geometry());
        QCOMPARE(f.Label_hint->text(), QString("Preview... Cancel: Esc"));
        // Nothing is recorded by the preview.
        QCOMPARE(current_frame_count(s.window->document()), 0);
        f.f15_b3->click();
        QTest::qWait(100);
        QCOMPARE(f.Label_hint->text(), QString("Recording... Cancel: Esc -- Stop: Shift+Esc"));
        QCOMPARE(f.camera().border()->hint(), QString("Recording... Cancel: Esc -- Stop: Shift+Esc"));
        // Esc ends the recording and the preview.
        f.camera().escape_key();
        QVERIFY(!f.camera().recording());
        QVERIFY(!f.camera().preview_on());
        QVERIFY(!f.camera().border()->isVisible());
        QVERIFY(f.f15_b3->isEnabled());
        QVERIFY(!f.f15_ck6->isChecked());
        QVERIFY(!f.key_escape->isEnabled()); // Esc means Esc again in other windows
        const int frames = current_frame_count(s.window->document());
        QVERIFY(frames > 0);
        QTest::qWait(100);
        QCOMPARE(current_frame_count(s.window->document()), frames);
    }

    void systemWideEscapeEndsARecording()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("xdotool is not installed");
        session s;
        TForm15& f = s.start(8, 8);
        s.region_over_target(f);
        f.f15_b3->click();
        QVERIFY(f.camera().recording());
        QVERIFY2(f.camera().global_hot_keys_active(), "the X11 keys are taken while recording");
        // The key goes to the display, not to a window of this program.
        QCOMPARE(QProcess::execute("xdotool", {"key", "Escape"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!f.camera().recording(), 3000);
        QVERIFY(!f.camera().preview_on());
        // Released again, so Esc reaches other programs.
        QVERIFY(!f.camera().global_hot_keys_active());
    }

    void pickedRegionBecomesStable()
    {
        session s;
        TForm15& f = s.start(8, 8);
        f.f15_radiog[1]->click(); // free hand
        f.camera().pick_free_hand = [&] { return std::optional<QRect>(s.target->geometry()); };
        QVERIFY(s.record(f) > 0);
        QVERIFY(f.f15_radiog[3]->isChecked());
        QCOMPARE(s.last()[0], rgb(255, 0, 0));
        // A cancelled picker records nothing.
        f.f15_radiog[0]->click();
        f.camera().pick_window = [] { return std::optional<QRect>(); };
        const int before = current_frame_count(s.window->document());
        f.f15_b3->click();
        QVERIFY(!f.camera().recording());
        QCOMPARE(current_frame_count(s.window->document()), before);
        // The real window picker outlines the window under the pointer.
        TSelObjWindow picker({QRect(0, 0, 50, 50), s.target->geometry()});
        picker.point_at(s.target->geometry().center());
        QCOMPARE(picker.outlined(), s.target->geometry());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestScreenRecording test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_recording.moc"
