// The colour-effect editor ("效果编辑"): composes a colour list from the
// gradient buttons, a custom two-colour gradient, typed colours and
// colour-list files, and turns it into frames of the current effect with the
// motion buttons. A tool window created once; its list, insertion point and
// running canvas stay between showings.
#pragma once

#include "captions.h"
#include "colour_editor.h"
#include "colour_motion.h"

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QEnterEvent;
class QMouseEvent;
class QPaintEvent;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;
class TForm1;
class colour_list_model;

// A picture that acts as a button: it moves one pixel down while the pointer
// is over it and one pixel right while a button is held on it. Without a
// picture it shows its colour (the swatches Shape1-Shape3).
class picture_button : public QWidget {
    Q_OBJECT

public:
    explicit picture_button(QWidget* parent, const char* name, QSize size);

    void set_picture(const QPixmap& picture);
    void set_colour(const QColor& colour);
    QColor colour() const { return colour_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    QColor colour_{255, 0, 0};
    bool hovered_ = false;
    bool held_ = false;
};

class TForm11 : public QDialog {
    Q_OBJECT

public:
    explicit TForm11(TForm1& owner);

    // Every showing: the running canvas sized to the canvas, the grid, the
    // palettes of the page shown and the captions.
    void FormShow();
    void langselec(const QString& lang);

    colour_editor_state& state() { return state_; }
    const colour_editor_state& state() const { return state_; }

    // The colour subdivision chosen in ComboBox2.
    int32_t subdivision() const;
    // The palette a gradient button adds (-1 for other names).
    static int palette_of(const QString& image_name);
    // The first and last selected columns of the colour grid.
    std::pair<int32_t, int32_t> selected_columns() const;

    // Asks for a colour-list file to open or save; empty when cancelled.
    // Tests answer it themselves.
    std::function<QString(bool for_saving)> ask_colour_file;
    // Asks for a colour, starting from `current`; nullopt when cancelled.
    std::function<std::optional<QColor>(const QColor& current)> ask_colour;

    static const std::vector<caption_source>& caption_sections();

public slots:
    void set_frams_rect();
    void tiaose_for_page();
    void gradient_clicked(int palette, bool full_colour_page);
    void Button5Click();
    void Image29Click();
    void N1Click();
    void N2Click();
    void N3Click();
    void f11_delClick();
    void f11_clearClick();
    void f11_openClick();
    void f11_saveClick();
    void ComboBox1Change();
    // Action1 ... Action4.
    void run_motion(int action);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_controls();
    QWidget* build_list_group();
    QWidget* build_pages();
    QWidget* build_settings();
    void draw_pictures(palette_page page, const palette_set& palettes);
    void draw_custom_picture();
    void Edit_RGBChange();
    void pick_swatch_colour(picture_button* swatch);
    void set_swatch(picture_button* swatch, t_color c);
    std::optional<int32_t> number_of(const QLineEdit* field);

    TForm1& owner_;
    colour_editor_state state_;
    colour_list_model* list_model_ = nullptr;
    int mouse_num_ = 0; // 1 while a button is held on the colour grid

public:
    // Controls, named as the language file and the rest of the program know them.
    QGroupBox* f11_g1 = nullptr;
    QTableView* StringGrid1 = nullptr;
    QLabel* f11_lb1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton *f11_open = nullptr, *f11_save = nullptr, *f11_del = nullptr, *f11_clear = nullptr;
    QLineEdit* Edit8 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr, *N3 = nullptr;

    QTabWidget* PageControl1 = nullptr;
    QWidget *f11_TabSheet1 = nullptr, *f11_TabSheet2 = nullptr, *f11_TabSheet3 = nullptr;
    // Image1 ... Image29; index 0 unused.
    std::array<picture_button*, 30> Image{};
    QWidget* Panel1 = nullptr; // the panel around Image4
    picture_button *Shape1 = nullptr, *Shape2 = nullptr, *Shape3 = nullptr;
    QLineEdit *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr, *Edit7 = nullptr;
    QPushButton* Button5 = nullptr;

    QGroupBox* f11_g2 = nullptr;
    QLabel *f11_lb2 = nullptr, *f11_lb3 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLineEdit* Edit1 = nullptr;

    QGroupBox* f11_g3 = nullptr;
    QLabel* f11_lb4 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    std::array<QToolButton*, 4> Button{};  // Button1 ... Button4
    std::array<QAction*, 4> Action{};      // Action1 ... Action4

    QGroupBox* f11_g4 = nullptr;
    QPushButton* f11_close = nullptr;

    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
};
