// The effect-file import as a user meets it: "视频录制" on the edit page with
// a ".TOL" file, the sliders previewing frames, "添加" appending a range to
// the current effect and the timeline, and damaged files refused by name.
#include "Unit1.h"
#include "dialogs/effect_file_import_dialog.h"
#include "frame_store.h"
#include "program_folder.h"
#include "window_on_new_canvas.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

struct rgb3 {
    uint8_t r = 0, g = 0, b = 0;
};

// Effect-file bytes: n frames of h x w, stored pixel (x, y) of frame k is pixel(k, x, y).
QByteArray effect_bytes(int n, int h, int w, const std::function<rgb3(int k, int x, int y)>& pixel)
{
    QByteArray out(14, '\0');
    out[2] = char(n >> 8);
    out[3] = char(n & 0xFF);
    out[4] = char(h >> 8);
    out[5] = char(h & 0xFF);
    out[6] = char(w >> 8);
    out[7] = char(w & 0xFF);
    for (int k = 0; k < n; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const rgb3 p = pixel(k, x, y);
                out.append(char(p.r));
                out.append(char(p.g));
                out.append(char(p.b));
            }
    return out;
}

// Stored (k + 1, x + 1, y + 1) * 8: every pixel tells its frame and place.
rgb3 telling(int k, int x, int y)
{
    return rgb3{uint8_t((k + 1) * 8), uint8_t((x + 1) * 8), uint8_t((y + 1) * 8)};
}

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> window;
    QString chosen;

    void start(int h, int w)
    {
        window = window_on_new_canvas(folder, &messages, h, w);
        window->ask_video_path = [this] { return chosen; };
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.dir.path() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }
    // "视频录制" with `path` chosen in the file dialog.
    TForm12& choose(const QString& path)
    {
        chosen = path;
        window->video->click();
        return *window->Form12;
    }
    const std::vector<frame>& frames() { return current_effect(window->document())->ZTcolor; }
};

} // namespace

