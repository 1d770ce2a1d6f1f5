// The New-project dialog ("NEW"): canvas size, controller model, pixels per
// port, lamp type, chip type, project path and remark. It reads and changes
// the main window's project document and, on OK, asks the main window for
// the new canvas. The rules themselves live in new_project.h.
#pragma once

#include "captions.h"
#include "ic.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TForm1;

class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(TForm1& owner);

    // Every showing: catalogue of the model, chip tree and captions.
    void FormShow();
    // Captions in the language lang.
    void langselec(const QString& lang);

    // Sections of the language file that give this dialog's captions.
    static const std::vector<caption_source>& caption_sections();

public slots:
    void cbb1Change(int index);
    void cbb2Change(int index);
    void TreeView1Change(QTreeWidgetItem* current);
    void btn1Click();
    void btn2Click();
    void btn3Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void build_controls();
    // Reads the catalogue of the document's model into Com_IC and rebuilds
    // the tree; the catalogue steps of FormShow and of a model change.
    void read_catalogue_and_tree();
    // st_ic — the model's chip groups, as the catalogue reader parsed them,
    // become Com_IC; a chip chosen before is looked up in them again.
    void st_ic(std::vector<TIC_Class> groups);
    void build_tree();
    void centre_on_owner();
    // Shows at once what is wrong with the project path, if anything.
    void check_path();

    TForm1& owner_;

public:
    // Controls, named as the language file knows them.
    QGroupBox* grp1 = nullptr;
    QLabel* lbl3 = nullptr;
    QLineEdit* edt2 = nullptr; // canvas rows
    QLabel* lbl4 = nullptr;
    QLineEdit* edt3 = nullptr; // canvas columns
    QGroupBox* grp2 = nullptr;
    QLabel* lbl5 = nullptr;
    QComboBox* cbb1 = nullptr; // controller model
    QLabel* lbl6 = nullptr;
    QLineEdit* edt4 = nullptr; // requested pixels per port
    QLabel* lbl7 = nullptr;
    QComboBox* cbb2 = nullptr; // lamp type
    QGroupBox* grp3 = nullptr;
    QTreeWidget* TreeView1 = nullptr; // chip groups and chips
    QTextEdit* redt1 = nullptr;       // description of the chosen chip
    QLabel* lbl1 = nullptr;
    QLineEdit* edt1 = nullptr; // project file
    QPushButton* btn1 = nullptr;
    QLabel* lbl_path = nullptr; // what is wrong with the path
    QLabel* lbl2 = nullptr;
    QTextEdit* redt2 = nullptr; // remark
    QPushButton* btn3 = nullptr; // OK
    QPushButton* btn2 = nullptr; // Cancel
    QFileDialog* SaveDialog1 = nullptr;
};
