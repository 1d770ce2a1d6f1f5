// The home menu's project commands: open, save, and the question about
// unsaved changes before the project is replaced or the program ends.
#include "Unit1.h"

#include "busy_cursor.h"
#include "live_output_panel.h"
#include "message_box.h"
#include "project_file.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

void TForm1::set_modified(bool on)
{
    if (modified_ == on)
        return;
    modified_ = on;
    update_title();
}

void TForm1::update_title()
{
    QString title = title_;
    if (!doc_.p_savepath.empty())
        title += " - " + QFileInfo(QString::fromStdString(doc_.p_savepath)).fileName();
    setWindowTitle(modified_ ? "*" + title : title);
}

bool TForm1::maybe_save()
{
    if (!modified_)
        return true;
    unsaved_answer answer = unsaved_answer::cancel;
    if (ask_unsaved) {
        answer = ask_unsaved();
    } else {
        const bool cn = doc_.lg == "cn";
        QMessageBox box(QMessageBox::Question, cn ? QString::fromUtf8("提示") : QStringLiteral("warn"),
                        cn ? QString::fromUtf8("项目已修改，是否保存？")
                           : QStringLiteral("The project has unsaved changes. Save them?"),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.button(QMessageBox::Save)->setText(cn ? QString::fromUtf8("保存") : QStringLiteral("Save"));
        box.button(QMessageBox::Discard)->setText(cn ? QString::fromUtf8("不保存") : QStringLiteral("Don't save"));
        box.button(QMessageBox::Cancel)->setText(cn ? QString::fromUtf8("取消") : QStringLiteral("Cancel"));
        box.setDefaultButton(QMessageBox::Save);
        const int chosen = exec_on_top(box);
        answer = chosen == QMessageBox::Save      ? unsaved_answer::save
                 : chosen == QMessageBox::Discard ? unsaved_answer::discard
                                                  : unsaved_answer::cancel;
    }
    switch (answer) {
    case unsaved_answer::save: return save_file();
    case unsaved_answer::discard: return true;
    case unsaved_answer::cancel: return false;
    }
    return false;
}

namespace {

QString ask_path_with(QFileDialog* dialog, bool for_saving)
{
    dialog->setAcceptMode(for_saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(for_saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(QStringLiteral("qv"));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().front();
}

} // namespace

void TForm1::m_openClick()
{
    if (!maybe_save())
        return;
    const QString path = ask_project_path ? ask_project_path(false) : ask_path_with(OpenDialog1, false);
    if (!path.isEmpty())
        open_file(path, false);
}

void TForm1::m_saveClick()
{
    save_file();
}

bool TForm1::open_file(const QString& path, bool ask)
{
    if (ask && !maybe_save())
        return false;
    const busy_cursor busy;
    Timer1->stop();
    tim_mov->stop();
    doc_.p_canvas.w_width = static_cast<float>(Panel3->width());
    doc_.p_canvas.w_height = static_cast<float>(Panel3->height());
    const open_status status = open_project(doc_, path.toStdString(), view(), *sink_);
    if (status == open_status::not_opened)
        return false;
    after_project_replaced();
    modified_ = false;
    update_title();
    return true;
}

void TForm1::after_project_replaced()
{
    destroyed_ = false;
    forget_tools_and_copies();
    chs_widgets();
    const z_canvas_class& c = doc_.p_canvas;
    set_status_text(0, QString("[canvas:%1 X %2]").arg(c.h).arg(c.w));
    Button1->setText(QString::fromStdString(doc_.P_ic.com_name));
    set_status_text(5, QString::fromStdString(doc_.P_ic.com_name));
    create_view_buffers();
    build_controller_tree();
    left_tree2();
    apply_timeline(CellDraw(doc_));
    set_bottom();
    update_view();
    live_project_replaced(this);
}

bool TForm1::save_file()
{
    if (doc_.p_savepath.empty()) {
        const QString path = ask_project_path ? ask_project_path(true) : ask_path_with(OpenDialog1, true);
        if (path.isEmpty())
            return false;
        doc_.p_savepath = path.toStdString();
    }
    const busy_cursor busy;
    if (!savePrj(doc_, *sink_))
        return false;
    live_project_saved(this);
    modified_ = false;
    update_title();
    return true;
}
