// "Mov Player": sampling a video file into the current effect. Showing the
// dialog counts the video's frames in an analysis pass; the user then picks
// the start and end frame and the frame-rate factor, previews the video and
// captures. The passes (video_capture.h) read the decoder's pictures
// (media/video_decoder.h) on its worker thread and build the frames there;
// this window takes them on the user-interface thread and shows the
// progress. The preview is media/player.h.
#pragma once

#include "pdat_class.h"
#include "video_decoder.h"
#include "video_capture.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;
class TForm1;

namespace media {
class player;
class player_surface;
}

struct decoder_picture_source;

class TForm14 : public QDialog {
    Q_OBJECT

public:
    explicit TForm14(TForm1& owner);
    ~TForm14() override;

    // Shows the dialog for `path` and starts from loading: FormShow.
    void open_for(const QString& path);

    // Each showing: the playhead to the last frame, t := the effect's frame
    // count, then the probe and the analysis pass.
    void FormShow();
    // The analysis pass (fen_xi): counts the video's frames at 4 x 4.
    void fen_xi();
    // A capture pass (caiji) at xfang times the canvas size. False when it
    // could not start (silently, as a capture start is).
    bool caiji(int canvas_width, int canvas_height);
    void flash_b2Click(); // "采集": opens the capture menu
    void N1Click();       // "正常采集"
    void N2Click();       // "参照图采集"
    void flash_b4Click(); // "关闭"
    // Ends a running pass; the frames captured so far stay in the effect.
    void cancel_pass();
    // The preview player (mov_load) and its buttons.
    void mov_load();
    void SpeedButton1Click(); // play from the start
    void SpeedButton2Click(); // stop
    void SpeedButton3Click(); // pause
    void trbSpeedChange();
    void btnSpeedClick();     // "Reset"
    void TrackBar1Change();   // "结束"
    void TrackBar2Change();   // "开始"
    void TrackBar3Change();   // "采集倍数"
    void CheckBox1Click();    // "采集预览"

    bool pass_running() const { return pass_ != nullptr; }
    bool capturing() const;
    media::player& player() { return *FFPlayer; }
    QWidget* message_log() const { return message_log_; }
    QString log_text() const;

    // Fields that carry the capture.
    int32_t in_bitmapW = 0;
    int32_t in_bitmapH = 0;
    int32_t xfang = 1;       // sampling factor
    int32_t jiep_pox = 0;    // frame-rate factor k ("采集倍数")
    int32_t jiep_beishu = 0; // frame-skip counter
    bool ff_start = false;   // the analysis has finished
    // The index at which the next captured frame goes into the current
    // effect (t), and the number of the last frame of the analysis (N).
    int32_t target_index = 0;
    int32_t video_frames = 0;
    QImage FBitmap; // the last delivered picture
    std::mutex FLock; // held by the preview's frame hook while it changes a picture
    const double FBrightness = 0;
    const double FSaturation = 1;
    const double FHue = 0;
    // Captured frames waiting for this window: the decoder waits while more
    // bytes than this are queued, so a busy window cannot make the queue
    // grow without bound.
    size_t pending_limit = size_t(64) << 20;

    // Controls, named as the rest of the program knows them.
    QGroupBox* GroupPlay = nullptr;
    media::player_surface* Panel1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* lblCurrentPTS = nullptr;
    QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton3 = nullptr;
    QProgressBar *prbLeft = nullptr, *prbRight = nullptr;
    QLabel* lblAudioDevice = nullptr;
    QComboBox* cboAudioDevice = nullptr;
    QSlider* trbSpeed = nullptr;
    QLabel* lblSpeed = nullptr;
    QPushButton* btnSpeed = nullptr;
    QGroupBox* GroupFrame = nullptr;
    QLabel *Label2 = nullptr, *Label1 = nullptr; // "开始", "结束"
    QSlider *TrackBar2 = nullptr, *TrackBar1 = nullptr;
    QLineEdit *Edit2 = nullptr, *Edit1 = nullptr;
    QGroupBox* GroupControl = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label3 = nullptr; // "采集倍数"
    QSlider* TrackBar3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton *flash_b2 = nullptr, *flash_b4 = nullptr;
    QPushButton* btnCancel = nullptr; // ends a running pass
    QMenu* PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr;
    QWidget* Panel2 = nullptr; // "Media analysis img.." over the dialog during the analysis
    QWidget* FPreviewForm = nullptr;
    QLabel* preview_image = nullptr;
    media::player* FFPlayer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:

    void build_controls();
    void build_windows();
    // What closing does: the pass ends, the player stops, ff_start := false.
    void stop_everything();
    void connect_player();
    bool start_pass(bool capture, int width, int height, std::string& error);
    // Takes what the running pass has built, on this window's thread.
    void drain(const std::shared_ptr<capture_pass>& pass);
    // Inserts captured frames at t; false when the project they were made
    // for is gone.
    bool insert_captured(capture_pass& pass, std::vector<frame>& frames);
    void finish_pass(capture_pass& pass);
    void end_pass_now(bool keep_frames);
    void show_preview_picture(const preview_picture& picture);
    void place_preview_window();
    void set_analysing_look(bool on);
    void log(const QString& line);
    void on_file_opened();
    void on_position(double seconds, qint64 byte_position);
    void seek_for_slider(QSlider* slider);
    void show_position_label(const QString& text, bool analysing);

    TForm1& owner_;
    QString fmov_path_;
    media::frame_decoder FFEncoder;
    std::unique_ptr<decoder_picture_source> source_; // FFEncoder as the passes see it
    std::shared_ptr<capture_pass> pass_;
    QElapsedTimer timeline_clock_; // the timeline follows a capture at intervals
    QElapsedTimer preview_clock_;  // and so does the capture preview
    int32_t xfang_shown_ = 1; // the factor computed when the dialog was shown
    int64_t expected_frames_ = 0;
    bool devices_listed_ = false;
    bool progress_mouse_down_ = false;
    QWidget* message_log_ = nullptr;
    QPlainTextEdit* log_memo_ = nullptr;
    QImage icon_;
};
