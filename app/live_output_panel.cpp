#include "live_output_panel.h"

#include "Unit1.h"
#include "dialogs/sd_export_dialog.h"
#include "frame_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

enum column { col_on, col_protocol, col_address, col_port, col_start, col_status, column_count };

constexpr live_protocol protocols[] = {live_protocol::ddp, live_protocol::e131_unicast,
                                       live_protocol::e131_multicast};

QString status_text(const controller_status& s, bool cn)
{
    if (!s.sending)
        return QString::fromStdString(s.not_sending);
    QString t = cn ? QString::fromUtf8("%1 帧/秒，%2 包，%3 错误").arg(s.frames_per_second, 0, 'f', 0).arg(s.packets).arg(s.errors)
                   : QStringLiteral("%1 fps, %2 packets, %3 errors").arg(s.frames_per_second, 0, 'f', 0).arg(s.packets).arg(s.errors);
    if (!s.last_error.empty())
        t += QStringLiteral(" (") + QString::fromStdString(s.last_error) + QStringLiteral(")");
    return t;
}

} // namespace

live_output_panel::live_output_panel(TForm1& window, QWidget* parent) : QWidget(parent), window_(window)
{
    setObjectName(QStringLiteral("live_output_panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    live_on = new QCheckBox(this);
    live_on->setObjectName(QStringLiteral("live_on"));
    layout->addWidget(live_on);

    live_table = new QTableWidget(0, column_count, this);
    live_table->setObjectName(QStringLiteral("live_table"));
    live_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(live_table, 1);

    walk_group_ = new QGroupBox(this);
    walk_group_->setObjectName(QStringLiteral("live_walk"));
    auto* form = new QFormLayout(walk_group_);
    auto row = [&](QWidget* w) {
        auto* label = new QLabel(walk_group_);
        labels_.push_back(label);
        form->addRow(label, w);
    };
    walk_mode_box = new QComboBox(walk_group_);
    walk_mode_box->setObjectName(QStringLiteral("walk_mode"));
    row(walk_mode_box);
    walk_controller = new QSpinBox(walk_group_);
    walk_controller->setObjectName(QStringLiteral("walk_controller"));
    walk_controller->setRange(0, 9999);
    row(walk_controller);
    walk_port = new QSpinBox(walk_group_);
    walk_port->setObjectName(QStringLiteral("walk_port"));
    walk_port->setRange(0, max_ports_per_controller);
    row(walk_port);
    walk_pixel = new QSpinBox(walk_group_);
    walk_pixel->setObjectName(QStringLiteral("walk_pixel"));
    walk_pixel->setRange(1, 1 << 24);
    row(walk_pixel);
    walk_speed = new QDoubleSpinBox(walk_group_);
    walk_speed->setObjectName(QStringLiteral("walk_speed"));
    walk_speed->setRange(0.5, 1000.0);
    walk_speed->setValue(10.0);
    row(walk_speed);
    walk_colour_box = new QComboBox(walk_group_);
    walk_colour_box->setObjectName(QStringLiteral("walk_colour"));
    walk_colour_box->addItems({QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B"), QStringLiteral("W")});
    row(walk_colour_box);
    walk_level = new QSpinBox(walk_group_);
    walk_level->setObjectName(QStringLiteral("walk_level"));
    walk_level->setRange(0, 255);
    walk_level->setValue(255);
    row(walk_level);
    auto* buttons = new QHBoxLayout;
    walk_start = new QPushButton(walk_group_);
    walk_start->setObjectName(QStringLiteral("walk_start"));
    walk_stop = new QPushButton(walk_group_);
    walk_stop->setObjectName(QStringLiteral("walk_stop"));
    test_effect = new QPushButton(walk_group_);
    test_effect->setObjectName(QStringLiteral("live_test_effect"));
    buttons->addWidget(walk_start);
    buttons->addWidget(walk_stop);
    buttons->addWidget(test_effect);
    form->addRow(buttons);
    walk_index = new QLabel(walk_group_);
    walk_index->setObjectName(QStringLiteral("walk_index"));
    form->addRow(walk_index);
    layout->addWidget(walk_group_);

    walk_timer_ = new QTimer(this);
    walk_timer_->setInterval(30); // the playback tick
    status_timer_ = new QTimer(this);
    status_timer_->setInterval(500);
    connect(walk_timer_, &QTimer::timeout, this, &live_output_panel::walk_tick);
    connect(status_timer_, &QTimer::timeout, this, &live_output_panel::refresh_status);
    status_timer_->start();

    connect(live_on, &QCheckBox::toggled, this, [this](bool on) {
        output_.set_enabled(on);
        refresh_status();
    });
    connect(walk_start, &QPushButton::clicked, this, [this] { start_walk(); });
    connect(walk_stop, &QPushButton::clicked, this, &live_output_panel::stop_walk);
    connect(test_effect, &QPushButton::clicked, this, &live_output_panel::add_test_effect_clicked);
    set_language(window_.language());
    load_settings();
}

QString live_output_panel::tr2(const char* cn, const char* en) const
{
    return lg_ == QLatin1String("cn") ? QString::fromUtf8(cn) : QString::fromUtf8(en);
}

void live_output_panel::set_language(const QString& lg)
{
    lg_ = lg;
    output_.lg = lg.toStdString();
    live_on->setText(tr2("实时输出到控制器", "Send to the controllers live"));
    live_table->setHorizontalHeaderLabels({tr2("开", "On"), tr2("协议", "Protocol"), tr2("地址", "Address"),
                                           tr2("端口", "Port"), tr2("起始Universe / 字节偏移", "Start universe / byte offset"),
                                           tr2("状态", "Status")});
    walk_group_->setTitle(tr2("走线检查", "Walk"));
    const char* names[][2] = {{"模式", "Mode"},         {"控制器（0=全部）", "Controller (0 = all)"},
                              {"端口（0=全部）", "Port (0 = all)"}, {"像素", "Pixel"},
                              {"速度（点/秒）", "Speed (pixels/s)"}, {"颜色", "Colour"},
                              {"亮度", "Level"}};
    for (size_t i = 0; i < labels_.size() && i < std::size(names); ++i)
        labels_[i]->setText(tr2(names[i][0], names[i][1]));
    const int mode = std::max(walk_mode_box->currentIndex(), 0);
    walk_mode_box->clear();
    walk_mode_box->addItems({tr2("识别端口", "Identify"), tr2("追点", "Chase"), tr2("单个像素", "Pixel N of port P"),
                             tr2("全亮（功率检查）", "Full colour (power check)")});
    walk_mode_box->setCurrentIndex(mode);
    walk_start->setText(tr2("开始", "Start"));
    walk_stop->setText(tr2("停止", "Stop"));
    test_effect->setText(tr2("测试效果", "Test"));
    if (window())
        window()->setWindowTitle(tr2("实时输出", "Live output"));
    rebuild_table();
}

void live_output_panel::load_settings()
{
    const project_document& doc = window_.document();
    loaded_for_ = doc.p_savepath;
    settings_ = {};
    if (!doc.p_savepath.empty()) {
        const output_settings_read r = read_output_settings(doc.p_savepath, lg_.toStdString());
        settings_ = r.settings;
        for (const message& m : r.problems)
            show_problem(m);
    }
    output_.set_settings(settings_);
    output_.invalidate();
    rebuild_table();
}

bool live_output_panel::save_settings()
{
    const project_document& doc = window_.document();
    if (doc.p_savepath.empty())
        return false;
    loaded_for_ = doc.p_savepath;
    if (const auto problem = write_output_settings(doc.p_savepath, settings_, lg_.toStdString())) {
        show_problem(*problem);
        return false;
    }
    return true;
}

void live_output_panel::show_problem(const message& m)
{
    window_.show_message(m);
}

void live_output_panel::rebuild_table()
{
    const project_document& doc = window_.document();
    filling_ = true;
    const int rows = static_cast<int>(doc.Tcontroller.size());
    live_table->setRowCount(rows);
    for (int c = 0; c < rows; ++c) {
        const controller_output o = output_of(settings_, static_cast<size_t>(c));
        live_table->setVerticalHeaderItem(c, new QTableWidgetItem(QString::number(c + 1)));
        auto* on = new QCheckBox(live_table);
        on->setChecked(o.on);
        auto* protocol = new QComboBox(live_table);
        protocol->addItems({QStringLiteral("DDP"), QStringLiteral("E1.31"), tr2("E1.31 组播", "E1.31 multicast")});
        protocol->setCurrentIndex(static_cast<int>(o.protocol));
        auto* address = new QLineEdit(QString::fromStdString(o.address), live_table);
        address->setPlaceholderText(o.protocol == live_protocol::e131_multicast ? tr2("本机接口地址", "this computer's interface")
                                                                                : QStringLiteral("192.168.1.50"));
        auto* port = new QSpinBox(live_table);
        port->setRange(0, 65535);
        port->setSpecialValueText(QString::number(effective_port(o)));
        port->setValue(o.port);
        auto* start = new QSpinBox(live_table);
        if (o.protocol == live_protocol::ddp) {
            start->setRange(0, INT32_MAX);
            start->setValue(static_cast<int>(std::min<uint32_t>(o.byte_offset, INT32_MAX)));
        } else {
            start->setRange(e131_first_universe, e131_last_universe);
            start->setValue(o.start_universe);
        }
        live_table->setCellWidget(c, col_on, on);
        live_table->setCellWidget(c, col_protocol, protocol);
        live_table->setCellWidget(c, col_address, address);
        live_table->setCellWidget(c, col_port, port);
        live_table->setCellWidget(c, col_start, start);
        live_table->setItem(c, col_status, new QTableWidgetItem);
        connect(on, &QCheckBox::toggled, this, &live_output_panel::table_changed);
        connect(protocol, &QComboBox::currentIndexChanged, this, [this] {
            table_changed();
            rebuild_table(); // the start column changes its meaning
        });
        connect(address, &QLineEdit::editingFinished, this, &live_output_panel::table_changed);
        connect(port, &QSpinBox::valueChanged, this, &live_output_panel::table_changed);
        connect(start, &QSpinBox::valueChanged, this, &live_output_panel::table_changed);
    }
    filling_ = false;
    refresh_status();
}

void live_output_panel::table_changed()
{
    if (filling_)
        return;
    output_settings s = settings_;
    for (int c = 0; c < live_table->rowCount(); ++c) {
        controller_output o = output_of(s, static_cast<size_t>(c));
        const auto* protocol = qobject_cast<QComboBox*>(live_table->cellWidget(c, col_protocol));
        const live_protocol p = protocols[std::clamp(protocol->currentIndex(), 0, 2)];
        const auto* start = qobject_cast<QSpinBox*>(live_table->cellWidget(c, col_start));
        const bool was_ddp = o.protocol == live_protocol::ddp;
        o.protocol = p;
        o.on = qobject_cast<QCheckBox*>(live_table->cellWidget(c, col_on))->isChecked();
        o.address = qobject_cast<QLineEdit*>(live_table->cellWidget(c, col_address))->text().trimmed().toStdString();
        o.port = static_cast<uint16_t>(qobject_cast<QSpinBox*>(live_table->cellWidget(c, col_port))->value());
        // The start column shows the offset for DDP and the universe for
        // E1.31, as the protocol was when the row was filled.
        if (was_ddp)
            o.byte_offset = static_cast<uint32_t>(start->value());
        else
            o.start_universe = static_cast<uint16_t>(start->value());
        set_output_of(s, static_cast<size_t>(c), o);
    }
    if (s == settings_)
        return;
    settings_ = s;
    output_.set_settings(settings_);
    window_.set_modified(true);
    refresh_status();
}

void live_output_panel::refresh_status()
{
    project_document& doc = window_.document();
    if (window_.language() != lg_) {
        set_language(window_.language());
        return;
    }
    if (doc.p_savepath != loaded_for_) {
        // A new project (or one opened elsewhere): its own side file.
        load_settings();
        return;
    }
    if (live_table->rowCount() != static_cast<int>(doc.Tcontroller.size())) {
        rebuild_table();
        return;
    }
    const std::vector<controller_status> status = output_.status(doc);
    const bool cn = lg_ == QLatin1String("cn");
    for (int c = 0; c < live_table->rowCount() && c < static_cast<int>(status.size()); ++c)
        if (QTableWidgetItem* item = live_table->item(c, col_status)) {
            QString text = status_text(status[static_cast<size_t>(c)], cn);
            if (!output_.enabled())
                text.clear();
            if (item->text() != text)
                item->setText(text);
        }
}

void live_output_panel::update_tables()
{
    // The SD export's gamma and maxima as its dialog stands now, without
    // PWM inversion, which belongs to the card's drivers.
    project_document& doc = window_.document();
    const int position = window_.Form10 && window_.Form10->TrackBar1 ? window_.Form10->TrackBar1->value()
                                                                     : gamma_position_default;
    if (position != tables_position_ || doc.output.color_max != tables_max_) {
        tables_position_ = position;
        tables_max_ = doc.output.color_max;
        tables_cache_ = setgamaa(position / 10.0, tables_max_, false);
    }
    output_.set_tables(tables_cache_, doc.output.rgb_ord);
}

void live_output_panel::frame_shown(const frame& f)
{
    if (!output_.enabled())
        return;
    if (window_.document().p_savepath != loaded_for_)
        load_settings();
    update_tables();
    output_.show(window_.document(), f);
}

walk_request live_output_panel::current_request() const
{
    walk_request r;
    r.mode = static_cast<walk_mode>(std::clamp(walk_mode_box->currentIndex(), 0, 3));
    r.controller = walk_controller->value() - 1;
    r.port = walk_port->value() - 1;
    r.position = r.mode == walk_mode::pixel ? walk_pixel->value() - 1 : 0;
    r.colour = static_cast<walk_colour>(std::clamp(walk_colour_box->currentIndex(), 0, 3));
    r.level = static_cast<uint8_t>(walk_level->value());
    return r;
}

bool live_output_panel::walking() const
{
    return walk_timer_->isActive();
}

bool live_output_panel::start_walk()
{
    const walk_request r = current_request();
    if (const auto problem = check_walk_request(window_.document(), r, lg_.toStdString())) {
        show_problem(*problem);
        return false;
    }
    // Playback would overwrite the walk on the view and the wall.
    window_.Timer1->stop();
    // The view must show what the wall shows: the design page shows no frame
    // colours, and the general page does not yet redraw its dots for a frame
    // shown outside the timeline, so the walk runs on the edit page.
    if (window_.PageControl1->currentIndex() != edit_page)
        window_.PageControl1->setCurrentIndex(edit_page);
    walk_clock_.start();
    walk_timer_->start();
    walk_tick();
    return true;
}

void live_output_panel::stop_walk()
{
    walk_timer_->stop();
    walk_index->clear();
}

void live_output_panel::walk_tick()
{
    const project_document& doc = window_.document();
    walk_request r = current_request();
    if (check_walk_request(doc, r, lg_.toStdString())) {
        stop_walk();
        return;
    }
    const int64_t elapsed = walk_clock_.elapsed();
    if (r.mode == walk_mode::chase) {
        r.position = chase_position(elapsed, walk_speed->value(), longest_port(doc, r.controller, r.port));
        walk_index->setText(tr2("像素 ", "Pixel ") + QString::number(r.position + 1));
        window_.set_status_text(3, walk_index->text());
    } else {
        walk_index->clear();
    }
    r.blink_on = identify_blink_on(elapsed);
    window_.yanshi(walk_frame(doc, r));
}

void live_output_panel::add_test_effect_clicked()
{
    test_effect_options o;
    o.controller = walk_controller->value() - 1;
    o.port = walk_port->value() - 1;
    o.level = static_cast<uint8_t>(walk_level->value());
    project_document& doc = window_.document();
    if (const auto problem = add_test_effect(doc, o)) {
        show_problem(*problem);
        return;
    }
    window_.timeline_refresh();
    window_.left_tree2();
    window_.set_modified(true);
}

live_output_panel* live_output_panel_of(QWidget* window)
{
    return window ? window->findChild<live_output_panel*>(QStringLiteral("live_output_panel")) : nullptr;
}

live_output_panel* open_live_output_panel(TForm1& window)
{
    live_output_panel* panel = live_output_panel_of(&window);
    if (!panel) {
        auto* frame = new QWidget(&window, Qt::Tool);
        frame->setObjectName(QStringLiteral("live_output_window"));
        frame->resize(760, 520);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new live_output_panel(window, frame);
        layout->addWidget(panel);
    }
    panel->set_language(window.language());
    panel->window()->show();
    panel->window()->raise();
    return panel;
}

void live_frame_shown(QWidget* window, const frame& f)
{
    if (live_output_panel* panel = live_output_panel_of(window))
        panel->frame_shown(f);
}

void live_project_replaced(QWidget* window)
{
    if (live_output_panel* panel = live_output_panel_of(window))
        panel->load_settings();
}

void live_project_saved(QWidget* window)
{
    if (live_output_panel* panel = live_output_panel_of(window))
        panel->save_settings();
}
