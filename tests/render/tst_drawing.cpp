// Drawing of the main view, read back pixel by pixel from the panel's
// framebuffer. Runs on a real display (xvfb-run).
#include "gl_panel.h"
#include "main_view_paint.h"
#include "p_back_dot.h"
#include "project_document.h"
#include "shader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QString system_dir = QStringLiteral(VELTORPIX_SOURCE_SYSTEM_DIR);

// Colours the shaders give each mode, as 8-bit values.
const QColor grid_grey(140, 140, 140);   // mode 0
const QColor overlay_grey(217, 217, 217); // mode 2
const QColor black(0, 0, 0);

bool same_colour(QRgb px, const QColor& c, int tolerance = 1)
{
    return std::abs(qRed(px) - c.red()) <= tolerance && std::abs(qGreen(px) - c.green()) <= tolerance &&
           std::abs(qBlue(px) - c.blue()) <= tolerance;
}

// True when some pixel within `radius` of (x, y) has the colour: a vertex on
// a pixel boundary may land on either side of it.
bool colour_near(const QImage& img, int x, int y, const QColor& c, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (img.valid(x + dx, y + dy) && same_colour(img.pixel(x + dx, y + dy), c))
                return true;
    return false;
}

// True when every pixel within `radius` of (x, y) has the colour: nothing
// was drawn there.
bool only_colour_near(const QImage& img, int x, int y, const QColor& c, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (img.valid(x + dx, y + dy) && !same_colour(img.pixel(x + dx, y + dy), c))
                return false;
    return true;
}

// The expected colour somewhere at (x, y); black means nothing drawn there.
bool shows(const QImage& img, int x, int y, const QColor& c)
{
    return c == QColor(0, 0, 0) ? only_colour_near(img, x, y, c) : colour_near(img, x, y, c);
}

int count_colour(const QImage& img, const QRect& area, const QColor& c)
{
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += same_colour(img.pixel(x, y), c, 0) ? 1 : 0;
    return n;
}

QString describe(QRgb px)
{
    return QString("(%1, %2, %3)").arg(qRed(px)).arg(qGreen(px)).arg(qBlue(px));
}

z_back_array_class vertex(float x, float y, gl_color colour)
{
    return {{x, y, 0.5f}, colour};
}

// A canvas of rows x columns nodes with its grid, frame and view buffers.
void build_canvas(project_document& doc, M_opengl& gl, int rows, int columns, float jiange, float left,
                  float top)
{
    z_canvas_class& c = doc.p_canvas;
    c.h = rows;
    c.w = columns;
    c.jiange = jiange;
    c.left_top = {left, top};
    c.cir_size = static_cast<int32_t>(jiange / 2);
    c.can_h = static_cast<int32_t>(rows * jiange);
    c.can_w = static_cast<int32_t>(columns * jiange);
    doc.z_pbackdot = std::make_shared<Tp_back_dot>(&gl);
    doc.z_pbackdot->set_p_zcanvas(c);
    doc.z_pbackdot->create_dot(c);
    doc.z_pbackdot->create_line(c);
    gl.creat_vabo_dot(doc.z_pbackdot->z_back_dot.dot);
    gl.creat_vabo_line(doc.z_pbackdot->z_back_line);
}

// Wires the given nodes, in order, into port 0 of a new controller.
void wire(project_document& doc, const std::vector<std::pair<int, int>>& nodes)
{
    TController_Class controller(2, 1024, 1024, "test");
    const auto index = static_cast<int32_t>(doc.Tcontroller.size());
    controller.set_now(index, 0, 0);
    Tp_back_dot& store = *doc.z_pbackdot;
    for (const auto& [row, column] : nodes) {
        z_back_Tcontroller cell = store.z_back_dot.dot_cs[store.cell_index(row, column)];
        cell.t_array_dot = std::make_shared<address_list>(1, no_address);
        QVERIFY(controller.item(cell));
    }
    doc.Tcontroller.push_back(std::move(controller));
}

