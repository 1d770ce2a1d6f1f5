#include "dialogs/colour_effect_editor.h"

#include "ini_file.h"
#include "widget_names.h"
#include "busy_cursor.h"
#include "motion_refusal.h"
#include "Unit1.h"
#include "colour_list_file.h"
#include "file_filters.h"
#include "frame_store.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QEnterEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <string>

namespace {

constexpr QSize gradient_size(150, 18);
constexpr int grid_column_width = 35;

// Which palette each gradient button adds, page by page, top to bottom.
struct gradient_image {
    int image;
    bool full_colour;
    int palette;
};
constexpr gradient_image gradient_images[] = {
    // "单色": left column palettes 0-6, right column their reverses.
    {5, false, 0}, {8, false, 1}, {9, false, 2}, {10, false, 3}, {11, false, 4}, {12, false, 5},
    {13, false, 6}, {14, false, 7}, {15, false, 8}, {16, false, 9}, {17, false, 10}, {18, false, 11},
    {19, false, 12}, {20, false, 13},
    // "全彩".
    {22, true, 0}, {23, true, 1}, {24, true, 2}, {25, true, 3}, {26, true, 4}, {27, true, 5},
    {28, true, 6}, {21, true, 7}, {7, true, 8}, {6, true, 9}, {4, true, 10}, {3, true, 11},
    {2, true, 12}, {1, true, 13},
};

QColor qcolour(t_color c)
{
    return QColor(c.r, c.g, c.b);
}

QColor packed_qcolour(uint32_t packed)
{
    return qcolour(unpacked_colour(packed));
}

t_color from_qcolour(const QColor& c)
{
    return t_color{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), 0};
}

// A gradient's picture: its entries side by side, left to right.
QPixmap gradient_picture(const std::vector<t_color>& entries, QSize size)
{
    QPixmap picture(size);
    picture.fill(Qt::black);
    if (entries.empty())
        return picture;
    QPainter p(&picture);
    const double band = double(size.width()) / double(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const int x0 = int(double(i) * band);
        const int x1 = std::max(int(double(i + 1) * band), x0 + 1);
        p.fillRect(QRect(x0, 0, x1 - x0, size.height()), qcolour(entries[i]));
    }
    p.setPen(QColor(90, 90, 90));
    p.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    return picture;
}

// The motion buttons' pictures: 0 left, 1 right, 2 up, 3 down, 13 whole.
QIcon motion_picture(int index)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(21, 101, 192);
    if (index == 13) {
        for (int i = 0; i < 3; ++i)
            p.fillRect(QRect(4 + i * 9, 8, 8, 16), QColor::fromHsv(i * 120, 220, 230));
        p.setPen(QPen(ink, 1.5));
        p.drawRect(QRectF(3.5, 7.5, 26, 17));
        return QIcon(picture);
    }
    QPainterPath arrow; // pointing left
    arrow.moveTo(4, 16);
    arrow.lineTo(15, 6);
    arrow.lineTo(15, 12);
    arrow.lineTo(28, 12);
    arrow.lineTo(28, 20);
    arrow.lineTo(15, 20);
    arrow.lineTo(15, 26);
    arrow.closeSubpath();
    static constexpr double turn[] = {0, 180, 90, 270};
    p.translate(16, 16);
    p.rotate(turn[index]);
    p.translate(-16, -16);
    p.fillPath(arrow, ink);
    return QIcon(picture);
}

QLineEdit* number_box(QWidget* parent, const char* name, const char* text)
{
    auto* e = named<QLineEdit>(parent, name);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[-+]?[0-9]{0,10}"), e));
    e->setText(text);
    e->setMaximumWidth(70);
    return e;
}

QLabel* label(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    if (name)
        l->setObjectName(name);
    return l;
}

} // namespace

// ------------------------------------------------------------ picture_button

picture_button::picture_button(QWidget* parent, const char* name, QSize size) : QWidget(parent)
{
    setObjectName(name);
    setFixedSize(size + QSize(1, 1)); // room for the press offsets
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void picture_button::set_picture(const QPixmap& picture)
{
    picture_ = picture;
    update();
}

void picture_button::set_colour(const QColor& colour)
{
    colour_ = colour;
    update();
}

void picture_button::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPoint at(held_ ? 1 : 0, hovered_ ? 1 : 0);
    const QRect area(at, size() - QSize(1, 1));
    if (!picture_.isNull()) {
        p.drawPixmap(at, picture_);
    } else {
        p.fillRect(area, colour_);
        p.setPen(Qt::black);
        p.drawRect(area.adjusted(0, 0, -1, -1));
    }
}

