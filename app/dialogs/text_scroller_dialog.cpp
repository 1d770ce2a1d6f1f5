#include "dialogs/text_scroller_dialog.h"

#include "widget_names.h"
#include "Unit1.h"
#include "frame_store.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QHash>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString qtext(const std::u32string& text)
{
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

QColor qcolour(t_color c)
{
    return QColor(c.r, c.g, c.b);
}

t_color colour_of(const QColor& c)
{
    return t_color{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), 0};
}

QSlider* slider(QWidget* parent, const char* name, int min, int max)
{
    auto* s = named<QSlider>(parent, name);
    s->setOrientation(Qt::Horizontal);
    s->setRange(min, max);
    s->setValue(0);
    return s;
}

// The item of ColorBox1 that opens the colour dialog.
constexpr int custom_colour_role = Qt::UserRole + 1;

} // namespace

// ------------------------------------------------------- image_text_painter

image_text_painter::image_text_painter(QImage& image, const QFont& font, const QColor& ink)
    : image_(image), font_(font), ink_(ink)
{
}

text_extent image_text_painter::text_size(const std::u32string& text)
{
    const QFontMetrics metrics(font_);
    return {metrics.horizontalAdvance(qtext(text)), metrics.height()};
}

void image_text_painter::fill(t_color background)
{
    image_.fill(qcolour(background));
}

void image_text_painter::draw_text(int32_t x, int32_t y, const std::u32string& text, t_color background)
{
    QPainter p(&image_);
    p.setFont(font_);
    p.setPen(ink_);
    // The glyphs' cells carry the background, as text drawn on a bitmap does.
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(qcolour(background));
    const QFontMetrics metrics(font_);
    p.drawText(QPoint(x, y + metrics.ascent()), qtext(text));
}

pixel_image_view image_text_painter::pixels() const
{
    bytes_ = image_.convertToFormat(QImage::Format_RGBX8888);
    return pixel_image_view{bytes_.constBits(), size_t(bytes_.sizeInBytes()), bytes_.width(), bytes_.height(),
                            int32_t(bytes_.bytesPerLine())};
}

// ------------------------------------------------------------------ TForm13

const std::vector<caption_source>& TForm13::caption_sections()
{
    static const std::vector<caption_source> sections = sections_named(
        {"TForm13", "F13_lb1", "F13_lb2", "F13_lb3", "F13_lb4", "F13_lb5", "F13_b1", "F13_b2", "F13_b3", "F13_b4"});
    return sections;
}

TForm13::TForm13(TForm1& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("TForm13");
    setWindowTitle("Word");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    setSizeGripEnabled(true);
    build_controls();

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(30);
    connect(Timer1, &QTimer::timeout, this, &TForm13::Timer1Timer);

    ask_font = [this](const QFont& current) -> std::optional<QFont> {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, current, this);
        return ok ? std::optional<QFont>(f) : std::nullopt;
    };
    ask_colour = [this](const QColor& current) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(current, this);
        return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
    };
}

