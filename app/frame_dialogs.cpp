#include "frame_dialogs.h"

#include "Unit1.h"
#include "edit_recording.h"
#include "frame_store.h"
#include "timeline_edit.h"
#include "undo_actions.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

std::string text_of(const QLineEdit* field)
{
    return field->text().toStdString();
}

} // namespace

frame_tool_window::frame_tool_window(TForm1& owner, const char* name, const char* title)
    : QDialog(&owner, Qt::Tool | Qt::WindowStaysOnTopHint), owner_(owner)
{
    setObjectName(name);
    setWindowTitle(QString::fromUtf8(title));
    setModal(false);
    auto* column = new QVBoxLayout(this);
    fields_ = new QGridLayout;
    column->addLayout(fields_);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    column->addWidget(buttons_);
}

QLineEdit* frame_tool_window::number_field(const char* label_name, const char* caption, const char* field_name)
{
    auto* label = new QLabel(QString::fromUtf8(caption), this);
    label->setObjectName(label_name);
    auto* field = new QLineEdit(QStringLiteral("1"), this);
    field->setObjectName(field_name);
    // Digits only, as many as a frame number can need.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), field));
    fields_->addWidget(label, row_, 0);
    fields_->addWidget(field, row_, 1);
    ++row_;
    if (label_name[0] != '\0')
        captions_.push_back({QString::fromLatin1(label_name), QString::fromLatin1(label_name)});
    return field;
}

QPushButton* frame_tool_window::button(const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), buttons_);
    b->setObjectName(name);
    buttons_->layout()->addWidget(b);
    captions_.push_back({QString::fromLatin1(name), QString::fromLatin1(name)});
    return b;
}

void frame_tool_window::showEvent(QShowEvent* event)
{
    apply_captions(this, owner_.paths().language_file(), owner_.language(), captions_);
    before_showing();
    adjustSize();
    const QRect main = owner_.frameGeometry();
    move(main.center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}

void frame_tool_window::finish(const edit_outcome& outcome)
{
    owner_.apply_edit(outcome);
    if (outcome.done)
        close();
}

TForm5::TForm5(TForm1& owner) : frame_tool_window(owner, "TForm5", "Copy")
{
    Edit1 = number_field("f5_lb1", "开始 ", "Edit1");
    Edit2 = number_field("f5_lb2", "结束 ", "Edit2");
    f5_copy = button("f5_copy", "复制");
    f5_cancel = button("f5_cancel", "取消");
    connect(f5_copy, &QPushButton::clicked, this, &TForm5::f5_copyClick);
    connect(f5_cancel, &QPushButton::clicked, this, &QDialog::close);
}

void TForm5::f5_copyClick()
{
    finish(copy_dialog(owner_.document(), text_of(Edit1), text_of(Edit2), owner_.messages()));
}

TForm6::TForm6(TForm1& owner) : frame_tool_window(owner, "TForm6", "Paste")
{
    Edit1 = number_field("", "", "Edit1");
    f6_Button1 = button("f6_Button1", "前粘贴");
    f6_Button2 = button("f6_Button2", "后粘贴");
    connect(f6_Button1, &QPushButton::clicked, this, &TForm6::f6_Button1Click);
    connect(f6_Button2, &QPushButton::clicked, this, &TForm6::f6_Button2Click);
}

namespace {

// The paste dialog's paste at the typed frame, as one step to undo.
edit_outcome paste_recorded(TForm1& owner, const std::string& n, bool after)
{
    edit_outcome out;
    undo_recorded(&owner, edit_kind::timeline_paste, paste_dialog_scope(owner.document(), n, after),
                  [&] { out = paste_dialog(owner.document(), n, after, owner.messages()); });
    return out;
}

} // namespace

void TForm6::f6_Button1Click()
{
    finish(paste_recorded(owner_, text_of(Edit1), false));
}

void TForm6::f6_Button2Click()
{
    finish(paste_recorded(owner_, text_of(Edit1), true));
}

TForm7::TForm7(TForm1& owner) : frame_tool_window(owner, "TForm7", "cut")
{
    Edit1 = number_field("f7_lb1", "开始 ", "Edit1");
    Edit2 = number_field("f7_lb2", "结束 ", "Edit2");
    f7_cut = button("f7_cut", "剪贴");
    f7_cancel = button("f7_cancel", "取消");
    connect(f7_cut, &QPushButton::clicked, this, &TForm7::f7_cutClick);
    connect(f7_cancel, &QPushButton::clicked, this, &QDialog::close);
}

void TForm7::f7_cutClick()
{
    const std::string a = text_of(Edit1), b = text_of(Edit2);
    edit_outcome out;
    undo_recorded(&owner_, edit_kind::timeline_cut, range_dialog_scope(owner_.document(), a, b),
                  [&] { out = cut_dialog(owner_.document(), a, b, owner_.messages()); });
    finish(out);
}

TForm8::TForm8(TForm1& owner) : frame_tool_window(owner, "TForm8", "Form8")
{
    Edit1 = number_field("f8_lb1", "开始 ", "Edit1");
    Edit2 = number_field("f8_lb2", "结束 ", "Edit2");
    f8_del = button("f8_del", "删除");
    f8_cancel = button("f8_cancel", "取消");
    connect(f8_del, &QPushButton::clicked, this, &TForm8::f8_delClick);
    connect(f8_cancel, &QPushButton::clicked, this, &QDialog::close);
}

void TForm8::before_showing()
{
    // The frame the playhead is on: a delete must be asked for, not offered
    // over the whole effect.
    const project_document& doc = owner_.document();
    const int32_t n = current_frame_count(doc);
    const QString current = n > 0 ? QString::number(std::clamp(doc.TotalFrames_d, 0, n - 1) + 1) : QString();
    Edit1->setText(current);
    Edit2->setText(current);
}

void TForm8::f8_delClick()
{
    const std::string a = text_of(Edit1), b = text_of(Edit2);
    edit_outcome out;
    undo_recorded(&owner_, edit_kind::timeline_delete, range_dialog_scope(owner_.document(), a, b),
                  [&] { out = delete_dialog(owner_.document(), a, b, owner_.messages()); });
    finish(out);
}

TForm9::TForm9(TForm1& owner) : frame_tool_window(owner, "TForm9", "raise")
{
    Edit1 = number_field("f9_lb1", "开始 ", "Edit1");
    Edit2 = number_field("f9_lb2", "结束 ", "Edit2");
    Edit3 = number_field("f9_lb3", "倍数", "Edit3");
    f9_raise = button("f9_raise", "加倍");
    f9_cancel = button("f9_cancel", "取消");
    connect(f9_raise, &QPushButton::clicked, this, &TForm9::f9_raiseClick);
    connect(f9_cancel, &QPushButton::clicked, this, &QDialog::close);
}

void TForm9::before_showing()
{
    const frame_range r = owner_.current_selection().grid1;
    Edit1->setText(QString::number(r.first + 1));
    Edit2->setText(QString::number(r.last + 1));
}

void TForm9::f9_raiseClick()
{
    const std::string a = text_of(Edit1), b = text_of(Edit2), m = text_of(Edit3);
    edit_outcome out;
    undo_recorded(&owner_, edit_kind::timeline_raise, range_dialog_scope(owner_.document(), a, b),
                  [&] { out = raise_dialog(owner_.document(), a, b, m, owner_.messages()); });
    finish(out);
}
