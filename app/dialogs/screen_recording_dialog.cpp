#include "dialogs/screen_recording_dialog.h"

#include "widget_names.h"
#include "ScrCam.h"
#include "Unit1.h"
#include "message_box.h"
#include "frame_store.h"
#include "screen_frames.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

const std::vector<caption_source>& TForm15::caption_sections()
{
    static const std::vector<caption_source> sections = sections_named(
        {"TForm15", "f15_b1", "f15_b2", "f15_b3", "f15_b4", "f15_ck1", "f15_ck2", "f15_ck3", "f15_ck4", "f15_ck5",
         "f15_ck6", "f15_lb2", "f15_lb3", "f15_lb4", "f15_lb5", "f15_lb10", "f15_lb11", "f15_lb13", "f15_g1",
         "f15_radiog1", "f15_radiog2", "f15_radiog3", "f15_radiog4", "f15_radiog5"});
    return sections;
}

TForm15::TForm15(TForm1& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("TForm15");
    setWindowTitle("JT");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    ScrCam = new TScreenCamera(this);
    ScrCam->setObjectName("ScrCam");
    build_controls();

    connect(ScrCam, &TScreenCamera::preview, this, &TForm15::on_preview);
    connect(ScrCam, &TScreenCamera::started, this, &TForm15::on_start);
    connect(ScrCam, &TScreenCamera::stopped, this, &TForm15::on_stop);
    connect(ScrCam, &TScreenCamera::error, this, &TForm15::on_error);
    connect(ScrCam, &TScreenCamera::escape_pressed, this, &TForm15::on_escape);
    connect(ScrCam, &TScreenCamera::running_changed, this, [this] { update_shortcuts(); });
    connect(ScrCam, &TScreenCamera::updated, this, [this] {
        set_region_index(int(ScrCam->FScreenRegion));
        show_region();
    });

    // The keys while this program has the focus; system-wide ones are the
    // camera's (X11). Both only while a preview or recording runs, so Esc
    // keeps its usual meaning otherwise.
    key_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    key_shift_escape = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Escape), this);
    key_ctrl_enter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    for (QShortcut* s : {key_escape, key_shift_escape, key_ctrl_enter})
        s->setContext(Qt::ApplicationShortcut);
    connect(key_escape, &QShortcut::activated, ScrCam, &TScreenCamera::escape_key);
    connect(key_shift_escape, &QShortcut::activated, ScrCam, &TScreenCamera::shift_escape_key);
    connect(key_ctrl_enter, &QShortcut::activated, ScrCam, &TScreenCamera::confirm_key);
    update_shortcuts();
    apply_options();
}

TForm15::~TForm15() = default;

