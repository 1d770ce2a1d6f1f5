#include "dialogs/import_dialog.h"

#include "widget_names.h"
#include "Unit1.h"
#include "catalogue.h"
#include "file_filters.h"
#include "custom_model_command.h"
#include "import_command.h"
#include "import_project.h"
#include "ini_file.h"
#include "new_project.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <iostream>

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = named<QLabel>(parent, name);
    l->setText(text);
    return l;
}

QString from(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

const std::vector<caption_source>& TForm4::caption_sections()
{
    static const std::vector<caption_source> sections =
        sections_named({"grp2", "grp3", "lbl5", "lbl6", "lbl7", "scale_label", "lbl1", "btn1", "lbl2", "btn2", "btn3"});
    return sections;
}

TForm4::TForm4(TForm1& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("TForm4");
    setWindowTitle("Import dxf");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    build_controls();
    FormCreate();

    connect(cbb1, qOverload<int>(&QComboBox::activated), this, &TForm4::cbb1Change);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { TreeView1Change(current); });
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm4::SpeedButton1Click);
    connect(btn1, &QPushButton::clicked, this, &TForm4::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TForm4::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &TForm4::btn3Click);
}

void TForm4::build_controls()
{
    Label1 = label(this, "Label1", "DXF FIle");
    Edit1 = named<QLineEdit>(this, "Edit1");
    Edit1->setReadOnly(true);
    SpeedButton1 = named<QToolButton>(this, "SpeedButton1");
    SpeedButton1->setText("Browse dxf");
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilters(qt_name_filters("*.dxf|*.dxf"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);

    grp2 = named<QGroupBox>(this, "grp2");
    grp2->setTitle("控制器型号 ");
    lbl5 = label(grp2, "lbl5", "型号： ");
    cbb1 = named<QComboBox>(grp2, "cbb1");
    lbl6 = label(grp2, "lbl6", "端口最大点数：");
    // A list of the model's usual sizes that also takes a number typed in
    // (for the models that offer none).
    ComboBox1 = named<QComboBox>(grp2, "ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), ComboBox1));
    ComboBox1->addItems({"256", "512", "1024", "2048"});
    ComboBox1->setCurrentIndex(1);
    lbl7 = label(grp2, "lbl7", "灯具类型：");
    cbb2 = named<QComboBox>(grp2, "cbb2");
    cbb2->addItems({"RGB", "RGBW", "W"});
    scale_label = label(grp2, "scale_label", "比例（图纸单位/格点）：");
    scale_edit = named<QLineEdit>(grp2, "scale_edit");
    scale_edit->setPlaceholderText("1");
    auto* model = new QGridLayout(grp2);
    model->addWidget(lbl5, 0, 0);
    model->addWidget(cbb1, 0, 1);
    model->addWidget(lbl6, 1, 0);
    model->addWidget(ComboBox1, 1, 1);
    model->addWidget(lbl7, 2, 0);
    model->addWidget(cbb2, 2, 1);
    model->addWidget(scale_label, 3, 0);
    model->addWidget(scale_edit, 3, 1);
    model->setColumnStretch(1, 1);

    grp3 = named<QGroupBox>(this, "grp3");
    grp3->setTitle("IC型号");
    TreeView1 = named<QTreeWidget>(grp3, "TreeView1");
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    redt1 = named<QTextEdit>(grp3, "redt1");
    redt1->setReadOnly(true);
    redt1->setFixedHeight(64);
    auto* chips = new QVBoxLayout(grp3);
    chips->addWidget(TreeView1, 1);
    chips->addWidget(redt1);

    lbl1 = label(this, "lbl1", "项目路径  :  ");
    // The classic default lay in the public documents of drive C:; here
    // the user's home folder plays that part.
    edt1 = named<QLineEdit>(this, "edt1");
    edt1->setText(QDir::homePath() + "/0.qv");
    btn1 = named<QPushButton>(this, "btn1");
    btn1->setText("浏览...");
    lbl2 = label(this, "lbl2", "项目备注  ");
    redt2 = named<QTextEdit>(this, "redt2");
    redt2->setAcceptRichText(false);
    redt2->setFixedHeight(56);
    btn3 = named<QPushButton>(this, "btn3");
    btn3->setText("确定");
    btn3->setDefault(true);
    btn2 = named<QPushButton>(this, "btn2");
    btn2->setText("取消");

    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName("SaveDialog1");
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setDefaultSuffix("qv");
    SaveDialog1->setNameFilters(qt_name_filters("*.qv|*.qv"));
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog, true);

    auto* file = new QHBoxLayout;
    file->addWidget(Label1);
    file->addWidget(Edit1, 1);
    file->addWidget(SpeedButton1);

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(grp2);
    left->addStretch(1);
    top->addLayout(left, 0);
    top->addWidget(grp3, 1);

    auto* details = new QGridLayout;
    details->addWidget(lbl1, 0, 0);
    details->addWidget(edt1, 0, 1);
    details->addWidget(btn1, 0, 2);
    details->addWidget(lbl2, 1, 0, Qt::AlignTop);
    details->addWidget(redt2, 1, 1, 1, 2);
    details->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn3);
    buttons->addWidget(btn2);

    auto* column = new QVBoxLayout(this);
    column->addLayout(file);
    column->addLayout(top, 1);
    column->addLayout(details);
    column->addLayout(buttons);
    resize(620, 500);
}

