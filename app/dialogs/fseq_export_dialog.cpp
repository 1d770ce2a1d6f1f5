#include "dialogs/fseq_export_dialog.h"

#include "Unit1.h"
#include "custom_model.h"
#include "dialogs/sd_export_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <filesystem>

namespace {

bool chinese(const TForm1& owner)
{
    return const_cast<TForm1&>(owner).document().lg == "cn";
}

QString text(const TForm1& owner, const char* cn, const char* en)
{
    return chinese(owner) ? QString::fromUtf8(cn) : QString::fromUtf8(en);
}

} // namespace

fseq_export_dialog::fseq_export_dialog(TForm1& owner) : QDialog(&owner, Qt::Tool), owner_(owner)
{
    setObjectName("fseq_export_dialog");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    kind_label = new QLabel(this);
    kind_box = new QComboBox(this);
    kind_box->setObjectName("fseq_kind");
    form->addRow(kind_label, kind_box);
    effect_label = new QLabel(this);
    effect_box = new QComboBox(this);
    effect_box->setObjectName("fseq_effect");
    form->addRow(effect_label, effect_box);
    step_label = new QLabel(this);
    step_box = new QSpinBox(this);
    step_box->setObjectName("fseq_step");
    step_box->setRange(1, 255);
    step_box->setValue(fseq_default_step_ms);
    step_box->setSuffix(" ms");
    form->addRow(step_label, step_box);
    media_label = new QLabel(this);
    media_edit = new QLineEdit(this);
    media_edit->setObjectName("fseq_media");
    form->addRow(media_label, media_edit);
    raw_box = new QCheckBox(this);
    raw_box->setObjectName("fseq_raw");
    form->addRow(raw_box);
    model_label = new QLabel(this);
    model_box = new QComboBox(this);
    model_box->setObjectName("fseq_model_part");
    form->addRow(model_label, model_box);

    import_label = new QLabel(this);
    auto* import_row = new QHBoxLayout;
    first_box = new QSpinBox(this);
    first_box->setObjectName("fseq_first");
    first_box->setRange(1, INT32_MAX);
    last_box = new QSpinBox(this);
    last_box->setObjectName("fseq_last");
    last_box->setRange(0, INT32_MAX);
    import_button = new QPushButton(this);
    import_button->setObjectName("fseq_import");
    import_row->addWidget(first_box);
    import_row->addWidget(last_box);
    import_row->addWidget(import_button);
    form->addRow(import_label, import_row);
    connect(import_button, &QPushButton::clicked, this, &fseq_export_dialog::ImportClick);

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    ok_button = new QPushButton(this);
    ok_button->setObjectName("fseq_ok");
    model_button = new QPushButton(this);
    model_button->setObjectName("fseq_model");
    cancel_button = new QPushButton(this);
    cancel_button->setObjectName("fseq_cancel");
    buttons->addWidget(ok_button);
    buttons->addWidget(model_button);
    buttons->addWidget(cancel_button);
    connect(ok_button, &QPushButton::clicked, this, &fseq_export_dialog::OKClick);
    connect(model_button, &QPushButton::clicked, this, &fseq_export_dialog::ModelClick);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::close);
}

void fseq_export_dialog::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void fseq_export_dialog::FormShow()
{
    const TForm1& o = owner_;
    setWindowTitle("FSEQ");
    kind_label->setText(text(o, "文件", "Files"));
    const int kind = std::max(kind_box->currentIndex(), 0);
    kind_box->clear();
    kind_box->addItem(text(o, "整场演出（zstd压缩）", "Whole show (zstd compressed)"));
    kind_box->addItem(text(o, "每个控制器一个文件（不压缩）", "One file per controller (uncompressed)"));
    kind_box->setCurrentIndex(kind);
    effect_label->setText(text(o, "花样", "Effects"));
    const project_document& doc = owner_.document();
    effect_box->clear();
    effect_box->addItem(text(o, "全部花样", "Every effect"), -1);
    for (size_t e = 0; e < doc.ZTcolor_list.size(); ++e)
        effect_box->addItem(text(o, "花样 ", "Effect ") + QString::number(e + 1), static_cast<int>(e));
    effect_box->setCurrentIndex(doc.ZTcolor_list.size() > 1 ? 0 : effect_box->count() - 1);
    step_label->setText(text(o, "帧间隔", "Frame step"));
    media_label->setText(text(o, "媒体文件", "Media file"));
    if (media_edit->text().isEmpty())
        media_edit->setText(owner_.fmov_path);
    raw_box->setText(text(o, "原始亮度（不用伽马、最大值和PWM）", "Raw levels (no gamma, maxima or PWM)"));
    model_label->setText(text(o, "模型", "Model"));
    model_box->clear();
    model_box->addItem(text(o, "整个项目", "Whole project"), QPoint(-1, -1));
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const QString cs = QString::number(c + 1);
        model_box->addItem(text(o, "控制器 ", "Controller ") + cs, QPoint(static_cast<int>(c), -1));
        for (size_t p = 0; p < doc.Tcontroller[c].portlist.size(); ++p)
            model_box->addItem(text(o, "控制器 ", "Controller ") + cs + text(o, " 端口 ", " port ") +
                                   QString::number(p + 1),
                               QPoint(static_cast<int>(c), static_cast<int>(p)));
    }
    import_label->setText(text(o, "导入帧（首帧，末帧；0为最后）", "Import frames (first, last; 0 for the last)"));
    import_button->setText(text(o, "导入FSEQ", "Import FSEQ"));
    ok_button->setText(text(o, "导出FSEQ", "Export FSEQ"));
    model_button->setText(text(o, "导出模型", "Export model"));
    cancel_button->setText(text(o, "取消", "Cancel"));
}