class TestEffectImport : public QObject {
    Q_OBJECT

private slots:
    void opensWithSlidersFieldsAndABlackPreview()
    {
        session s;
        s.start(4, 6);
        const QString path = s.write("anim.TOL", effect_bytes(4, 2, 3, telling));
        TForm12& f = s.choose(path);
        QCOMPARE(s.window->fmov_path, path);
        QVERIFY(f.isVisible());
        QVERIFY(s.messages.shown.empty());
        QCOMPARE(f.windowTitle(), QString("*qv *tol"));
        QVERIFY(f.windowFlags() & Qt::Tool);
        QVERIFY(!f.isModal());
        QVERIFY(f.loaded());
        QCOMPARE(f.loaded()->frames, 4);
        QCOMPARE(f.TrackBar1->maximum(), 3);
        QCOMPARE(f.TrackBar2->maximum(), 3);
        QCOMPARE(f.TrackBar1->value(), 0);
        QCOMPARE(f.TrackBar2->value(), 3);
        QCOMPARE(f.Edit2->text(), QString("1"));
        QCOMPARE(f.Edit1->text(), QString("4"));
        // The preview is the file's picture size, black until a slider moves.
        const QImage preview = f.Image1->image();
        QCOMPARE(preview.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                QCOMPARE(preview.pixelColor(x, y), QColor(Qt::black));
        QCOMPARE(f.flash_l1->text(), QString::fromUtf8("开始"));
        QCOMPARE(f.flash_l2->text(), QString::fromUtf8("结束"));
        QCOMPARE(f.f12_b1->text(), QString::fromUtf8("减速"));
        QCOMPARE(f.f12_b2->text(), QString::fromUtf8("添加"));
        QCOMPARE(f.f12_b3->text(), QString::fromUtf8("加速"));
        QCOMPARE(f.f12_b4->text(), QString::fromUtf8("关闭"));
        // Nothing is imported by opening.
        QVERIFY(s.frames().empty());
        QVERIFY(!s.window->modified());

        // English captions on the next showing.
        f.f12_b4->click();
        s.window->N3Click();
        s.choose(path);
        QCOMPARE(f.f12_b2->text(), QString("Add"));
        QCOMPARE(f.flash_l2->text(), QString("End"));
        QCOMPARE(f.windowTitle(), QString("*qv *tol"));
    }

    void slidersPreviewTheFrameTheirFieldShows()
    {
        session s;
        s.start(4, 6);
        TForm12& f = s.choose(s.write("anim.tol", effect_bytes(4, 2, 3, telling)));
        f.TrackBar1->setValue(2);
        QCOMPARE(f.Edit2->text(), QString("3"));
        QImage preview = f.Image1->image();
        QCOMPARE(preview.size(), QSize(3, 2));
        // Frame 2 (shown as 3), stored (24, x * 8 + 8, y * 8 + 8), doubled.
        QCOMPARE(preview.pixelColor(0, 0), QColor(48, 16, 16));
        QCOMPARE(preview.pixelColor(2, 1), QColor(48, 48, 32));
        f.TrackBar2->setValue(0);
        QCOMPARE(f.Edit1->text(), QString("1"));
        preview = f.Image1->image();
        QCOMPARE(preview.pixelColor(1, 0), QColor(16, 32, 16));
        // The picture is drawn stretched over the whole control, without
        // smoothing: a sixth in from the left it is pixel 0 of 3, five
        // sixths in pixel 2; a quarter down row 0 of 2, three quarters row 1.
        const QImage shown = f.Image1->grab().toImage();
        const int w = shown.width(), h = shown.height();
        QVERIFY(w >= 60 && h >= 40);
        QCOMPARE(shown.pixelColor(w / 6, h / 4), QColor(16, 16, 16));
        QCOMPARE(shown.pixelColor(w * 5 / 6, h * 3 / 4), QColor(16, 48, 32));
        QCOMPARE(shown.pixelColor(w - 1, h - 1), QColor(16, 48, 32));
    }

    void addAppendsTheChosenRangeToTheTimeline()
    {
        session s;
        s.start(4, 6);
        TForm12& f = s.choose(s.write("anim.TOL", effect_bytes(4, 2, 3, telling)));
        // Fields 2 and 4: frames 1 and 2 (the end is exclusive).
        f.TrackBar1->setValue(1);
        f.TrackBar2->setValue(3);
        f.f12_b2->click();
        QCOMPARE(int(s.frames().size()), 2);
        for (int i = 0; i < 2; ++i) {
            const frame& fr = s.frames()[size_t(i)];
            QCOMPARE(int(fr.size()), 24);
            // Cell (x, y) of the 6 x 4 canvas is pixel (x / 2, y / 2) of the 3 x 2 picture.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x) {
                    const t_color c = fr[size_t(y * 6 + x)];
                    QCOMPARE(int(c.r), (i + 2) * 16);
                    QCOMPARE(int(c.g), (x / 2 + 1) * 16);
                    QCOMPARE(int(c.b), (y / 2 + 1) * 16);
                    QCOMPARE(int(c.w), 0);
                }
        }
        QCOMPARE(s.window->status_text(4), QString("TotalFrames:2"));
        QCOMPARE(s.window->StringGrid1->columnCount(), 2);
        QCOMPARE(s.window->document().TotalFrames, 2);
        QVERIFY(s.window->modified());
        QVERIFY(s.messages.shown.empty());

        // Equal fields add nothing; the defaults add all but the last frame
        // after the frames already there.
        f.TrackBar1->setValue(2);
        f.TrackBar2->setValue(2);
        f.f12_b2->click();
        QCOMPARE(int(s.frames().size()), 2);
        f.TrackBar1->setValue(0);
        f.TrackBar2->setValue(3);
        f.f12_b2->click();
        QCOMPARE(int(s.frames().size()), 5);
        QCOMPARE(int(s.frames()[2][0].r), 16);
        QCOMPARE(int(s.frames()[4][0].r), 48);
        QCOMPARE(s.window->status_text(4), QString("TotalFrames:5"));
        QCOMPARE(f.ProgressBar1->maximum(), 3);
        QCOMPARE(f.ProgressBar1->value(), 2);
    }

