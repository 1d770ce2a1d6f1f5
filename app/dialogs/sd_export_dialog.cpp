#include "dialogs/sd_export_dialog.h"

#include "widget_names.h"
#include "Unit1.h"
#include "app_paths.h"
#include "ini_file.h"
#include "message_box.h"
#include "sd_export_command.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The swatch beside each letter of a colour box.
QIcon swatch(const QColor& colour)
{
    QPixmap p(14, 14);
    p.fill(colour);
    QPainter painter(&p);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 13, 13);
    return QIcon(p);
}

QColor letter_colour(const std::string& letter)
{
    if (letter == "R")
        return Qt::red;
    if (letter == "G")
        return QColor(0x00, 0x80, 0x00);
    if (letter == "B")
        return Qt::blue;
    return Qt::white;
}

} // namespace

const std::vector<caption_source>& TForm10::caption_sections()
{
    static const std::vector<caption_source> sections = [] {
        std::vector<caption_source> s = sections_named({"f10_g1", "f10_g2", "f10_lb5", "f10_pwm", "f10_ok", "f10_cancel"});
        for (int k = 1; k <= 4; ++k) {
            s.push_back({QString("f10_lb%1").arg(k), QString("f10_lb%1").arg(k)});
            s.push_back({QString("f10_ch%1").arg(k), QString("f10_ch%1").arg(k)});
        }
        return s;
    }();
    return sections;
}

TForm10::TForm10(TForm1& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("TForm10");
    setWindowTitle("OUT SD");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    QFont caption_font("Tahoma");
    caption_font.setPixelSize(11);
    caption_font.setBold(true);
    setFont(caption_font);
    build_controls();
    setFixedSize(365, 581);

    // The program starts with the identity order and gamma 1.8.
    owner_.document().output.rgb_ord = identity_order();
    gamma_v_ = 1.8;
    setgamaa(TrackBar1->value() / 10.0);

    connect(TrackBar1, &QSlider::valueChanged, this, [this](int position) {
        gamma_v_ = position / 10.0;
        f10_gamma->setText(QString::number(gamma_v_));
    });
    for (int k = 0; k < 4; ++k) {
        connect(TrackBarMax[static_cast<size_t>(k)], &QSlider::valueChanged, this,
                [this, k](int position) { max_changed(k, position); });
        connect(ColorBox[static_cast<size_t>(k)], &QComboBox::currentIndexChanged, this, [this, k](int index) {
            if (index >= 0)
                cl_ordcolor(ColorBox[static_cast<size_t>(k)]->itemData(index).toString(), k);
        });
    }
    connect(f10_ok, &QPushButton::clicked, this, &TForm10::OKClick);
    connect(f10_cancel, &QPushButton::clicked, this, &TForm10::CancelClick);
}

