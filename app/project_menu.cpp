// The home menu's project commands: open, save, and the question about
// unsaved changes before the project is replaced or the program ends.
#include "Unit1.h"
#include "undo_actions.h"

#include "app_paths.h"
#include "busy_cursor.h"
#include "ini_file.h"
#include "live_output_panel.h"
#include "message_box.h"
#include "project_file.h"
#include "project_path.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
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
        QMessageBox box(QMessageBox::Question, cn ? QString::fromUtf8("提示") : QStringLiteral("Warning"),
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
    remember_recent(QString::fromStdString(doc_.p_savepath));
    return true;
}

void TForm1::after_project_replaced()
{
    destroyed_ = false;
    forget_tools_and_copies();
    chs_widgets();
    show_canvas_size();
    Button1->setText(QString::fromStdString(doc_.P_ic.com_name));
    set_status_text(5, QString::fromStdString(doc_.P_ic.com_name));
    create_view_buffers();
    build_controller_tree();
    left_tree2();
    apply_timeline(CellDraw(doc_));
    set_bottom();
    update_view();
    live_project_replaced(this);
    undo_project_replaced(this);
}

bool TForm1::save_file()
{
    if (doc_.p_savepath.empty())
        return save_file_as();
    // A path this system cannot write (typed on Windows, a folder that went
    // read-only) is said so, and the project goes elsewhere instead.
    if (const std::optional<message> refusal = project_path_refusal(doc_.lg, doc_.p_savepath)) {
        show_message(*refusal);
        return save_file_as();
    }
    const busy_cursor busy;
    if (!savePrj(doc_, *sink_))
        return false;
    live_project_saved(this);
    undo_project_saved(this);
    modified_ = false;
    update_title();
    remember_recent(QString::fromStdString(doc_.p_savepath));
    return true;
}

bool TForm1::save_file_as()
{
    QString path;
    // Asked again until the path is one the project can be written to, or
    // the user cancels.
    while (true) {
        path = ask_project_path ? ask_project_path(true) : ask_path_with(OpenDialog1, true);
        if (path.isEmpty())
            return false;
        const std::optional<message> refusal = project_path_refusal(doc_.lg, path.toStdString());
        if (!refusal)
            break;
        show_message(*refusal);
        if (ask_project_path)
            return false; // a scripted answer would only repeat itself
    }
    const std::string previous = doc_.p_savepath;
    doc_.p_savepath = path.toStdString();
    const busy_cursor busy;
    if (!savePrj(doc_, *sink_)) {
        doc_.p_savepath = previous; // the project still belongs where it was
        return false;
    }
    undo_project_saved(this);
    modified_ = false;
    update_title();
    remember_recent(path);
    return true;
}

namespace {

constexpr int recent_count = 10;

QString recent_key(int i)
{
    return QStringLiteral("recent/file%1").arg(i + 1);
}

} // namespace

QStringList TForm1::recent_projects() const
{
    const ini_reader settings(paths_.settings_file());
    QStringList out;
    for (int i = 0; i < recent_count; ++i) {
        const QVariant v = settings.value(recent_key(i));
        // A path with a comma reads back as a list; the path is the whole text.
        const QString path = v.typeId() == QMetaType::QStringList ? v.toStringList().join(",") : v.toString();
        if (!path.isEmpty())
            out << path;
    }
    return out;
}

void TForm1::remember_recent(const QString& path)
{
    if (path.isEmpty())
        return;
    std::vector<std::string> list;
    for (const QString& p : recent_projects())
        list.push_back(p.toStdString());
    const QString absolute = QFileInfo(path).absoluteFilePath();
    list = remember_recent_project(std::move(list), absolute.toStdString(), recent_count);
    for (int i = 0; i < recent_count; ++i) {
        const QString value = size_t(i) < list.size() ? QString::fromStdString(list[size_t(i)]) : QString();
        // Without a settings folder the list simply is not kept.
        if (!write_user_setting(paths_, recent_key(i), value))
            break;
    }
    rebuild_recent_menu();
}

void TForm1::rebuild_recent_menu()
{
    if (!m_recent)
        return;
    m_recent->clear();
    const bool cn = doc_.lg == "cn";
    const QStringList list = recent_projects();
    for (int i = 0; i < list.size(); ++i) {
        const QString& path = list[i];
        auto* a = m_recent->addAction(QStringLiteral("&%1  %2").arg((i + 1) % 10).arg(path));
        a->setObjectName(QStringLiteral("m_recent_%1").arg(i + 1));
        if (!QFileInfo(path).isFile()) {
            // Kept, greyed, so the user sees where it was.
            a->setEnabled(false);
            a->setText(a->text() + (cn ? QString::fromUtf8("（已不存在）") : QStringLiteral(" (missing)")));
        }
        connect(a, &QAction::triggered, this, [this, path] {
            if (!maybe_save())
                return;
            open_file(path, false);
        });
    }
    if (list.isEmpty()) {
        QAction* none = m_recent->addAction(cn ? QString::fromUtf8("（无）") : QStringLiteral("(none)"));
        none->setEnabled(false);
    }
    m_recent->setEnabled(true);
}
