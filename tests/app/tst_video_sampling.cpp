// Video sampling as a user meets it: "视频录制" on the edit page picks a
// video, the dialog counts its frames, "正常采集" / "参照图采集" put the
// chosen frames into the current effect. The videos are made here with the
// ffmpeg program: short runs of solid colours, stored losslessly so every
// cell's colour can be checked exactly.
#include "Unit1.h"
#include "dialogs/video_sampling_dialog.h"
#include "frame_store.h"
#include "player.h"
#include "program_folder.h"
#include "window_on_new_canvas.h"

#include <QAction>
#include <QElapsedTimer>
#include <QThread>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

constexpr int wait_ms = 20000;

const t_color red{255, 0, 0, 0};
const t_color lime{0, 255, 0, 0};
const t_color blue{0, 0, 255, 0};

// Runs ffmpeg; false when it is missing or fails.
bool ffmpeg(const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable("ffmpeg");
    if (program.isEmpty())
        return false;
    QProcess p;
    // The tool runs without the sanitizer settings of a sanitizer build
    // (a preloaded run-time would check ffmpeg itself).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.start(program, QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return false;
    }
    return true;
}

// Frames 1-3 red, 4-6 lime, 7-10 blue, 10 frames a second, stored as
// blue-green-red without loss.
bool make_segments(const QString& path, int width, int height)
{
    // Each source made in RGB, so no colour goes through YUV on the way.
    const QString size = QString("s=%1x%2:r=10").arg(width).arg(height);
    return ffmpeg({"-f", "lavfi", "-i", "color=c=red:" + size + ":d=0.3,format=bgr0", "-f", "lavfi", "-i",
                   "color=c=lime:" + size + ":d=0.3,format=bgr0", "-f", "lavfi", "-i",
                   "color=c=blue:" + size + ":d=0.4,format=bgr0", "-filter_complex",
                   "[0:v][1:v][2:v]concat=n=3:v=1:a=0,format=bgr0", "-c:v", "ffv1", path});
}

// The colour of video frame n (from 1) of make_segments.
t_color segment_colour(int n)
{
    return n <= 3 ? red : n <= 6 ? lime : blue;
}

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> window;

    void start(int h, int w)
    {
        window = window_on_new_canvas(folder, &messages, h, w);
    }
    QString file(const QString& name) const { return folder.dir.path() + "/" + name; }
    TForm14& dialog() { return *window->Form14; }
    // "视频录制" with `path` as the answer to the file question.
    TForm14& open_video(const QString& path)
    {
        window->ask_video_path = [path] { return path; };
        window->video->click();
        return dialog();
    }
    const std::vector<frame>& frames() { return current_effect(window->document())->ZTcolor; }
    bool said(const std::string& text, const std::string& caption) const
    {
        for (const message& m : messages.shown)
            if (m.text == text && m.caption == caption)
                return true;
        return false;
    }
    bool said_starting(const std::string& text) const
    {
        for (const message& m : messages.shown)
            if (m.text.rfind(text, 0) == 0)
                return true;
        return false;
    }
};

bool every_cell_is(const frame& f, t_color c)
{
    for (const t_color& cell : f)
        if (!(cell == c))
            return false;
    return !f.empty();
}

} // namespace

