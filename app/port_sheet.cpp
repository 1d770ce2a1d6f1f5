#include "port_sheet.h"

#include "check_command.h"
#include "app_paths.h"

#include <QDate>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

#ifndef VELTORPIX_VERSION
#define VELTORPIX_VERSION "unknown"
#endif

QColor sheet_port_colour(int port)
{
    // Eight colours that stay apart on paper and for most colour-blind readers.
    static const QColor colours[] = {QColor(0xd6, 0x27, 0x28), QColor(0x1f, 0x77, 0xb4), QColor(0x2c, 0xa0, 0x2c),
                                     QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x17, 0xbe, 0xcf),
                                     QColor(0xe3, 0x77, 0xc2), QColor(0x8c, 0x56, 0x4b)};
    return colours[((port % 8) + 8) % 8];
}

namespace {

void draw_sheet(QPainter& p, const QRectF page, const project_document& doc, const installation_report& report,
                size_t c, const QString& project_name)
{
    const double unit = page.height() / 100.0; // 1 % of the page height
    QFont font = p.font();
    font.setPixelSize(int(unit * 2.2));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    const TController_Class& controller = doc.Tcontroller[c];
    p.drawText(QRectF(page.left(), page.top(), page.width(), unit * 3), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1 - controller %2 of %3 (%4)")
                   .arg(project_name)
                   .arg(c + 1)
                   .arg(doc.Tcontroller.size())
                   .arg(QString::fromStdString(doc.Tcontroller_t.t_name)));
    font.setBold(false);
    font.setPixelSize(int(unit * 1.5));
    p.setFont(font);
    p.drawText(QRectF(page.left(), page.top() + unit * 3, page.width(), unit * 2.5), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1   chip %2   canvas %3 x %4   Veltorpix %5")
                   .arg(QDate::currentDate().toString(Qt::ISODate))
                   .arg(QString::fromStdString(doc.P_ic.com_name))
                   .arg(doc.p_canvas.h)
                   .arg(doc.p_canvas.w)
                   .arg(QStringLiteral(VELTORPIX_VERSION)));

    // The layout: the controller's dots, scaled to fill the area, so a
    // controller of a huge canvas still gets a readable drawing.
    const QRectF area(page.left(), page.top() + unit * 7, page.width(), page.height() * 0.62);
    int64_t r0 = INT64_MAX, r1 = INT64_MIN, c0 = INT64_MAX, c1 = INT64_MIN;
    for (const tcontroller_cc& port : controller.portlist)
        for (const z_back_Tcontroller& d : port.dot_cs) {
            const auto col = int64_t(std::trunc(d.dot_t.x)), row = int64_t(std::trunc(d.dot_t.y));
            r0 = std::min(r0, row), r1 = std::max(r1, row), c0 = std::min(c0, col), c1 = std::max(c1, col);
        }
    if (r0 > r1) {
        r0 = 0, c0 = 0, r1 = std::max(0, doc.p_canvas.h - 1), c1 = std::max(0, doc.p_canvas.w - 1);
    }
    // One node of margin round the dots, for the markers.
    const double rows = double(r1 - r0 + 3), columns = double(c1 - c0 + 3);
    const double s = std::min(area.width() / columns, area.height() / rows);
    const double ox = area.left() + (area.width() - s * columns) / 2 + s * 1.5;
    const double oy = area.top() + (area.height() - s * rows) / 2 + s * 1.5;
    auto at = [&](const z_back_Tcontroller& d) {
        return QPointF(ox + (std::trunc(d.dot_t.x) - double(c0)) * s, oy + (std::trunc(d.dot_t.y) - double(r0)) * s);
    };
    p.setPen(QPen(QColor(180, 180, 180), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(ox - s, oy - s, s * (columns - 1), s * (rows - 1)));
    // Grid place of the drawing's corner, so the installer can find it.
    p.setPen(QColor(120, 120, 120));
    p.drawText(QRectF(area.left(), area.bottom(), area.width(), unit * 2), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("rows %1-%2, columns %3-%4 (from 0)").arg(r0).arg(r1).arg(c0).arg(c1));

    const double dot_radius = std::clamp(s * 0.3, 0.6, unit * 0.6);
    const double marker = unit * 1.2;
    for (size_t port = 0; port < controller.portlist.size(); ++port) {
        const auto& dots = controller.portlist[port].dot_cs;
        if (dots.empty())
            continue;
        const QColor colour = sheet_port_colour(int(port));
        QPainterPath wiring;
        wiring.moveTo(at(dots.front()));
        for (size_t k = 1; k < dots.size(); ++k)
            wiring.lineTo(at(dots[k]));
        p.setPen(QPen(colour, std::max(1.0, std::min(s * 0.25, unit * 0.4)), Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wiring);
        if (s >= 3) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            for (const z_back_Tcontroller& d : dots)
                p.drawEllipse(at(d), dot_radius, dot_radius);
        }
        // First pixel: a disc in the port's colour with the port number.
        const QPointF first = at(dots.front());
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(colour);
        p.drawEllipse(first, marker, marker);
        QFont small = font;
        small.setBold(true);
        small.setPixelSize(int(marker * 1.2));
        p.setFont(small);
        p.setPen(Qt::white);
        p.drawText(QRectF(first.x() - marker, first.y() - marker, 2 * marker, 2 * marker), Qt::AlignCenter,
                   QString::number(port + 1));
        // Last pixel: a ring and the count.
        const QPointF last = at(dots.back());
        p.setPen(QPen(colour, unit * 0.3));
        p.setBrush(Qt::white);
        p.drawEllipse(last, marker * 0.7, marker * 0.7);
        p.setPen(Qt::black);
        p.drawText(QRectF(last.x() + marker, last.y() - marker, marker * 8, 2 * marker), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(dots.size()));
        p.setFont(font);
    }

    // The port table.
    const double top = area.bottom() + unit * 3;
    const double row_height = unit * 2.2;
    const double widths[] = {0.1, 0.12, 0.2, 0.2, 0.16, 0.22};
    const QString heads[] = {QStringLiteral("Port"), QStringLiteral("Pixels"), QStringLiteral("First (row, col)"),
                             QStringLiteral("Last (row, col)"), QStringLiteral("Refresh"), QStringLiteral("Note")};
    auto cell = [&](int column, int line, const QString& text) {
        double x = page.left();
        for (int i = 0; i < column; ++i)
            x += widths[i] * page.width();
        p.drawText(QRectF(x + unit * 0.3, top + line * row_height, widths[column] * page.width(), row_height),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qt::black);
    for (int i = 0; i < 6; ++i)
        cell(i, 0, heads[i]);
    p.drawLine(QPointF(page.left(), top + row_height), QPointF(page.right(), top + row_height));
    p.setFont(font);
    int line = 1;
    for (const port_budget& b : report.ports) {
        if (b.controller != int64_t(c) + 1)
            continue;
        p.setPen(Qt::NoPen);
        p.setBrush(sheet_port_colour(int(b.port) - 1));
        p.drawRect(QRectF(page.left(), top + line * row_height + row_height * 0.25, unit * 0.8, row_height * 0.5));
        p.setPen(Qt::black);
        cell(0, line, QStringLiteral("  P%1").arg(b.port));
        cell(1, line, QString::number(b.pixels));
        if (b.pixels) {
            cell(2, line, QStringLiteral("%1, %2").arg(b.first.row).arg(b.first.column));
            cell(3, line, QStringLiteral("%1, %2").arg(b.last.row).arg(b.last.column));
            cell(4, line, QStringLiteral("%1 Hz").arg(b.refresh_hz, 0, 'f', 1));
            QString note;
            if (b.over_limit)
                note = QStringLiteral("over %1").arg(b.limit);
            if (b.too_slow)
                note += (note.isEmpty() ? QString() : QStringLiteral(", ")) +
                        QStringLiteral("max %1 in 30 ms").arg(b.largest_in_tick);
            cell(5, line, note);
        } else {
            cell(5, line, QStringLiteral("empty"));
        }
        ++line;
    }
}

} // namespace

bool write_port_sheets(const project_document& doc, const installation_report& report, const QString& pdf_file,
                       int controller, sheet_paper paper, const QString& project_name, QString& error)
{
    if (doc.Tcontroller.empty() || controller > int(doc.Tcontroller.size()) || controller == 0 || controller < -1) {
        error = controller <= 0 ? QStringLiteral("the project has no controller")
                                : QStringLiteral("the project has no controller %1 (it has %2)")
                                      .arg(controller)
                                      .arg(doc.Tcontroller.size());
        return false;
    }
    QPdfWriter pdf(pdf_file);
    pdf.setPageSize(QPageSize(paper == sheet_paper::letter ? QPageSize::Letter : QPageSize::A4));
    pdf.setResolution(150);
    pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    pdf.setTitle(project_name + QStringLiteral(" port sheets"));
    pdf.setCreator(QStringLiteral("Veltorpix ") + QStringLiteral(VELTORPIX_VERSION));
    QPainter painter;
    if (!painter.begin(&pdf)) {
        error = QStringLiteral("cannot write %1").arg(pdf_file);
        return false;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF page(0, 0, pdf.width(), pdf.height());
    bool first = true;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        if (controller > 0 && size_t(controller) != c + 1)
            continue;
        if (!first)
            pdf.newPage();
        first = false;
        draw_sheet(painter, page, doc, report, c, project_name);
    }
    if (!painter.end()) {
        error = QStringLiteral("cannot write %1").arg(pdf_file);
        return false;
    }
    return true;
}

int sheet_main(int argc, char** argv)
{
    std::string path, out;
    int controller = -1;
    sheet_paper paper = sheet_paper::a4;
    bool wrong = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--controller" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            wrong |= !end || *end || n < 1 || n > 1000000;
            controller = int(n);
        } else if (a == "--paper" && i + 1 < argc) {
            const std::string_view v = argv[++i];
            if (v == "a4" || v == "A4")
                paper = sheet_paper::a4;
            else if (v == "letter" || v == "Letter")
                paper = sheet_paper::letter;
            else
                wrong = true;
        } else if (!a.empty() && a[0] != '-' && path.empty())
            path = a;
        else
            wrong = true;
    }
    if (wrong || path.empty() || out.empty()) {
        std::fprintf(stderr, "usage: %s sheet FILE.qv --out FILE.pdf [--controller N] [--paper a4|letter]\n",
                     argc > 0 ? argv[0] : "veltorpix");
        return 2;
    }
    // Fonts need a GUI application; without a display it draws offscreen.
    std::unique_ptr<QGuiApplication> gui;
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        gui = std::make_unique<QGuiApplication>(argc, argv);
    }
    project_document doc;
    std::vector<std::string> problems;
    std::string error;
    if (!read_project_for_check(doc, path, problems, error)) {
        std::fprintf(stderr, "veltorpix: %s\n", error.c_str());
        return 1;
    }
    const app_paths paths = app_paths::from_application();
    catalogue_describer(paths.system_file(QStringLiteral("Con_icType.dll")))(doc);
    const installation_report report = check_installation(doc);
    QString why;
    if (!write_port_sheets(doc, report, QString::fromStdString(out), controller, paper,
                           QFileInfo(QString::fromStdString(path)).completeBaseName(), why)) {
        std::fprintf(stderr, "veltorpix: %s: %s\n", path.c_str(), why.toStdString().c_str());
        return 1;
    }
    return 0;
}
