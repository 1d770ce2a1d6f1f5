#include "dialogs/module_dialog.h"

#include "widget_names.h"
#include "Unit1.h"
#include "canvas_interaction.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int picture_size = 40;
constexpr int picture_nodes = 4;

QPointF node_at(int row, int column)
{
    constexpr double margin = 8.0, step = 8.0;
    return {margin + column * step, margin + row * step};
}

// The nodes of a small grid in the order the pattern wires them from the
// corner, as the fillers walk a region.
std::vector<QPointF> walk(int pattern, int corner, int lines)
{
    const bool right = corner == 2 || corner == 4;
    const bool bottom = corner == 3 || corner == 4;
    const bool by_rows = pattern == 1 || pattern == 3;
    const bool serpentine = pattern == 1 || pattern == 2;
    std::vector<QPointF> points;
    for (int i = 0; i < lines; ++i) {
        for (int k = 0; k < picture_nodes; ++k) {
            const int j = serpentine && i % 2 == 1 ? picture_nodes - 1 - k : k;
            int row = by_rows ? i : j;
            int column = by_rows ? j : i;
            if (right)
                column = picture_nodes - 1 - column;
            if (bottom)
                row = picture_nodes - 1 - row;
            points.push_back(node_at(row, column));
        }
    }
    return points;
}

void draw_arrow_head(QPainter& p, QPointF from, QPointF to)
{
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    if (length == 0)
        return;
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    QPainterPath head;
    head.moveTo(to + u * 2.0);
    head.lineTo(to - u * 4.0 + n * 3.5);
    head.lineTo(to - u * 4.0 - n * 3.5);
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

// A grid of grey nodes with the wiring path over it: neighbouring steps
// solid, the jumps back of a comb pattern dashed. The first node is
// magenta, as the first pixel of a port is on the canvas.
QIcon wiring_picture(int pattern, int corner, int lines)
{
    QPixmap picture(picture_size, picture_size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 150));
    for (int r = 0; r < picture_nodes; ++r)
        for (int c = 0; c < picture_nodes; ++c)
            p.drawEllipse(node_at(r, c), 1.6, 1.6);

    const std::vector<QPointF> points = walk(pattern, corner, lines);
    const QColor path(21, 101, 192);
    for (size_t i = 1; i < points.size(); ++i) {
        const QPointF d = points[i] - points[i - 1];
        const bool jump = std::hypot(d.x(), d.y()) > 8.5;
        p.setPen(QPen(path, jump ? 1.0 : 1.6, jump ? Qt::DotLine : Qt::SolidLine, Qt::RoundCap));
        p.drawLine(points[i - 1], points[i]);
    }
    p.setPen(QPen(path, 1.6));
    draw_arrow_head(p, points[points.size() - 2], points.back());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 255));
    p.drawEllipse(points.front(), 3.2, 3.2);
    return QIcon(picture);
}

// Corner buttons show the first line walked from their corner; pattern
// buttons the whole walk from the left top.
QIcon corner_picture(int corner)
{
    return wiring_picture(1, corner, 1);
}

QIcon pattern_picture(int pattern)
{
    return wiring_picture(pattern, 1, picture_nodes);
}

QLineEdit* digits_box(QWidget* parent, const char* name)
{
    auto* e = named<QLineEdit>(parent, name);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    e->setText("32");
    return e;
}

} // namespace

const std::vector<caption_source>& TForm3::caption_sections()
{
    // "b_bmp" is read first, as it always was, though no control here uses it.
    static const std::vector<caption_source> sections = sections_named(
        {"b_bmp", "f3_CheckBox1", "f3_row", "f3_col", "f3_g1", "f3_g2", "f3_cancel", "f3_ok"});
    return sections;
}

TForm3::TForm3(TForm1& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("TForm3");
    setWindowTitle("module");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    build_controls();
    FormCreate();

    connect(corners_, &QButtonGroup::idClicked, this,
            [this](int corner) { owner_.tools().p_state.set_mk_port_dir(corner); });
    connect(patterns_, &QButtonGroup::idClicked, this,
            [this](int pattern) { owner_.tools().p_state.set_auto_layer_type_fx(pattern); });
    connect(f3_ok, &QPushButton::clicked, this, &TForm3::f3_okClick);
    connect(f3_cancel, &QPushButton::clicked, this, &TForm3::f3_cancelClick);
}

