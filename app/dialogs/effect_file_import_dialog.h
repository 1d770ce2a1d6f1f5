// "*qv *tol": importing a pre-rendered effect file into the current effect.
// A tool window created once with the main window and shown modelessly
// from "视频录制" for ".tol" and ".qv" files. It holds the file while it is
// shown, previews any frame, and "添加" appends the chosen range of frames
// stretched onto the canvas. The file's rules are effect_file.h; this class
// only reads its widgets and reflects the results.
#pragma once

#include "captions.h"
#include "effect_file.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class TForm1;

// Image1: its picture stretched over the whole control, pixel for pixel
// without smoothing (an LED picture is a few pixels across); black when it
// has none.
class stretched_image : public QWidget {
    Q_OBJECT

public:
    explicit stretched_image(QWidget* parent = nullptr);
    void set_image(const QImage& image);
    const QImage& image() const { return image_; }
    QSize sizeHint() const override { return {280, 140}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

class TForm12 : public QDialog {
    Q_OBJECT

public:
    explicit TForm12(TForm1& owner);

    // FormShow for `path` (the main window's fmov_path): captions, openfile,
    // a black preview, then the dialog shows. A file that cannot be used is
    // named in a message, and the dialog stays hidden with nothing loaded.
    void open_for(const QString& path);
    void langselec(const QString& lang);
    // Loads and parses the file and sets the sliders and fields; false
    // (after the message) when the file is refused.
    bool openfile(const QString& path);
    // Shows frame c (from 1) of the loaded file on Image1.
    void bofang(int c);
    // "添加": appends the range of frames the fields name to the current
    // effect, then the main window's timeline refresh.
    void squick_write_file();
    void f12_b2Click() { squick_write_file(); }
    void f12_b4Click(); // "关闭"
    void TrackBar1Change();
    void TrackBar2Change();

    // The loaded file, or null while nothing is loaded (the dialog hidden).
    const effect_file* loaded() const { return file_ ? &*file_ : nullptr; }
    QString path() const { return path_; }

    static const std::vector<caption_source>& caption_sections();

    stretched_image* Image1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel *flash_l1 = nullptr, *flash_l2 = nullptr; // "开始", "结束"
    QSlider* TrackBar1 = nullptr;                     // start
    QLineEdit* Edit2 = nullptr;                       // start: position + 1
    QSlider* TrackBar2 = nullptr;                     // end
    QLineEdit* Edit1 = nullptr;                       // end: position + 1
    QPushButton *f12_b1 = nullptr, *f12_b2 = nullptr, *f12_b3 = nullptr, *f12_b4 = nullptr;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void build_controls();
    // Drops the file and the preview (hiding the dialog does this).
    void release();

    TForm1& owner_;
    std::optional<effect_file> file_;
    QString path_;
    bool placed_ = false;
};