void TForm4::FormCreate()
{
    // The display names of the models in table order; a model whose name
    // the settings leave empty is not offered. Each item keeps its model's
    // table index, which is what every rule goes by.
    cbb1->clear();
    const ini_reader settings(owner_.paths().settings_file());
    for (int i = 0; i < model_count; ++i) {
        const QString name = settings.value(from(controller_models[size_t(i)]) + "/name", QStringLiteral("cn")).toString();
        if (!name.isEmpty())
            cbb1->addItem(name, i);
    }
    const int item = cbb1->findData(2);
    cbb1->setCurrentIndex(item >= 0 ? item : 0);
}

int TForm4::model_index() const
{
    const QVariant data = cbb1->currentData();
    return data.isValid() ? data.toInt() : -1;
}

void TForm4::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    const QRect frame = owner_.frameGeometry();
    QRect mine = frameGeometry();
    mine.moveCenter(frame.center());
    move(mine.topLeft());
    FormShow();
}

void TForm4::FormShow()
{
    const int kind = owner_.document().dxf_bmp;
    if (kind != shown_kind_) {
        // A file chosen for the other kind of import does not carry over.
        Edit1->clear();
        scale_edit->clear();
        dxf_path.clear();
        shown_kind_ = kind;
    }
    // Only a drawing has a scale.
    scale_label->setVisible(kind != 2 && kind != 3);
    scale_edit->setVisible(kind != 2 && kind != 3);
    const bool cn = owner_.document().lg == "cn";
    if (kind == 2) {
        Label1->setText(cn ? QString::fromUtf8("打开位图") : QStringLiteral("Open bmp"));
        SpeedButton1->setText(cn ? QString::fromUtf8("打开BMP") : QStringLiteral("Open BMP"));
        OpenDialog1->setNameFilters(qt_name_filters("BMP|*.bmp"));
        setWindowTitle(cn ? QString::fromUtf8("导入位图") : QStringLiteral("Input BMP"));
    } else if (kind == 3) {
        Label1->setText(cn ? QString::fromUtf8("打开模型") : QStringLiteral("Open model"));
        SpeedButton1->setText(cn ? QString::fromUtf8("打开模型") : QStringLiteral("Open model"));
        OpenDialog1->setNameFilters(qt_name_filters("xmodel|*.xmodel"));
        setWindowTitle(cn ? QString::fromUtf8("导入模型") : QStringLiteral("Input model"));
    } else {
        Label1->setText(cn ? QString::fromUtf8("打开DXF") : QStringLiteral("Open DXF"));
        SpeedButton1->setText(cn ? QString::fromUtf8("打开DXF") : QStringLiteral("Open DXF"));
        OpenDialog1->setNameFilters(qt_name_filters("DXF|*.dxf"));
        setWindowTitle(cn ? QString::fromUtf8("导入DXF") : QStringLiteral("Input DXF"));
    }
    // The project's chip is where the choice starts.
    const ic_class& project_chip = owner_.document().P_ic;
    if (!chip_ && !project_chip.com_name.empty())
        chip_ = project_chip;
    read_catalogue_and_tree();
    langselec(owner_.language());
    // The file row's captions changed with the kind of import.
    if (layout())
        layout()->activate();
}

void TForm4::langselec(const QString& lang)
{
    apply_captions(this, owner_.paths().language_file(), lang, caption_sections());
}

void TForm4::fill_port_choices(int model)
{
    const QString typed = ComboBox1->currentText();
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->clear();
    for (const std::string& n : import_port_choices(model))
        ComboBox1->addItem(QString::fromStdString(n));
    if (ComboBox1->count() == 0) {
        // No sizes to offer: the number stays for the user to keep or change.
        ComboBox1->setEditText(typed);
        return;
    }
    const int usual = ComboBox1->findText("512");
    ComboBox1->setCurrentIndex(usual >= 0 ? usual : 0);
}