void TForm3::build_controls()
{
    f3_row = named<QLabel>(this, "f3_row");
    f3_row->setText("行： ");
    Edit1 = digits_box(this, "Edit1");
    f3_col = named<QLabel>(this, "f3_col");
    f3_col->setText("列： ");
    Edit2 = digits_box(this, "Edit2");
    f3_CheckBox1 = named<QCheckBox>(this, "f3_CheckBox1");
    f3_CheckBox1->setText("独立端口");

    auto* size = new QGridLayout;
    size->addWidget(f3_row, 0, 0);
    size->addWidget(Edit1, 0, 1);
    size->addWidget(f3_col, 1, 0);
    size->addWidget(Edit2, 1, 1);
    size->addWidget(f3_CheckBox1, 2, 0, 1, 2);

    auto group = [this](const char* name, const char* title, QButtonGroup*& buttons, int first) {
        auto* box = named<QGroupBox>(this, name);
        box->setTitle(QString::fromUtf8(title));
        auto* row = new QHBoxLayout(box);
        buttons = new QButtonGroup(box);
        buttons->setExclusive(true);
        for (int i = 0; i < 4; ++i) {
            const int n = first + i;
            auto* b = named<QToolButton>(box, qPrintable(QString("SpeedButton%1").arg(n)));
            b->setCheckable(true);
            b->setAutoRaise(true);
            b->setIcon(first == 1 ? corner_picture(i + 1) : pattern_picture(i + 1));
            b->setIconSize(QSize(picture_size, picture_size));
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
            row->addWidget(b);
            buttons->addButton(b, i + 1);
            SpeedButton[size_t(n - 1)] = b;
        }
        return box;
    };
    f3_g1 = group("f3_g1", "端口设置", corners_, 1);
    f3_g2 = group("f3_g2", "布线方式", patterns_, 5);
    const QString corner_tips[] = {"左上", "右上", "左下", "右下"};
    const QString pattern_tips[] = {"S型横向", "S型纵向", "Z型横向", "Z型纵向"};
    for (int i = 0; i < 4; ++i) {
        SpeedButton[size_t(i)]->setToolTip(corner_tips[i]);
        SpeedButton[size_t(i + 4)]->setToolTip(pattern_tips[i]);
    }

    f3_ok = named<QPushButton>(this, "f3_ok");
    f3_ok->setText("确定");
    f3_ok->setDefault(true);
    f3_cancel = named<QPushButton>(this, "f3_cancel");
    f3_cancel->setText("取消");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(f3_ok);
    buttons->addWidget(f3_cancel);

    auto* column = new QVBoxLayout(this);
    column->addLayout(size);
    column->addWidget(f3_g1);
    column->addWidget(f3_g2);
    column->addLayout(buttons);
}

void TForm3::FormCreate()
{
    SpeedButton[0]->setChecked(true);
    SpeedButton[4]->setChecked(true);
    Tc_state& state = owner_.tools().p_state;
    state.set_mk_port_dir(1);
    state.set_auto_layer_type_fx(1);
}

void TForm3::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm3::FormShow()
{
    langselec(owner_.language());
}

void TForm3::langselec(const QString& lang)
{
    apply_captions(this, owner_.paths().language_file(), lang, caption_sections());
}

int TForm3::corner() const
{
    return corners_->checkedId();
}

int TForm3::pattern() const
{
    return patterns_->checkedId();
}

bool TForm3::independent_port() const
{
    return f3_CheckBox1->isChecked();
}

void TForm3::f3_okClick()
{
    const std::optional<message> refusal =
        confirm_module(owner_.document(), owner_.tools(), Edit1->text().toStdString(), Edit2->text().toStdString(),
                       corner(), pattern());
    if (refusal) {
        owner_.show_message(*refusal);
        return;
    }
    owner_.module_confirmed();
    close();
}

void TForm3::f3_cancelClick()
{
    close();
}