QPoint node(const project_document& doc, int row, int column)
{
    const m_Tpoint p = node_position(doc.p_canvas, row, column);
    return {static_cast<int>(p.x), static_cast<int>(p.y)};
}

} // namespace

class tst_drawing : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<gl_panel> panel_;
    project_document doc_;
    tool_state tools_;
    view_copies copies_;
    paint_state state_;
    recording_message_sink messages_;

    M_opengl& gl() { return panel_->viewport(); }

    // The picture of the next paint.
    QImage picture()
    {
        const QImage img = panel_->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        if (const QByteArray dir = qgetenv("VELTORPIX_PICTURE_DIR"); !dir.isEmpty())
            img.save(QString::fromLocal8Bit(dir) + "/" + QTest::currentTestFunction() + "_" +
                     QString(QTest::currentDataTag()).replace(' ', '_') + ".png");
        return img;
    }

    // The main view's paint of doc_ with state_.
    void paint_document()
    {
        panel_->set_paint([this] { FormPaint(doc_, tools_, copies_, gl(), state_, messages_); });
    }

    std::unique_ptr<gl_panel> shown_panel(const QString& dir, int w, int h)
    {
        auto p = std::make_unique<gl_panel>(dir);
        p->resize(w, h);
        p->show();
        if (!QTest::qWaitForWindowExposed(p.get()))
            return nullptr;
        return p;
    }

