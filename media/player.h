// The preview player of video sampling: plays a media file onto a widget
// with FFmpeg (demuxing, decoding, the video filter, scaling, resampling)
// and plays its sound through Qt Multimedia. Decoding runs on a reader
// thread and pictures are timed on a presenter thread; pictures, positions
// and state changes reach the widget and the owner on the thread the player
// lives in, through queued calls. Without an audio output (a machine with
// no sound card, a test display) it plays the pictures alone.
#pragma once

#include <QAudioDevice>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace media {

class sound_feed;

// The surface a player shows its pictures on: the last picture scaled to
// fit with its display aspect kept, black around it.
class player_surface : public QWidget {
    Q_OBJECT

public:
    explicit player_surface(QWidget* parent = nullptr);

    void set_picture(const QImage& picture);
    void clear();
    const QImage& picture() const { return picture_; }
    // Width / height of the shown picture; 0 takes the picture's own.
    void set_display_aspect(double aspect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    double aspect_ = 0;
};

enum class play_state { closed, playing, paused, stopped, ended, failed };

// What the player learnt about a file when it opened it.
struct player_file_info {
    QString path;
    double duration = 0;     // seconds, 0 when the file does not say
    QSize frame_size;        // of the first video stream; empty without video
    double aspect_ratio = 0; // display width / height, 0 without video
    qint64 file_size = 0;    // bytes
    bool seeks_by_bytes = false; // streams whose time stamps jump (MPEG-TS): positions in bytes
    bool has_video = false;
    bool has_audio = false;
    QStringList lines;       // the file's description, one line per entry
};

class player : public QObject {
    Q_OBJECT

public:
    // Runs on the reader thread with the first plane of each picture after
    // the video filter, which it may change in place: `row_bytes` bytes of
    // each of `rows` rows, `line_size` bytes apart.
    using frame_hook = std::function<void(uint8_t* plane, int line_size, int row_bytes, int rows)>;
    // Runs on the reader thread with each picture, converted for showing,
    // before it is queued; time stamp in milliseconds.
    using video_hook = std::function<void(QImage& picture, int64_t time_stamp_ms)>;

    explicit player(QObject* parent = nullptr);
    ~player() override;

    // Opens `path` onto `surface` and starts playing. False (after
    // open_failed) when the file cannot be played.
    bool open(const QString& path, player_surface* surface);
    // Stops playing and closes the file; the surface is cleared.
    void close();
    void pause();
    void resume();
    // Moves to a time in seconds; while paused the picture there is shown.
    void seek(double seconds);
    // Moves to a byte position of the file (streams that seek by bytes).
    void seek_bytes(int64_t position);
    // Playback speed, 1 for normal. The sound plays only at speed 1 unless
    // the sound is the master clock.
    void set_speed(double speed);
    // Synchronisation: 0 pictures follow the sound, 1 pictures follow their
    // own time stamps, 2 pictures follow an outside clock (the sound is left
    // out when the speed is not 1).
    void set_sync_mode(int mode);
    // An FFmpeg filter graph description applied to every picture, such as
    // "hue=b=0.000000:s=1.000000:H=0.000000"; empty for none.
    void set_video_filter(const QString& filter);
    void set_audio_enabled(bool on);
    void set_video_enabled(bool on);
    // The output device for the sound; a null device means the default.
    void set_audio_device(const QAudioDevice& device);
    static QList<QAudioDevice> audio_devices();
    // Hooks are read when a file is opened.
    void set_frame_hook(frame_hook hook);
    void set_video_hook(video_hook hook);

    bool is_open() const;
    bool is_paused() const;
    play_state state() const { return state_; }
    double duration() const;
    // The position last shown, seconds.
    double position() const;
    const player_file_info& info() const;
    QString last_error() const { return last_error_; }
    double speed() const;
    int sync_mode() const;
    // Whether the sound is going to an audio output now.
    bool plays_sound() const;

signals:
    void file_opened(const media::player_file_info& info);
    void frame_shown(const QImage& picture, qint64 time_stamp_ms);
    void position_changed(double seconds, qint64 byte_position);
    void state_changed(media::play_state state, const QString& text);
    void open_failed(const QString& error);
    // Peak levels (0 ... 1) of the left and right channel of the sound
    // being played.
    void audio_levels(float left, float right);

private:
    struct impl;
    friend class sound_feed;
    void set_state(play_state s, const QString& text);
    void start_sound();
    void stop_sound();

    std::unique_ptr<impl> d_;
    play_state state_ = play_state::closed;
    QString last_error_;
    QPointer<player_surface> surface_; // may go before the player
    QAudioDevice device_;
    bool audio_enabled_ = true;
    bool video_enabled_ = true;
    QString filter_;
    double speed_ = 1;
    int sync_mode_ = 0;
    frame_hook frame_hook_;
    video_hook video_hook_;
    int open_id_ = 0;
};

} // namespace media
