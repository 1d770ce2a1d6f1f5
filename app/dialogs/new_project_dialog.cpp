#include "dialogs/new_project_dialog.h"

#include "ini_file.h"
#include "widget_names.h"
#include "Unit1.h"
#include "catalogue.h"
#include "file_filters.h"
#include "new_project.h"
#include "project_path.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = named<QLabel>(parent, name);
    l->setText(text);
    return l;
}

// Only the digits 0-9: other scripts' digits would pass a \d pattern.
QLineEdit* digits_box(QWidget* parent, const char* name, const QString& text)
{
    auto* e = named<QLineEdit>(parent, name);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    e->setText(text);
    return e;
}

std::string text_of(const QLineEdit* e)
{
    return e->text().toStdString();
}

} // namespace

const std::vector<caption_source>& TForm2::caption_sections()
{
    static const std::vector<caption_source> sections = sections_named(
        {"lbl3", "lbl4", "grp1", "grp2", "grp3", "lbl5", "lbl6", "lbl7", "lbl1", "btn1", "lbl2",
         "btn2", "btn3"});
    return sections;
}

TForm2::TForm2(TForm1& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("TForm2");
    setWindowTitle("NEW");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    build_controls();
    FormCreate();

    connect(cbb1, qOverload<int>(&QComboBox::activated), this, &TForm2::cbb1Change);
    connect(cbb2, qOverload<int>(&QComboBox::activated), this, &TForm2::cbb2Change);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { TreeView1Change(current); });
    connect(btn1, &QPushButton::clicked, this, &TForm2::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TForm2::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &TForm2::btn3Click);
}

void TForm2::build_controls()
{
    grp1 = named<QGroupBox>(this, "grp1");
    grp1->setTitle("画布");
    lbl3 = label(grp1, "lbl3", "高  :  ");
    edt2 = digits_box(grp1, "edt2", "32");
    lbl4 = label(grp1, "lbl4", "宽  :  ");
    edt3 = digits_box(grp1, "edt3", "32");
    auto* canvas = new QGridLayout(grp1);
    canvas->addWidget(lbl3, 0, 0);
    canvas->addWidget(edt2, 0, 1);
    canvas->addWidget(lbl4, 1, 0);
    canvas->addWidget(edt3, 1, 1);
    canvas->setColumnStretch(1, 1);

    grp2 = named<QGroupBox>(this, "grp2");
    grp2->setTitle("控制器型号 ");
    lbl5 = label(grp2, "lbl5", "型号： ");
    cbb1 = named<QComboBox>(grp2, "cbb1");
    lbl6 = label(grp2, "lbl6", "端口最大点数：");
    edt4 = digits_box(grp2, "edt4", "512");
    lbl7 = label(grp2, "lbl7", "灯具类型：");
    cbb2 = named<QComboBox>(grp2, "cbb2");
    cbb2->addItems({"RGB", "RGBW", "W"});
    auto* model = new QGridLayout(grp2);
    model->addWidget(lbl5, 0, 0);
    model->addWidget(cbb1, 0, 1);
    model->addWidget(lbl6, 1, 0);
    model->addWidget(edt4, 1, 1);
    model->addWidget(lbl7, 2, 0);
    model->addWidget(cbb2, 2, 1);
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
    // The classic default was a file at the root of drive C:; here the
    // user's home folder plays that part.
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
    SaveDialog1->setNameFilters(qt_name_filters("*.qv|*.qv|qv|*.qv"));
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog, true);

    // Canvas and model on the left, the chip types beside them.
    auto* left = new QVBoxLayout;
    left->addWidget(grp1);
    left->addWidget(grp2);
    left->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 0);
    top->addWidget(grp3, 1);

    auto* details = new QGridLayout;
    details->addWidget(lbl1, 0, 0);
    details->addWidget(edt1, 0, 1);
    details->addWidget(btn1, 0, 2);
    // What is wrong with the path, said while it is typed rather than after OK.
    lbl_path = named<QLabel>(this, "lbl_path");
    lbl_path->setWordWrap(true);
    lbl_path->setStyleSheet("color: #b00000;");
    lbl_path->hide();
    details->addWidget(lbl_path, 1, 1, 1, 2);
    connect(edt1, &QLineEdit::textChanged, this, [this] { check_path(); });
    details->addWidget(lbl2, 2, 0, Qt::AlignTop);
    details->addWidget(redt2, 2, 1, 1, 2);
    details->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn3);
    buttons->addWidget(btn2);

    auto* column = new QVBoxLayout(this);
    column->addLayout(top, 1);
    column->addLayout(details);
    column->addLayout(buttons);
    resize(620, 480);
}

void TForm2::FormCreate()
{
    // The display names of the models, in table order.
    cbb1->clear();
    const ini_reader settings(owner_.paths().settings_file());
    for (std::string_view model : controller_models) {
        const QString section = QString::fromLatin1(model.data(), qsizetype(model.size()));
        cbb1->addItem(settings.value(section + "/name", QStringLiteral("cn")).toString());
    }
    owner_.document().Tcontroller_t.t_num = 2;
    cbb1->setCurrentIndex(2);
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window restored by the window system is not a new showing.
    if (!event->spontaneous()) {
        centre_on_owner();
        FormShow();
    }
}

void TForm2::centre_on_owner()
{
    const QRect frame = owner_.frameGeometry();
    QRect mine = frameGeometry();
    mine.moveCenter(frame.center());
    move(mine.topLeft());
}