private slots:
    void initTestCase()
    {
        panel_ = shown_panel(system_dir, 800, 600);
        QVERIFY(panel_);
        QCOMPARE(panel_->objectName(), QString("Panel3"));
        QVERIFY2(gl().program_ready(), "the shaders of system/ must compile and link");
    }

    void init()
    {
        doc_ = project_document();
        doc_.lg = "en";
        state_ = paint_state{0, 800, 600, false, false};
        messages_.shown.clear();
        gl().reset();
        gl().clearcolor(0);
        panel_->set_paint({});
    }

    void cleanup()
    {
        QVERIFY2(messages_.shown.empty(), messages_.shown.empty() ? "" : messages_.shown[0].text.c_str());
    }

    // --- view set-up ------------------------------------------------------

    void window_pixels_map_to_the_panel_data()
    {
        QTest::addColumn<QPointF>("vertex");
        QTest::addColumn<QPoint>("pixel");
        QTest::newRow("top left") << QPointF(0, 0) << QPoint(0, 0);
        QTest::newRow("bottom right") << QPointF(800, 600) << QPoint(799, 599);
        QTest::newRow("top right") << QPointF(800, 0) << QPoint(799, 0);
        QTest::newRow("bottom left") << QPointF(0, 600) << QPoint(0, 599);
        QTest::newRow("inside") << QPointF(250, 100) << QPoint(250, 100);
    }

    void window_pixels_map_to_the_panel()
    {
        QFETCH(QPointF, vertex);
        QFETCH(QPoint, pixel);
        const QColor green(0, 255, 0);
        gl().creat_vabo_dot({::vertex(vertex.x(), vertex.y(), {0, 1, 0, 1})});
        panel_->set_paint([this] {
            gl().setView(800, 600);
            gl().clear();
            gl().Draw_dot(1, 1, 3);
        });
        const QImage img = picture();
        QCOMPARE(img.size(), QSize(800, 600));
        int lit = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                if (!same_colour(img.pixel(x, y), green))
                    continue;
                ++lit;
                // Two pixels of slack: a vertex on a pixel boundary may round
                // either way.
                QVERIFY2(std::abs(x - pixel.x()) <= 2 && std::abs(y - pixel.y()) <= 2,
                         qPrintable(QString("lit pixel at %1, %2").arg(x).arg(y)));
            }
        }
        QVERIFY(lit > 0);
    }

    void clear_colour_is_blue_green_red_data()
    {
        QTest::addColumn<uint>("bbcolor");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("orange-blue mix") << 0x00FF8000u << QColor(0, 128, 255);
        QTest::newRow("design page") << 0x001E0000u << QColor(0, 0, 30);
        QTest::newRow("red byte") << 0x000000FFu << QColor(255, 0, 0);
    }

    void clear_colour_is_blue_green_red()
    {
        QFETCH(uint, bbcolor);
        QFETCH(QColor, expected);
        gl().clearcolor(bbcolor);
        QCOMPARE(gl().bcolor(), bbcolor);
        paint_document();
        const QImage img = picture();
        for (const QPoint p : {QPoint(0, 0), QPoint(400, 300), QPoint(799, 599)})
            QVERIFY2(same_colour(img.pixel(p), expected, 0), qPrintable(describe(img.pixel(p))));
    }

    // --- buffers ----------------------------------------------------------

    void rewriting_the_grid_buffer_data()
    {
        QTest::addColumn<QList<QPointF>>("created");
        QTest::addColumn<QList<QPointF>>("updated");
        QTest::addColumn<QList<QPointF>>("shown");
        QTest::addColumn<QList<QPointF>>("gone");
        const QPointF a(100, 100), b(200, 100), c(300, 100), d(400, 100), e(500, 100);
        QTest::newRow("same length") << QList{a, b} << QList{c, d} << QList{c, d} << QList{a, b};
        QTest::newRow("shorter rewrites the start") << QList{a, b} << QList{c} << QList{c, b} << QList{a};
        QTest::newRow("longer makes a new buffer") << QList{a} << QList{c, d, e} << QList{c, d, e} << QList{a};
    }

    void rewriting_the_grid_buffer()
    {
        QFETCH(QList<QPointF>, created);
        QFETCH(QList<QPointF>, updated);
        QFETCH(QList<QPointF>, shown);
        QFETCH(QList<QPointF>, gone);
        const gl_color yellow{1, 1, 0, 1};
        auto vertices = [&](const QList<QPointF>& points) {
            std::vector<z_back_array_class> v;
            for (const QPointF& p : points)
                v.push_back(vertex(p.x(), p.y(), yellow));
            return v;
        };
        gl().creat_vabo_dot(vertices(created));
        gl().updat_vabo_dot(vertices(updated));
        panel_->set_paint([this] {
            gl().setView(800, 600);
            gl().clear();
            gl().Draw_dot(100, 1, 5); // more than any buffer holds: only what is there
        });
        const QImage img = picture();
        for (const QPointF& p : shown)
            QVERIFY2(colour_near(img, p.x(), p.y(), QColor(255, 255, 0)), qPrintable(describe(img.pixel(p.toPoint()))));
        for (const QPointF& p : gone)
            QVERIFY2(shows(img, p.x(), p.y(), black), qPrintable(describe(img.pixel(p.toPoint()))));
    }

    void buffers_made_before_the_panel_is_shown()
    {
        // A project built before the window appears: the grid and frame must
        // still show once the panel has a context.
        auto hidden = std::make_unique<gl_panel>(system_dir);
        hidden->resize(300, 200);
        project_document doc;
        tool_state tools;
        view_copies copies;
        build_canvas(doc, hidden->viewport(), 2, 3, 40, 100, 80);
        doc.p_canvas.cir_size = 10;
        hidden->viewport().updat_vabo_line(doc.z_pbackdot->z_back_line);
        paint_state s{0, 300, 200, false, false};
        hidden->set_paint([&] { FormPaint(doc, tools, copies, hidden->viewport(), s, messages_); });
        hidden->show();
        QVERIFY(QTest::qWaitForWindowExposed(hidden.get()));
        const QImage img = hidden->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        QVERIFY(colour_near(img, 140, 120, grid_grey));
        QVERIFY(colour_near(img, 60, 100, overlay_grey)); // frame, one spacing left of the grid
    }

    void canvas_survives_a_move_to_another_window()
    {
        // Moving the panel into another window gives it a new context; the
        // grid must not be lost with the old one.
        auto p = shown_panel(system_dir, 300, 200);
        QVERIFY(p);
        project_document doc;
        tool_state tools;
        view_copies copies;
        build_canvas(doc, p->viewport(), 2, 3, 40, 100, 80);
        doc.p_canvas.cir_size = 10;
        paint_state s{0, 300, 200, false, false};
        p->set_paint([&] { FormPaint(doc, tools, copies, p->viewport(), s, messages_); });
        QVERIFY(colour_near(p->grabFramebuffer().convertToFormat(QImage::Format_RGB32), 140, 120, grid_grey));

        QWidget other;
        other.resize(300, 200);
        p->setParent(&other);
        p->show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        const QImage img = p->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        QVERIFY(p->viewport().program_ready());
        QVERIFY(colour_near(img, 140, 120, grid_grey));
        QVERIFY(colour_near(img, 60, 100, overlay_grey));
        p->setParent(nullptr);
    }

    // --- design page ------------------------------------------------------

    void design_page_shows_wiring_data()
    {
        QTest::addColumn<QPoint>("where");
        QTest::addColumn<QColor>("expected");
        // Canvas 4 x 6 at (100, 100), spacing 40, dots 20 pixels wide.
        // Controller 1 wires row 0, columns 0-3; controller 2 row 2, 0-2.
        QTest::newRow("first dot of a port") << QPoint(100, 100) << QColor(255, 0, 255);
        QTest::newRow("controller 1 dot") << QPoint(140, 100) << QColor(128, 0, 0);
        QTest::newRow("controller 1 last dot") << QPoint(220, 100) << QColor(128, 0, 0);
        QTest::newRow("controller 2 dot") << QPoint(140, 180) << QColor(0, 128, 0);
        QTest::newRow("wiring between dots") << QPoint(160, 100) << QColor(128, 0, 0);
        QTest::newRow("free node") << QPoint(300, 220) << grid_grey;
        QTest::newRow("no wiring past the last dot") << QPoint(240, 100) << black;
        QTest::newRow("round: corner of a dot's square") << QPoint(149, 91) << black;
        QTest::newRow("dot edge inside the disc") << QPoint(147, 100) << QColor(128, 0, 0);
        QTest::newRow("frame") << QPoint(60, 150) << overlay_grey;
    }

    void design_page_shows_wiring()
    {
        QFETCH(QPoint, where);
        QFETCH(QColor, expected);
        build_canvas(doc_, gl(), 4, 6, 40, 100, 100);
        wire(doc_, {{0, 0}, {0, 1}, {0, 2}, {0, 3}});
        wire(doc_, {{2, 0}, {2, 1}, {2, 2}});
        QCOMPARE(node(doc_, 2, 1), QPoint(140, 180));
        paint_document();
        const QImage img = picture();
        QVERIFY2(shows(img, where.x(), where.y(), expected), qPrintable(describe(img.pixel(where))));
        QVERIFY(copies_.gl_dot.empty());
        QVERIFY(copies_.gl_line.empty());
    }

    // The wired dots and lines are kept between paints and only what changed
    // is uploaded: after each edit the picture must equal a paint made from
    // nothing. Ports lose dots from the middle, gain a few, change colour,
    // and a controller arrives (which lays the copies out again).
    void kept_wired_dots_draw_what_a_fresh_paint_draws_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("design: dots and lines") << 0;
        QTest::newRow("general: dots") << 2;
    }

    void kept_wired_dots_draw_what_a_fresh_paint_draws()
    {
        QFETCH(int, page);
        state_.page = page;
        build_canvas(doc_, gl(), 6, 8, 40, 100, 100);
        wire(doc_, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {1, 2}});
        wire(doc_, {{3, 0}, {3, 1}, {4, 1}, {4, 2}});
        auto drop = [](tcontroller_cc& port, size_t k) {
            port.dot.erase(port.dot.begin() + static_cast<std::ptrdiff_t>(k));
            port.dot_cs.erase(port.dot_cs.begin() + static_cast<std::ptrdiff_t>(k));
        };
        auto add = [this](tcontroller_cc& port, int row, int column) {
            const m_Tpoint at = node_position(doc_.p_canvas, row, column);
            port.dot.push_back({at, {0.0f, 0.5f, 0.5f, 0.5f}});
            port.dot_cs.emplace_back().pix = at;
        };
        const std::vector<std::pair<const char*, std::function<void()>>> edits = {
            {"nothing", [] {}},
            {"a dot from the middle", [&] { drop(doc_.Tcontroller[0].portlist[0], 2); }},
            {"the first dot", [&] { drop(doc_.Tcontroller[1].portlist[0], 0); }},
            {"two dots more", [&] {
                 add(doc_.Tcontroller[1].portlist[0], 5, 5);
                 add(doc_.Tcontroller[1].portlist[0], 5, 6);
             }},
            {"a colour", [&] { doc_.Tcontroller[0].portlist[0].dot[1].color = {0.0f, 0.0f, 1.0f, 0.5f}; }},
            {"a second port", [&] { add(doc_.Tcontroller[0].portlist[1], 2, 6); add(doc_.Tcontroller[0].portlist[1], 2, 7); }},
            {"a new controller", [&] { wire(doc_, {{5, 0}, {5, 1}, {5, 2}}); }},
            {"a whole port emptied", [&] {
                 doc_.Tcontroller[1].portlist[0].dot.clear();
                 doc_.Tcontroller[1].portlist[0].dot_cs.clear();
             }},
        };
        paint_document();
        picture();
        for (const auto& [what, edit] : edits) {
            edit();
            if (page == 2)
                tcontroller_to_color(doc_, copies_);
            paint_document();
            const QImage kept = picture();
            gl().wired_dots().clear();
            paint_document();
            const QImage fresh = picture();
            QVERIFY2(kept == fresh, what);
        }
        // The line from (0, 1) to (0, 3), over the node whose dot was
        // dropped, shows on the design page only.
        const QImage img = picture();
        QCOMPARE(only_colour_near(img, 200, 100, black, 0), page != 0);
        // A replaced project takes the kept copies' memory with it.
        panel_->set_paint({});
        gl().reset();
        QCOMPARE(gl().wired_dots().dots().capacity(), size_t{0});
    }

    void labels_need_spacing_above_64_data()
    {
        QTest::addColumn<float>("jiange");
        QTest::addColumn<float>("left");
        QTest::addColumn<bool>("first_labelled");
        QTest::addColumn<bool>("second_labelled");
        QTest::newRow("spacing 64") << 64.0f << 100.0f << false << false;
        QTest::newRow("spacing 65") << 65.0f << 100.0f << true << true;
        QTest::newRow("first dot within the margin") << 65.0f << 30.0f << false << true;
    }

    void labels_need_spacing_above_64()
    {
        QFETCH(float, jiange);
        QFETCH(float, left);
        QFETCH(bool, first_labelled);
        QFETCH(bool, second_labelled);
        build_canvas(doc_, gl(), 3, 3, jiange, left, 100);
        wire(doc_, {{0, 0}, {0, 1}, {0, 2}});
        paint_document();
        const QImage img = picture();
        const QColor text = M_opengl::label_colour();
        // "C1P1" starts 32 pixels left of the first dot, "2" 20 pixels left
        // of the second; the text stands on the dot's row.
        const QPoint first = node(doc_, 0, 0);
        const QPoint second = node(doc_, 0, 1);
        const int first_text = count_colour(img, QRect(first.x() - 32, first.y() - 14, 15, 14), text);
        const int second_text = count_colour(img, QRect(second.x() - 20, second.y() - 14, 10, 14), text);
        QCOMPARE(first_text > 0, first_labelled);
        QCOMPARE(second_text > 0, second_labelled);
        // The labels are drawn over the picture, which stays: the first dot
        // is still magenta and the background keeps the page's colour.
        QVERIFY2(shows(img, first.x(), first.y(), QColor(255, 0, 255)), qPrintable(describe(img.pixel(first))));
        // Nothing else on the picture has the text colour.
        if (!first_labelled && !second_labelled)
            QCOMPARE(count_colour(img, img.rect(), text), 0);
    }

    void labels_show_the_code_page_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << "C1P2" << "C1P2";
        QTest::newRow("Chinese") << QString::fromUtf8("端口") << QString::fromUtf8("端口");
        QTest::newRow("outside the code page") << QString::fromUtf8("C\U0001F600") << "C?";
    }

    void labels_show_the_code_page()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        gl().begin_paint();
        gl().TextOut(10, 20, text.toStdString());
        QCOMPARE(gl().labels().size(), size_t{1});
        QCOMPARE(gl().labels()[0].text, shown);
        QCOMPARE(gl().labels()[0].position, QPointF(10, 20));
        gl().begin_paint(); // every paint starts without labels
        QVERIFY(gl().labels().empty());
    }

    void grid_points_data()
    {
        QTest::addColumn<int>("cir_size");
        QTest::addColumn<bool>("background");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("size 2: none") << 2 << false << black;
        QTest::newRow("size 3: grey") << 3 << false << grid_grey;
        QTest::newRow("size 3 over a picture: its colour") << 3 << true << QColor(255, 255, 255);
    }

    void grid_points()
    {
        QFETCH(int, cir_size);
        QFETCH(bool, background);
        QFETCH(QColor, expected);
        build_canvas(doc_, gl(), 3, 3, 40, 100, 100);
        doc_.p_canvas.cir_size = cir_size;
        if (background)
            doc_.bmp_dat = doc_.z_pbackdot->z_back_dot.dot;
        paint_document();
        const QImage img = picture();
        QVERIFY2(shows(img, 140, 140, expected), qPrintable(describe(img.pixel(140, 140))));
        QVERIFY(colour_near(img, 60, 120, overlay_grey)); // the frame in every case
    }

    void rubber_band_on_design_and_edit_pages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("design") << 0 << overlay_grey;
        QTest::newRow("edit") << 1 << overlay_grey;
        QTest::newRow("general: not drawn") << 2 << black;
    }

    void rubber_band_on_design_and_edit_pages()
    {
        QFETCH(int, page);
        QFETCH(QColor, expected);
        build_canvas(doc_, gl(), 2, 2, 40, 100, 100);
        doc_.z_pbackdot->add_secline(300, 300);
        doc_.z_pbackdot->move_secline(300, 300, 500, 400);
        gl().updat_vabo_selectline(doc_.z_pbackdot->select_line);
        state_.page = page;
        paint_document();
        const QImage img = picture();
        QVERIFY2(shows(img, 400, 300, expected), qPrintable(describe(img.pixel(400, 300))));
        QVERIFY(shows(img, 500, 350, expected));
    }

    // --- edit and general pages ------------------------------------------

    void edit_page_shows_cells_data()
    {
        QTest::addColumn<bool>("blinking");
        QTest::newRow("marks on the cells") << false;
        QTest::newRow("region blinking: no marks") << true;
    }

    void edit_page_shows_cells()
    {
        QFETCH(bool, blinking);
        build_canvas(doc_, gl(), 2, 3, 40, 100, 100);
        auto& grid = doc_.z_pbackdot->z_back_dot.dot;
        grid[0].color = {1, 0, 0, 0.5f};
        grid[4].color = {0, 0, 1, 0.5f}; // row 1, column 1
        gl().updat_vabo_dot(grid);
        state_.page = 1;
        state_.blinking = blinking;
        paint_document();
        const QImage img = picture();
        // Off the centre every cell shows its colour ...
        QVERIFY(colour_near(img, 106, 100, QColor(255, 0, 0)));
        QVERIFY(colour_near(img, 146, 140, QColor(0, 0, 255)));
        QVERIFY(colour_near(img, 186, 100, QColor(255, 255, 255)));
        // ... and at the centre the mark, unless a region blinks.
        const QColor centre = blinking ? QColor(255, 0, 0) : overlay_grey;
        QVERIFY2(colour_near(img, 100, 100, centre), qPrintable(describe(img.pixel(100, 100))));
        QCOMPARE(colour_near(img, 100, 100, overlay_grey), !blinking);
    }

    void general_page_colours_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("stopped: wiring colours") << false << QColor(128, 0, 0);
        QTest::newRow("playing: the frame's colours") << true << QColor(0, 204, 204);
    }

    void general_page_colours()
    {
        QFETCH(bool, playing);
        QFETCH(QColor, expected);
        build_canvas(doc_, gl(), 3, 3, 40, 100, 100);
        wire(doc_, {{1, 0}, {1, 1}, {1, 2}});
        tcontroller_to_color(doc_, copies_);
        for (auto& d : copies_.Tcontroller_color[0].portlist[0].dot)
            d.color = {0, 0.8f, 0.8f, 0.5f};
        state_.page = 2;
        state_.playing = playing;
        paint_document();
        const QImage img = picture();
        QVERIFY2(colour_near(img, 140, 140, expected), qPrintable(describe(img.pixel(140, 140))));
        QVERIFY(colour_near(img, 180, 140, expected));
        // No wiring lines and no grid points on this page.
        QVERIFY(shows(img, 160, 140, black));
        QVERIFY(shows(img, 140, 100, black));
    }

    void nothing_but_the_clear_colour_without_a_project()
    {
        gl().clearcolor(0x00FF8000);
        doc_.z_pbackdot.reset();
        paint_document();
        const QImage img = picture();
        QCOMPARE(count_colour(img, img.rect(), QColor(0, 128, 255)), img.width() * img.height());
    }

    // --- shaders ----------------------------------------------------------

    void shader_source_text_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("text");
        const QByteArray plain = "void main()\n{\n}\n";
        QTest::newRow("LF") << plain << plain;
        QTest::newRow("CR LF") << QByteArray("void main()\r\n{\r\n}\r\n") << plain;
        QTest::newRow("CR") << QByteArray("void main()\r{\r}\r") << plain;
        QTest::newRow("no final line break") << QByteArray("void main()\r\n{\r\n}") << plain;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFvoid main()\n{\n}\n") << plain;
        QTest::newRow("empty lines kept") << QByteArray("a\n\nb") << QByteArray("a\n\nb\n");
        QTest::newRow("Chinese to GBK") << QByteArray("// \xE5\x9C\x86") << QByteArray("// \xD4\xB2\n");
        QTest::newRow("outside GBK") << QByteArray("// \xF0\x9F\x98\x80") << QByteArray("// ?\n");
    }

    void shader_source_text()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, text);
        const std::string got = ::shader_source_text(std::string_view(file.constData(), file.size()));
        QCOMPARE(QByteArray::fromStdString(got), text);
    }

    void shader_files_as_editors_leave_them_data()
    {
        QTest::addColumn<QByteArray>("line_break");
        QTest::addColumn<bool>("final_break");
        QTest::addColumn<QByteArray>("comment");
        QTest::newRow("LF") << QByteArray("\n") << true << QByteArray();
        QTest::newRow("CR LF without a final break") << QByteArray("\r\n") << false << QByteArray();
        QTest::newRow("Chinese comment") << QByteArray("\n") << true << QByteArray("// \xE5\x9C\x86\xE7\x82\xB9");
    }

    void shader_files_as_editors_leave_them()
    {
        QFETCH(QByteArray, line_break);
        QFETCH(bool, final_break);
        QFETCH(QByteArray, comment);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"vert.ocx", "frag.ocx"}) {
            QFile in(system_dir + "/" + name);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QByteArray text = in.readAll();
            if (!comment.isEmpty())
                text.replace("#version 120\n", "#version 120\n" + comment + "\n");
            text.replace("\n", line_break);
            while (!final_break && text.endsWith(line_break))
                text.chop(line_break.size());
            QFile out(dir.path() + "/" + name);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(text);
        }
        auto p = shown_panel(dir.path(), 200, 150);
        QVERIFY(p);
        QVERIFY(p->viewport().program_ready());
        QVERIFY(glslsimpleprog != nullptr && glslsimpleprog->linked());
        p->viewport().creat_vabo_dot({vertex(50, 50, {0, 0, 1, 1})});
        p->set_paint([&] {
            p->viewport().setView(200, 150);
            p->viewport().clear();
            p->viewport().Draw_dot(1, 1, 9);
        });
        const QImage img = p->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        QVERIFY(colour_near(img, 50, 50, QColor(0, 0, 255)));
    }

    void broken_or_missing_shaders_leave_the_view_empty_data()
    {
        QTest::addColumn<QByteArray>("vertex_source"); // empty: no file
        QTest::addColumn<QString>("warning");
        QTest::newRow("both files missing") << QByteArray() << "vert.ocx is missing";
        QTest::newRow("vertex shader does not compile")
            << QByteArray("#version 120\nvoid main() { gl_Position = undefined_name; }\n")
            << "vert.ocx does not compile";
    }

    void broken_or_missing_shaders_leave_the_view_empty()
    {
        QFETCH(QByteArray, vertex_source);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!vertex_source.isEmpty()) {
            QVERIFY(QFile::copy(system_dir + "/frag.ocx", dir.path() + "/frag.ocx"));
            QFile out(dir.path() + "/vert.ocx");
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(vertex_source);
        }
        // The user is told which file is wrong.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        auto p = shown_panel(dir.path(), 300, 200);
        QVERIFY(p);
        QVERIFY(!p->viewport().program_ready());

        project_document doc;
        tool_state tools;
        view_copies copies;
        build_canvas(doc, p->viewport(), 3, 3, 40, 100, 60);
        wire(doc, {{0, 0}, {0, 1}});
        p->viewport().clearcolor(0x00FF8000);
        paint_state s{0, 300, 200, false, false};
        bool painted = false;
        p->set_paint([&] { painted = FormPaint(doc, tools, copies, p->viewport(), s, messages_); });
        const QImage img = p->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        QVERIFY(painted);
        QCOMPARE(count_colour(img, img.rect(), QColor(0, 128, 255)), img.width() * img.height());
    }

    // --- failures ---------------------------------------------------------

    void a_failing_paint_is_reported_once_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("en") << "en" << "mailto1:support@veltorpix.example" << "warn";
        QTest::newRow("cn") << "cn" << QString::fromUtf8("界面内存溢出") << QString::fromUtf8("提示");
    }

    void a_failing_paint_is_reported_once()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        // A controller that claims more ports than its list holds: a damaged
        // project, which the paint must survive.
        M_opengl no_view(nullptr, system_dir);
        project_document doc;
        tool_state tools;
        view_copies copies;
        doc.lg = language.toStdString();
        build_canvas(doc, no_view, 3, 3, 80, 100, 100);
        wire(doc, {{0, 0}, {0, 1}});
        doc.Tcontroller[0].port_n = 3;
        recording_message_sink sink;
        for (int page : {0, 2}) {
            sink.shown.clear();
            const paint_state s{page, 800, 600, false, false};
            QVERIFY(!FormPaint(doc, tools, copies, no_view, s, sink));
            QCOMPARE(sink.shown.size(), size_t{1});
            QCOMPARE(QString::fromStdString(sink.shown[0].text), text);
            QCOMPARE(QString::fromStdString(sink.shown[0].caption), caption);
            QVERIFY(copies.gl_dot.empty());
            QVERIFY(copies.gl_line.empty());
        }
        // Once the project is sound again the next paint works.
        doc.Tcontroller[0].port_n = 2;
        sink.shown.clear();
        QVERIFY(FormPaint(doc, tools, copies, no_view, paint_state{0, 800, 600, false, false}, sink));
        QVERIFY(sink.shown.empty());
    }
};

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(gl_panel::surface_format());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_drawing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_drawing.moc"