void picture_button::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void picture_button::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void picture_button::mousePressEvent(QMouseEvent* event)
{
    held_ = true;
    update();
    event->accept();
}

void picture_button::mouseReleaseEvent(QMouseEvent* event)
{
    const bool was_held = held_;
    held_ = false;
    update();
    if (was_held && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

// --------------------------------------------------------- the colour grid

// One row of swatches, one column per colour of the list; the header row
// numbers them from 1.
class colour_list_model : public QAbstractTableModel {
public:
    colour_list_model(const colour_editor_state& state, QObject* parent)
        : QAbstractTableModel(parent), state_(state)
    {
    }
    void refresh()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(state_.Tcolortlist.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || size_t(index.column()) >= state_.Tcolortlist.size())
            return {};
        const t_color c = state_.Tcolortlist[size_t(index.column())];
        if (role == Qt::ToolTipRole)
            return QString("R %1  G %2  B %3  W %4").arg(c.r).arg(c.g).arg(c.b).arg(c.w);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QString::number(section + 1);
        return {};
    }

private:
    const colour_editor_state& state_;
};

namespace {

// Fills each swatch with its colour, or the selection highlight; nothing
// while a button is held on the grid.
class swatch_delegate : public QStyledItemDelegate {
public:
    swatch_delegate(const colour_editor_state& state, const int& mouse_num, QObject* parent)
        : QStyledItemDelegate(parent), state_(state), mouse_num_(mouse_num)
    {
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (mouse_num_ == 1 || state_.Tcolortlist.empty() || size_t(index.column()) >= state_.Tcolortlist.size())
            return;
        const bool selected = option.state & QStyle::State_Selected;
        const uint32_t fill = swatch_fill(state_.Tcolortlist[size_t(index.column())], selected);
        p->fillRect(option.rect, packed_qcolour(fill));
    }

private:
    const colour_editor_state& state_;
    const int& mouse_num_;
};

} // namespace

// ------------------------------------------------------------------ TForm11

const std::vector<caption_source>& TForm11::caption_sections()
{
    static const std::vector<caption_source> sections = [] {
        std::vector<caption_source> s = sections_named(
            {"TForm11", "f11_g1", "f11_open", "f11_save", "f11_del", "f11_clear", "f11_TabSheet1",
             "f11_TabSheet2", "f11_TabSheet3", "f11_g2", "f11_g3", "f11_g4", "f11_close", "f11_lb1",
             "f11_lb2", "f11_lb3", "f11_lb4"});
        // The popup's items keep their form names; their sections carry the prefix.
        s.push_back({"f11_N1", "N1"});
        s.push_back({"f11_N2", "N2"});
        s.push_back({"f11_N3", "N3"});
        return s;
    }();
    return sections;
}

TForm11::TForm11(TForm1& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("TForm11");
    setWindowTitle(QString::fromUtf8("效果编辑"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    build_controls();

    // As created: an empty list in append mode, palettes for 32 entries.
    draw_pictures(palette_page::single, state_.tiaose_port);
    draw_pictures(palette_page::full, tiaose_f(default_subdivision));
    draw_custom_picture();
    ComboBox1Change();
    Edit8->setText(QString::fromStdString(insertion_mode_text(state_, owner_.document().lg)));
    set_frams_rect();
}

void TForm11::build_controls()
{
    auto* column = new QVBoxLayout(this);
    column->addWidget(build_list_group());
    Edit8 = named<QLineEdit>(this, "Edit8");
    Edit8->setEnabled(false);
    column->addWidget(Edit8);
    auto* lower = new QHBoxLayout;
    lower->addWidget(build_pages(), 1);
    lower->addWidget(build_settings());
    column->addLayout(lower);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilters(qt_name_filters("CLI|*.cli|txt|*.txt"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName("SaveDialog1");
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    const QStringList save_filters = qt_name_filters("txt|*.txt|cli|*.cli");
    SaveDialog1->setNameFilters(save_filters);
    SaveDialog1->selectNameFilter(save_filters.value(1));
    SaveDialog1->setDefaultSuffix("cli");
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
}

QWidget* TForm11::build_list_group()
{
    f11_g1 = named<QGroupBox>(this, "f11_g1");
    f11_g1->setTitle(QString::fromUtf8("已选色"));
    auto* box = new QVBoxLayout(f11_g1);

    StringGrid1 = named<QTableView>(f11_g1, "StringGrid1");
    list_model_ = new colour_list_model(state_, StringGrid1);
    StringGrid1->setModel(list_model_);
    StringGrid1->setItemDelegate(new swatch_delegate(state_, mouse_num_, StringGrid1));
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->horizontalHeader()->setDefaultSectionSize(grid_column_width);
    StringGrid1->horizontalHeader()->setMinimumSectionSize(grid_column_width);
    StringGrid1->verticalHeader()->setDefaultSectionSize(28);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setFixedHeight(28 + StringGrid1->horizontalHeader()->sizeHint().height() +
                                StringGrid1->horizontalScrollBar()->sizeHint().height() + 4);
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    StringGrid1->viewport()->installEventFilter(this);
    box->addWidget(StringGrid1);

    PopupMenu1 = named<QMenu>(this, "PopupMenu1");
    N1 = PopupMenu1->addAction(QString::fromUtf8("追加"));
    N1->setObjectName("N1");
    N2 = PopupMenu1->addAction(QString::fromUtf8("前插"));
    N2->setObjectName("N2");
    N3 = PopupMenu1->addAction(QString::fromUtf8("后插"));
    N3->setObjectName("N3");
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(StringGrid1->viewport()->mapToGlobal(p)); });
    connect(N1, &QAction::triggered, this, &TForm11::N1Click);
    connect(N2, &QAction::triggered, this, &TForm11::N2Click);
    connect(N3, &QAction::triggered, this, &TForm11::N3Click);

    auto* row = new QHBoxLayout;
    f11_lb1 = label(f11_g1, "f11_lb1", "颜色总数 ");
    Edit3 = named<QLineEdit>(f11_g1, "Edit3");
    Edit3->setReadOnly(true);
    Edit3->setMaximumWidth(80);
    row->addWidget(f11_lb1);
    row->addWidget(Edit3);
    row->addStretch(1);
    auto button = [&](const char* name, const char* caption) {
        auto* b = named<QPushButton>(f11_g1, name);
        b->setText(QString::fromUtf8(caption));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    f11_open = button("f11_open", "打开");
    f11_save = button("f11_save", "保存");
    f11_del = button("f11_del", "删除");
    f11_clear = button("f11_clear", "清空");
    box->addLayout(row);
    connect(f11_open, &QPushButton::clicked, this, &TForm11::f11_openClick);
    connect(f11_save, &QPushButton::clicked, this, &TForm11::f11_saveClick);
    connect(f11_del, &QPushButton::clicked, this, &TForm11::f11_delClick);
    connect(f11_clear, &QPushButton::clicked, this, &TForm11::f11_clearClick);
    return f11_g1;
}

QWidget* TForm11::build_pages()
{
    PageControl1 = named<QTabWidget>(this, "PageControl1");
    f11_TabSheet1 = named<QWidget>(PageControl1, "f11_TabSheet1");
    f11_TabSheet2 = named<QWidget>(PageControl1, "f11_TabSheet2");
    f11_TabSheet3 = named<QWidget>(PageControl1, "f11_TabSheet3");
    PageControl1->addTab(f11_TabSheet1, QString::fromUtf8("单色"));
    PageControl1->addTab(f11_TabSheet2, QString::fromUtf8("全彩"));
    PageControl1->addTab(f11_TabSheet3, QString::fromUtf8("自选"));

    auto* single = new QGridLayout(f11_TabSheet1);
    auto* full = new QGridLayout(f11_TabSheet2);
    int rows[2][2] = {{0, 0}, {0, 0}}; // next row per page and column
    for (const gradient_image& g : gradient_images) {
        QWidget* page = g.full_colour ? f11_TabSheet2 : f11_TabSheet1;
        QGridLayout* grid = g.full_colour ? full : single;
        const int col = g.palette < 7 ? 0 : 1;
        const QByteArray name = "Image" + QByteArray::number(g.image);
        QWidget* holder = page;
        if (g.image == 4) {
            // A click on the panel around Image4 acts like Image4.
            Panel1 = named<QWidget>(page, "Panel1");
            auto* around = new QHBoxLayout(Panel1);
            around->setContentsMargins(2, 2, 2, 2);
            holder = Panel1;
        }
        auto* b = new picture_button(holder, name.constData(), gradient_size);
        Image[size_t(g.image)] = b;
        if (holder == Panel1) {
            Panel1->layout()->addWidget(b);
            Panel1->installEventFilter(this);
            grid->addWidget(Panel1, rows[g.full_colour][col]++, col);
        } else {
            grid->addWidget(b, rows[g.full_colour][col]++, col);
        }
        const int palette = g.palette;
        const bool full_colour = g.full_colour;
        connect(b, &picture_button::clicked, this, [this, palette, full_colour] { gradient_clicked(palette, full_colour); });
    }
    single->setRowStretch(7, 1);
    full->setRowStretch(7, 1);

    auto* own = new QGridLayout(f11_TabSheet3);
    Shape3 = new picture_button(f11_TabSheet3, "Shape3", QSize(48, 48));
    Shape3->set_colour(Qt::black);
    own->addWidget(Shape3, 0, 0, 4, 1);
    Edit4 = number_box(f11_TabSheet3, "Edit4", "0");
    Edit5 = number_box(f11_TabSheet3, "Edit5", "0");
    Edit6 = number_box(f11_TabSheet3, "Edit6", "0");
    Edit7 = number_box(f11_TabSheet3, "Edit7", "1");
    own->addWidget(label(f11_TabSheet3, nullptr, "R"), 0, 1);
    own->addWidget(Edit4, 0, 2);
    own->addWidget(label(f11_TabSheet3, nullptr, "G"), 1, 1);
    own->addWidget(Edit5, 1, 2);
    own->addWidget(label(f11_TabSheet3, nullptr, "B"), 2, 1);
    own->addWidget(Edit6, 2, 2);
    own->addWidget(label(f11_TabSheet3, nullptr, "NUM: "), 3, 1);
    own->addWidget(Edit7, 3, 2);
    Button5 = named<QPushButton>(f11_TabSheet3, "Button5");
    Button5->setText("ADD");
    Button5->setAutoDefault(false);
    own->addWidget(Button5, 4, 2);
    own->setRowStretch(5, 1);
    own->setColumnStretch(3, 1);
    for (QLineEdit* e : {Edit4, Edit5, Edit6})
        connect(e, &QLineEdit::textChanged, this, [this] { Edit_RGBChange(); });
    connect(Shape3, &picture_button::clicked, this, [this] { pick_swatch_colour(Shape3); });
    connect(Button5, &QPushButton::clicked, this, &TForm11::Button5Click);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { tiaose_for_page(); });
    return PageControl1;
}

QWidget* TForm11::build_settings()
{
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    f11_g2 = named<QGroupBox>(panel, "f11_g2");
    f11_g2->setTitle(QString::fromUtf8("设置"));
    auto* settings = new QGridLayout(f11_g2);
    f11_lb2 = label(f11_g2, "f11_lb2", "颜色精分");
    ComboBox2 = named<QComboBox>(f11_g2, "ComboBox2");
    for (int32_t n : colour_subdivisions)
        ComboBox2->addItem(QString::number(n), n);
    ComboBox2->setCurrentIndex(ComboBox2->findData(default_subdivision));
    f11_lb3 = label(f11_g2, "f11_lb3", "节拍");
    Edit1 = number_box(f11_g2, "Edit1", "300");
    settings->addWidget(f11_lb2, 0, 0);
    settings->addWidget(ComboBox2, 0, 1);
    settings->addWidget(f11_lb3, 1, 0);
    settings->addWidget(Edit1, 1, 1);
    column->addWidget(f11_g2);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] {
        tiaose_for_page();
        draw_custom_picture();
    });

    f11_g3 = named<QGroupBox>(panel, "f11_g3");
    f11_g3->setTitle(QString::fromUtf8("动作"));
    auto* motion = new QGridLayout(f11_g3);
    f11_lb4 = label(f11_g3, "f11_lb4", "效果动作");
    ComboBox1 = named<QComboBox>(f11_g3, "ComboBox1");
    ComboBox1->addItems({QString::fromUtf8("推移"), QString::fromUtf8("整体")});
    motion->addWidget(f11_lb4, 0, 0, 1, 2);
    motion->addWidget(ComboBox1, 0, 2, 1, 2);
    static const char* const captions[] = {"Ctrl+A", "Ctrl+D", "Ctrl+W", "Ctrl+S"};
    static const Qt::Key keys[] = {Qt::Key_A, Qt::Key_D, Qt::Key_W, Qt::Key_S};
    for (int i = 0; i < 4; ++i) {
        auto* a = new QAction(QString::fromLatin1(captions[i]), this);
        a->setObjectName(QString("Action%1").arg(i + 1));
        a->setShortcut(QKeySequence(Qt::CTRL | keys[i]));
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        Action[size_t(i)] = a;
        auto* b = named<QToolButton>(f11_g3, qPrintable(QString("Button%1").arg(i + 1)));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(32, 32));
        b->setMinimumWidth(64);
        motion->addWidget(b, 1, i);
        Button[size_t(i)] = b;
        connect(a, &QAction::triggered, this, [this, i] { run_motion(i + 1); });
    }
    column->addWidget(f11_g3);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm11::ComboBox1Change);

    f11_g4 = named<QGroupBox>(panel, "f11_g4");
    f11_g4->setTitle(QString::fromUtf8("自定义"));
    auto* custom = new QGridLayout(f11_g4);
    Shape1 = new picture_button(f11_g4, "Shape1", QSize(32, 24));
    Shape2 = new picture_button(f11_g4, "Shape2", QSize(32, 24));
    Image[29] = new picture_button(f11_g4, "Image29", gradient_size);
    f11_close = named<QPushButton>(f11_g4, "f11_close");
    f11_close->setText(QString::fromUtf8("关闭"));
    f11_close->setAutoDefault(false);
    custom->addWidget(Shape1, 0, 0);
    custom->addWidget(Shape2, 0, 1);
    custom->addWidget(Image[29], 1, 0, 1, 3);
    custom->addWidget(f11_close, 2, 2);
    column->addWidget(f11_g4);
    column->addStretch(1);
    connect(Shape1, &picture_button::clicked, this, [this] { pick_swatch_colour(Shape1); });
    connect(Shape2, &picture_button::clicked, this, [this] { pick_swatch_colour(Shape2); });
    connect(Image[29], &picture_button::clicked, this, &TForm11::Image29Click);
    connect(f11_close, &QPushButton::clicked, this, &QWidget::close);
    return panel;
}

