// The check command's chip timing comes from the catalogue beside the
// program: a chip whose description states its rate and bits is checked
// with them, one the catalogue does not know keeps the table's values.

#include "check_command.h"
#include "installation_check.h"

#include <QTest>

#ifndef VELTORPIX_SOURCE_SYSTEM_DIR
#error "VELTORPIX_SOURCE_SYSTEM_DIR must give the folder that holds the data files"
#endif

namespace {

QString catalogue()
{
    return QString::fromUtf8(VELTORPIX_SOURCE_SYSTEM_DIR) + QStringLiteral("/Con_icType.dll");
}

} // namespace

class TestCheckCommand : public QObject {
    Q_OBJECT
private slots:
    void timingFromTheShippedCatalogue_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("model");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("source");
        QTest::newRow("WS2811 states 800 kHz") << "WS2811" << 2 << 800000.0 << 24 << "catalogue";
        QTest::newRow("WS2801 states 8 bits each") << "WS2801" << 0 << 1000000.0 << 24 << "catalogue";
        QTest::newRow("LPD6803 states 5 bits") << "LPD6803" << 0 << 1000000.0 << 16 << "catalogue";
        QTest::newRow("DMX512 states 250 kbps") << QString::fromUtf8("DMX512标准") << 0 << 250000.0 << 33
                                                << "catalogue";
        QTest::newRow("unknown chip keeps the default") << "NOSUCHCHIP" << 2 << 800000.0 << 24 << "default";
    }
    void timingFromTheShippedCatalogue()
    {
        QFETCH(QString, chip);
        QFETCH(int, model);
        QFETCH(double, rate);
        QFETCH(int, bits);
        QFETCH(QString, source);
        project_document doc;
        doc.P_ic.com_name = chip.toStdString();
        doc.Tcontroller_t.t_num = model;
        catalogue_describer(catalogue())(doc);
        const chip_timing t = timing_for_chip(doc.P_ic);
        QCOMPARE(t.data_rate_hz, rate);
        QCOMPARE(bits_per_pixel(t, 0), bits);
        QCOMPARE(QString::fromStdString(t.source), source);
    }
    void missingCatalogueLeavesTheChipAsItIs()
    {
        project_document doc;
        doc.P_ic.com_name = "WS2801";
        catalogue_describer(QStringLiteral("/nonexistent/Con_icType.dll"))(doc);
        QVERIFY(doc.P_ic.dedescribe.empty());
    }
};

QTEST_MAIN(TestCheckCommand)

#include "tst_check_command.moc"
