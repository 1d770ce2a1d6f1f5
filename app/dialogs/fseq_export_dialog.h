// The FSEQ export dialog ("FSEQ"): the effects as FSEQ sequences for other
// sequencers and players (the whole show compressed, or a file per
// controller), with the channel map beside them, and the layout as a
// custom-model file, and a sequence made elsewhere imported into the
// current effect through the same channel map. The levels go through the SD export's tables and
// colour order unless "raw" is chosen; the work itself is the output
// library's.
#pragma once

#include "fseq_export.h"
#include "fseq_import.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TForm1;

class fseq_export_dialog : public QDialog {
    Q_OBJECT

public:
    explicit fseq_export_dialog(TForm1& owner);

    // Every showing: captions in the program's language, the effects and
    // parts of the layout to choose from, the media file of the last video.
    void FormShow();
    // The options as the controls give them, tables and order from "OUT SD".
    fseq_export_options options();
    // Writes the sequences into `folder` and says how it went.
    fseq_export_result export_to(const QString& folder);
    // Writes the chosen part of the layout as a custom model to `file`.
    std::optional<message> export_model_to(const QString& file);
    // Appends the chosen frames of the sequence `file` to the current
    // effect, in the colour order of "OUT SD", and refreshes the timeline.
    fseq_import_result import_from(const QString& file);

public slots:
    void OKClick();
    void ModelClick();
    void ImportClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TForm1& owner_;

public:
    QLabel* kind_label = nullptr;
    QComboBox* kind_box = nullptr;   // whole show (zstd) / one file per controller
    QLabel* effect_label = nullptr;
    QComboBox* effect_box = nullptr; // every effect, or one
    QCheckBox* raw_box = nullptr;    // levels without the tables
    QLabel* step_label = nullptr;
    QSpinBox* step_box = nullptr;    // ms per frame
    QLabel* media_label = nullptr;
    QLineEdit* media_edit = nullptr; // "mf"
    QLabel* model_label = nullptr;
    QComboBox* model_box = nullptr;  // whole project, a controller or a port
    QLabel* import_label = nullptr;
    QSpinBox* first_box = nullptr; // first frame taken, from 1
    QSpinBox* last_box = nullptr;  // last frame taken; 0: the sequence's last
    QPushButton* import_button = nullptr;
    QPushButton* ok_button = nullptr;
    QPushButton* model_button = nullptr;
    QPushButton* cancel_button = nullptr;
};

// The dialog of the window (one per window, made at the first call), shown.
fseq_export_dialog* open_fseq_export_dialog(TForm1& window);
