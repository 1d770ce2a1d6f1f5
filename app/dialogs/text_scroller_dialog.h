// The text scroller ("文字"): the memo's lines drawn with QPainter onto an
// image exactly the size of the canvas, moved one pixel per step; the
// running image is previewed on the main view and, while capturing, every
// timer tick becomes a frame of the current effect. A stay-on-top tool
// window created once with the main window and shown modelessly. The
// stepping is text_scroller.h; this class only paints and reflects it.
#pragma once

#include "captions.h"
#include "text_scroller.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QImage>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;
class TForm1;

// The text_painter over a QImage: the memo's font and ink, text drawn with
// the background behind it.
class image_text_painter : public text_painter {
public:
    image_text_painter(QImage& image, const QFont& font, const QColor& ink);

    text_extent text_size(const std::u32string& text) override;
    void fill(t_color background) override;
    void draw_text(int32_t x, int32_t y, const std::u32string& text, t_color background) override;
    pixel_image_view pixels() const override;

private:
    QImage& image_;
    QFont font_;
    QColor ink_;
    mutable QImage bytes_; // the image in the byte order the core reads
};

class TForm13 : public QDialog {
    Q_OBJECT

public:
    explicit TForm13(TForm1& owner);

    // Each showing: not capturing, captions and directions for the current
    // language, the first direction, csh and pdcombox.
    void FormShow();
    void langselec(const QString& lang);
    // Prepares the image for the canvas and starts the preview.
    void csh();
    // Enables the offset slider that fits the direction.
    void pdcombox();
    void Memo1Change();
    // One animation step, then the dialog's yanshi.
    void Timer1Timer();
    // Shows the current image on the main view, and appends it as a frame
    // while capturing.
    void yanshi();
    void F13_b1Click(); // "字体设置"
    void F13_b2Click(); // "采集"
    void F13_b3Click(); // "暂停"
    void F13_b4Click(); // "关闭"
    void ColorBox1Change();

    // The background colour chosen in ColorBox1.
    QColor background() const;
    void set_background(const QColor& colour);
    // The drawing font (the memo's font) and its ink.
    QFont drawing_font() const;
    void set_drawing_font(const QFont& font);
    QColor ink() const { return ink_; }

    const text_scroller& scroller() const { return state_; }
    const frame& word_color() const { return word_color_; }
    const QImage& wbmp() const { return wbmp_; }

    // Asks for a font or a colour; tests answer these themselves.
    std::function<std::optional<QFont>(const QFont&)> ask_font;
    std::function<std::optional<QColor>(const QColor&)> ask_colour;

    static const std::vector<caption_source>& caption_sections();

    QComboBox* ComboBox1 = nullptr; // direction
    QComboBox* ColorBox1 = nullptr; // background colour
    QSlider* TrackBar1 = nullptr;   // "水平"
    QSlider* TrackBar2 = nullptr;   // "垂直"
    QSlider* TrackBar3 = nullptr;   // "速度"
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton *F13_b1 = nullptr, *F13_b2 = nullptr, *F13_b3 = nullptr, *F13_b4 = nullptr;
    QLabel *F13_lb1 = nullptr, *F13_lb2 = nullptr, *F13_lb3 = nullptr, *F13_lb4 = nullptr,
           *F13_lb5 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_controls();
    void add_colour(const QColor& colour, const QString& name);
    scroll_settings settings() const;
    std::vector<std::u32string> lines() const;
    // Stops the animation and shows the effect's frames on the timeline.
    void stop();
    bool canvas_has_cells() const;

    TForm1& owner_;
    text_scroller state_;
    QImage wbmp_;
    frame word_color_;
    QColor ink_{255, 255, 255};
    int last_colour_ = 0;
};
