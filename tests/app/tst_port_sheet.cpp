// Port sheets read back as a user's PDF viewer would: the text through
// pdftotext, the drawing through pdftoppm, one page per controller.

#include "port_sheet.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Two controllers on a 1000 x 1000 canvas: the first with ports 1 and 2 far
// apart, the second with port 1 only.
project_document big_project()
{
    project_document doc;
    doc.lg = "en";
    doc.P_ic = {0, "WS2811", "", 16, 2};
    doc.p_canvas.h = 1000;
    doc.p_canvas.w = 1000;
    doc.Tcontroller_t = {"KT-50", 4, 0, 4, 1024, 1024, "", 0, 0, 0};
    auto wire = [](TController_Class& c, int port, int row, int column0, int count) {
        for (int k = 0; k < count; ++k) {
            z_back_Tcontroller d;
            d.dot_t = {float(column0 + k % 40), float(row + k / 40), 0.5f};
            d.t_array = {0, port, k};
            c.portlist[size_t(port)].dot_cs.push_back(d);
            c.portlist[size_t(port)].dot.push_back({});
        }
    };
    TController_Class a(4, 1024, 1024, "KT-50"), b(4, 1024, 1024, "KT-50");
    wire(a, 0, 10, 10, 400);
    wire(a, 1, 900, 900, 37);
    wire(b, 0, 500, 0, 1000);
    doc.Tcontroller = {a, b};
    return doc;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Pixels of the picture within a small distance of the colour.
int pixels_of(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 24)
                ++n;
        }
    return n;
}

} // namespace

class TestPortSheet : public QObject {
    Q_OBJECT
private slots:
    void onePagePerControllerWithItsPortsAndTable()
    {
        QTemporaryDir dir;
        const QString pdf = qEnvironmentVariableIsEmpty("PORT_SHEET_KEEP")
                                ? dir.filePath(QStringLiteral("sheets.pdf"))
                                : qEnvironmentVariable("PORT_SHEET_KEEP");
        const project_document doc = big_project();
        QString error;
        QVERIFY2(write_port_sheets(doc, check_installation(doc), pdf, -1, sheet_paper::a4, QStringLiteral("lobby"),
                                   error),
                 qPrintable(error));
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("595 x 842")), qPrintable(info)); // A4 width in points

        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        const QStringList pages = text.split(QLatin1Char('\f'));
        QVERIFY2(pages.size() >= 2, qPrintable(text));
        QVERIFY2(pages[0].contains(QStringLiteral("lobby - controller 1 of 2")), qPrintable(pages[0]));
        QVERIFY(pages[0].contains(QDate::currentDate().toString(Qt::ISODate)));
        QVERIFY(pages[0].contains(QStringLiteral("Veltorpix ")));
        // The table: pixels, first and last place, refresh.
        QVERIFY2(pages[0].contains(QRegularExpression(QStringLiteral("P1\\s+400\\s+10, 10\\s+19, 49\\s+"))),
                 qPrintable(pages[0]));
        QVERIFY2(pages[0].contains(QRegularExpression(QStringLiteral("P2\\s+37\\s+900, 900\\s+900, 936\\s+"))),
                 qPrintable(pages[0]));
        QVERIFY2(pages[1].contains(QStringLiteral("controller 2 of 2")), qPrintable(pages[1]));
        QVERIFY2(pages[1].contains(QRegularExpression(QStringLiteral("P1\\s+1000\\s+500, 0\\s+524, 39\\s+.*max 990"))),
                 qPrintable(pages[1]));

        // The drawing: each used port in its colour, an unused one absent.
        QVERIFY(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"),
                                                 pdf, dir.filePath(QStringLiteral("page"))})
                    .isEmpty());
        // The drawing only, above the table (whose swatches show every port).
        auto drawing = [](const QImage& page) {
            return page.copy(0, page.height() * 7 / 100, page.width(), page.height() * 62 / 100);
        };
        const QImage first = drawing(QImage(dir.filePath(QStringLiteral("page-1.png"))));
        const QImage second = drawing(QImage(dir.filePath(QStringLiteral("page-2.png"))));
        QVERIFY(!first.isNull() && !second.isNull());
        QVERIFY(pixels_of(first, sheet_port_colour(0)) > 20);
        QVERIFY(pixels_of(first, sheet_port_colour(1)) > 20);
        QCOMPARE(pixels_of(first, sheet_port_colour(2)), 0);
        QVERIFY(pixels_of(second, sheet_port_colour(0)) > 20);
        QCOMPARE(pixels_of(second, sheet_port_colour(1)), 0);
    }
    void oneControllerOnLetter()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("two.pdf"));
        const project_document doc = big_project();
        QString error;
        QVERIFY(write_port_sheets(doc, check_installation(doc), pdf, 2, sheet_paper::letter, QStringLiteral("x"),
                                  error));
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("612 x 792")), qPrintable(info));
        QVERIFY(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains(QStringLiteral("controller 2 of 2")));

        QVERIFY(!write_port_sheets(doc, check_installation(doc), pdf, 3, sheet_paper::a4, QStringLiteral("x"), error));
        QVERIFY(error.contains(QStringLiteral("no controller 3")));
    }
};

QTEST_MAIN(TestPortSheet)

#include "tst_port_sheet.moc"
