#include "dialogs/video_sampling_dialog.h"

#include "widget_names.h"
#include "captions.h"
#include "Unit1.h"
#include "decoder_picture_source.h"
#include "frame_store.h"
#include "player.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QFontMetrics>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// The window's captions in the program's language; the sections carry an
// "f14_" prefix, as other windows use the same control names.
const std::vector<caption_source>& video_captions()
{
    static const std::vector<caption_source> sections = [] {
        std::vector<caption_source> s;
        for (const char* name : {"GroupPlay", "lblAudioDevice", "btnSpeed", "GroupFrame", "Label1", "Label2",
                                 "GroupControl", "CheckBox1", "Label3", "flash_b2", "btnCancel", "flash_b4",
                                 "N1", "N2"})
            s.push_back({QString("f14_") + name, name});
        return s;
    }();
    return sections;
}

// The analysis asks for the smallest pictures: it only counts them.
constexpr int analysis_size = 4;
// The capture preview follows the pictures at this interval.
constexpr int preview_interval_ms = 500;
// The timeline follows a running capture at this interval.
constexpr int timeline_interval_ms = 500;

// The overlay shown over the dialog while the analysis runs: the dialog's
// own colour and the red text, both 180/255 opaque.
class analysis_overlay : public QWidget {
public:
    explicit analysis_overlay(QWidget* parent) : QWidget(parent)
    {
        setObjectName("Panel2");
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    QString text = "Media analysis img..";

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor back = palette().color(QPalette::Window);
        back.setAlpha(180);
        p.fillRect(rect(), back);
        QFont font = p.font();
        font.setPointSize(20);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(255, 0, 0, 180));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
    }
};

// The equaliser of the preview's frame hook: brightness and contrast in
// -100 ... 100 applied to every byte of a plane with integer arithmetic.
// Brightness 20 and contrast 0 add 50 to every byte, up to 255.
void equalise_plane(uint8_t* plane, int line_size, int row_bytes, int rows, int brightness, int contrast)
{
    const int c = (contrast + 100) * 65536 / 100;
    const int offset = (brightness + 100) * 511 / 200 - c / 512 - 128;
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = uint8_t(std::clamp(offset + int(int64_t(v) * c / 65536), 0, 255));
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = plane + ptrdiff_t(y) * line_size;
        for (int x = 0; x < row_bytes; ++x)
            row[x] = table[row[x]];
    }
}

QString duration_text(double seconds)
{
    const auto ms = int64_t(std::llround(std::max(seconds, 0.0) * 1000));
    return QString("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QChar('0'))
        .arg(ms / 60000 % 60, 2, 10, QChar('0'))
        .arg(ms / 1000 % 60, 2, 10, QChar('0'))
        .arg(ms % 1000, 3, 10, QChar('0'));
}

QString size_text(qint64 bytes)
{
    if (bytes >= (qint64(1) << 20))
        return QString("%1 MB").arg(double(bytes) / (1 << 20), 0, 'f', 2);
    if (bytes >= 1024)
        return QString("%1 KB").arg(double(bytes) / 1024, 0, 'f', 2);
    return QString("%1 B").arg(bytes);
}

} // namespace


TForm14::TForm14(TForm1& owner)
    : QDialog(&owner), owner_(owner), source_(std::make_unique<decoder_picture_source>(FFEncoder))
{
    setObjectName("TForm14");
    setWindowTitle("Mov Player");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    FFPlayer = new media::player(this);
    FFPlayer->setObjectName("FFPlayer");
    build_controls();
    build_windows();
    connect_player();
    setFixedSize(407, 681);
}

TForm14::~TForm14()
{
    // The worker must not post into a dialog that is going; what it
    // captured is dropped with the dialog.
    if (pass_)
        pass_->stop();
    FFEncoder.cancel();
    FFEncoder.wait();
    FFPlayer->close();
}