void TForm11::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm11::FormShow()
{
    fit_running_canvas(state_, owner_.document().p_canvas);
    set_frams_rect();
    tiaose_for_page();
    langselec(owner_.language());
}

void TForm11::langselec(const QString& lang)
{
    const QString file = owner_.paths().language_file();
    apply_captions(this, file, lang, caption_sections());
    // The motion kinds are items of a list, not captions of a control.
    const ini_reader settings(file);
    const QString kinds[2] = {"f11_shift", "f11_whole"};
    for (int i = 0; i < 2; ++i) {
        const QString text = settings.value(kinds[i] + "/" + lang).toString();
        if (!text.isEmpty())
            ComboBox1->setItemText(i, text);
    }
    Edit8->setText(QString::fromStdString(insertion_mode_text(state_, lang.toStdString())));
}

int32_t TForm11::subdivision() const
{
    return ComboBox2->currentData().toInt();
}

int TForm11::palette_of(const QString& image_name)
{
    for (const gradient_image& g : gradient_images)
        if (image_name == "Image" + QString::number(g.image))
            return g.palette;
    return -1;
}

std::pair<int32_t, int32_t> TForm11::selected_columns() const
{
    const QModelIndexList picked = StringGrid1->selectionModel()->selectedIndexes();
    if (picked.isEmpty()) {
        const int c = std::max(StringGrid1->currentIndex().column(), 0);
        return {c, c};
    }
    int first = picked.front().column(), last = first;
    for (const QModelIndex& i : picked) {
        first = std::min(first, i.column());
        last = std::max(last, i.column());
    }
    return {first, last};
}

