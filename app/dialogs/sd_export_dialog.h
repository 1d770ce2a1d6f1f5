// The SD-card export dialog ("OUT SD"): gamma, a maximum level per output
// channel, the colour order of the channels and PWM inversion; OK asks for a
// folder and writes the cards of the project's controller model. The tables,
// colour order, folder rules and writers live in the output library.
#pragma once

#include "captions.h"
#include "sd_export.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QSlider;
class TForm1;

class TForm10 : public QDialog {
    Q_OBJECT

public:
    explicit TForm10(TForm1& owner);

    // Every showing: the colour boxes of the project's lamp type, the order
    // text, the maxima from the sliders, the captions.
    void FormShow();
    void langselec(const QString& lang);

    // setgamaa — the four channel tables for gamma gmm from the maxima and
    // the state of "PWM~".
    void setgamaa(double gmm);
    // cl_ordcolor — colour box n now shows letter s; refused (and the box
    // put back) when no shown box can give the letter up.
    void cl_ordcolor(const QString& s, int n);

    const channel_tables& tables() const { return tables_; }
    double gamma_v() const { return gamma_v_; }
    // The folder last chosen in the folder dialog; kept for the whole run.
    const QString& strDirectory1() const { return strDirectory1_; }
    // Fixes the random filler of the headers (tests compare cards bit for bit).
    void set_header_seed(std::optional<uint64_t> seed) { header_seed_ = seed; }
    // Every byte of the card goes through this (tests make it fail as a
    // full disk does); none: the system's write.
    void set_write_function(sd_write_function write) { write_function_ = std::move(write); }
    // What the last OK did.
    sd_export_status last_status() const { return last_status_; }

    static const std::vector<caption_source>& caption_sections();

public slots:
    void OKClick();
    void CancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build_controls();
    void centre_on_owner();
    void refresh_boxes();
    void refresh_order_text();
    void max_changed(int channel, int position);
    // The folder dialog: strDirectory1 := the folder chosen now, or stays.
    void choose_folder();
    existing_folder_answer ask_existing(const message& question);

    TForm1& owner_;
    channel_tables tables_;
    double gamma_v_ = 1.8;
    QString strDirectory1_;
    std::optional<uint64_t> header_seed_;
    sd_write_function write_function_;
    bool exporting_ = false;
    sd_export_status last_status_ = sd_export_status::no_folder;

public:
    // Controls, named as the language file knows them.
    QGroupBox* f10_g1 = nullptr; // "Gamma"
    QSlider* TrackBar1 = nullptr; // gamma * 10
    QLabel* f10_gamma = nullptr;  // the gamma as a number
    QGroupBox* f10_g2 = nullptr;  // "Max"
    std::array<QLabel*, 4> f10_lb{};        // "CH1" ... "CH4"
    std::array<QSlider*, 4> TrackBarMax{};  // maxima of CH1 ... CH4
    std::array<QLabel*, 4> f10_max{};       // the maxima as numbers
    std::array<QGroupBox*, 4> f10_ch{};     // "CH1" ... "CH4"
    std::array<QComboBox*, 4> ColorBox{};   // colour of each output channel
    QLabel* f10_lb5 = nullptr;    // "RGBW： "
    QLineEdit* Edit1 = nullptr;   // the order text
    QCheckBox* f10_pwm = nullptr; // "PWM~"
    QComboBox* ComboBox1 = nullptr; // "ALL"
    QPushButton* f10_ok = nullptr;
    QPushButton* f10_cancel = nullptr;
    QFileDialog* SelectDirectory = nullptr;
    QProgressDialog* progress = nullptr; // while an export runs
};

// `veltorpix export-sd ...` (argv[1] is "export-sd"): the export folder name
// comes from the settings file beside the executable, as in the window.
// Needs no display. Returns the exit status.
int export_sd_main(int argc, char** argv);