void TForm14::build_controls()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);

    // ---- "Play"
    GroupPlay = named<QGroupBox>(this, "GroupPlay");
    GroupPlay->setTitle("Play");
    auto* play = new QVBoxLayout(GroupPlay);
    play->setSpacing(3);
    Panel1 = named<media::player_surface>(GroupPlay, "Panel1");
    Panel1->setMinimumHeight(220);
    play->addWidget(Panel1, 1);

    auto* position = new QHBoxLayout;
    ProgressBar1 = named<QProgressBar>(GroupPlay, "ProgressBar1");
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setMaximumHeight(14);
    ProgressBar1->installEventFilter(this);
    lblCurrentPTS = named<QLabel>(GroupPlay, "lblCurrentPTS");
    lblCurrentPTS->setMinimumWidth(130);
    position->addWidget(ProgressBar1, 1);
    position->addWidget(lblCurrentPTS);
    play->addLayout(position);

    auto* buttons = new QHBoxLayout;
    auto speed_button = [&](const char* name, QStyle::StandardPixmap icon, const char* tip) {
        auto* b = named<QToolButton>(GroupPlay, name);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        buttons->addWidget(b);
        return b;
    };
    SpeedButton1 = speed_button("SpeedButton1", QStyle::SP_MediaPlay, "Play");
    SpeedButton2 = speed_button("SpeedButton2", QStyle::SP_MediaStop, "Stop");
    SpeedButton3 = speed_button("SpeedButton3", QStyle::SP_MediaPause, "Pause");
    auto* meters = new QVBoxLayout;
    meters->setSpacing(2);
    for (auto [bar, name] : {std::pair{&prbLeft, "prbLeft"}, std::pair{&prbRight, "prbRight"}}) {
        *bar = named<QProgressBar>(GroupPlay, name);
        (*bar)->setRange(0, 100);
        (*bar)->setValue(0);
        (*bar)->setTextVisible(false);
        (*bar)->setMaximumHeight(8);
        meters->addWidget(*bar);
    }
    buttons->addLayout(meters, 1);
    play->addLayout(buttons);

    auto* device = new QHBoxLayout;
    lblAudioDevice = named<QLabel>(GroupPlay, "lblAudioDevice");
    lblAudioDevice->setText("Audio Device");
    cboAudioDevice = named<QComboBox>(GroupPlay, "cboAudioDevice");
    device->addWidget(lblAudioDevice);
    device->addWidget(cboAudioDevice, 1);
    play->addLayout(device);

    auto* speed = new QHBoxLayout;
    trbSpeed = named<QSlider>(GroupPlay, "trbSpeed");
    trbSpeed->setOrientation(Qt::Horizontal);
    trbSpeed->setRange(-100, 100);
    trbSpeed->setValue(0);
    lblSpeed = named<QLabel>(GroupPlay, "lblSpeed");
    lblSpeed->setText("Playback Speed 100%");
    lblSpeed->setMinimumWidth(130);
    btnSpeed = named<QPushButton>(GroupPlay, "btnSpeed");
    btnSpeed->setText("Reset");
    btnSpeed->setAutoDefault(false);
    speed->addWidget(trbSpeed, 1);
    speed->addWidget(lblSpeed);
    speed->addWidget(btnSpeed);
    play->addLayout(speed);
    column->addWidget(GroupPlay, 1);

    // ---- "Frame"
    GroupFrame = named<QGroupBox>(this, "GroupFrame");
    GroupFrame->setTitle("Frame");
    auto* frames = new QGridLayout(GroupFrame);
    auto frame_row = [&](int row, const char* label_name, const char* caption, const char* slider_name,
                         const char* edit_name, QLabel*& label, QSlider*& slider, QLineEdit*& edit) {
        label = named<QLabel>(GroupFrame, label_name);
        label->setText(utf8(caption));
        slider = named<QSlider>(GroupFrame, slider_name);
        slider->setOrientation(Qt::Horizontal);
        slider->setRange(0, 0);
        edit = named<QLineEdit>(GroupFrame, edit_name);
        edit->setReadOnly(true);
        edit->setEnabled(false);
        edit->setFixedWidth(60);
        edit->setText("0");
        frames->addWidget(label, row, 0);
        frames->addWidget(slider, row, 1);
        frames->addWidget(edit, row, 2);
    };
    frame_row(0, "Label2", "开始", "TrackBar2", "Edit2", Label2, TrackBar2, Edit2);
    frame_row(1, "Label1", "结束", "TrackBar1", "Edit1", Label1, TrackBar1, Edit1);
    column->addWidget(GroupFrame);

    // ---- "Control"
    GroupControl = named<QGroupBox>(this, "GroupControl");
    GroupControl->setTitle("Control");
    auto* control = new QGridLayout(GroupControl);
    CheckBox1 = named<QCheckBox>(GroupControl, "CheckBox1");
    CheckBox1->setText(utf8("采集预览"));
    control->addWidget(CheckBox1, 0, 0, 1, 3);
    Label3 = named<QLabel>(GroupControl, "Label3");
    Label3->setText(utf8("采集倍数"));
    TrackBar3 = named<QSlider>(GroupControl, "TrackBar3");
    TrackBar3->setOrientation(Qt::Horizontal);
    TrackBar3->setRange(-10, 10);
    TrackBar3->setValue(0);
    TrackBar3->setTickPosition(QSlider::TicksBelow);
    Edit3 = named<QLineEdit>(GroupControl, "Edit3");
    Edit3->setReadOnly(true);
    Edit3->setEnabled(false);
    Edit3->setFixedWidth(60);
    Edit3->setText("0");
    control->addWidget(Label3, 1, 0);
    control->addWidget(TrackBar3, 1, 1);
    control->addWidget(Edit3, 1, 2);
    auto* actions = new QHBoxLayout;
    flash_b2 = named<QPushButton>(GroupControl, "flash_b2");
    flash_b2->setText(utf8("采集"));
    btnCancel = named<QPushButton>(GroupControl, "btnCancel");
    btnCancel->setText(utf8("取消"));
    btnCancel->setEnabled(false);
    flash_b4 = named<QPushButton>(GroupControl, "flash_b4");
    flash_b4->setText(utf8("关闭"));
    for (QPushButton* b : {flash_b2, btnCancel, flash_b4}) {
        b->setAutoDefault(false);
        actions->addWidget(b);
    }
    control->addLayout(actions, 2, 0, 1, 3);
    column->addWidget(GroupControl);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    N1 = PopupMenu1->addAction(utf8("正常采集"));
    N1->setObjectName("N1");
    N2 = PopupMenu1->addAction(utf8("参照图采集"));
    N2->setObjectName("N2");

    auto* overlay = new analysis_overlay(this);
    Panel2 = overlay;
    Panel2->hide();

    connect(SpeedButton1, &QToolButton::clicked, this, &TForm14::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm14::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm14::SpeedButton3Click);
    connect(trbSpeed, &QSlider::valueChanged, this, &TForm14::trbSpeedChange);
    connect(btnSpeed, &QPushButton::clicked, this, &TForm14::btnSpeedClick);
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm14::TrackBar1Change);
    connect(TrackBar2, &QSlider::valueChanged, this, &TForm14::TrackBar2Change);
    // A drag only moves the number; letting go shows the picture there.
    connect(TrackBar1, &QSlider::sliderReleased, this, [this] { seek_for_slider(TrackBar1); });
    connect(TrackBar2, &QSlider::sliderReleased, this, [this] { seek_for_slider(TrackBar2); });
    connect(TrackBar3, &QSlider::valueChanged, this, &TForm14::TrackBar3Change);
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm14::CheckBox1Click);
    connect(flash_b2, &QPushButton::clicked, this, &TForm14::flash_b2Click);
    connect(flash_b4, &QPushButton::clicked, this, &TForm14::flash_b4Click);
    connect(btnCancel, &QPushButton::clicked, this, &TForm14::cancel_pass);
    connect(N1, &QAction::triggered, this, &TForm14::N1Click);
    connect(N2, &QAction::triggered, this, &TForm14::N2Click);
    connect(cboAudioDevice, &QComboBox::activated, this, [this](int index) {
        const QList<QAudioDevice> devices = media::player::audio_devices();
        if (index >= 0 && index < devices.size())
            FFPlayer->set_audio_device(devices[index]);
    });
}