void TForm15::build_controls()
{
    auto* columns = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);

    auto* buttons = new QHBoxLayout;
    f15_b1 = named<QPushButton>(this, "f15_b1");
    f15_b1->setText("SetUp");
    f15_b2 = named<QPushButton>(this, "f15_b2");
    f15_b2->setText("Stop");
    f15_b2->setEnabled(false);
    f15_b3 = named<QPushButton>(this, "f15_b3");
    f15_b3->setText("Start Record");
    f15_b4 = named<QPushButton>(this, "f15_b4");
    f15_b4->setText("Exit");
    for (QPushButton* b : {f15_b1, f15_b2, f15_b3, f15_b4}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    left->addLayout(buttons);

    f15_g1 = named<QGroupBox>(this, "f15_g1");
    f15_g1->setTitle("Select Region Type");
    auto* radios = new QVBoxLayout(f15_g1);
    RadioGroup1 = new QButtonGroup(this);
    RadioGroup1->setObjectName("RadioGroup1");
    const char* items[] = {"Fixed Region (Region From Windows)", "Fixed Region (Free Hand Mode)",
                           "Fixed Region (Moving By Mouse)", "Fixd Region (Stable)", "Full Screen"};
    for (int i = 0; i < 5; ++i) {
        f15_radiog[size_t(i)] = named<QRadioButton>(f15_g1, "f15_radiog" + QString::number(i + 1));
        f15_radiog[size_t(i)]->setText(items[i]);
        RadioGroup1->addButton(f15_radiog[size_t(i)], i);
        radios->addWidget(f15_radiog[size_t(i)]);
    }
    f15_radiog[1]->setChecked(true);
    left->addWidget(f15_g1);

    auto* edits = new QGridLayout;
    auto edit = [&](const char* label_name, const char* caption, const char* name, int value, int max, int row,
                    QLabel*& label) {
        label = named<QLabel>(this, label_name);
        label->setText(caption);
        auto* box = named<QSpinBox>(this, name);
        box->setRange(0, max);
        box->setValue(value);
        edits->addWidget(label, row, 0);
        edits->addWidget(box, row, 1);
        return box;
    };
    Edit1 = edit("f15_lb2", "Top    :", "Edit1", 0, 100000, 0, f15_lb2);
    Edit2 = edit("f15_lb3", "Left    :", "Edit2", 0, 100000, 1, f15_lb3);
    Edit3 = edit("f15_lb4", "Width :", "Edit3", 300, 640, 2, f15_lb4);
    Edit4 = edit("f15_lb5", "Height :", "Edit4", 300, 480, 3, f15_lb5);
    left->addLayout(edits);

    auto check = [&](const char* name, const char* caption, bool on) {
        auto* box = named<QCheckBox>(this, name);
        box->setText(caption);
        box->setChecked(on);
        left->addWidget(box);
        return box;
    };
    f15_ck1 = check("f15_ck1", "Record cursor in area capture", false);
    f15_ck2 = check("f15_ck2", "Draw rectangle around area capture", true);
    f15_ck3 = check("f15_ck3", "Draw cross rectangle line", true);
    f15_ck4 = check("f15_ck4", "Minimize application on start capture", false);
    f15_ck5 = check("f15_ck5", "Restore application after capture", true);
    f15_ck6 = check("f15_ck6", "Preview ON", true);

    auto* drops = new QGridLayout;
    auto drop = [&](const char* label_name, const char* caption, const char* name, QStringList entries,
                    int current, int row, QLabel*& label) {
        label = named<QLabel>(this, label_name);
        label->setText(caption);
        auto* box = named<QComboBox>(this, name);
        box->addItems(entries);
        box->setCurrentIndex(current);
        drops->addWidget(label, row, 0);
        drops->addWidget(box, row, 1);
        return box;
    };
    ComboBox1 = drop("f15_lb10", "Filter Color :", "ComboBox1", {"Original Colors", "Reverse Colors"}, 0, 0, f15_lb10);
    ComboBox2 = drop("f15_lb11", "Color Mode :", "ComboBox2", {"8 bit", "16 bit", "24 bit", "32 bit"}, 3, 1, f15_lb11);
    ComboBox3 = drop("f15_lb13", "Video Priority :", "ComboBox3",
                     {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest", "TimeCritical"}, 3, 2, f15_lb13);
    left->addLayout(drops);

    Label_info = named<QLabel>(this, "Label_info");
    Label_info->setText("Information :");
    Label_hint = named<QLabel>(this, "Label_hint");
    Label_hint->setText("--------------");
    right->addWidget(Label_info);
    right->addWidget(Label_hint);
    Preview = named<QLabel>(this, "Preview");
    Preview->setText("Preview Part...");
    Preview->setAlignment(Qt::AlignCenter);
    Preview->setMinimumSize(240, 180);
    Preview->setFrameShape(QFrame::Panel);
    Preview->setFrameShadow(QFrame::Sunken);
    right->addWidget(Preview, 1);

    connect(f15_b1, &QPushButton::clicked, this, &TForm15::f15_b1Click);
    connect(f15_b2, &QPushButton::clicked, this, &TForm15::f15_b2Click);
    connect(f15_b3, &QPushButton::clicked, this, &TForm15::f15_b3Click);
    connect(f15_b4, &QPushButton::clicked, this, &TForm15::f15_b4Click);
    connect(RadioGroup1, &QButtonGroup::idClicked, this, [this] { apply_options(); });
    for (QCheckBox* box : {f15_ck1, f15_ck2, f15_ck3, f15_ck4, f15_ck5})
        connect(box, &QCheckBox::toggled, this, [this] { apply_options(); });
    connect(f15_ck6, &QCheckBox::toggled, this, &TForm15::preview_check_changed);
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { apply_options(); });
    for (QSpinBox* box : {Edit1, Edit2, Edit3, Edit4})
        connect(box, &QSpinBox::valueChanged, this, [this] { apply_options(); });
}

int TForm15::region_index() const
{
    return std::max(RadioGroup1->checkedId(), 0);
}

void TForm15::set_region_index(int index)
{
    if (index >= 0 && index < 5)
        f15_radiog[size_t(index)]->setChecked(true);
}

void TForm15::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm15::closeEvent(QCloseEvent* event)
{
    // A hidden dialog leaves nothing running behind it.
    ScrCam->StopRecording();
    ScrCam->set_preview(false);
    update_shortcuts();
    QDialog::closeEvent(event);
}

void TForm15::reject()
{
    f15_b4Click();
}

void TForm15::FormShow()
{
    set_canvas_size();
    langselec(owner_.language());
    show_status();
}

void TForm15::set_canvas_size()
{
    const z_canvas_class& canvas = owner_.document().p_canvas;
    applying_ = true;
    Edit3->setValue(canvas.w);
    Edit4->setValue(canvas.h);
    applying_ = false;
    // The region starts one screen pixel per cell, whatever the type.
    if (!ScrCam->recording()) {
        ScrCam->FScreenWidth = canvas.w;
        ScrCam->FScreenHeight = canvas.h;
    }
    apply_options();
}

void TForm15::langselec(const QString& lang)
{
    apply_captions(this, owner_.paths().language_file(), lang, caption_sections());
    // The choices by position; only their words follow the language.
    const bool cn = lang == "cn";
    const std::pair<QComboBox*, QStringList> choices[] = {
        {ComboBox1, cn ? QStringList{"原色", "反色"} : QStringList{"Original Colors", "Reverse Colors"}},
        {ComboBox2, cn ? QStringList{"8 位", "16 位", "24 位", "32 位"} : QStringList{"8 bit", "16 bit", "24 bit", "32 bit"}},
        {ComboBox3, cn ? QStringList{"空闲", "最低", "较低", "正常", "较高", "最高", "实时"}
                       : QStringList{"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest", "TimeCritical"}},
    };
    for (const auto& [box, words] : choices)
        for (int i = 0; i < box->count() && i < words.size(); ++i)
            box->setItemText(i, words[i]);
}

void TForm15::apply_options()
{
    if (applying_)
        return;
    TScreenCamera& cam = *ScrCam;
    cam.FPriority = ComboBox3->currentIndex();
    cam.FFilterCopy = ComboBox1->currentIndex();
    cam.FColorMode = ComboBox2->currentIndex();
    cam.FRecordCursor = f15_ck1->isChecked();
    cam.FFlashingRect = f15_ck2->isChecked();
    cam.FLineRectClear = f15_ck3->isChecked();
    cam.FMinimize = f15_ck4->isChecked();
    cam.FRestore = f15_ck5->isChecked();
    const auto type = region_type(region_index());
    cam.FScreenRegion = type;
    const region_controls on = controls_for(type);
    if (!cam.recording()) {
        Edit1->setEnabled(on.top);
        Edit2->setEnabled(on.left);
        Edit3->setEnabled(on.width);
        Edit4->setEnabled(on.height);
    }
    f15_ck2->setEnabled(on.rectangle_boxes);
    f15_ck3->setEnabled(on.rectangle_boxes);
    if (on.region_from_edits) {
        if (type == region_type::FixedStable) {
            cam.FScreenTop = Edit1->value();
            cam.FScreenLeft = Edit2->value();
        }
        cam.FScreenWidth = Edit3->value();
        cam.FScreenHeight = Edit4->value();
    }
    cam.set_preview(f15_ck6->isChecked() && isVisible());
    update_shortcuts();
}

void TForm15::preview_check_changed()
{
    apply_options();
}

void TForm15::update_shortcuts()
{
    const bool running = ScrCam->preview_on() || ScrCam->recording();
    for (QShortcut* s : {key_escape, key_shift_escape, key_ctrl_enter})
        if (s)
            s->setEnabled(running);
}

void TForm15::f15_b1Click()
{
    apply_options();
    ScrCam->StopRecording();
    f15_ck6->setChecked(true);
    apply_options();
    ScrCam->set_preview(true);
    ScrCam->setup_region();
    update_shortcuts();
}

void TForm15::f15_b2Click()
{
    ScrCam->StopRecording();
    update_shortcuts();
}

void TForm15::f15_b3Click()
{
    if (ScrCam->recording())
        return;
    apply_options();
    if (f15_ck4->isChecked())
        owner_.showMinimized();
    if (!ScrCam->StartRecording() && f15_ck4->isChecked())
        owner_.showNormal();
    update_shortcuts();
}

void TForm15::f15_b4Click()
{
    ScrCam->set_preview(false);
    {
        const QSignalBlocker block(f15_ck6);
        f15_ck6->setChecked(false);
    }
    ScrCam->StopRecording();
    update_shortcuts();
    hide();
}

void TForm15::on_start()
{
    f15_b3->setEnabled(false);
    f15_g1->setEnabled(false);
    ComboBox2->setEnabled(false);
    for (QSpinBox* box : {Edit1, Edit2, Edit3, Edit4})
        box->setEnabled(false);
    f15_b2->setEnabled(true);
    update_shortcuts();
}

void TForm15::on_stop()
{
    f15_b3->setEnabled(true);
    f15_g1->setEnabled(true);
    ComboBox2->setEnabled(true);
    f15_b2->setEnabled(false);
    set_region_index(int(ScrCam->FScreenRegion));
    // The region keeps the size the user gave it: the next recording is
    // usually of the same thing.
    apply_options();
    if (ScrCam->FRestore && owner_.isMinimized())
        owner_.showNormal();
    Label_hint->setText("Preview Off...");
    show_status();
    update_shortcuts();
}

void TForm15::on_escape()
{
    // Esc ends the preview as well; the box says so.
    {
        const QSignalBlocker block(f15_ck6);
        f15_ck6->setChecked(false);
    }
    if (ScrCam->FRestore && owner_.isMinimized())
        owner_.showNormal();
}

void TForm15::on_error(const QString& text)
{
    show_message_box(QMessageBox::Warning, this, "Error", text);
}

void TForm15::show_region()
{
    applying_ = true;
    Edit1->setValue(ScrCam->FScreenTop);
    Edit2->setValue(ScrCam->FScreenLeft);
    Edit3->setValue(ScrCam->FScreenWidth);
    Edit4->setValue(ScrCam->FScreenHeight);
    applying_ = false;
}

void TForm15::show_status()
{
    Label_info->setText(QString::fromStdString(status_text(ScrCam->status())));
}

void TForm15::on_preview(const QImage& bitmap, bool, bool recording)
{
    if (bitmap.isNull())
        Label_hint->setText("Preview Off...");
    else if (recording)
        Label_hint->setText("Recording... Cancel: Esc -- Stop: Shift+Esc");
    else
        Label_hint->setText("Preview... Cancel: Esc");
    if (recording && !bitmap.isNull()) {
        const QImage rgbx = bitmap.convertToFormat(QImage::Format_RGBX8888);
        if (record_grab(owner_.document(), image_view(rgbx))) {
            owner_.timeline_refresh();
            owner_.set_modified(true);
        }
    }
    if (!bitmap.isNull())
        Preview->setPixmap(QPixmap::fromImage(bitmap).scaled(Preview->size() - QSize(4, 4), Qt::KeepAspectRatio));
    show_region();
    show_status();
}