void TForm10::build_controls()
{
    f10_g1 = named<QGroupBox>(this, "f10_g1");
    f10_g1->setTitle("Gamma");
    TrackBar1 = named<QSlider>(f10_g1, "TrackBar1");
    TrackBar1->setOrientation(Qt::Horizontal);
    TrackBar1->setRange(gamma_position_min, gamma_position_max);
    TrackBar1->setValue(gamma_position_default);
    TrackBar1->setTickPosition(QSlider::TicksBothSides);
    TrackBar1->setTickInterval(1);
    TrackBar1->setPageStep(1);
    f10_gamma = named<QLabel>(f10_g1, "f10_gamma");
    f10_gamma->setText("1.8");
    f10_gamma->setMinimumWidth(36);
    auto* gamma_row = new QHBoxLayout(f10_g1);
    gamma_row->addWidget(TrackBar1, 1);
    gamma_row->addWidget(f10_gamma);

    f10_g2 = named<QGroupBox>(this, "f10_g2");
    f10_g2->setTitle("Max");
    auto* max_grid = new QGridLayout(f10_g2);
    for (int k = 0; k < 4; ++k) {
        const auto i = static_cast<size_t>(k);
        f10_lb[i] = named<QLabel>(f10_g2, QString("f10_lb%1").arg(k + 1));
        f10_lb[i]->setText(QString("CH%1").arg(k + 1));
        TrackBarMax[i] = named<QSlider>(f10_g2, QString("TrackBar%1").arg(k + 2));
        TrackBarMax[i]->setOrientation(Qt::Horizontal);
        TrackBarMax[i]->setRange(0, 255);
        TrackBarMax[i]->setValue(255);
        TrackBarMax[i]->setTickPosition(QSlider::NoTicks);
        f10_max[i] = named<QLabel>(f10_g2, QString("f10_max%1").arg(k + 1));
        f10_max[i]->setText("100%");
        f10_max[i]->setMinimumWidth(36);
        max_grid->addWidget(f10_lb[i], k, 0);
        max_grid->addWidget(TrackBarMax[i], k, 1);
        max_grid->addWidget(f10_max[i], k, 2);
    }

    auto* boxes = new QHBoxLayout;
    for (int k = 0; k < 4; ++k) {
        const auto i = static_cast<size_t>(k);
        f10_ch[i] = named<QGroupBox>(this, QString("f10_ch%1").arg(k + 1));
        f10_ch[i]->setTitle(QString("CH%1").arg(k + 1));
        ColorBox[i] = named<QComboBox>(f10_ch[i], QString("ColorBox%1").arg(k + 1));
        auto* inner = new QVBoxLayout(f10_ch[i]);
        inner->setContentsMargins(4, 4, 4, 4);
        inner->addWidget(ColorBox[i]);
        boxes->addWidget(f10_ch[i]);
    }

    f10_lb5 = named<QLabel>(this, "f10_lb5");
    f10_lb5->setText(QString::fromUtf8("RGBW： "));
    Edit1 = named<QLineEdit>(this, "Edit1");
    Edit1->setReadOnly(true);
    auto* order_row = new QHBoxLayout;
    order_row->addWidget(f10_lb5);
    order_row->addWidget(Edit1, 1);

    f10_pwm = named<QCheckBox>(this, "f10_pwm");
    f10_pwm->setText("PWM~");
    ComboBox1 = named<QComboBox>(this, "ComboBox1");
    ComboBox1->addItem("ALL"); // every controller is always exported
    auto* options_row = new QHBoxLayout;
    options_row->addWidget(f10_pwm);
    options_row->addStretch(1);
    options_row->addWidget(ComboBox1);

    f10_ok = named<QPushButton>(this, "f10_ok");
    f10_ok->setText("OK");
    f10_ok->setDefault(true);
    f10_cancel = named<QPushButton>(this, "f10_cancel");
    f10_cancel->setText("Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(f10_ok);
    buttons->addWidget(f10_cancel);

    auto* column = new QVBoxLayout(this);
    column->addWidget(f10_g1);
    column->addWidget(f10_g2);
    column->addLayout(boxes);
    column->addLayout(order_row);
    column->addLayout(options_row);
    column->addStretch(1);
    column->addLayout(buttons);

    SelectDirectory = new QFileDialog(this);
    SelectDirectory->setObjectName("SelectDirectory");
    SelectDirectory->setWindowTitle(QString());
    SelectDirectory->setFileMode(QFileDialog::Directory);
    SelectDirectory->setOption(QFileDialog::ShowDirsOnly, true);
    SelectDirectory->setOption(QFileDialog::DontUseNativeDialog, true);
}

void TForm10::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        centre_on_owner();
        FormShow();
    }
}

void TForm10::centre_on_owner()
{
    const QRect frame = owner_.frameGeometry();
    QRect mine = frameGeometry();
    mine.moveCenter(frame.center());
    move(mine.topLeft());
}