void TForm11::set_frams_rect()
{
    const colour_grid_view v = ::set_frams_rect(state_);
    list_model_->refresh();
    if (v.columns > 0) {
        const QModelIndex at = list_model_->index(0, v.selected_column);
        StringGrid1->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
        StringGrid1->scrollTo(at);
    }
    Edit3->setText(QString::fromStdString(v.count_text));
    StringGrid1->setEnabled(v.enabled);
    StringGrid1->viewport()->update();
}

void TForm11::tiaose_for_page()
{
    switch (PageControl1->currentIndex()) {
    case 0:
        state_.tiaose_port = tiaose_s(subdivision());
        draw_pictures(palette_page::single, state_.tiaose_port);
        break;
    case 1:
        state_.tiaose_port = tiaose_f(subdivision());
        draw_pictures(palette_page::full, state_.tiaose_port);
        break;
    default:
        break;
    }
}

void TForm11::draw_pictures(palette_page page, const palette_set& palettes)
{
    const bool full = page == palette_page::full;
    for (const gradient_image& g : gradient_images)
        if (g.full_colour == full)
            Image[size_t(g.image)]->set_picture(gradient_picture(palettes[size_t(g.palette)], gradient_size));
}

void TForm11::draw_custom_picture()
{
    Image[29]->set_picture(gradient_picture(
        custom_gradient(from_qcolour(Shape1->colour()), from_qcolour(Shape2->colour()), subdivision()),
        gradient_size));
}