void TForm13::build_controls()
{
    auto* column = new QVBoxLayout(this);
    auto* settings_grid = new QGridLayout;
    F13_lb4 = named<QLabel>(this, "F13_lb4");
    F13_lb4->setText(QString::fromUtf8("方向"));
    ComboBox1 = named<QComboBox>(this, "ComboBox1");
    F13_lb5 = named<QLabel>(this, "F13_lb5");
    F13_lb5->setText(QString::fromUtf8("背景"));
    ColorBox1 = named<QComboBox>(this, "ColorBox1");
    // Black first: the default ink is white, so the text shows at once.
    add_colour(Qt::black, "Black");
    add_colour(Qt::white, "White");
    add_colour(Qt::red, "Red");
    add_colour(Qt::green, "Lime");
    add_colour(Qt::blue, "Blue");
    add_colour(Qt::yellow, "Yellow");
    add_colour(Qt::magenta, "Fuchsia");
    add_colour(Qt::cyan, "Aqua");
    add_colour(QColor(128, 128, 128), "Gray");
    add_colour(QColor(128, 0, 0), "Maroon");
    add_colour(QColor(0, 128, 0), "Green");
    add_colour(QColor(0, 0, 128), "Navy");
    ColorBox1->addItem("...");
    ColorBox1->setItemData(ColorBox1->count() - 1, true, custom_colour_role);
    settings_grid->addWidget(F13_lb4, 0, 0);
    settings_grid->addWidget(ComboBox1, 0, 1);
    settings_grid->addWidget(F13_lb5, 0, 2);
    settings_grid->addWidget(ColorBox1, 0, 3);

    F13_lb1 = named<QLabel>(this, "F13_lb1");
    F13_lb1->setText(QString::fromUtf8("水平"));
    TrackBar1 = slider(this, "TrackBar1", -50, 50);
    F13_lb2 = named<QLabel>(this, "F13_lb2");
    F13_lb2->setText(QString::fromUtf8("垂直"));
    TrackBar2 = slider(this, "TrackBar2", -50, 50);
    F13_lb3 = named<QLabel>(this, "F13_lb3");
    F13_lb3->setText(QString::fromUtf8("速度"));
    TrackBar3 = slider(this, "TrackBar3", 0, 100);
    settings_grid->addWidget(F13_lb1, 1, 0);
    settings_grid->addWidget(TrackBar1, 1, 1, 1, 3);
    settings_grid->addWidget(F13_lb2, 2, 0);
    settings_grid->addWidget(TrackBar2, 2, 1, 1, 3);
    settings_grid->addWidget(F13_lb3, 3, 0);
    settings_grid->addWidget(TrackBar3, 3, 1, 1, 3);
    column->addLayout(settings_grid);

    Memo1 = named<QPlainTextEdit>(this, "Memo1");
    QFont font("Tahoma");
    font.setPixelSize(13);
    // One pixel per LED: glyph edges stay whole pixels of the ink colour.
    font.setStyleStrategy(QFont::NoAntialias);
    Memo1->setFont(font);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(Memo1, 1);

    auto* buttons = new QHBoxLayout;
    F13_b1 = named<QPushButton>(this, "F13_b1");
    F13_b1->setText(QString::fromUtf8("字体设置"));
    F13_b2 = named<QPushButton>(this, "F13_b2");
    F13_b2->setText(QString::fromUtf8("采集"));
    F13_b3 = named<QPushButton>(this, "F13_b3");
    F13_b3->setText(QString::fromUtf8("暂停"));
    F13_b4 = named<QPushButton>(this, "F13_b4");
    F13_b4->setText(QString::fromUtf8("关闭"));
    for (QPushButton* b : {F13_b1, F13_b2, F13_b3, F13_b4}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);

    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { pdcombox(); });
    connect(ColorBox1, &QComboBox::activated, this, [this] { ColorBox1Change(); });
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TForm13::Memo1Change);
    connect(F13_b1, &QPushButton::clicked, this, &TForm13::F13_b1Click);
    connect(F13_b2, &QPushButton::clicked, this, &TForm13::F13_b2Click);
    connect(F13_b3, &QPushButton::clicked, this, &TForm13::F13_b3Click);
    connect(F13_b4, &QPushButton::clicked, this, &TForm13::F13_b4Click);
    set_background(Qt::black);
    resize(420, 360);
}

void TForm13::add_colour(const QColor& colour, const QString& name)
{
    QPixmap swatch(16, 12);
    swatch.fill(colour);
    ColorBox1->addItem(QIcon(swatch), name, colour);
}

void TForm13::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        // Centred on the main window.
        move(owner_.geometry().center() - rect().center());
        FormShow();
    }
}

void TForm13::closeEvent(QCloseEvent* event)
{
    stop();
    QDialog::closeEvent(event);
}

void TForm13::FormShow()
{
    state_.cj_bool = false;
    langselec(owner_.language());
    ComboBox1->setCurrentIndex(0);
    csh();
    pdcombox();
}

void TForm13::langselec(const QString& lang)
{
    apply_captions(this, owner_.paths().language_file(), lang, caption_sections());
    const QSignalBlocker block(ComboBox1);
    const int index = std::max(ComboBox1->currentIndex(), 0);
    ComboBox1->clear();
    for (const std::string& item : direction_items(lang.toStdString()))
        ComboBox1->addItem(QString::fromStdString(item));
    ComboBox1->setCurrentIndex(index);
    // The background colours by name in the language; the English name
    // stays with each item.
    static const QHash<QString, QString> chinese = {
        {"Black", "黑色"}, {"White", "白色"}, {"Red", "红色"},  {"Lime", "亮绿"},   {"Blue", "蓝色"},
        {"Yellow", "黄色"}, {"Fuchsia", "紫红"}, {"Aqua", "青色"}, {"Gray", "灰色"}, {"Maroon", "栗色"},
        {"Green", "绿色"}, {"Navy", "藏青"}, {"Olive", "橄榄色"}, {"Purple", "紫色"}, {"Teal", "蓝绿"},
        {"Silver", "银色"},
    };
    constexpr int english_name_role = Qt::UserRole + 40;
    for (int i = 0; i < ColorBox1->count(); ++i) {
        QString english = ColorBox1->itemData(i, english_name_role).toString();
        if (english.isEmpty()) {
            english = ColorBox1->itemText(i);
            ColorBox1->setItemData(i, english, english_name_role);
        }
        const auto found = chinese.find(english);
        ColorBox1->setItemText(i, lang == "cn" && found != chinese.end() ? QString::fromUtf8(found->toUtf8())
                                                                         : english);
    }
}

