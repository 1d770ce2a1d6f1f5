#include "dialogs/effect_file_import_dialog.h"

#include "widget_names.h"
#include "Unit1.h"
#include "frame_store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <exception>
#include <new>

namespace {

QImage qimage_of(const pixel_image& picture)
{
    if (picture.width <= 0 || picture.height <= 0)
        return {};
    const QImage view(picture.bytes.data(), picture.width, picture.height, picture.width * 4,
                      QImage::Format_RGBX8888);
    return view.convertToFormat(QImage::Format_RGB888);
}

} // namespace

// --------------------------------------------------------- stretched_image

stretched_image::stretched_image(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void stretched_image::set_image(const QImage& image)
{
    image_ = image;
    update();
}

void stretched_image::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!image_.isNull())
        p.drawImage(rect(), image_);
}

// ------------------------------------------------------------------ TForm12

const std::vector<caption_source>& TForm12::caption_sections()
{
    // The buttons share their language-file sections with the video
    // sampling dialog's buttons, hence the two spellings.
    static const std::vector<caption_source> sections = {
        {"flash_l1", "flash_l1"}, {"flash_l2", "flash_l2"}, {"flash_b1", "f12_b1"},
        {"flash_b2", "f12_b2"},   {"flash_b3", "f12_b3"},   {"flash_b4", "f12_b4"},
        {"f12_GroupBox1", "GroupBox1"}, {"f12_GroupBox2", "GroupBox2"},
    };
    return sections;
}

TForm12::TForm12(TForm1& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("TForm12");
    setWindowTitle("*qv *tol");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    build_controls();
}

void TForm12::build_controls()
{
    auto* column = new QVBoxLayout(this);

    auto* dis = named<QGroupBox>(this, "GroupBox1");
    dis->setTitle("DIS");
    auto* dis_column = new QVBoxLayout(dis);
    Image1 = named<stretched_image>(dis, "Image1");
    Image1->setMinimumSize(160, 80);
    ProgressBar1 = named<QProgressBar>(dis, "ProgressBar1");
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    dis_column->addWidget(Image1, 1);
    dis_column->addWidget(ProgressBar1);
    column->addWidget(dis, 1);

    auto* control = named<QGroupBox>(this, "GroupBox2");
    control->setTitle("Control");
    auto* grid = new QGridLayout(control);
    flash_l1 = named<QLabel>(control, "flash_l1");
    flash_l1->setText(QString::fromUtf8("开始"));
    TrackBar1 = named<QSlider>(control, "TrackBar1");
    Edit2 = named<QLineEdit>(control, "Edit2");
    flash_l2 = named<QLabel>(control, "flash_l2");
    flash_l2->setText(QString::fromUtf8("结束"));
    TrackBar2 = named<QSlider>(control, "TrackBar2");
    Edit1 = named<QLineEdit>(control, "Edit1");
    for (QSlider* s : {TrackBar1, TrackBar2}) {
        s->setOrientation(Qt::Horizontal);
        s->setRange(0, 0);
    }
    // The fields only echo the sliders.
    for (QLineEdit* e : {Edit2, Edit1}) {
        e->setReadOnly(true);
        e->setFixedWidth(64);
        e->setText("1");
    }
    grid->addWidget(flash_l1, 0, 0);
    grid->addWidget(TrackBar1, 0, 1);
    grid->addWidget(Edit2, 0, 2);
    grid->addWidget(flash_l2, 1, 0);
    grid->addWidget(TrackBar2, 1, 1);
    grid->addWidget(Edit1, 1, 2);

    auto* buttons = new QHBoxLayout;
    f12_b1 = named<QPushButton>(control, "f12_b1");
    f12_b1->setText(QString::fromUtf8("减速"));
    f12_b2 = named<QPushButton>(control, "f12_b2");
    f12_b2->setText(QString::fromUtf8("添加"));
    f12_b3 = named<QPushButton>(control, "f12_b3");
    f12_b3->setText(QString::fromUtf8("加速"));
    f12_b4 = named<QPushButton>(control, "f12_b4");
    f12_b4->setText(QString::fromUtf8("关闭"));
    // "减速" and "加速" are there without an action.
    for (QPushButton* b : {f12_b1, f12_b2, f12_b3, f12_b4}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 2, 0, 1, 3);
    column->addWidget(control);

    connect(TrackBar1, &QSlider::valueChanged, this, &TForm12::TrackBar1Change);
    connect(TrackBar2, &QSlider::valueChanged, this, &TForm12::TrackBar2Change);
    connect(f12_b2, &QPushButton::clicked, this, &TForm12::f12_b2Click);
    connect(f12_b4, &QPushButton::clicked, this, &TForm12::f12_b4Click);
    resize(380, 380);
}

