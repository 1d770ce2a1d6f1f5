// The module dialog ("module"): size of the block, whether every module
// starts a port of its own, the corner where its wiring starts and the
// wiring pattern. The corner and pattern take effect as soon as a button is
// pressed; size and the module tool on OK.
#pragma once

#include "captions.h"

#include <QDialog>

#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TForm1;

class TForm3 : public QDialog {
    Q_OBJECT

public:
    explicit TForm3(TForm1& owner);

    // Every showing: the captions in the main window's language.
    void FormShow();
    void langselec(const QString& lang);

    // The pressed corner button (1 left top ... 4 right bottom) and pattern
    // button (1 S rows, 2 S columns, 3 Z rows, 4 Z columns).
    int corner() const;
    int pattern() const;
    bool independent_port() const;

    static const std::vector<caption_source>& caption_sections();

public slots:
    void f3_okClick();
    void f3_cancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void build_controls();

    TForm1& owner_;
    QButtonGroup* corners_ = nullptr;
    QButtonGroup* patterns_ = nullptr;

public:
    // Controls, named as the language file knows them.
    QLabel* f3_row = nullptr;
    QLineEdit* Edit1 = nullptr; // rows
    QLabel* f3_col = nullptr;
    QLineEdit* Edit2 = nullptr; // columns
    QCheckBox* f3_CheckBox1 = nullptr;
    QGroupBox* f3_g1 = nullptr; // start corner
    QGroupBox* f3_g2 = nullptr; // wiring pattern
    // SpeedButton1-4: corners 1-4; SpeedButton5-8: patterns 1-4.
    std::array<QToolButton*, 8> SpeedButton{};
    QPushButton* f3_ok = nullptr;
    QPushButton* f3_cancel = nullptr;
};
