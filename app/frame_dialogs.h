// The edit page's small tool windows for frame ranges: Copy (TForm5), Paste
// (TForm6), Cut (TForm7), Delete (TForm8) and Raise (TForm9). Frame numbers
// are typed counting from 1; each window closes itself after its action.
#pragma once

#include "captions.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QGridLayout;
class TForm1;
struct edit_outcome;

// What the five windows share: a modeless tool window on top of the main
// window, centred on it, with digit-only fields and captions from the
// language file.
class frame_tool_window : public QDialog {
    Q_OBJECT

public:
    frame_tool_window(TForm1& owner, const char* name, const char* title);

protected:
    void showEvent(QShowEvent* event) override;
    // A labelled number field on the next row; its value stays between showings.
    QLineEdit* number_field(const char* label_name, const char* caption, const char* field_name);
    QPushButton* button(const char* name, const char* caption);
    // Carries out an editing call's outcome; the window closes when it ran.
    void finish(const edit_outcome& outcome);
    virtual void before_showing() {}

    TForm1& owner_;
    std::vector<caption_source> captions_;

private:
    QGridLayout* fields_ = nullptr;
    QWidget* buttons_ = nullptr;
    int row_ = 0;
};

class TForm5 : public frame_tool_window {
    Q_OBJECT
public:
    explicit TForm5(TForm1& owner);
    void f5_copyClick();
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
    QPushButton *f5_copy = nullptr, *f5_cancel = nullptr;
};

class TForm6 : public frame_tool_window {
    Q_OBJECT
public:
    explicit TForm6(TForm1& owner);
    void f6_Button1Click();
    void f6_Button2Click();
    QLineEdit* Edit1 = nullptr;
    QPushButton *f6_Button1 = nullptr, *f6_Button2 = nullptr;
};

class TForm7 : public frame_tool_window {
    Q_OBJECT
public:
    explicit TForm7(TForm1& owner);
    void f7_cutClick();
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
    QPushButton *f7_cut = nullptr, *f7_cancel = nullptr;
};

class TForm8 : public frame_tool_window {
    Q_OBJECT
public:
    explicit TForm8(TForm1& owner);
    void f8_delClick();
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
    QPushButton *f8_del = nullptr, *f8_cancel = nullptr;

protected:
    void before_showing() override;
};

class TForm9 : public frame_tool_window {
    Q_OBJECT
public:
    explicit TForm9(TForm1& owner);
    void f9_raiseClick();
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    QPushButton *f9_raise = nullptr, *f9_cancel = nullptr;

protected:
    void before_showing() override;
};