void TForm12::open_for(const QString& path)
{
    langselec(owner_.language());
    if (!openfile(path)) {
        hide();
        return;
    }
    if (!placed_) {
        // Centred on the main window the first time; after that where the
        // user left it.
        move(owner_.geometry().center() - rect().center());
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

void TForm12::langselec(const QString& lang)
{
    apply_captions(this, owner_.paths().language_file(), lang, caption_sections());
}

bool TForm12::openfile(const QString& path)
{
    release();
    const std::string shown = path.toStdString();
    effect_file_read r = read_effect_file(QFile::encodeName(path).toStdString());
    if (r.problem) {
        owner_.show_message(effect_file_message(owner_.document().lg, shown, *r.problem));
        return false;
    }
    if (r.file.truncated())
        owner_.show_message(truncated_file_message(owner_.document().lg, shown, r.file));
    file_ = std::move(r.file);
    path_ = path;

    const effect_sliders s = ::openfile(*file_);
    {
        // Setting the sliders previews nothing: the preview starts black.
        const QSignalBlocker quiet1(TrackBar1);
        const QSignalBlocker quiet2(TrackBar2);
        TrackBar1->setRange(0, s.maximum);
        TrackBar2->setRange(0, s.maximum);
        TrackBar1->setValue(s.start);
        TrackBar2->setValue(s.end);
    }
    Edit2->setText(QString::number(s.start + 1));
    Edit1->setText(QString::number(s.end + 1));
    ProgressBar1->setMaximum(std::max(s.maximum, 1));
    ProgressBar1->setValue(0);
    QImage black(file_->W, file_->H, QImage::Format_RGB888);
    black.fill(Qt::black);
    Image1->set_image(black);
    return true;
}

void TForm12::bofang(int c)
{
    if (!file_)
        return;
    const QImage picture = qimage_of(::bofang(*file_, c));
    if (!picture.isNull())
        Image1->set_image(picture);
}

void TForm12::TrackBar1Change()
{
    Edit2->setText(QString::number(TrackBar1->value() + 1));
    bofang(TrackBar1->value() + 1);
}

void TForm12::TrackBar2Change()
{
    Edit1->setText(QString::number(TrackBar2->value() + 1));
    bofang(TrackBar2->value() + 1);
}

void TForm12::squick_write_file()
{
    if (!file_)
        return;
    project_document& doc = owner_.document();
    const int32_t start_field = TrackBar1->value() + 1;
    const int32_t end_field = TrackBar2->value() + 1;
    const effect_import_range range = import_range(file_->frames, start_field, end_field);
    ProgressBar1->setMaximum(std::max(range.progress_max, 1));
    ProgressBar1->setValue(0);

    const int32_t frames_before = current_frame_count(doc);
    effect_import_result result;
    QElapsedTimer since_paint;
    since_paint.start();
    try {
        result = ::squick_write_file(doc, *file_, path_.toStdString(), start_field, end_field,
                                     [&](int32_t k) {
                                         ProgressBar1->setValue(k);
                                         // The import runs inside the handler; the bar is
                                         // painted now and then without running other events.
                                         if (since_paint.elapsed() > 100) {
                                             ProgressBar1->repaint();
                                             since_paint.restart();
                                         }
                                         return true;
                                     });
    } catch (const std::bad_alloc&) {
        result.problem = bilingual_message(doc.lg, "内存不足，效果文件“" + path_.toStdString() + "”的导入已停止",
                                           "Out of memory: importing the effect file \"" + path_.toStdString() +
                                               "\" stopped");
    } catch (const std::exception& e) {
        result.problem = bilingual_message(doc.lg,
                                           "效果文件“" + path_.toStdString() + "”导入失败：" + e.what(),
                                           "Importing the effect file \"" + path_.toStdString() +
                                               "\" failed: " + e.what());
    }
    // Frames appended before a failure stay, and the timeline shows them.
    owner_.timeline_refresh();
    if (current_frame_count(doc) != frames_before)
        owner_.set_modified(true);
    if (result.problem)
        owner_.show_message(*result.problem);
}

void TForm12::f12_b4Click()
{
    hide();
}

void TForm12::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        release();
}

void TForm12::release()
{
    file_.reset();
    path_.clear();
    Image1->set_image(QImage());
}