void TForm11::gradient_clicked(int palette, bool full_colour_page)
{
    // The palettes are those of the page shown; a button reached otherwise
    // (a script) gets its own page's palettes first.
    if (PageControl1->currentIndex() != (full_colour_page ? 1 : 0))
        state_.tiaose_port = full_colour_page ? tiaose_f(subdivision()) : tiaose_s(subdivision());
    const project_document& doc = owner_.document();
    const std::optional<message> refusal =
        add_palette(state_, full_colour_page ? palette_page::full : palette_page::single, palette,
                    doc.p_canvas.list_RGBWY_p, doc.lg);
    if (refusal)
        owner_.show_message(*refusal);
    set_frams_rect();
}

std::optional<int32_t> TForm11::number_of(const QLineEdit* field)
{
    const std::string text = field->text().toStdString();
    const std::optional<int32_t> v = parse_number_field(text);
    if (!v)
        owner_.show_message(conversion_error(owner_.document().lg, text));
    return v;
}

void TForm11::Edit_RGBChange()
{
    // While a number is being typed a field may be empty for a moment; the
    // swatch keeps its colour until all three read again.
    const auto r = parse_number_field(Edit4->text().toStdString());
    const auto g = parse_number_field(Edit5->text().toStdString());
    const auto b = parse_number_field(Edit6->text().toStdString());
    if (r && g && b)
        Shape3->set_colour(QColor(*r & 0xFF, *g & 0xFF, *b & 0xFF));
}