void TForm4::read_catalogue_and_tree()
{
    const project_document& doc = owner_.document();
    const int model = model_index();
    if (model < 0 || model >= model_count) {
        owner_.show_message(no_model_message(owner_.document().lg));
    } else {
        catalogue_reading reading =
            read_catalogue(owner_.paths().system_file("Con_icType.dll"), doc.lg, controller_models[size_t(model)]);
        if (reading.status == catalogue_status::read) {
            groups_ = std::move(reading.groups);
            // A chip chosen before stays chosen when the model has one of
            // the same name.
            if (chip_)
                if (const std::optional<ic_class> same = chip_named(groups_, chip_->com_name))
                    chip_ = same;
        } else {
            owner_.show_message(reading.problem);
        }
    }
    build_tree();
}

void TForm4::build_tree()
{
    const QSignalBlocker quiet(TreeView1);
    TreeView1->clear();
    QTreeWidgetItem* chosen = nullptr;
    for (const TIC_Class& group : groups_) {
        auto* g = new QTreeWidgetItem(TreeView1, {QString::fromStdString(group.ic_m.com_name)});
        for (const ic_class& chip : group.ic_sub) {
            auto* c = new QTreeWidgetItem(g, {QString::fromStdString(chip.com_name)});
            if (!chosen && chip_ && chip.com_name == chip_->com_name && chip.controllerID == chip_->controllerID &&
                chip.ff_chip == chip_->ff_chip)
                chosen = c;
        }
    }
    TreeView1->expandAll();
    redt1->clear();
    if (chosen) {
        TreeView1->setCurrentItem(chosen);
        redt1->setPlainText(QString::fromStdString(chip_->dedescribe));
    }
}

void TForm4::cbb1Change(int)
{
    fill_port_choices(model_index());
    read_catalogue_and_tree();
    langselec(owner_.language());
}

void TForm4::TreeView1Change(QTreeWidgetItem* current)
{
    // Groups are headings; only their chips can be chosen.
    if (!current || !current->parent())
        return;
    const int g = TreeView1->indexOfTopLevelItem(current->parent());
    const int c = current->parent()->indexOfChild(current);
    if (g < 0 || size_t(g) >= groups_.size() || c < 0 || c >= groups_[size_t(g)].get_ic_count())
        return;
    chip_ = groups_[size_t(g)].get_ic(c);
    redt1->clear();
    redt1->setPlainText(QString::fromStdString(chip_->dedescribe));
    // A DMX chip drives one universe per port.
    if (chip_->com_name == dmx_chip_name)
        ComboBox1->setEditText(QString::number(dmx_universe_size));
}

void TForm4::SpeedButton1Click()
{
    QString path;
    if (ask_source) {
        path = ask_source();
    } else if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty()) {
        path = OpenDialog1->selectedFiles().first();
    }
    if (path.isEmpty())
        return;
    dxf_path = path.toStdString();
    Edit1->setText(path);
    scale_edit->clear();
    if (owner_.document().dxf_bmp == 2 || owner_.document().dxf_bmp == 3)
        return;
    // The scale the drawing's LED spacing proposes, for the user to see
    // and change. A drawing that cannot be read leaves the box empty; the
    // import names its problem.
    const std::string& lg = owner_.document().lg;
    recording_message_sink quiet;
    if (const std::optional<double> proposed =
            propose_dxf_scale(dxf_path, lg, quiet, import_progress_dialog(this, lg, dxf_path)))
        scale_edit->setText(QString::number(*proposed, 'g', 6));
}

void TForm4::btn1Click()
{
    QString path;
    if (ask_project_path) {
        path = ask_project_path();
    } else {
        SaveDialog1->selectFile("0.qv");
        if (SaveDialog1->exec() == QDialog::Accepted && !SaveDialog1->selectedFiles().isEmpty())
            path = SaveDialog1->selectedFiles().first();
    }
    if (!path.isEmpty())
        edt1->setText(path);
}

void TForm4::btn2Click()
{
    close();
}

void TForm4::btn3Click()
{
    owner_.document().tree_chang_bool = true;
    import_form form;
    form.model_index = model_index();
    form.model_text = cbb1->currentText().toStdString();
    form.requested_pixels = ComboBox1->currentText().toStdString();
    form.lamp_index = cbb2->currentIndex();
    form.remark = redt2->toPlainText().toStdString();
    form.path = edt1->text().toStdString();
    form.source = Edit1->text().toStdString();
    form.chip = chip_;
    if (owner_.document().dxf_bmp == 3) {
        if (owner_.import_model_file(form))
            close();
        return;
    }
    const import_kind kind = owner_.document().dxf_bmp == 2 ? import_kind::bitmap : import_kind::dxf;
    if (kind == import_kind::dxf)
        form.scale = scale_edit->text().trimmed().toStdString();
    if (owner_.import_file(kind, form))
        close();
}