fseq_export_options fseq_export_dialog::options()
{
    const project_document& doc = owner_.document();
    fseq_export_options o;
    o.kind = kind_box->currentIndex() == 1 ? fseq_kind::per_controller : fseq_kind::whole_show;
    const int effect = effect_box->currentData().toInt();
    if (effect >= 0) {
        o.effects = {effect};
    } else {
        for (size_t e = 0; e < doc.ZTcolor_list.size(); ++e)
            o.effects.push_back(static_cast<int32_t>(e));
    }
    o.raw = raw_box->isChecked();
    // The tables "OUT SD" would write with now: its gamma slider, maxima
    // and PWM box, and the project's colour order.
    if (TForm10* sd = owner_.Form10) {
        sd->setgamaa(sd->TrackBar1->value() / 10.0);
        o.tables = sd->tables();
    } else {
        o.tables = ::setgamaa(gamma_position_default / 10.0, doc.output.color_max, false);
    }
    o.rgb_ord = doc.output.rgb_ord;
    o.step_ms = static_cast<uint8_t>(step_box->value());
    o.media_file = media_edit->text().trimmed().toStdString();
    o.lg = doc.lg;
    return o;
}

fseq_export_result fseq_export_dialog::export_to(const QString& folder)
{
    const fseq_export_result r = export_fseq(owner_.document(), folder.toStdString(), options());
    if (!r.written) {
        if (r.problem)
            owner_.show_message(*r.problem);
        return r;
    }
    std::string note = std::to_string(r.files.size());
    std::string cn = "已写入 " + note + " 个文件。", en = "Wrote " + note + " files.";
    for (int32_t c : r.controllers_without_pixels) {
        cn += "控制器 " + std::to_string(c + 1) + " 没有点，没有它的文件。";
        en += " Controller " + std::to_string(c + 1) + " has no pixels: no file for it.";
    }
    owner_.show_message(bilingual_message(owner_.document().lg, cn, en));
    return r;
}

std::optional<message> fseq_export_dialog::export_model_to(const QString& file)
{
    const QPoint part = model_box->currentData().toPoint();
    custom_model_request request;
    request.scope = part.x() < 0 ? custom_model_scope::project
                                 : part.y() < 0 ? custom_model_scope::controller : custom_model_scope::port;
    request.controller = part.x();
    request.port = part.y();
    const project_document& doc = owner_.document();
    request.name = doc.p_savepath.empty() ? "veltorpix" : std::filesystem::path(doc.p_savepath).stem().string();
    if (request.scope != custom_model_scope::project)
        request.name += "-C" + std::to_string(request.controller + 1);
    if (request.scope == custom_model_scope::port)
        request.name += "-P" + std::to_string(request.port + 1);
    std::optional<message> problem = export_custom_model(doc, request, file.toStdString());
    if (problem)
        owner_.show_message(*problem);
    return problem;
}

void fseq_export_dialog::OKClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, text(owner_, "FSEQ文件夹", "FSEQ folder"));
    if (folder.isEmpty())
        return;
    if (export_to(folder).written)
        close();
}

void fseq_export_dialog::ModelClick()
{
    const QString file = QFileDialog::getSaveFileName(this, text(owner_, "自定义模型", "Custom model"), QString(),
                                                      "Custom model (*.xmodel)");
    if (file.isEmpty())
        return;
    if (!export_model_to(file))
        owner_.show_message(bilingual_message(owner_.document().lg, "已写入模型文件。", "Wrote the model file."));
}

fseq_import_result fseq_export_dialog::import_from(const QString& file)
{
    project_document& doc = owner_.document();
    fseq_import_choice choice;
    choice.first = static_cast<uint32_t>(first_box->value());
    choice.last = static_cast<uint32_t>(last_box->value());
    choice.rgb_ord = doc.output.rgb_ord;
    const fseq_import_result r = import_fseq_file(doc, file.toStdString(), choice);
    if (r.problem) {
        owner_.show_message(*r.problem);
        return r;
    }
    owner_.timeline_refresh();
    owner_.set_modified(true);
    std::string cn = "已导入 " + std::to_string(r.added) + " 帧。", en = "Imported " + std::to_string(r.added) + " frames.";
    if (r.note) {
        cn += r.note->caption == english_caption ? "" : r.note->text;
        en += " " + r.note->text;
    }
    owner_.show_message(bilingual_message(doc.lg, cn, en));
    return r;
}

void fseq_export_dialog::ImportClick()
{
    const QString file = QFileDialog::getOpenFileName(this, text(owner_, "FSEQ序列", "FSEQ sequence"), QString(),
                                                      "FSEQ (*.fseq)");
    if (!file.isEmpty())
        import_from(file);
}

fseq_export_dialog* open_fseq_export_dialog(TForm1& window)
{
    auto* dialog = window.findChild<fseq_export_dialog*>("fseq_export_dialog", Qt::FindDirectChildrenOnly);
    if (!dialog)
        dialog = new fseq_export_dialog(window);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