class TestVideoSampling : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("the ffmpeg program makes the test videos");
    }

    void dialogLooksAsDesigned()
    {
        session s;
        s.start(8, 16);
        TForm14& f = s.dialog();
        QCOMPARE(f.windowTitle(), QString("Mov Player"));
        QCOMPARE(f.size(), QSize(407, 681));
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QVERIFY(f.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(f.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QCOMPARE(f.flash_b2->text(), QString::fromUtf8("采集"));
        QCOMPARE(f.flash_b4->text(), QString::fromUtf8("关闭"));
        QCOMPARE(f.N1->text(), QString::fromUtf8("正常采集"));
        QCOMPARE(f.N2->text(), QString::fromUtf8("参照图采集"));
        QCOMPARE(f.CheckBox1->text(), QString::fromUtf8("采集预览"));
        QCOMPARE(f.Label2->text(), QString::fromUtf8("开始"));
        QCOMPARE(f.Label1->text(), QString::fromUtf8("结束"));
        QCOMPARE(f.Label3->text(), QString::fromUtf8("采集倍数"));
        QCOMPARE(f.lblAudioDevice->text(), QString("Audio Device"));
        QCOMPARE(f.btnSpeed->text(), QString("Reset"));
        QCOMPARE(f.TrackBar3->minimum(), -10);
        QCOMPARE(f.TrackBar3->maximum(), 10);
        QCOMPARE(f.trbSpeed->minimum(), -100);
        QCOMPARE(f.trbSpeed->maximum(), 100);
        for (QLineEdit* e : {f.Edit1, f.Edit2, f.Edit3}) {
            QVERIFY(e->isReadOnly());
            QVERIFY(!e->isEnabled());
        }
        QCOMPARE(f.FPreviewForm->palette().color(QPalette::Window), QColor(0x87, 0xCE, 0xEB));
        QVERIFY(f.FPreviewForm->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(f.FPreviewForm->size(), QSize(100, 100));
        QCOMPARE(f.message_log()->windowTitle(), QString("Message Log"));

        // The speed slider: 1 + 15a/1600 below 0, 1 + 15a/100 above, the
        // outside clock while not at normal speed.
        struct speed_case {
            int a;
            double speed;
            int mode;
            const char* label;
        };
        const speed_case cases[] = {
            {100, 16.0, 2, "Playback Speed 1600%"},  {10, 2.5, 2, "Playback Speed 250%"},
            {-100, 0.0625, 2, "Playback Speed 6%"}, {-8, 0.925, 2, "Playback Speed 92%"}, // 92.5 to even
            {-24, 0.775, 2, "Playback Speed 78%"},  {0, 1.0, 0, "Playback Speed 100%"},
        };
        for (const speed_case& c : cases) {
            f.trbSpeed->setValue(c.a);
            QCOMPARE(f.lblSpeed->text(), QString(c.label));
            QCOMPARE(f.player().speed(), c.speed);
            QCOMPARE(f.player().sync_mode(), c.mode);
        }
        f.trbSpeed->setValue(40);
        f.btnSpeed->click();
        QCOMPARE(f.trbSpeed->value(), 0);
        QCOMPARE(f.lblSpeed->text(), QString("Playback Speed 100%"));

        // "采集倍数" is echoed in its number field.
        f.TrackBar3->setValue(-4);
        QCOMPARE(f.Edit3->text(), QString("-4"));
        QCOMPARE(f.jiep_pox, -4);
    }

    void analysisCountsTheFrames()
    {
        session s;
        s.start(8, 16);
        const QString video = s.file("segments.mkv");
        QVERIFY(make_segments(video, 16, 8));
        TForm14& f = s.open_video(video);
        QVERIFY(f.isVisible());
        QCOMPARE(s.window->fmov_path, video);
        // While the analysis runs the overlay covers the dialog.
        QVERIFY(f.Panel2->isVisible() || f.ff_start);
        QTRY_VERIFY_WITH_TIMEOUT(f.ff_start, wait_ms);
        QVERIFY(!f.Panel2->isVisible());
        QVERIFY(!f.pass_running());
        QCOMPARE(f.video_frames, 10);
        QCOMPARE(f.in_bitmapW, 16);
        QCOMPARE(f.in_bitmapH, 8);
        QCOMPARE(f.xfang, 1);
        QVERIFY(s.said("Media analysis completed", "Analysis"));
        QCOMPARE(f.TrackBar1->maximum(), 10);
        QCOMPARE(f.TrackBar2->maximum(), 10);
        QCOMPARE(f.TrackBar1->value(), 10);
        QCOMPARE(f.Edit1->text(), QString("10"));
        QCOMPARE(f.ProgressBar1->maximum(), 10);
        QCOMPARE(f.target_index, 0);
        QVERIFY(f.flash_b2->isEnabled());
        QVERIFY(f.SpeedButton2->isEnabled());
        // The analysis adds nothing to the effect.
        QVERIFY(s.frames().empty());

        // The preview plays the video: pictures reach the surface with the
        // time stamp, the log describes the file, and at the end the player
        // waits at the start.
        QVERIFY(f.player().is_open());
        QTRY_VERIFY_WITH_TIMEOUT(!f.Panel1->picture().isNull(), wait_ms);
        QCOMPARE(f.Panel1->picture().size(), QSize(16, 8));
        QVERIFY(f.log_text().contains("aspect ratio: 2.000000"));
        QVERIFY(f.log_text().contains("frame size: 16x8"));
        QTRY_VERIFY_WITH_TIMEOUT(f.player().is_paused(), wait_ms);
        QTRY_VERIFY_WITH_TIMEOUT(f.player().position() < 0.05, wait_ms);

        // Closing pauses and stops the player and forgets the analysis.
        f.flash_b4->click();
        QVERIFY(!f.isVisible());
        QVERIFY(!f.player().is_open());
        QVERIFY(!f.ff_start);
    }

    void captureFollowsTheFrameRateRule_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<QList<int>>("video_frames"); // the video frame behind each effect frame
        // Start 0, end N = 10: frames 1 ... 9; the last one is not captured.
        QTest::newRow("k = 0") << 0 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("k = -2") << -2
                                << QList<int>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5,
                                              6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9};
        // A fresh dialog's skip counter is 0: the 4th, 7th, ... frame.
        QTest::newRow("k = 3") << 3 << QList<int>{4, 7};
    }

    void captureFollowsTheFrameRateRule()
    {
        QFETCH(int, k);
        QFETCH(QList<int>, video_frames);
        session s;
        s.start(8, 16);
        // One frame in the effect already: the capture goes after it.
        frame first(8 * 16, t_color{1, 2, 3, 4});
        QVERIFY(append_frame(s.window->document(), first));
        s.window->timeline_refresh();
        const QString video = s.file("segments.mkv");
        QVERIFY(make_segments(video, 16, 8));
        TForm14& f = s.open_video(video);
        QTRY_VERIFY_WITH_TIMEOUT(f.ff_start, wait_ms);
        QCOMPARE(f.target_index, 1);
        f.TrackBar3->setValue(k);
        f.N1->trigger();
        QVERIFY(f.pass_running() || f.Edit3->text() == QString::number(k));
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QVERIFY(s.said("采集数据完成", "提示"));

        QCOMPARE(int(s.frames().size()), 1 + int(video_frames.size()));
        QCOMPARE(s.frames()[0], first);
        for (int i = 0; i < video_frames.size(); ++i) {
            const frame& got = s.frames()[size_t(i + 1)];
            QCOMPARE(int(got.size()), 8 * 16);
            if (!every_cell_is(got, segment_colour(video_frames[i])))
                QFAIL(qPrintable(QString("effect frame %1 is not the colour of video frame %2: %3 %4 %5 %6")
                                     .arg(i + 1)
                                     .arg(video_frames[i])
                                     .arg(got[0].r)
                                     .arg(got[0].g)
                                     .arg(got[0].b)
                                     .arg(got[0].w)));
        }
        QCOMPARE(f.target_index, 1 + int(video_frames.size()));
        // The timeline follows.
        const int total = 1 + int(video_frames.size());
        QCOMPARE(s.window->document().TotalFrames, total);
        QCOMPARE(s.window->StringGrid1->columnCount(), total);
        QCOMPARE(s.window->status_text(4), QString("TotalFrames:%1").arg(total));
        QVERIFY(s.window->modified());
    }

    void secondCaptureContinuesAndKeepsTheSkipCounter()
    {
        session s;
        s.start(8, 16);
        const QString video = s.file("segments.mkv");
        QVERIFY(make_segments(video, 16, 8));
        TForm14& f = s.open_video(video);
        QTRY_VERIFY_WITH_TIMEOUT(f.ff_start, wait_ms);
        f.TrackBar3->setValue(4);
        f.N1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        // Frames 5 and 9 of 1 ... 9; the counter ends at 1 and carries on.
        QCOMPARE(int(s.frames().size()), 2);
        QCOMPARE(f.jiep_beishu, 1);
        // Start 6: frames 6 ... 9 with the counter at 1: the fourth of them.
        f.TrackBar2->setValue(6);
        QCOMPARE(f.Edit2->text(), QString("6"));
        f.N1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QCOMPARE(int(s.frames().size()), 3);
        QVERIFY(every_cell_is(s.frames()[0], lime));
        QVERIFY(every_cell_is(s.frames()[1], blue));
        QVERIFY(every_cell_is(s.frames()[2], blue));
        QCOMPARE(f.target_index, 3);

        // An empty range adds nothing, and still says it is done.
        s.messages.shown.clear();
        f.TrackBar2->setValue(10);
        f.N1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QCOMPARE(int(s.frames().size()), 3);
        QVERIFY(s.said("采集数据完成", "提示"));
        QCOMPARE(s.window->status_text(4), QString("TotalFrames:3"));

        // In English the completion says so in English, under "warn".
        s.window->N3Click();
        f.N1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QVERIFY(s.said("Data acquisition completed", "warn"));
    }

    void wViewCapturesRedIntoW()
    {
        session s;
        s.start(8, 16);
        s.window->set_channel_view(w_view);
        const QString video = s.file("segments.mkv");
        QVERIFY(make_segments(video, 16, 8));
        TForm14& f = s.open_video(video);
        QTRY_VERIFY_WITH_TIMEOUT(f.ff_start, wait_ms);
        // With "采集预览" the preview window shows the last delivered
        // picture once the capture has ended; it is hidden while it runs.
        f.CheckBox1->click();
        QVERIFY(f.FPreviewForm->isVisible());
        f.N1->trigger();
        QVERIFY(!f.FPreviewForm->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QVERIFY(f.FPreviewForm->isVisible());
        QCOMPARE(f.FPreviewForm->windowTitle(), QString("#10"));
        QCOMPARE(f.FPreviewForm->size(), QSize(200, 200));
        QCOMPARE(f.FBitmap.size(), QSize(16, 8));
        QCOMPARE(f.FBitmap.pixelColor(3, 3), QColor(0, 0, 255));
        QCOMPARE(int(s.frames().size()), 9);
        for (int i = 0; i < 9; ++i) {
            const t_color expected{0, 0, 0, segment_colour(i + 1).r};
            QVERIFY(every_cell_is(s.frames()[size_t(i)], expected));
        }
        f.flash_b4->click();
        QVERIFY(!f.FPreviewForm->isVisible());
    }

    void referenceCaptureSamplesEveryQthPixel()
    {
        // A 32 x 16 video on a 16 x 8 canvas: q = 2. Even columns are red,
        // odd ones blue: "参照图采集" reads the even columns as they are,
        // "正常采集" scales the picture down and mixes them.
        session s;
        s.start(8, 16);
        const QString video = s.file("stripes.mkv");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=32x16:r=10:d=0.3", "-vf",
                        "format=gbrp,geq=r='if(mod(X,2),0,255)':g=0:b='if(mod(X,2),255,0)',format=bgr0", "-c:v",
                        "ffv1", video}));
        TForm14& f = s.open_video(video);
        QTRY_VERIFY_WITH_TIMEOUT(f.ff_start, wait_ms);
        QCOMPARE(f.xfang, 2);
        f.N2->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QCOMPARE(int(s.frames().size()), 2);
        QVERIFY(every_cell_is(s.frames()[0], red));
        QVERIFY(every_cell_is(s.frames()[1], red));

        f.N1->trigger();
        QCOMPARE(f.xfang, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QCOMPARE(int(s.frames().size()), 4);
        const t_color mixed = s.frames()[2][size_t(3 * 16 + 5)];
        QVERIFY2(mixed.r > 40 && mixed.b > 40, "the scaled picture mixes both columns");

        // "参照图采集" after "正常采集" samples at q again.
        f.N2->trigger();
        QCOMPARE(f.xfang, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QVERIFY(every_cell_is(s.frames()[4], red));
    }

    void fileThatIsNoVideoAddsNothing()
    {
        session s;
        s.start(8, 16);
        const QString path = s.file("not a video.mp4");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is text, not a video\n");
        file.close();
        TForm14& f = s.open_video(path);
        QVERIFY(s.said_starting("文件调入失败"));
        QVERIFY(s.messages.shown.back().text.find("not a video.mp4") != std::string::npos);
        QVERIFY(!f.pass_running());
        QVERIFY(!f.ff_start);
        QVERIFY(!f.Panel2->isVisible());
        QTest::qWait(100);
        QVERIFY(!s.said("Media analysis completed", "Analysis"));
        QVERIFY(s.frames().empty());
        QVERIFY(!s.window->modified());
    }

    void soundAndPictureWithoutAnAudioDevice()
    {
        // A video with sound plays its pictures whether or not the machine
        // has an audio output; the equaliser brightens the black picture
        // and the time stamp is written on it.
        session s;
        s.start(8, 16);
        const QString video = s.file("with sound.mp4");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x160:r=25:d=1", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=1", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac", "-shortest",
                        video}));
        TForm14& f = s.open_video(video);
        QTRY_VERIFY_WITH_TIMEOUT(f.ff_start, wait_ms);
        QCOMPARE(f.video_frames, 25);
        QTRY_VERIFY_WITH_TIMEOUT(!f.Panel1->picture().isNull(), wait_ms);
        const QImage picture = f.Panel1->picture();
        // Black (luma 16) plus 50 is a dark grey, not black.
        const QColor middle = picture.pixelColor(160, 120);
        QVERIFY2(middle.red() > 35 && middle.red() < 90, qPrintable(QString::number(middle.red())));
        int white = 0;
        for (int y = 10; y < 40; ++y)
            for (int x = 10; x < 250; ++x)
                if (picture.pixelColor(x, y) == Qt::white)
                    ++white;
        QVERIFY(white > 20);
        QVERIFY(f.log_text().contains("Audio: aac"));
        QTRY_VERIFY_WITH_TIMEOUT(f.player().is_paused(), wait_ms);

        // Stop, then play: the file is opened again.
        f.SpeedButton2->click();
        QVERIFY(!f.player().is_open());
        f.SpeedButton1->click();
        QVERIFY(f.player().is_open());
        QVERIFY(!f.player().is_paused());

        // A file that has gone cannot be played: the log says why.
        f.SpeedButton2->click();
        QVERIFY(QFile::remove(video));
        f.SpeedButton1->click();
        QVERIFY(!f.player().is_open());
        QVERIFY(f.message_log()->isVisible());
        QVERIFY(f.log_text().contains("with sound.mp4"));
    }

    void soundReachesTheOutputAndTheMeters()
    {
        if (media::player::audio_devices().isEmpty())
            QSKIP("no audio output on this machine");
        session s;
        s.start(8, 16);
        const QString video = s.file("tone.mkv");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=32x16:r=25:d=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=2", "-c:v", "ffv1", "-c:a", "flac", "-shortest", video}));
        TForm14& f = s.open_video(video);
        QTRY_VERIFY_WITH_TIMEOUT(f.ff_start, wait_ms);
        QVERIFY(f.cboAudioDevice->count() > 0);
        QVERIFY(f.cboAudioDevice->isEnabled());
        QVERIFY(f.player().plays_sound());
        // The sine's peaks are 1/8 of full scale.
        QTRY_VERIFY_WITH_TIMEOUT(f.prbLeft->value() >= 8 && f.prbRight->value() >= 8, wait_ms);
        QVERIFY(f.prbLeft->value() <= 20);
        // Faster than normal: the pictures follow the outside clock and the
        // sound is left out.
        f.trbSpeed->setValue(20);
        QVERIFY(!f.player().plays_sound());
        f.btnSpeed->click();
        QVERIFY(f.player().plays_sound());
        QTRY_VERIFY_WITH_TIMEOUT(f.player().is_paused(), wait_ms);
        QCOMPARE(f.prbLeft->value(), 0);
    }

    void replacedProjectOrDeletedEffectDuringCapture()
    {
        session s;
        s.start(8, 16);
        const QString video = s.file("segments.mkv");
        QVERIFY(make_segments(video, 16, 8));
        TForm14& f = s.open_video(video);
        QTRY_VERIFY_WITH_TIMEOUT(f.ff_start, wait_ms);

        // The current effect goes while frames are on their way: they go
        // into the effect that is current when they arrive.
        s.window->b_cj_addClick();
        QCOMPARE(s.window->document().ZTColor_n, 1);
        f.N1->trigger();
        s.window->b_cj_delClick();
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QCOMPARE(s.window->document().ZTColor_n, 0);
        QCOMPARE(int(s.frames().size()), 9);

        // A new project while capturing: nothing reaches it.
        f.N1->trigger();
        QVERIFY(f.pass_running());
        s.window->new_canvas();
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QVERIFY(s.frames().empty());
        QVERIFY(s.said_starting("项目已更换"));
    }

    void cancelledCaptureKeepsWhatItHas()
    {
        session s;
        s.start(8, 16);
        const QString video = s.file("long.mkv");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=lime:s=160x80:r=25:d=12,format=bgr0", "-c:v", "ffv1",
                        video}));
        TForm14& f = s.open_video(video);
        QTRY_VERIFY_WITH_TIMEOUT(f.ff_start, wait_ms);
        QCOMPARE(f.video_frames, 300);
        // No frame may wait for the window: the decoder stays at most one
        // picture ahead of what the window has taken.
        f.pending_limit = 0;
        f.N1->trigger();
        QVERIFY(f.pass_running());
        QVERIFY(f.btnCancel->isEnabled());
        QElapsedTimer clock;
        clock.start();
        while (f.ProgressBar1->value() == 0 && clock.elapsed() < wait_ms) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        f.btnCancel->click();
        QVERIFY(!f.pass_running());
        const int kept = int(s.frames().size());
        QVERIFY(kept >= 1 && kept < 299);
        for (const frame& fr : s.frames())
            QVERIFY(every_cell_is(fr, lime));
        QCOMPARE(f.target_index, kept);
        QCOMPARE(s.window->StringGrid1->columnCount(), kept);
        QVERIFY(!s.said("采集数据完成", "提示"));
        // Nothing arrives later.
        QTest::qWait(300);
        QCOMPARE(int(s.frames().size()), kept);
        QVERIFY(f.flash_b2->isEnabled());
    }

    void truncatedVideoDoesNotBreakTheDialog()
    {
        session s;
        s.start(8, 16);
        const QString whole = s.file("whole.mkv");
        QVERIFY(make_segments(whole, 16, 8));
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const QString cut = s.file("cut.mkv");
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(bytes.size() * 2 / 3));
        out.close();
        TForm14& f = s.open_video(cut);
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        if (!f.ff_start)
            return; // nothing readable: said so, nothing added
        QVERIFY(f.video_frames >= 1 && f.video_frames <= 10);
        f.N1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!f.pass_running(), wait_ms);
        QCOMPARE(int(s.frames().size()), f.video_frames - 1);
        for (size_t i = 0; i < s.frames().size(); ++i)
            QVERIFY(every_cell_is(s.frames()[i], segment_colour(int(i) + 1)));
    }
};

QTEST_MAIN(TestVideoSampling)
#include "tst_video_sampling.moc"