void TForm10::FormShow()
{
    project_document& doc = owner_.document();
    const int rgb_class = doc.Tcontroller_t.RGB_Class;
    // An order left by an RGBW project may have W on a channel whose box
    // this lamp type shows without W; it goes back to the hidden fourth.
    settle_hidden_white(doc.output.rgb_ord, rgb_class);
    refresh_boxes();
    refresh_order_text();
    for (size_t k = 0; k < 4; ++k)
        doc.output.color_max[k] = static_cast<uint8_t>(TrackBarMax[k]->value());
    langselec(owner_.language());
}

void TForm10::langselec(const QString& lang)
{
    apply_captions(this, owner_.paths().language_file(), lang, caption_sections());
    if (ComboBox1->count() > 0)
        ComboBox1->setItemText(0, lang == "cn" ? QString::fromUtf8("全部") : QStringLiteral("ALL"));
}

void TForm10::refresh_boxes()
{
    const project_document& doc = owner_.document();
    const int rgb_class = doc.Tcontroller_t.RGB_Class;
    for (int k = 0; k < 4; ++k) {
        const auto i = static_cast<size_t>(k);
        QComboBox* box = ColorBox[i];
        const QSignalBlocker quiet(box);
        box->clear();
        const std::vector<std::string> items = colour_box_items(rgb_class, k);
        for (const std::string& letter : items)
            box->addItem(swatch(letter_colour(letter)), QString::fromStdString(letter),
                         QString::fromStdString(letter));
        f10_ch[i]->setVisible(colour_box_visible(rgb_class, k));
        const int id = doc.output.rgb_ord[i].ID;
        box->setCurrentIndex(id >= 0 && id < box->count() ? id : -1);
    }
}

void TForm10::refresh_order_text()
{
    const project_document& doc = owner_.document();
    Edit1->setText(QString::fromStdString(order_text(doc.output.rgb_ord, doc.Tcontroller_t.RGB_Class)));
}

void TForm10::cl_ordcolor(const QString& s, int n)
{
    project_document& doc = owner_.document();
    const order_change change = ::cl_ordcolor(doc.output.rgb_ord, s.toStdString(), n, doc.Tcontroller_t.RGB_Class);
    refresh_boxes();
    refresh_order_text();
    if (change == order_change::refused && s == "W")
        owner_.show_bilingual("W灯具的白色由前三个通道输出，不能把W分配给通道。",
                              "A W project sends its white levels on CH1-CH3; W cannot be given to a channel.");
}

void TForm10::setgamaa(double gmm)
{
    tables_ = ::setgamaa(gmm, owner_.document().output.color_max, f10_pwm->isChecked());
}

void TForm10::max_changed(int channel, int position)
{
    f10_max[static_cast<size_t>(channel)]->setText(QString::number(position));
    owner_.document().output.color_max[static_cast<size_t>(channel)] = static_cast<uint8_t>(position);
    setgamaa(TrackBar1->value() / 10.0);
}

