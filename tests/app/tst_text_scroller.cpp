// The text scroller as a user meets it: "文字" on the edit page, a line
// typed into the memo, captured into the current effect and shown on the
// timeline; directions, speed, captions and Chinese text.
#include "Unit1.h"
#include "dialogs/text_scroller_dialog.h"
#include "frame_store.h"
#include "p_back_dot.h"
#include "program_folder.h"
#include "window_on_new_canvas.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <memory>
#include <optional>

namespace {

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> window;

    TForm13& start(int h, int w)
    {
        window = window_on_new_canvas(folder, &messages, h, w);
        window->word->click();
        TForm13& f = *window->Form13;
        // The test drives the ticks itself.
        f.Timer1->stop();
        return f;
    }
    const std::vector<frame>& frames() { return current_effect(window->document())->ZTcolor; }
};

// Leftmost and rightmost column holding the ink, or nothing.
std::optional<std::pair<int, int>> ink_columns(const frame& f, int w, int h, t_color background)
{
    int first = w, last = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!(f[size_t(y * w + x)] == background)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    if (last < 0)
        return std::nullopt;
    return std::pair{first, last};
}

} // namespace

class TestTextScroller : public QObject {
    Q_OBJECT

private slots:
    void opensWithDirectionsAndSliders()
    {
        session s;
        TForm13& f = s.start(16, 64);
        QVERIFY(s.window->word->isEnabled());
        QVERIFY(f.isVisible());
        QCOMPARE(f.ComboBox1->count(), 4);
        QCOMPARE(f.ComboBox1->itemText(0), QString::fromUtf8("左"));
        QCOMPARE(f.ComboBox1->currentIndex(), 0);
        QVERIFY(!f.TrackBar1->isEnabled());
        QVERIFY(f.TrackBar2->isEnabled());
        f.ComboBox1->setCurrentIndex(2); // "上"
        QVERIFY(f.TrackBar1->isEnabled());
        QVERIFY(!f.TrackBar2->isEnabled());
        f.ComboBox1->setCurrentIndex(1); // "右"
        QVERIFY(!f.TrackBar1->isEnabled());
        QVERIFY(f.TrackBar2->isEnabled());
        QCOMPARE(f.wbmp().size(), QSize(64, 16));
        QCOMPARE(f.F13_b2->text(), QString::fromUtf8("采集"));
        QCOMPARE(f.F13_lb3->text(), QString::fromUtf8("速度"));

        // English captions and directions on the next showing.
        f.close();
        s.window->N3Click();
        s.window->word->click();
        QCOMPARE(f.ComboBox1->itemText(0), QString("Left"));
        QCOMPARE(f.ComboBox1->itemText(2), QString("Up"));
        QCOMPARE(f.F13_b2->text(), QString("Capture"));
        QCOMPARE(f.windowTitle(), QString("Word"));
    }

    void oneLineScrollsLeftIntoTheEffect()
    {
        session s;
        TForm13& f = s.start(16, 64);
        const t_color back{0, 0, 0, 0};
        f.Memo1->setPlainText("AB");
        const int32_t word_w = f.scroller().word_w;
        QVERIFY(word_w > 5);
        f.F13_b2->click();
        QVERIFY(f.Timer1->isActive());
        f.Timer1->stop();
        const int ticks = word_w + 64 + 3;
        for (int t = 0; t < ticks; ++t)
            f.Timer1Timer();
        QCOMPARE(int(s.frames().size()), ticks);
        for (const frame& fr : s.frames())
            QCOMPARE(int(fr.size()), 64 * 16);
        // Frame 0 is background only; from frame 1 the text comes in from
        // the right edge, one column a frame.
        QVERIFY(!ink_columns(s.frames()[0], 64, 16, back));
        bool entered = false;
        int previous_left = 64;
        for (int t = 1; t < 20; ++t) {
            const auto ink = ink_columns(s.frames()[size_t(t)], 64, 16, back);
            if (!ink) {
                QVERIFY(!entered); // once in, the text stays in sight here
                continue;
            }
            QVERIFY(ink->first >= 64 - t); // drawn at x = 64 - t
            if (entered)
                QCOMPARE(ink->first, previous_left - 1);
            entered = true;
            previous_left = ink->first;
        }
        QVERIFY(entered);
        // The offset passed -(word_w + 64) and started again: the frame at
        // the restart is background, as the first.
        const int restart = word_w + 65; // drawn with mjs = 0 again
        QVERIFY(!ink_columns(s.frames()[size_t(restart)], 64, 16, back));
        QVERIFY(!ink_columns(s.frames()[size_t(restart - 1)], 64, 16, back));
        QCOMPARE(s.frames()[size_t(restart + 1)], s.frames()[1]);
        // W channel always 0.
        for (const t_color& c : s.frames()[10])
            QCOMPARE(int(c.w), 0);

        // The timeline follows every captured frame.
        QCOMPARE(s.window->StringGrid1->columnCount(), ticks);
        QCOMPARE(s.window->status_text(4), QString("TotalFrames:%1").arg(ticks));
        QVERIFY(s.window->modified());
        // The main view shows the last image (the preview).
        const auto& dots = s.window->document().z_pbackdot->z_back_dot.dot;
        const frame& shown = f.word_color();
        QCOMPARE(shown, s.frames().back());
        for (size_t i = 0; i < shown.size(); ++i)
            QCOMPARE(int(std::lround(dots[i].color.r * 255.0f)), int(shown[i].r));
        // Pause: the timer stops and the frames stay.
        f.Timer1->start();
        f.F13_b3->click();
        QVERIFY(!f.Timer1->isActive());
        QCOMPARE(s.window->StringGrid1->columnCount(), int(s.frames().size()));
    }

