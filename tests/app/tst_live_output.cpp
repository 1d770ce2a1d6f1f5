// The live output panel on the main window: frames the view shows reach a
// DDP receiver on loopback only once output is on and an address is typed,
// a walk sends what it shows, the test effect joins the effect list, and
// the settings go to the project's side file when the project is saved.
#include "live_output_panel.h"
#include "window_on_new_canvas.h"

#include "frame_store.h"
#include "output_settings_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace {

class ddp_receiver {
public:
    ddp_receiver()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~ddp_receiver() { ::close(fd_); }
    uint16_t port() const { return port_; }
    bool nothing_waiting()
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }
    // One frame: the data of every packet at its offset up to PUSH.
    std::optional<std::vector<uint8_t>> frame()
    {
        std::vector<uint8_t> display;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return std::nullopt;
            uint8_t b[2048];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n < 10)
                return std::nullopt;
            const uint32_t offset = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
            const size_t length = size_t(b[8]) << 8 | b[9];
            if (display.size() < offset + length)
                display.resize(offset + length);
            std::copy(b + 10, b + 10 + length, display.begin() + offset);
            if (b[0] & 1)
                return display;
        }
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Three dots on row 0 wired into port 1 of the window's controller.
void wire_three(TForm1& w)
{
    project_document& doc = w.document();
    TController_Class& c = doc.Tcontroller.at(0);
    for (int k = 0; k < 3; ++k) {
        z_back_Tcontroller d;
        d.dot_t = {float(k), 0.0f, 0.5f};
        d.t_array = {0, 0, k};
        c.portlist[0].dot_cs.push_back(d);
        c.portlist[0].dot.push_back({});
    }
    w.tcontroller_to_z_pbackdot();
}

void type_target(live_output_panel& panel, uint16_t port)
{
    QTableWidget* table = panel.live_table;
    QCOMPARE(table->rowCount(), 1);
    auto* address = qobject_cast<QLineEdit*>(table->cellWidget(0, 2));
    address->setText(QStringLiteral("127.0.0.1"));
    emit address->editingFinished();
    qobject_cast<QSpinBox*>(table->cellWidget(0, 3))->setValue(port);
    qobject_cast<QCheckBox*>(table->cellWidget(0, 0))->setChecked(true);
}

} // namespace

class TestLiveOutput : public QObject {
    Q_OBJECT
private slots:
    void shownFramesGoOutOnlyWhenSwitchedOn()
    {
        program_folder folder;
        recording_message_sink messages;
        auto w = window_on_new_canvas(folder, &messages, 4, 6);
        w->document().lg = "en";
        wire_three(*w);
        frame f = make_frame(w->document().p_canvas);
        f[0] = {255, 0, 0, 0};
        f[1] = {0, 255, 0, 0};
        f[2] = {1, 2, 3, 0};
        QVERIFY(append_frame(w->document(), make_frame(w->document().p_canvas)));
        QVERIFY(append_frame(w->document(), f));
        w->timeline_refresh();

        ddp_receiver receiver;
        live_output_panel* panel = open_live_output_panel(*w);
        QVERIFY(panel);
        QCOMPARE(live_output_panel_of(w.get()), panel);
        type_target(*panel, receiver.port());
        w->select_timeline_column(1);
        w->yanshi(f);
        panel->output().sender().flush();
        QVERIFY2(receiver.nothing_waiting(), "nothing is sent before output is switched on");

        panel->live_on->setChecked(true);
        // The newest frame wins when the network lags, so each is let go first.
        w->select_timeline_column(0);
        panel->output().sender().flush();
        w->select_timeline_column(1);
        panel->output().sender().flush();
        const auto first = receiver.frame();
        QVERIFY(first);
        const auto second = receiver.frame();
        QVERIFY(second);
        // KT-60: 8 ports of 512 RGB pixels; gamma 1.8 of the SD export.
        QCOMPARE(second->size(), size_t(8 * 512 * 3));
        const std::vector<uint8_t> start(second->begin(), second->begin() + 9);
        QCOMPARE(start, (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 0}));
        QVERIFY(std::all_of(first->begin(), first->end(), [](uint8_t b) { return b == 0; }));
        panel->refresh_status();
        QVERIFY(panel->live_table->item(0, 5)->text().contains(QStringLiteral(", 0 errors")));

        // A walk shows its frame and sends the same: pixel 2 of port 1.
        panel->walk_mode_box->setCurrentIndex(2);
        panel->walk_controller->setValue(1);
        panel->walk_port->setValue(1);
        panel->walk_pixel->setValue(2);
        QVERIFY(panel->start_walk());
        panel->stop_walk();
        panel->output().sender().flush();
        const auto walked = receiver.frame();
        QVERIFY(walked);
        const std::vector<uint8_t> lit(walked->begin(), walked->begin() + 9);
        QCOMPARE(lit, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0}));
        QCOMPARE(w->PageControl1->currentIndex(), 1); // the edit page shows the walk too

        // A pixel beyond the port is refused with a message.
        panel->walk_pixel->setValue(4);
        messages.shown.clear();
        QVERIFY(!panel->start_walk());
        QCOMPARE(messages.shown.size(), size_t(1));
        QVERIFY(!panel->walking());
    }

    void testEffectJoinsTheEffectList()
    {
        program_folder folder;
        recording_message_sink messages;
        auto w = window_on_new_canvas(folder, &messages, 4, 6);
        wire_three(*w);
        live_output_panel* panel = open_live_output_panel(*w);
        const size_t before = w->document().ZTcolor_list.size();
        panel->test_effect->click();
        QCOMPARE(w->document().ZTcolor_list.size(), before + 1);
        QCOMPARE(current_frame_count(w->document()),
                 int32_t(test_effect_frame_count(w->document(), test_effect_options{})));
        QVERIFY(w->modified());
    }

    void settingsAreSavedWithTheProject()
    {
        program_folder folder;
        recording_message_sink messages;
        auto w = window_on_new_canvas(folder, &messages, 4, 6);
        wire_three(*w);
        QTemporaryDir dir;
        const std::string path = (dir.path() + QStringLiteral("/show.qv")).toStdString();
        w->document().p_savepath = path;
        live_output_panel* panel = open_live_output_panel(*w);
        type_target(*panel, 4321);
        QVERIFY(w->save_file());
        const output_settings_read r = read_output_settings(path, "en");
        QVERIFY(r.problems.empty());
        QCOMPARE(output_of(r.settings, 0).address, std::string("127.0.0.1"));
        QCOMPARE(int(output_of(r.settings, 0).port), 4321);
        QVERIFY(output_of(r.settings, 0).on);
        // The master switch is not kept: the project opened at the next start
        // shows its settings and sends nothing by itself.
        panel->live_on->setChecked(true);
        program_folder folder2;
        auto w2 = window_on_new_canvas(folder2, &messages, 4, 6);
        wire_three(*w2);
        w2->document().p_savepath = path;
        live_output_panel* panel2 = open_live_output_panel(*w2);
        QVERIFY(!panel2->live_on->isChecked());
        QVERIFY(!panel2->output().enabled());
        QCOMPARE(qobject_cast<QLineEdit*>(panel2->live_table->cellWidget(0, 2))->text(), QStringLiteral("127.0.0.1"));
    }
};

QTEST_MAIN(TestLiveOutput)
#include "tst_live_output.moc"