void TForm2::FormShow()
{
    // The model list follows the document, which an opened project may
    // have changed since this dialog last showed.
    const int t_num = owner_.document().Tcontroller_t.t_num;
    if (t_num >= 0 && t_num < cbb1->count() && t_num != cbb1->currentIndex()) {
        const QSignalBlocker quiet(cbb1);
        cbb1->setCurrentIndex(t_num);
    }
    read_catalogue_and_tree();
    langselec(owner_.language());
}

void TForm2::read_catalogue_and_tree()
{
    project_document& doc = owner_.document();
    const int t_num = doc.Tcontroller_t.t_num;
    if (t_num < 0 || t_num >= model_count) {
        owner_.show_message(no_model_message(owner_.document().lg));
    } else {
        catalogue_reading reading = read_catalogue(owner_.paths().system_file("Con_icType.dll"),
                                                   doc.lg, controller_models[size_t(t_num)]);
        if (reading.status == catalogue_status::read) {
            st_ic(std::move(reading.groups));
        } else {
            // The chip groups read before stay in use.
            owner_.show_message(reading.problem);
        }
    }
    build_tree();
}

void TForm2::st_ic(std::vector<TIC_Class> groups)
{
    project_document& doc = owner_.document();
    doc.Com_IC = std::move(groups);
    keep_chosen_chip(doc);
}

void TForm2::build_tree()
{
    const project_document& doc = owner_.document();
    const QSignalBlocker quiet(TreeView1);
    TreeView1->clear();
    QTreeWidgetItem* chosen = nullptr;
    for (const TIC_Class& group : doc.Com_IC) {
        auto* g = new QTreeWidgetItem(TreeView1, {QString::fromStdString(group.ic_m.com_name)});
        for (const ic_class& chip : group.ic_sub) {
            auto* c = new QTreeWidgetItem(g, {QString::fromStdString(chip.com_name)});
            if (!chosen && !doc.P_ic.com_name.empty() && chip.com_name == doc.P_ic.com_name &&
                chip.controllerID == doc.P_ic.controllerID && chip.ff_chip == doc.P_ic.ff_chip)
                chosen = c;
        }
    }
    TreeView1->expandAll();
    // Show the chip the project keeps; choosing it again would reapply the
    // DMX rule to the pixels box, so the change signal stays quiet.
    redt1->clear();
    if (chosen) {
        TreeView1->setCurrentItem(chosen);
        redt1->setPlainText(QString::fromStdString(doc.P_ic.dedescribe));
    }
}

void TForm2::langselec(const QString& lang)
{
    apply_captions(this, owner_.paths().language_file(), lang, caption_sections());
    check_path(); // its words follow the language too
}

void TForm2::cbb1Change(int index)
{
    tcontrooler_type& type = owner_.document().Tcontroller_t;
    type.t_name = cbb1->itemText(index).toStdString();
    type.t_num = index;
    read_catalogue_and_tree();
    langselec(owner_.language());
}

void TForm2::cbb2Change(int index)
{
    owner_.document().Tcontroller_t.RGB_Class = index;
    // An empty box is left for OK to refuse; there is nothing to scale.
    const std::optional<int64_t> v = parse_count(text_of(edt4));
    if (!v)
        return;
    const lamp_rescale r = rescale_for_lamp_type(*v, index);
    if (!r.announce)
        return;
    edt4->setText(QString::number(r.value));
    owner_.show_message(port_max_message(r.value, owner_.document().lg));
}

void TForm2::TreeView1Change(QTreeWidgetItem* current)
{
    // Groups are headings; only their chips can be chosen.
    if (!current || !current->parent())
        return;
    const project_document& doc = owner_.document();
    const int g = TreeView1->indexOfTopLevelItem(current->parent());
    const int c = current->parent()->indexOfChild(current);
    if (g < 0 || size_t(g) >= doc.Com_IC.size() || c < 0 || c >= doc.Com_IC[size_t(g)].get_ic_count())
        return;
    const ic_class chip = doc.Com_IC[size_t(g)].get_ic(c);

    redt1->clear();
    redt1->setPlainText(QString::fromStdString(chip.dedescribe));
    if (const std::optional<int64_t> box = choose_chip(owner_.document(), chip))
        edt4->setText(QString::number(*box));
}

void TForm2::btn1Click()
{
    SaveDialog1->selectFile("1.qv");
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty())
        return;
    edt1->setText(SaveDialog1->selectedFiles().first());
    owner_.document().p_savepath = text_of(edt1);
}

void TForm2::check_path()
{
    const std::optional<message> refusal = project_path_refusal(owner_.document().lg, text_of(edt1));
    lbl_path->setText(refusal ? QString::fromStdString(refusal->text) : QString());
    lbl_path->setVisible(refusal.has_value());
    btn3->setToolTip(refusal ? QString::fromStdString(refusal->text) : QString());
}

void TForm2::btn2Click()
{
    close();
}

void TForm2::btn3Click()
{
    new_project_form form;
    form.height = text_of(edt2);
    form.width = text_of(edt3);
    form.model_index = cbb1->currentIndex();
    form.model_text = cbb1->currentText().toStdString();
    form.requested_pixels = text_of(edt4);
    form.lamp_index = cbb2->currentIndex();
    form.remark = redt2->toPlainText().toStdString();
    form.path = text_of(edt1);
    if (const std::optional<message> refusal = project_path_refusal(owner_.document().lg, form.path)) {
        owner_.show_message(*refusal);
        edt1->setFocus();
        return;
    }

    const new_project_outcome outcome = create_new_project(owner_.document(), form);
    if (!outcome.created) {
        owner_.show_message(outcome.refusal);
        return;
    }
    owner_.new_canvas();
    close();
}