    void speedTwoAndClosingWhileCapturing()
    {
        session s;
        TForm13& f = s.start(16, 32);
        f.Memo1->setPlainText("I");
        f.TrackBar3->setValue(2);
        f.F13_b2->click();
        f.Timer1->stop();
        for (int t = 0; t < 12; ++t)
            f.Timer1Timer();
        QCOMPARE(int(s.frames().size()), 12);
        // Positions change every third frame.
        for (int t = 0; t < 12; t += 3) {
            QCOMPARE(s.frames()[size_t(t + 1)], s.frames()[size_t(t)]);
            QCOMPARE(s.frames()[size_t(t + 2)], s.frames()[size_t(t)]);
        }
        QVERIFY(s.frames()[3] != s.frames()[0] || s.frames()[6] != s.frames()[3]);
        // Closing stops the clock and shows the captured frames.
        f.Timer1->start();
        f.F13_b4->click();
        QVERIFY(!f.isVisible());
        QVERIFY(!f.Timer1->isActive());
        QCOMPARE(s.window->StringGrid1->columnCount(), 12);
        // Showing it again previews without capturing.
        s.window->word->click();
        f.Timer1->stop();
        f.Timer1Timer();
        QCOMPARE(int(s.frames().size()), 12);
    }

    void upWithTwoLinesAndAColouredBackground()
    {
        session s;
        TForm13& f = s.start(40, 40);
        f.set_background(QColor(0, 0, 255));
        const t_color back{0, 0, 255, 0};
        f.Memo1->setPlainText("AB\nCD");
        f.ComboBox1->setCurrentIndex(2); // "上"
        f.F13_b2->click();
        f.Timer1->stop();
        for (int t = 0; t < 30; ++t)
            f.Timer1Timer();
        QVERIFY(s.frames()[0] == frame(40 * 40, back)); // below the bottom edge at first
        // The text rises: the topmost inked row moves up one row a frame.
        auto top_row = [&](const frame& fr) {
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    if (!(fr[size_t(y * 40 + x)] == back))
                        return y;
            return 40;
        };
        QVERIFY(top_row(s.frames()[29]) < 40);
        QCOMPARE(top_row(s.frames()[29]), top_row(s.frames()[28]) - 1);
        // Two columns of characters: ink left of and right of the width of
        // "C" (the second line's first character).
        const int column2 = QFontMetrics(f.drawing_font()).horizontalAdvance("C");
        const auto ink = ink_columns(s.frames()[29], 40, 40, back);
        QVERIFY(ink);
        QVERIFY(ink->first < column2);
        QVERIFY(ink->second >= column2);
    }

    void chineseTextRenders()
    {
        QVERIFY2(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty(),
                 "a font with Chinese glyphs is installed");
        session s;
        TForm13& f = s.start(16, 64);
        const t_color back{0, 0, 0, 0};
        auto image_of = [&](const char* text) {
            f.Memo1->setPlainText(QString::fromUtf8(text));
            f.F13_b2->click();
            f.Timer1->stop();
            for (int t = 0; t < 30; ++t)
                f.Timer1Timer();
            return s.frames().back();
        };
        const frame zhong = image_of("中");
        const frame wen = image_of("文");
        QVERIFY(ink_columns(zhong, 64, 16, back));
        QVERIFY(ink_columns(wen, 64, 16, back));
        QVERIFY(zhong != wen); // real glyphs, not the same missing-glyph box
        QVERIFY(s.messages.shown.empty());
    }
};

QTEST_MAIN(TestTextScroller)
#include "tst_text_scroller.moc"