void TForm14::build_windows()
{
    // The capture preview: a separate window to the right of the dialog.
    FPreviewForm = new QWidget(this, Qt::Tool | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    FPreviewForm->setObjectName("FPreviewForm");
    FPreviewForm->setAutoFillBackground(true);
    QPalette sky = FPreviewForm->palette();
    sky.setColor(QPalette::Window, QColor(0x87, 0xCE, 0xEB));
    FPreviewForm->setPalette(sky);
    auto* fill = new QVBoxLayout(FPreviewForm);
    fill->setContentsMargins(0, 0, 0, 0);
    preview_image = named<QLabel>(FPreviewForm, "preview_image");
    preview_image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    fill->addWidget(preview_image);
    FPreviewForm->resize(100, 100);

    // The player's log.
    message_log_ = new QWidget(this, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    message_log_->setObjectName("message_log");
    message_log_->setWindowTitle("Message Log");
    auto* lines = new QVBoxLayout(message_log_);
    log_memo_ = named<QPlainTextEdit>(message_log_, "log_memo");
    log_memo_->setReadOnly(true);
    lines->addWidget(log_memo_);
    message_log_->resize(480, 260);
}

void TForm14::connect_player()
{
    // Brighten each decoded picture's first plane, under the dialog's lock.
    FFPlayer->set_frame_hook([this](uint8_t* plane, int line_size, int row_bytes, int rows) {
        std::lock_guard lk(FLock);
        equalise_plane(plane, line_size, row_bytes, rows, 20, 0);
    });
    connect(FFPlayer, &media::player::file_opened, this, [this] { on_file_opened(); });
    connect(FFPlayer, &media::player::position_changed, this, &TForm14::on_position);
    connect(FFPlayer, &media::player::state_changed, this, [this](media::play_state state, const QString& text) {
        log(text);
        if (state == media::play_state::ended) {
            // At the end the preview waits at the start.
            FFPlayer->pause();
            FFPlayer->seek(0);
        }
    });
    connect(FFPlayer, &media::player::open_failed, this, [this](const QString& error) {
        log(error);
        message_log_->show();
        message_log_->raise();
    });
    connect(FFPlayer, &media::player::audio_levels, this, [this](float left, float right) {
        prbLeft->setValue(int(std::lround(std::clamp(left, 0.0f, 1.0f) * 100)));
        prbRight->setValue(int(std::lround(std::clamp(right, 0.0f, 1.0f) * 100)));
    });
}

// ------------------------------------------------------------- showing

void TForm14::open_for(const QString& path)
{
    fmov_path_ = path;
    if (!isVisible()) {
        // Centred on the main window.
        move(owner_.frameGeometry().center() - QPoint(width() / 2, height() / 2));
        show();
    }
    raise();
    activateWindow();
    FormShow();
}

void TForm14::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Panel2->setGeometry(rect());
}

void TForm14::set_analysing_look(bool on)
{
    if (on) {
        Panel2->setGeometry(rect());
        Panel2->show();
        Panel2->raise();
    } else {
        Panel2->hide();
    }
}

void TForm14::show_position_label(const QString& text, bool analysing)
{
    lblCurrentPTS->setText(text);
    QPalette p = lblCurrentPTS->palette();
    p.setColor(QPalette::WindowText, analysing ? Qt::red : Qt::black);
    lblCurrentPTS->setPalette(p);
}

void TForm14::FormShow()
{
    apply_captions(this, owner_.paths().language_file(), owner_.language(), video_captions());
    // Each showing starts from loading: whatever ran before ends here, and
    // the frames it captured stay.
    end_pass_now(true);
    FFPlayer->close();
    project_document& doc = owner_.document();

    doc.TotalFrames_d = std::max(doc.TotalFrames - 1, 0);
    if (doc.TotalFrames > 0)
        owner_.select_timeline_column(doc.TotalFrames_d);
    target_index = current_frame_count(doc);
    ff_start = false;
    SpeedButton1->setEnabled(true);
    SpeedButton3->setEnabled(true);
    SpeedButton2->setEnabled(false);
    jiep_pox = TrackBar3->value();
    flash_b2->setEnabled(false);
    show_position_label("Media analysis ing...", true);
    set_analysing_look(true);

    if (!media::libraries_loaded()) {
        set_analysing_look(false);
        owner_.show_message(bilingual_message(owner_.document().lg, "组件调入失败", "The video components could not be loaded"));
        return;
    }
    media::stream_info info;
    std::string error;
    if (!media::probe_video(fmov_path_.toStdString(), info, error)) {
        set_analysing_look(false);
        show_position_label(QString::fromStdString(error), true);
        owner_.show_message(bilingual_message(owner_.document().lg, "文件调入失败\n" + error, "The file could not be opened\n" + error));
        return;
    }
    xfang = 1;
    in_bitmapH = info.height;
    in_bitmapW = info.width;
    xfang = compute_xfang(in_bitmapW, in_bitmapH, doc.p_canvas.w, doc.p_canvas.h);
    xfang_shown_ = xfang;
    expected_frames_ = info.frame_count_hint > 0 ? info.frame_count_hint
                                                 : int64_t(std::llround(info.duration_seconds * info.frame_rate));
    fen_xi();
    Edit3->setText(QString::number(jiep_pox));
}

// ------------------------------------------------------------- passes

void TForm14::fen_xi()
{
    if (!media::libraries_loaded()) {
        set_analysing_look(false);
        owner_.show_message(bilingual_message(owner_.document().lg, "分析文件调入失败", "The file could not be opened for analysis"));
        return;
    }
    FFPlayer->close();
    ProgressBar1->setRange(0, int(std::clamp<int64_t>(expected_frames_, 0, INT32_MAX)));
    ProgressBar1->setValue(0);
    std::string error;
    if (!start_pass(false, analysis_size, analysis_size, error)) {
        set_analysing_look(false);
        show_position_label(QString::fromStdString(error), true);
        owner_.show_message(bilingual_message(owner_.document().lg, "分析输出失败\n" + error, "The analysis failed\n" + error));
    }
}

bool TForm14::caiji(int canvas_width, int canvas_height)
{
    if (!media::libraries_loaded())
        return false;
    if (canvas_width <= 0 || canvas_height <= 0 || xfang < 1)
        return false;
    const int64_t width = int64_t(canvas_width) * xfang;
    const int64_t height = int64_t(canvas_height) * xfang;
    if (width > 16384 || height > 16384)
        return false;
    FFPlayer->close();
    // The capture's progress against the frames the analysis counted.
    ProgressBar1->setRange(0, std::max(TrackBar1->maximum(), 0));
    ProgressBar1->setValue(0);
    std::string error;
    if (!start_pass(true, int(width), int(height), error)) {
        // A capture that cannot start says so only in the position label.
        show_position_label(QString::fromStdString(error), false);
        return false;
    }
    show_position_label(QString("0 / %1").arg(TrackBar1->maximum()), false);
    return true;
}

bool TForm14::capturing() const
{
    return pass_ && pass_->capture();
}

bool TForm14::start_pass(bool capture, int width, int height, std::string& error)
{
    end_pass_now(true);
    capture_setup setup;
    setup.capture = capture;
    setup.width = width;
    setup.height = height;
    setup.xfang = xfang;
    setup.rule.start = TrackBar2->value();
    setup.rule.end = TrackBar1->value();
    setup.rule.jiep_pox = jiep_pox;
    setup.rule.jiep_beishu = jiep_beishu;
    setup.pending_limit = pending_limit;
    auto pass = std::make_shared<capture_pass>(setup, owner_.document());
    timeline_clock_.start();
    preview_clock_.invalidate();

    // The preview window waits hidden and empty until the pass ends.
    FPreviewForm->hide();
    preview_image->clear();
    FBitmap = QImage();

    // The pass wakes this window from the decoder's thread; the frames are
    // taken here, on the window's own thread.
    std::weak_ptr<capture_pass> weak = pass;
    QPointer<TForm14> dialog(this);
    auto wake = [dialog, weak] {
        QMetaObject::invokeMethod(
            dialog.data(),
            [dialog, weak] {
                if (auto strong = weak.lock(); strong && dialog)
                    dialog->drain(strong);
            },
            Qt::QueuedConnection);
    };
    source_->path = fmov_path_.toStdString();
    pass_ = pass;
    if (!pass->start(*source_, wake, error)) {
        pass_.reset();
        return false;
    }
    btnCancel->setEnabled(true);
    flash_b2->setEnabled(false);
    return true;
}

bool TForm14::insert_captured(capture_pass& pass, std::vector<frame>& frames)
{
    const capture_pass::insert_result r = pass.insert(owner_.document(), target_index, frames);
    if (r.project_gone)
        return false;
    if (r.added > 0)
        owner_.set_modified(true);
    return true;
}

void TForm14::drain(const std::shared_ptr<capture_pass>& pass)
{
    if (pass != pass_)
        return;
    capture_pass& p = *pass;
    capture_batch batch = p.take();

    if (p.capture() && !insert_captured(p, batch.frames)) {
        // The frames have no project to go to: stop reading the video.
        p.stop();
        finish_pass(p);
        return;
    }
    if (batch.stopping)
        return; // the close arrives with the next drain

    const int32_t last_frame = batch.last_frame;
    video_frames = last_frame;
    if (last_frame > ProgressBar1->maximum())
        ProgressBar1->setMaximum(last_frame);
    ProgressBar1->setValue(last_frame);
    if (p.capture())
        show_position_label(QString("%1 / %2").arg(last_frame).arg(ProgressBar1->maximum()), false);
    if (batch.picture &&
        (batch.closed || !preview_clock_.isValid() || preview_clock_.elapsed() >= preview_interval_ms)) {
        preview_clock_.start();
        show_preview_picture(*batch.picture);
    } else if (last_frame > 0) {
        FPreviewForm->setWindowTitle(QString::asprintf("#%d", last_frame));
        FPreviewForm->resize(200, 200);
    }
    if (p.capture() && p.inserted() > 0 && timeline_clock_.elapsed() >= timeline_interval_ms) {
        timeline_clock_.restart();
        owner_.timeline_refresh();
    }
    if (batch.closed)
        finish_pass(p);
}

void TForm14::show_preview_picture(const preview_picture& picture)
{
    FBitmap = QImage(picture.bgr.data(), picture.width, picture.height, picture.width * 3, QImage::Format_BGR888)
                  .copy();
    FPreviewForm->setWindowTitle(QString::asprintf("#%d", picture.frame_number));
    FPreviewForm->resize(200, 200);
    // Whole pixels, as the LEDs will show them.
    preview_image->setPixmap(
        QPixmap::fromImage(FBitmap.scaled(FPreviewForm->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

void TForm14::place_preview_window()
{
    const QRect frame = frameGeometry();
    FPreviewForm->move(frame.right() + 1, frame.top());
}

void TForm14::end_pass_now(bool keep_frames)
{
    if (!pass_)
        return;
    std::shared_ptr<capture_pass> pass = pass_;
    capture_batch rest = pass->stop();
    if (pass->capture() && keep_frames)
        insert_captured(*pass, rest.frames);
    finish_pass(*pass);
}

void TForm14::cancel_pass()
{
    end_pass_now(true);
}

void TForm14::finish_pass(capture_pass& p)
{
    pass_.reset();
    btnCancel->setEnabled(false);
    set_analysing_look(false);
    if (CheckBox1->isChecked()) {
        place_preview_window();
        FPreviewForm->show();
    }
    const bool cn = owner_.document().lg == "cn";
    const int32_t last = p.last_frame();
    const std::string error = p.error();
    const pass_outcome outcome = p.outcome();

    if (!p.capture()) {
        if (outcome == pass_outcome::analysis_cancelled) {
            show_position_label("Media analysis cancelled", true);
            return;
        }
        if (outcome == pass_outcome::analysis_failed) {
            show_position_label(QString::fromStdString(error), true);
            owner_.show_message(bilingual_message(owner_.document().lg, "分析输出失败\n" + error, "The analysis failed\n" + error));
            return;
        }
        if (outcome == pass_outcome::analysis_broke_off) {
            // The frames before the break can still be captured.
            owner_.show_bilingual("视频在第 " + std::to_string(last) + " 帧之后无法继续读取，分析只计到这里：\n" + error,
                                  "The video cannot be read past frame " + std::to_string(last) +
                                      "; the analysis counts up to there:\n" + error);
        }
        owner_.show_message(message{"Media analysis completed", "Analysis"});
        ff_start = true;
        SpeedButton1->setEnabled(true);
        SpeedButton2->setEnabled(true);
        SpeedButton3->setEnabled(true);
        video_frames = last;
        ProgressBar1->setRange(0, video_frames);
        {
            // The sliders are set here; they move the player only when the
            // user moves them.
            const QSignalBlocker b1(TrackBar1), b2(TrackBar2);
            TrackBar1->setMaximum(video_frames);
            TrackBar2->setMaximum(video_frames);
            TrackBar1->setValue(video_frames);
        }
        Edit1->setText(QString::number(video_frames));
        Edit2->setText(QString::number(TrackBar2->value()));
        show_position_label(duration_text(0), false);
        flash_b2->setEnabled(true);
        mov_load();
        return;
    }

    // The end of a capture.
    jiep_beishu = p.skip_counter();
    flash_b2->setEnabled(ff_start);
    const std::string kept = std::to_string(p.inserted());
    if (outcome == pass_outcome::project_replaced) {
        show_position_label("Capture stopped", false);
        owner_.show_bilingual("项目已更换，采集已停止。", "The project was replaced; the capture stopped.");
        return;
    }
    owner_.timeline_refresh();
    switch (outcome) {
    case pass_outcome::out_of_memory:
        show_position_label("Capture stopped", false);
        owner_.show_bilingual("内存不足，采集已停止；已采集的 " + kept + " 帧保留在花样中。",
                              "Out of memory: the capture stopped; the " + kept +
                                  " frames captured are kept in the effect.");
        return;
    case pass_outcome::pictures_too_small:
        show_position_label("Capture stopped", false);
        owner_.show_bilingual("视频画面小于采集尺寸，采集已停止。",
                              "The video's pictures are smaller than the capture size; the capture stopped.");
        return;
    case pass_outcome::capture_cancelled:
        show_position_label(QString("Cancelled: %1 frames kept").arg(p.inserted()), false);
        return;
    default:
        break;
    }
    show_position_label(QString("%1 / %2").arg(last).arg(TrackBar1->maximum()), false);
    if (outcome == pass_outcome::capture_broke_off)
        owner_.show_bilingual("视频在第 " + std::to_string(last) + " 帧之后中断；之前采集的 " + kept +
                                  " 帧保留在花样中：\n" + error,
                              "The video broke off after frame " + std::to_string(last) + "; the " + kept +
                                  " frames captured before it are kept in the effect:\n" + error);
    owner_.show_message(bilingual_message(cn ? "cn" : "en", "采集数据完成", "Data acquisition completed"));
}

// ------------------------------------------------------------- capture

void TForm14::flash_b2Click()
{
    project_document& doc = owner_.document();
    doc.TotalFrames_d = std::max(doc.TotalFrames - 1, 0);
    if (doc.TotalFrames > 0)
        owner_.select_timeline_column(doc.TotalFrames_d);
    PopupMenu1->popup(flash_b2->mapToGlobal(QPoint(0, flash_b2->height())));
}

void TForm14::N1Click()
{
    if (pass_running() || !ff_start)
        return;
    xfang = 1;
    const z_canvas_class& canvas = owner_.document().p_canvas;
    caiji(canvas.w, canvas.h);
}

void TForm14::N2Click()
{
    if (pass_running() || !ff_start)
        return;
    xfang = xfang_shown_;
    const z_canvas_class& canvas = owner_.document().p_canvas;
    caiji(canvas.w, canvas.h);
}

void TForm14::flash_b4Click()
{
    close();
}

void TForm14::reject()
{
    stop_everything();
    QDialog::reject();
}

void TForm14::closeEvent(QCloseEvent* event)
{
    stop_everything();
    QDialog::closeEvent(event);
}

void TForm14::stop_everything()
{
    // Closing ends a running pass; what it captured stays.
    end_pass_now(true);
    FFPlayer->pause();
    FFPlayer->close();
    ff_start = false;
    FPreviewForm->hide();
}

// ------------------------------------------------------------- controls

void TForm14::TrackBar3Change()
{
    jiep_pox = TrackBar3->value();
    Edit3->setText(QString::number(jiep_pox));
}

void TForm14::seek_for_slider(QSlider* slider)
{
    if (slider->maximum() > 0 && FFPlayer->is_open())
        FFPlayer->seek(double(slider->value()) * FFPlayer->duration() / slider->maximum());
}

void TForm14::TrackBar1Change()
{
    FFPlayer->pause();
    if (!TrackBar1->isSliderDown())
        seek_for_slider(TrackBar1);
    Edit1->setText(QString::number(TrackBar1->value()));
}

void TForm14::TrackBar2Change()
{
    FFPlayer->pause();
    if (!TrackBar2->isSliderDown())
        seek_for_slider(TrackBar2);
    Edit2->setText(QString::number(TrackBar2->value()));
}

void TForm14::CheckBox1Click()
{
    if (CheckBox1->isChecked() && !pass_running()) {
        place_preview_window();
        FPreviewForm->show();
    } else {
        FPreviewForm->hide();
    }
}

// ------------------------------------------------------------- preview player

void TForm14::mov_load()
{
    if (!media::libraries_loaded())
        return;
    if (!devices_listed_) {
        devices_listed_ = true;
        cboAudioDevice->clear();
        for (const QAudioDevice& d : media::player::audio_devices())
            cboAudioDevice->addItem(d.description());
        if (cboAudioDevice->count() > 0)
            cboAudioDevice->setCurrentIndex(0);
        cboAudioDevice->setEnabled(cboAudioDevice->count() > 0);
        const QList<QAudioDevice> devices = media::player::audio_devices();
        if (!devices.isEmpty())
            FFPlayer->set_audio_device(devices.front());
    }
    // The icon drawn on every shown picture; made here, on this thread.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = owner_.windowIcon();
    if (icon.isNull() && owner_.home)
        icon = owner_.home->icon(); // the program's logo
    icon_ = icon.isNull() ? QImage() : icon.pixmap(32, 32).toImage();
    FFPlayer->set_video_hook([image = icon_](QImage& picture, int64_t time_stamp) {
        QPainter p(&picture);
        QFont font;
        font.setFamilies({"Tahoma", "DejaVu Sans", "Sans Serif"});
        font.setPointSize(12);
        font.setBold(true);
        font.setUnderline(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QPoint(10, 10 + QFontMetrics(font).ascent()),
                   QString::asprintf("FFPlayer - Time Stamp: %d", int(time_stamp)));
        if (!image.isNull())
            p.drawImage(picture.width() - image.width() - 10, picture.height() - image.height() - 10, image);
    });
    FFPlayer->set_audio_enabled(true);
    FFPlayer->set_video_enabled(true);
    FFPlayer->set_video_filter(QString::asprintf("hue=b=%f:s=%f:H=%f", FBrightness, FSaturation, FHue));
    FFPlayer->open(fmov_path_, Panel1);
}

void TForm14::on_file_opened()
{
    const media::player_file_info& info = FFPlayer->info();
    for (const QString& line : info.lines)
        log(line);
    log(QString::asprintf("aspect ratio: %f", info.aspect_ratio));
    log(QString::asprintf("file size: %s, duration: %s, frame size: %dx%d", qPrintable(size_text(info.file_size)),
                          qPrintable(duration_text(info.duration)), info.frame_size.width(),
                          info.frame_size.height()));
}

void TForm14::on_position(double seconds, qint64 byte_position)
{
    if (pass_running() || !ff_start)
        return;
    const media::player_file_info& info = FFPlayer->info();
    if (info.seeks_by_bytes && byte_position >= 0)
        show_position_label(QString("%1 / %2").arg(byte_position).arg(info.file_size), false);
    else
        show_position_label(duration_text(seconds), false);
    if (!progress_mouse_down_ && info.duration > 0)
        ProgressBar1->setValue(int(std::lround(std::clamp(seconds / info.duration, 0.0, 1.0) * ProgressBar1->maximum())));
}

bool TForm14::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ProgressBar1) {
        if (event->type() == QEvent::MouseButtonPress) {
            progress_mouse_down_ = true;
            // A click on the bar moves the preview there.
            auto* e = static_cast<QMouseEvent*>(event);
            if (!pass_running() && FFPlayer->is_open() && ProgressBar1->width() > 0)
                FFPlayer->seek(std::clamp(e->position().x() / ProgressBar1->width(), 0.0, 1.0) * FFPlayer->duration());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            progress_mouse_down_ = false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm14::SpeedButton1Click()
{
    if (pass_running())
        return;
    if (!FFPlayer->is_open())
        mov_load();
    FFPlayer->seek(0);
    FFPlayer->resume();
}

void TForm14::SpeedButton2Click()
{
    FFPlayer->close();
}

void TForm14::SpeedButton3Click()
{
    FFPlayer->pause();
}

void TForm14::trbSpeedChange()
{
    const int a = trbSpeed->value();
    if (a == 0) {
        FFPlayer->set_speed(1);
        FFPlayer->set_sync_mode(0);
        FFPlayer->seek(FFPlayer->position());
        lblSpeed->setText("Playback Speed 100%");
        return;
    }
    const double speed = a < 0 ? 1 + 15.0 * a / 1600 : 1 + 15.0 * a / 100;
    FFPlayer->set_speed(speed);
    FFPlayer->set_sync_mode(2);
    // The percentage from integers (15a/16 is exact in binary), rounded
    // half to even.
    const double percent = a < 0 ? 100 + 15.0 * a / 16 : 100 + 15.0 * a;
    lblSpeed->setText(QString::asprintf("Playback Speed %d%%", int(std::nearbyint(percent))));
}

void TForm14::btnSpeedClick()
{
    trbSpeed->setValue(0);
}

void TForm14::log(const QString& line)
{
    log_memo_->appendPlainText(line);
}

QString TForm14::log_text() const
{
    return log_memo_->toPlainText();
}
