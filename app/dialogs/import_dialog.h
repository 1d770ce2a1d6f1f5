// The import dialog ("Import dxf"): starts a project from a DXF drawing or
// a bitmap (the main window's dxf_bmp says which), with the controller
// model, pixels per port, lamp type, chip type, project path and remark.
// The dialog keeps its choices to itself; on OK the main window imports
// (import_project.h holds the rules) and replaces its project only when
// that succeeded.
#pragma once

#include "captions.h"
#include "dxfclass.h"
#include "ic.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TForm1;

class TForm4 : public QDialog {
    Q_OBJECT

public:
    explicit TForm4(TForm1& owner);

    // Every showing: the captions of the import asked for, the catalogue of
    // the model, the chip tree.
    void FormShow();
    void langselec(const QString& lang);
    static const std::vector<caption_source>& caption_sections();

    // The model table index of the model chosen; the chip chosen, if any.
    int model_index() const;
    const std::optional<ic_class>& chosen_chip() const { return chip_; }

    // Ask for the drawing or picture and for the project file; tests
    // answer them themselves (an empty answer is a cancel).
    std::function<QString()> ask_source;
    std::function<QString()> ask_project_path;

    std::string dxf_path; // the file chosen to import

public slots:
    void cbb1Change(int index);
    void TreeView1Change(QTreeWidgetItem* current);
    void SpeedButton1Click();
    void btn1Click();
    void btn2Click();
    void btn3Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void build_controls();
    // The pixels-per-port choices of the model.
    void fill_port_choices(int model);
    void read_catalogue_and_tree();
    void build_tree();

    TForm1& owner_;
    int shown_kind_ = 0;               // the import the last showing was for
    std::vector<TIC_Class> groups_;    // chip groups of the chosen model
    std::optional<ic_class> chip_;     // the chip chosen here

public:
    // Controls, named as the language file knows them.
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr; // the file to import, read-only
    QToolButton* SpeedButton1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    QGroupBox* grp2 = nullptr;
    QLabel* lbl5 = nullptr;
    QComboBox* cbb1 = nullptr; // controller model
    QLabel* lbl6 = nullptr;
    QComboBox* ComboBox1 = nullptr; // pixels per port
    QLabel* lbl7 = nullptr;
    QComboBox* cbb2 = nullptr; // lamp type
    QLabel* scale_label = nullptr;
    // Drawing units per grid node (DXF only): proposed from the drawing
    // when it is chosen, and the user's to change.
    QLineEdit* scale_edit = nullptr;
    QGroupBox* grp3 = nullptr;
    QTreeWidget* TreeView1 = nullptr; // chip groups and chips
    QTextEdit* redt1 = nullptr;       // description of the chosen chip
    QLabel* lbl1 = nullptr;
    QLineEdit* edt1 = nullptr; // project file
    QPushButton* btn1 = nullptr;
    QLabel* lbl2 = nullptr;
    QTextEdit* redt2 = nullptr; // remark
    QPushButton* btn3 = nullptr; // OK
    QPushButton* btn2 = nullptr; // Cancel
    QFileDialog* SaveDialog1 = nullptr;
};

// A progress report for the file `file` being read: after the first
// second (`delay_ms`) a progress window "import_progress" with Cancel
// (false from the report then stops the reading), in the language `lg`.
read_progress import_progress_dialog(QWidget* parent, const std::string& lg, const std::string& file,
                                     int delay_ms = 1000);

// `veltorpix import-dxf | import-bmp | export-dxf | export-bmp ...`
// (argv[1] names the command): the chip catalogue and model names come
// from the data files beside the program. Returns the exit code.
int import_export_main(int argc, char** argv);
