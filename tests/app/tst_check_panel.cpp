// The check panel lists what the installation check finds in the project
// of the window, and a click on a line selects its dots on the view.

#include "canvas.h"
#include "check_panel.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// A 6 x 5 canvas with one controller: port 1 wired along row 0 (5 dots),
// port 2 two dots on row 1.
void wired(project_document& doc)
{
    recording_message_sink messages;
    doc.lg = "en";
    doc.P_ic = {0, "WS2811", "", 16, 2};
    set_canvas_defaults(doc.p_canvas, 800, 600);
    doc.p_canvas.h = 6;
    doc.p_canvas.w = 5;
    doc.p_canvas.jiange = 16;
    doc.Tcontroller_t = {"KT-50", 4, 0, 4, 512, 512, "", 0, 0, 0};
    QVERIFY(new_canvas(doc, nullptr, nullptr, messages));
    TController_Class& c = doc.Tcontroller.at(0);
    const int counts[2] = {5, 2};
    int node = 0;
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < counts[p]; ++k, ++node) {
            z_back_Tcontroller d;
            d.dot_t = {float(node % 5), float(node / 5), 0.5f};
            d.t_array = {0, p, k};
            c.portlist[size_t(p)].dot_cs.push_back(d);
            c.portlist[size_t(p)].dot.push_back({});
        }
    tcontroller_to_z_pbackdot(doc, messages);
    QVERIFY(messages.shown.empty());
}

} // namespace

class TestCheckPanel : public QObject {
    Q_OBJECT
private slots:
    void listsFaultsAndSelectsOnClick()
    {
        project_document doc;
        tool_state tools;
        wired(doc);
        // Node (1, 1) (port 2, pixel 2) loses its address.
        auto& cells = doc.z_pbackdot->z_back_dot.dot_cs;
        cells[6].t_array_dot = std::make_shared<address_list>();

        check_panel panel;
        panel.set_document(&doc, &tools);
        QListWidget* list = panel.findChild<QListWidget*>(QStringLiteral("check_list"));
        QVERIFY(list);
        QCOMPARE(list->count(), 1);
        // In the language of the program: Chinese by default, then English.
        QVERIFY2(list->item(0)->text().contains(QString::fromUtf8("控制器 1，端口 2，第 2 点")),
                 qPrintable(list->item(0)->text()));
        panel.set_language(QStringLiteral("en"));
        QCOMPARE(list->count(), 1);
        QVERIFY(list->item(0)->text().contains(QStringLiteral("controller 1, port 2, pixel 2")));

        // The panel selects on the view what the line names.
        QSignalSpy repaint(&panel, &check_panel::selection_changed);
        emit list->itemClicked(list->item(0));
        QCOMPARE(repaint.count(), 1);
        QCOMPARE(doc.select_dot.size(), size_t(1));
        QCOMPARE(doc.select_dot[0].dot_cs.dot_t.x, 1.0f);
        QCOMPARE(doc.select_dot[0].dot_cs.dot_t.y, 1.0f);

        // Mended and checked again: nothing to report.
        cells[6].t_array_dot = std::make_shared<address_list>(address_list{{0, 1, 1}});
        panel.findChild<QPushButton*>(QStringLiteral("check_refresh"))->click();
        QCOMPARE(list->count(), 1);
        QVERIFY(!list->item(0)->data(Qt::UserRole + 1).isValid());

        // An empty port before a used one selects its controller's dots.
        auto& ports = doc.Tcontroller[0].portlist;
        ports[2] = ports[1];
        ports[1] = {};
        for (auto& d : ports[2].dot_cs)
            d.t_array.port_n = 2;
        tcontroller_to_z_pbackdot(doc, *std::make_unique<recording_message_sink>());
        panel.refresh();
        QCOMPARE(list->count(), 1);
        emit list->itemClicked(list->item(0));
        QCOMPARE(doc.select_dot.size(), size_t(7));
        QCOMPARE(repaint.count(), 2);
    }
    void aSlowPortIsListed()
    {
        project_document doc;
        tool_state tools;
        wired(doc);
        doc.P_ic.dedescribe = "Single-wire NRZ, 1 kHz";
        check_panel panel;
        panel.set_language(QStringLiteral("en"));
        panel.set_document(&doc, &tools);
        QListWidget* list = panel.list();
        QCOMPARE(list->count(), 2);
        QVERIFY(list->item(0)->text().startsWith(QStringLiteral("C1 P1: 5 pixels")));
        emit list->itemClicked(list->item(0));
        QCOMPARE(doc.select_dot.size(), size_t(1)); // the port's first pixel
    }
    void theButtonOpensOnePanelOnTheProject()
    {
        project_document doc;
        tool_state tools;
        wired(doc);
        QWidget window;
        int repaints = 0;
        check_panel* panel = open_check_panel(&window, doc, tools, QStringLiteral("en"), [&] { ++repaints; });
        QVERIFY(panel && panel->window()->isVisible());
        QCOMPARE(panel->window()->windowTitle(), QStringLiteral("Installation check"));
        QCOMPARE(panel->report().project.pixels, 7);
        doc.Tcontroller.push_back(TController_Class(4, 512, 512, "KT-50"));
        QCOMPARE(open_check_panel(&window, doc, tools, QStringLiteral("cn"), [&] { ++repaints; }), panel);
        QCOMPARE(panel->list()->count(), 1); // the new empty controller
        emit panel->list()->itemClicked(panel->list()->item(0));
        QCOMPARE(repaints, 1);
    }
};

QTEST_MAIN(TestCheckPanel)

#include "tst_check_panel.moc"