    void wViewTakesGreyIntoW()
    {
        session s;
        s.start(2, 2);
        s.window->set_channel_view(w_view);
        // Frame 0: a stored white left column (0x40) and a red right one (0x7F, 0, 0).
        auto pixel = [](int, int x, int) { return x == 0 ? rgb3{0x40, 0x40, 0x40} : rgb3{0x7F, 0, 0}; };
        TForm12& f = s.choose(s.write("grey.qv", effect_bytes(2, 1, 2, pixel)));
        f.f12_b2->click();
        QCOMPARE(int(s.frames().size()), 1);
        const frame& fr = s.frames()[0];
        for (int y = 0; y < 2; ++y) {
            QVERIFY(fr[size_t(y * 2)] == (t_color{0, 0, 0, 128}));
            QVERIFY(fr[size_t(y * 2 + 1)] == (t_color{254, 0, 0, 0}));
        }
    }

    void damagedFilesAreRefusedAndChangeNothing()
    {
        session s;
        s.start(4, 6);
        const QString good = s.write("good.tol", effect_bytes(3, 2, 2, telling));
        TForm12& f = s.choose(good);
        QVERIFY(f.isVisible());
        f.f12_b2->click();
        QCOMPARE(int(s.frames().size()), 2);
        s.window->set_modified(false);

        QByteArray zero_width = effect_bytes(3, 2, 2, telling);
        zero_width[7] = 0;
        QByteArray no_whole_frame = effect_bytes(3, 2, 2, telling);
        no_whole_frame.truncate(14 + 11);
        const QList<std::pair<QString, QByteArray>> damaged = {
            {"zero.tol", zero_width},
            {"cut.TOL", no_whole_frame},
            {"tiny.qv", QByteArray("QV\0\1", 4)},
        };
        for (const auto& [name, bytes] : damaged) {
            const QString path = s.write(name, bytes);
            s.messages.shown.clear();
            s.choose(path);
            QCOMPARE(int(s.messages.shown.size()), 1);
            const QString text = QString::fromStdString(s.messages.shown[0].text);
            QVERIFY2(text.contains(path), qPrintable(text));
            QVERIFY2(text.contains(QString::fromUtf8("无法导入")), qPrintable(text));
            QVERIFY(!f.isVisible());
            QVERIFY(!f.loaded());
            QCOMPARE(int(s.frames().size()), 2);
            QVERIFY(!s.window->modified());
        }
        // A file that does not exist is named too.
        s.messages.shown.clear();
        s.choose(s.folder.dir.path() + "/gone.tol");
        QCOMPARE(int(s.messages.shown.size()), 1);
        QVERIFY(QString::fromStdString(s.messages.shown[0].text).contains("gone.tol"));
        QVERIFY(!f.isVisible());

        // "添加" on a dialog that holds nothing adds nothing.
        f.f12_b2Click();
        QCOMPARE(int(s.frames().size()), 2);
    }

    void shortFileOpensWithItsWholeFramesAfterAMessage()
    {
        session s;
        s.start(4, 6);
        QByteArray bytes = effect_bytes(5, 2, 2, telling);
        bytes.truncate(14 + 3 * 12 + 5);
        const QString path = s.write("short.tol", bytes);
        TForm12& f = s.choose(path);
        QCOMPARE(int(s.messages.shown.size()), 1);
        const QString text = QString::fromStdString(s.messages.shown[0].text);
        QVERIFY2(text.contains(path) && text.contains(QString::fromUtf8("应有 5 帧，只有 3")), qPrintable(text));
        QVERIFY(f.isVisible());
        QCOMPARE(f.TrackBar2->maximum(), 2);
        QCOMPARE(f.Edit1->text(), QString("3"));
        f.f12_b2->click();
        QCOMPARE(int(s.frames().size()), 2);
    }

    void closingReleasesTheFile()
    {
        session s;
        s.start(4, 6);
        TForm12& f = s.choose(s.write("anim.tol", effect_bytes(4, 2, 3, telling)));
        QVERIFY(f.loaded());
        f.f12_b4->click();
        QVERIFY(!f.isVisible());
        QVERIFY(!f.loaded());
        QVERIFY(f.Image1->image().isNull());
        f.f12_b2Click();
        QVERIFY(s.frames().empty());
        // A slider moved while nothing is loaded previews nothing.
        f.TrackBar1->setValue(1);
        QVERIFY(f.Image1->image().isNull());
    }
};

QTEST_MAIN(TestEffectImport)
#include "tst_effect_import.moc"