void TForm11::Button5Click()
{
    const auto r = number_of(Edit4);
    if (!r)
        return;
    const auto g = number_of(Edit5);
    if (!g)
        return;
    const auto b = number_of(Edit6);
    if (!b)
        return;
    const auto num = number_of(Edit7);
    if (!num)
        return;
    const project_document& doc = owner_.document();
    const t_color typed{uint8_t(*r & 0xFF), uint8_t(*g & 0xFF), uint8_t(*b & 0xFF), 0};
    if (!add_typed_colour(state_, typed, from_qcolour(Shape3->colour()), *num, doc.p_canvas.list_RGBWY_p))
        owner_.show_bilingual("内存不足，颜色未加入", "Not enough memory; no colours added");
    set_frams_rect();
}

void TForm11::pick_swatch_colour(picture_button* swatch)
{
    std::optional<QColor> chosen;
    if (ask_colour) {
        chosen = ask_colour(swatch->colour());
    } else {
        const QColor c = QColorDialog::getColor(swatch->colour(), this);
        if (c.isValid())
            chosen = c;
    }
    if (!chosen)
        return;
    set_swatch(swatch, from_qcolour(*chosen));
}

void TForm11::set_swatch(picture_button* swatch, t_color c)
{
    swatch->set_colour(qcolour(c));
    if (swatch == Shape3) {
        Edit4->setText(QString::number(c.r));
        Edit5->setText(QString::number(c.g));
        Edit6->setText(QString::number(c.b));
    } else {
        draw_custom_picture();
    }
}

void TForm11::Image29Click()
{
    add_custom_gradient(state_, from_qcolour(Shape1->colour()), from_qcolour(Shape2->colour()), subdivision());
    set_frams_rect();
}

