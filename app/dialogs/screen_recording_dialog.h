// Screen recording ("截屏录制", the dialog "JT"): chooses how the region is
// defined, previews it and records it into the current effect, one frame
// per 30 ms tick scaled to the canvas. The capture itself is the camera
// (capture/ScrCam.h); this dialog reads its controls into the camera and
// turns each grab into a frame.
#pragma once

#include "captions.h"

#include <QDialog>
#include <QImage>

#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QShortcut;
class QSpinBox;
class TForm1;
class TScreenCamera;

class TForm15 : public QDialog {
    Q_OBJECT

public:
    explicit TForm15(TForm1& owner);
    ~TForm15() override;

    // Each showing: "Width :" and "Height :" from the canvas, the captions.
    void FormShow();
    void langselec(const QString& lang);
    // The drop-downs, check boxes and region type into the camera; the
    // edits enabled as the region type says.
    void apply_options();
    void f15_b1Click(); // "SetUp"
    void f15_b2Click(); // "Stop"
    void f15_b3Click(); // "Start Record"
    void f15_b4Click(); // "Exit"
    // The camera's handlers.
    void on_preview(const QImage& bitmap, bool preview_on, bool recording);
    void on_start();
    void on_stop();
    void on_error(const QString& text);
    void on_escape();

    TScreenCamera& camera() { return *ScrCam; }
    // Region type selected in the radio group (0-4).
    int region_index() const;
    void set_region_index(int index);

    static const std::vector<caption_source>& caption_sections();

    TScreenCamera* ScrCam = nullptr;
    QPushButton *f15_b1 = nullptr, *f15_b2 = nullptr, *f15_b3 = nullptr, *f15_b4 = nullptr;
    QGroupBox* f15_g1 = nullptr; // "Select Region Type"
    QButtonGroup* RadioGroup1 = nullptr;
    std::array<QRadioButton*, 5> f15_radiog{};
    QSpinBox *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr; // top, left, width, height
    QLabel *f15_lb2 = nullptr, *f15_lb3 = nullptr, *f15_lb4 = nullptr, *f15_lb5 = nullptr;
    QCheckBox *f15_ck1 = nullptr, *f15_ck2 = nullptr, *f15_ck3 = nullptr, *f15_ck4 = nullptr,
              *f15_ck5 = nullptr, *f15_ck6 = nullptr; // ... "Preview ON"
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr; // filter, colour mode, priority
    QLabel *f15_lb10 = nullptr, *f15_lb11 = nullptr, *f15_lb13 = nullptr;
    QLabel* Label_info = nullptr; // "Information :"
    QLabel* Label_hint = nullptr; // the hint line
    QLabel* Preview = nullptr;    // "Preview Part..."
    QShortcut *key_escape = nullptr, *key_shift_escape = nullptr, *key_ctrl_enter = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void build_controls();
    void preview_check_changed();
    void set_canvas_size();
    void show_region();
    void update_shortcuts();
    void show_status();

    TForm1& owner_;
    bool applying_ = false;
};