void TForm10::choose_folder()
{
    if (!strDirectory1_.isEmpty())
        SelectDirectory->setDirectory(strDirectory1_);
    if (SelectDirectory->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = SelectDirectory->selectedFiles();
    if (!chosen.isEmpty() && !chosen.front().isEmpty())
        strDirectory1_ = chosen.front();
}

existing_folder_answer TForm10::ask_existing(const message& question)
{
    // Parented to this dialog, which stays on top: the question must come
    // out above it, with the keyboard focus, and nothing else may show
    // before it is answered.
    QMessageBox box(QMessageBox::Question, QString::fromStdString(question.caption),
                    QString::fromStdString(question.text), QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("existing_folder_question");
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::WindowModal);
    return exec_on_top(box) == QMessageBox::Yes ? existing_folder_answer::delete_it : existing_folder_answer::keep_it;
}

void TForm10::OKClick()
{
    // The progress callback lets events through; a second OK meanwhile
    // must not start a second export of the same project.
    if (exporting_)
        return;
    exporting_ = true;
    struct done_exporting {
        bool& flag;
        ~done_exporting() { flag = false; }
    } done{exporting_};
    setgamaa(TrackBar1->value() / 10.0);
    choose_folder();
    project_document& doc = owner_.document();

    sd_export_settings settings;
    settings.tables = tables_;
    settings.rgb_ord = doc.output.rgb_ord;
    settings.seed = header_seed_;
    settings.lg = doc.lg;
    settings.write = write_function_;

    sd_export_request request;
    request.chosen_folder = strDirectory1_.toStdString();
    request.z_path = doc.z_path;

    // Everything that can stop the export, the question about an existing
    // folder included, comes before the first byte is written and before
    // the progress window exists: a progress window that showed itself
    // during the question would cover it, its Cancel where "No" is.
    const sd_export_plan plan = plan_sd_export(doc, request, settings);
    existing_folder_answer answer = existing_folder_answer::replace_controller_folders;
    if (!plan.done && plan.question) {
        answer = ask_existing(*plan.question);
        if (answer == existing_folder_answer::keep_it) {
            last_status_ = sd_export_status::declined; // nothing written; the dialog stays open
            return;
        }
    }

    // A long export shows its progress and can be stopped; a short one
    // finishes before the progress window would appear.
    sd_export_result result;
    {
        const bool cn = doc.lg == "cn";
        QProgressDialog bar(cn ? QString::fromUtf8("正在写入SD卡文件…") : QString("Writing the SD-card files…"),
                            cn ? QString::fromUtf8("取消") : QString("Cancel"), 0, 1000, this);
        bar.setObjectName("export_progress");
        bar.setWindowTitle("OUT SD");
        bar.setWindowModality(Qt::WindowModal);
        bar.setMinimumDuration(500);
        bar.setAutoClose(false);
        bar.setAutoReset(false);
        progress = &bar;
        QElapsedTimer since_update; // not started: the first block updates at once
        auto on_progress = [&](const sd_progress& p) {
            // Events are let through a few times a second, not once per block.
            if (!since_update.isValid() || since_update.elapsed() >= 40 || p.done == p.total) {
                since_update.restart();
                bar.setValue(p.total ? static_cast<int>(p.done * 1000 / p.total) : 1000);
                // Until the progress window shows, nothing holds the user
                // back from the main window, whose project the export is
                // reading: only the progress window takes clicks and keys.
                QCoreApplication::processEvents(bar.isVisible() ? QEventLoop::AllEvents
                                                                : QEventLoop::ExcludeUserInputEvents);
            }
            return !bar.wasCanceled();
        };
        QApplication::setOverrideCursor(Qt::WaitCursor);
        result = run_sd_export(plan, answer, doc, settings, on_progress);
        QApplication::restoreOverrideCursor();
        progress = nullptr;
        bar.close();
    }
    last_status_ = result.status;

    switch (result.status) {
    case sd_export_status::written:
        owner_.show_message(out_ok_message());
        close();
        return;
    case sd_export_status::failed:
        if (result.problem)
            owner_.show_message(*result.problem);
        return;
    case sd_export_status::declined:
    case sd_export_status::cancelled:
    case sd_export_status::no_writer:
    case sd_export_status::no_folder:
        return; // the dialog stays open
    }
}

void TForm10::CancelClick()
{
    close();
}

int export_sd_main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) then fails the write, which is reported
    // and leaves the earlier card whole, instead of killing the process
    // half-way with its unfinished card in a hidden folder.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication core(argc, argv);
    const app_paths paths = app_paths::from_application();
    const ini_reader settings(paths.settings_file());
    const std::string z_path = settings.value("zpath/path", "cn").toString().toStdString();
    std::vector<std::string> words;
    for (int i = 2; i < argc; ++i)
        words.emplace_back(argv[i]);
    return export_sd_command(words, z_path, std::cout, std::cerr);
}