void TForm11::N1Click()
{
    set_insertion_mode(state_, append_mode, StringGrid1->currentIndex().column());
    Edit8->setText(QString::fromStdString(insertion_mode_text(state_, owner_.document().lg)));
}

void TForm11::N2Click()
{
    set_insertion_mode(state_, insert_before_mode, StringGrid1->currentIndex().column());
    Edit8->setText(QString::fromStdString(insertion_mode_text(state_, owner_.document().lg)));
}

void TForm11::N3Click()
{
    set_insertion_mode(state_, insert_after_mode, StringGrid1->currentIndex().column());
    Edit8->setText(QString::fromStdString(insertion_mode_text(state_, owner_.document().lg)));
}

void TForm11::f11_delClick()
{
    if (state_.Tcolortlist.empty())
        return;
    const auto [first, last] = selected_columns();
    delete_colours(state_, owner_.document(), first, last);
    set_frams_rect();
}

void TForm11::f11_clearClick()
{
    clear_colours(state_, owner_.document());
    set_frams_rect();
}

void TForm11::f11_openClick()
{
    QString path;
    if (ask_colour_file)
        path = ask_colour_file(false);
    else if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty())
        path = OpenDialog1->selectedFiles().front();
    if (path.isEmpty())
        return;
    const colour_file_outcome o = open_colour_list(state_, path.toStdString(), owner_.document().lg);
    set_frams_rect();
    owner_.show_message(o.shown);
}

void TForm11::f11_saveClick()
{
    QString path;
    if (ask_colour_file)
        path = ask_colour_file(true);
    else if (SaveDialog1->exec() == QDialog::Accepted && !SaveDialog1->selectedFiles().isEmpty())
        path = SaveDialog1->selectedFiles().front();
    if (path.isEmpty())
        return;
    owner_.show_message(save_colour_list(state_, path.toStdString(), owner_.document().lg).shown);
}

void TForm11::ComboBox1Change()
{
    const bool whole = ComboBox1->currentIndex() == whole_kind;
    for (int i = 0; i < 4; ++i) {
        Button[size_t(i)]->setVisible(!whole || i == 0);
        Button[size_t(i)]->setEnabled(!whole || i == 0);
        Action[size_t(i)]->setIcon(motion_picture(whole && i == 0 ? 13 : i));
    }
}

void TForm11::run_motion(int action)
{
    const auto beats = number_of(Edit1);
    if (!beats)
        return;
    project_document& doc = owner_.document();
    // A press that would make nothing says why rather than doing nothing.
    if (const std::optional<message> why = motion_refusal(state_, doc, action, ComboBox1->currentIndex(), *beats)) {
        owner_.show_message(*why);
        return;
    }
    std::optional<motion_result> r;
    // Many frames on a large canvas take seconds.
    const busy_cursor busy;
    try {
        r = run_action(action, ComboBox1->currentIndex(), state_, doc, owner_.tools(), *beats, owner_.messages());
    } catch (const std::exception& e) {
        // Memory ran out while frames were being made: the frames made so
        // far stay, and the timeline shows them.
        owner_.show_bilingual(std::string("生成帧失败：") + e.what(), std::string("Making frames failed: ") + e.what());
        owner_.timeline_refresh();
        owner_.set_modified(true);
        return;
    }
    if (!r)
        return;
    owner_.timeline_refresh();
    if (r->frames_written > 0) {
        owner_.set_modified(true);
        // The layout shows the last frame made, as the running canvas holds it.
        owner_.yanshi(state_.t_canvs);
    }
}

bool TForm11::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == StringGrid1->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            mouse_num_ = 1;
            const QModelIndex at = StringGrid1->indexAt(e->position().toPoint());
            if (e->button() == Qt::LeftButton && at.isValid() && size_t(at.column()) < state_.Tcolortlist.size()) {
                const t_color c = state_.Tcolortlist[size_t(at.column())];
                Edit4->setText(QString::number(c.r));
                Edit5->setText(QString::number(c.g));
                Edit6->setText(QString::number(c.b));
            }
            StringGrid1->viewport()->update();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            mouse_num_ = 0;
            StringGrid1->viewport()->update();
        }
    } else if (watched == Panel1 && event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton && Panel1->rect().contains(e->position().toPoint()))
            emit Image[4]->clicked();
        return true;
    } else if (watched == Panel1 && event->type() == QEvent::MouseButtonPress) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
