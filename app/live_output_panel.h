// Live output in a tool window beside the main window: per controller the
// protocol, address, port, start universe or byte offset and on/off, kept
// in the project's side file; a master switch, off at every start; the
// status of each controller; and the walk modes, shown on the view and sent
// to the wall alike. The sending itself lives in the output library.
#pragma once

#include "live_sender.h"
#include "output_settings_file.h"
#include "walk_modes.h"

#include <QElapsedTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class TForm1;

class live_output_panel : public QWidget {
    Q_OBJECT
public:
    live_output_panel(TForm1& window, QWidget* parent);

    void set_language(const QString& lg);
    // Reads the side file of the window's project (defaults without one)
    // and shows its settings; the master switch stays as it is.
    void load_settings();
    // Writes the side file beside the project; false (and a message) when
    // that failed.
    bool save_settings();
    // The window showed this frame on the view: it goes to the wall too.
    void frame_shown(const frame& f);

    live_output& output() { return output_; }
    bool walking() const;
    // Starts the walk the controls describe (its first frame at once);
    // false with a message when the request names no pixel.
    bool start_walk();
    void stop_walk();
    // Appends the test effect for the scope and level the controls give.
    void add_test_effect_clicked();
    // The status column from the sender's counters.
    void refresh_status();

    // Controls, named for the tests.
    QCheckBox* live_on = nullptr;
    QTableWidget* live_table = nullptr;
    QComboBox* walk_mode_box = nullptr;
    QSpinBox* walk_controller = nullptr; // 0: every controller
    QSpinBox* walk_port = nullptr;       // 0: every port
    QSpinBox* walk_pixel = nullptr;      // from 1
    QDoubleSpinBox* walk_speed = nullptr; // chase, pixels per second
    QComboBox* walk_colour_box = nullptr;
    QSpinBox* walk_level = nullptr;
    QPushButton* walk_start = nullptr;
    QPushButton* walk_stop = nullptr;
    QPushButton* test_effect = nullptr;
    QLabel* walk_index = nullptr; // the chase's pixel

private:
    void rebuild_table();
    void table_changed();
    void walk_tick();
    void update_tables();
    walk_request current_request() const;
    void show_problem(const message& m);
    QString tr2(const char* cn, const char* en) const;

    TForm1& window_;
    live_output output_;
    output_settings settings_;
    std::string loaded_for_; // the project path the settings belong to
    QString lg_ = QStringLiteral("cn");
    bool filling_ = false;
    QTimer* walk_timer_ = nullptr;
    QTimer* status_timer_ = nullptr;
    QElapsedTimer walk_clock_;
    QGroupBox* walk_group_ = nullptr;
    std::vector<QLabel*> labels_;
    int tables_position_ = -1;
    std::array<uint8_t, 4> tables_max_{};
    channel_tables tables_cache_;
};

// The panel of the window, or null while it was never opened.
live_output_panel* live_output_panel_of(QWidget* window);
// "实时输出": shows the panel (one per window, made at the first call).
live_output_panel* open_live_output_panel(TForm1& window);
// The window showed a frame: sent to the wall when the panel exists and
// output is on.
void live_frame_shown(QWidget* window, const frame& f);
// The project was replaced (opened, imported) or saved: the panel's
// settings follow it.
void live_project_replaced(QWidget* window);
void live_project_saved(QWidget* window);