bool TForm13::canvas_has_cells() const
{
    const z_canvas_class& canvas = owner_.document().p_canvas;
    return canvas.w > 0 && canvas.h > 0;
}

void TForm13::csh()
{
    ::csh(state_);
    if (!canvas_has_cells())
        return;
    const z_canvas_class& canvas = owner_.document().p_canvas;
    Timer1->start();
    if (wbmp_.width() != canvas.w || wbmp_.height() != canvas.h)
        wbmp_ = QImage(canvas.w, canvas.h, QImage::Format_RGB32);
    word_color_.assign(canvas_cells(canvas), t_color{});
    wbmp_.fill(background());
}

void TForm13::pdcombox()
{
    const offset_sliders on = ::pdcombox(settings().direction);
    TrackBar1->setEnabled(on.horizontal);
    TrackBar2->setEnabled(on.vertical);
}

std::vector<std::u32string> TForm13::lines() const
{
    return memo_lines(Memo1->toPlainText().toStdU32String());
}

scroll_settings TForm13::settings() const
{
    scroll_settings s;
    s.direction = scroll_direction(std::clamp(ComboBox1->currentIndex(), 0, 3));
    s.horizontal = TrackBar1->value();
    s.vertical = TrackBar2->value();
    s.speed = TrackBar3->value();
    s.background = colour_of(background());
    return s;
}

void TForm13::Memo1Change()
{
    image_text_painter painter(wbmp_, drawing_font(), ink_);
    measure_lines(state_, lines(), painter);
}

void TForm13::Timer1Timer()
{
    if (!canvas_has_cells())
        return;
    const z_canvas_class& canvas = owner_.document().p_canvas;
    // A new project may have changed the canvas since the dialog was shown.
    if (wbmp_.width() != canvas.w || wbmp_.height() != canvas.h)
        wbmp_ = QImage(canvas.w, canvas.h, QImage::Format_RGB32);
    image_text_painter painter(wbmp_, drawing_font(), ink_);
    word_color_ = scroll_tick(state_, settings(), lines(), painter, canvas.w, canvas.h);
    yanshi();
}

void TForm13::yanshi()
{
    if (word_color_.empty() || lines().empty())
        return;
    owner_.yanshi(word_color_);
    if (capture_frame(state_, owner_.document(), word_color_)) {
        owner_.timeline_refresh();
        owner_.set_modified(true);
    }
}

void TForm13::F13_b1Click()
{
    const std::optional<QFont> chosen = ask_font(drawing_font());
    if (!chosen)
        return;
    set_drawing_font(*chosen);
}

void TForm13::F13_b2Click()
{
    start_capture(state_, owner_.document());
    if (canvas_has_cells())
        Timer1->start();
}

void TForm13::F13_b3Click()
{
    stop();
}

void TForm13::F13_b4Click()
{
    stop();
    close();
}

void TForm13::stop()
{
    Timer1->stop();
    owner_.timeline_refresh();
}

void TForm13::ColorBox1Change()
{
    const int index = ColorBox1->currentIndex();
    if (ColorBox1->itemData(index, custom_colour_role).toBool()) {
        const std::optional<QColor> chosen = ask_colour(background());
        if (!chosen) {
            ColorBox1->setCurrentIndex(last_colour_);
            return;
        }
        set_background(*chosen);
        return;
    }
    set_background(ColorBox1->itemData(index).value<QColor>());
}

QColor TForm13::background() const
{
    return ColorBox1->itemData(last_colour_).value<QColor>();
}

void TForm13::set_background(const QColor& colour)
{
    int index = -1;
    for (int i = 0; i < ColorBox1->count(); ++i)
        if (!ColorBox1->itemData(i, custom_colour_role).toBool() &&
            ColorBox1->itemData(i).value<QColor>() == colour)
            index = i;
    if (index < 0) {
        index = ColorBox1->count() - 1; // before "..."
        QPixmap swatch(16, 12);
        swatch.fill(colour);
        ColorBox1->insertItem(index, QIcon(swatch), colour.name(), colour);
    }
    ColorBox1->setCurrentIndex(index);
    last_colour_ = index;
    if (!wbmp_.isNull())
        wbmp_.fill(colour);
    // The memo shows the text as the LEDs will.
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Text, ink_);
    Memo1->setPalette(palette);
}

QFont TForm13::drawing_font() const
{
    return Memo1->font();
}

void TForm13::set_drawing_font(const QFont& font)
{
    QFont f = font;
    f.setStyleStrategy(QFont::NoAntialias);
    Memo1->setFont(f);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1Change();
}
