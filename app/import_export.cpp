// The design page's imports ("导入DXF", "导入底图", "导入模型") and the general page's
// exports ("导出DXF", "导出底图"): the main window's side of them. The rules
// live in the core (import_project.h, dxf_export.h, bitmap_file.h).
#include "Unit1.h"
#include "dialogs/import_dialog.h"

#include "bitmap_file.h"
#include "busy_cursor.h"
#include "custom_model.h"
#include "dxf_export.h"
#include "import_project.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProgressDialog>
#include <QTimer>
#include <QToolButton>

#include <memory>

void TForm1::connect_import_export()
{
    connect(i_dxf, &QToolButton::clicked, this, &TForm1::i_dxfClick);
    connect(i_model, &QToolButton::clicked, this, &TForm1::i_modelClick);
    connect(b_bmp, &QToolButton::clicked, this, &TForm1::b_bmpClick);
    connect(outdxf, &QToolButton::clicked, this, &TForm1::outdxfClick);
    connect(outbmp, &QToolButton::clicked, this, &TForm1::outbmpClick);
}

namespace {

void show_dialog(QWidget* dialog)
{
    if (!dialog)
        return;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

read_progress import_progress_dialog(QWidget* parent, const std::string& lg, const std::string& file, int delay_ms)
{
    // Shown only for a reading that takes over a second; Cancel stops the
    // reading, and the import then changes nothing. It blocks every window
    // meanwhile, so that nothing else starts while the file is read.
    const bool cn = lg == "cn";
    const QString caption = QString::fromStdString(cn ? "正在读入 " + file + " ..." : "Reading " + file + " ...");
    const QString cancel = QString::fromUtf8(cn ? "取消" : "Cancel");
    auto dialog = std::make_shared<std::unique_ptr<QProgressDialog>>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [parent, caption, cancel, dialog, clock, delay_ms](uint64_t done, uint64_t total) {
        if (!*dialog) {
            if (clock->elapsed() < delay_ms)
                return true;
            *dialog = std::make_unique<QProgressDialog>(caption, cancel, 0, 1000, parent);
            (*dialog)->setObjectName("import_progress");
            (*dialog)->setWindowModality(Qt::ApplicationModal);
            (*dialog)->setMinimumDuration(0);
            (*dialog)->setAutoClose(false);
            (*dialog)->setAutoReset(false);
            (*dialog)->show();
        }
        QProgressDialog& d = **dialog;
        d.setValue(total ? static_cast<int>(done * 1000 / total) : 0);
        QCoreApplication::processEvents();
        return !d.wasCanceled();
    };
}

void TForm1::i_dxfClick()
{
    doc_.dxf_bmp = 1;
    // A dialog already open is shown again for this import.
    if (import_dialog_ && import_dialog_->isVisible())
        import_dialog_->hide();
    show_dialog(import_dialog_);
}

void TForm1::i_modelClick()
{
    doc_.dxf_bmp = 3;
    if (import_dialog_ && import_dialog_->isVisible())
        import_dialog_->hide();
    show_dialog(import_dialog_);
}

void TForm1::b_bmpClick()
{
    doc_.dxf_bmp = 2;
    if (import_dialog_ && import_dialog_->isVisible())
        import_dialog_->hide();
    show_dialog(import_dialog_);
}

bool TForm1::import_file(import_kind kind, const import_form& form)
{
    Timer1->stop();
    tim_mov->stop();
    prepared_import prepared;
    {
        const busy_cursor busy;
        project_document& doc = doc_;
        doc.p_canvas.w_width = static_cast<float>(Panel3->width());
        doc.p_canvas.w_height = static_cast<float>(Panel3->height());
        QWidget* over = import_dialog_ && import_dialog_->isVisible() ? import_dialog_ : static_cast<QWidget*>(this);
        prepared = prepare_import(doc, kind, form, *sink_, import_progress_dialog(over, doc.lg, form.source));
    }
    if (prepared.cancelled)
        return false;
    // Only a file that imports replaces the project, and only then is
    // there anything to ask about the unsaved one.
    if (!prepared.project || !maybe_save())
        return false;
    adopt_import(doc_, std::move(*prepared.project), view());
    after_project_replaced();
    // The new project exists only here until it is saved.
    modified_ = true;
    update_title();
    // What became of every LED, label and circle of the drawing.
    if (kind == import_kind::dxf)
        show_message(summary_message(prepared.summary, doc_.lg));
    return true;
}

bool TForm1::import_model_file(const import_form& form)
{
    Timer1->stop();
    tim_mov->stop();
    // The file is read into the project itself, so the unsaved one is asked
    // about first; a file that cannot be used leaves the project as it was.
    if (!maybe_save())
        return false;
    {
        const busy_cursor busy;
        doc_.p_canvas.w_width = static_cast<float>(Panel3->width());
        doc_.p_canvas.w_height = static_cast<float>(Panel3->height());
        if (!import_custom_model(doc_, form, view(), *sink_))
            return false;
    }
    after_project_replaced();
    modified_ = true;
    update_title();
    return true;
}

QString TForm1::export_path(bool dxf)
{
    if (ask_export_path)
        return ask_export_path(dxf);
    QFileDialog* dialog = dxf ? Savedxf : savebmp;
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(dxf ? "dxf" : "bmp");
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().front();
}

void TForm1::outdxfClick()
{
    if (doc_.Tcontroller.empty())
        return;
    const QString path = export_path(true);
    if (path.isEmpty())
        return;
    const busy_cursor busy;
    out_autocad(doc_, path.toStdString(), *sink_);
}

void TForm1::outbmpClick()
{
    const QString path = export_path(false);
    if (path.isEmpty())
        return;
    const busy_cursor busy;
    out_bitmap(doc_, path.toStdString(), *sink_);
}
