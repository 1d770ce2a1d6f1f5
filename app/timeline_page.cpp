// The main window's effect tree, timeline grids, playback and frame
// editing: the handlers read the widgets, call the effect functions and
// show what they report.
#include "Unit1.h"
#include "edit_recording.h"
#include "undo_actions.h"

#include "busy_cursor.h"
#include "canvas_interaction.h"
#include "dialogs/sd_export_dialog.h"
#include "frame_dialogs.h"
#include "live_output_panel.h"
#include "playback.h"
#include "white_channel.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

frame_range selected_range(const QTableWidget* grid)
{
    const QList<QTableWidgetSelectionRange> ranges = grid->selectedRanges();
    if (ranges.isEmpty()) {
        const int c = std::max(grid->currentColumn(), 0);
        return {c, c};
    }
    int first = ranges.front().leftColumn(), last = ranges.front().rightColumn();
    for (const QTableWidgetSelectionRange& r : ranges) {
        first = std::min(first, r.leftColumn());
        last = std::max(last, r.rightColumn());
    }
    return {first, last};
}

} // namespace

void TForm1::connect_timeline()
{
    connect(b_cj_add, &QPushButton::clicked, this, &TForm1::b_cj_addClick);
    connect(b_cj_del, &QPushButton::clicked, this, &TForm1::b_cj_delClick);
    connect(TreeView2, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { TreeView2Change(item); });
    connect(TreeView2, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { TreeView2Change(item); });

    // Selecting a column shows its frame, whether a user or playback moved it.
    connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this](int row, int column, int, int) {
        if (column >= 0 && selection_shows_frame(1, row, doc_.p_canvas.list_RGBWY_p))
            show_timeline_frame(column);
    });
    connect(StringGrid2, &QTableWidget::currentCellChanged, this, [this](int row, int column, int, int) {
        if (column >= 0 && selection_shows_frame(2, row, doc_.p_canvas.list_RGBWY_p))
            show_timeline_frame(column);
    });
    // StringGrid1FixedCellClick: the header row jumps to the fourth frame.
    connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row != 0)
            return;
        if (const auto c = header_click_column(current_frame_count(doc_)))
            StringGrid1->setCurrentCell(1, *c);
    });

    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    auto start = [this] { Timer1->start(); };
    auto halt = [this] { Timer1->stop(); };
    auto first = [this] {
        if (const auto c = first_frame_column(StringGrid1->columnCount())) {
            StringGrid1->setCurrentCell(1, *c);
            StringGrid2->setCurrentCell(0, *c);
        }
    };
    auto last_one = [this] {
        if (const auto c = last_frame_column(StringGrid1->columnCount())) {
            StringGrid1->setCurrentCell(1, *c);
            StringGrid2->setCurrentCell(0, *c);
        }
    };
    connect(play, &QToolButton::clicked, this, start);
    connect(stop, &QToolButton::clicked, this, halt);
    connect(First, &QToolButton::clicked, this, first);
    connect(last, &QToolButton::clicked, this, last_one);
    connect(Button3, &QToolButton::clicked, this, [this] {
        Timer1->start();
        tim_mov->stop();
    });
    connect(Button4, &QToolButton::clicked, this, halt);
    connect(Button5, &QToolButton::clicked, this, first);
    connect(Button6, &QToolButton::clicked, this, last_one);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this](int position) {
        const auto c = scrollbar_column(position, current_frame_count(doc_));
        if (!c)
            return;
        if (doc_.p_canvas.list_RGBWY_p == rgb_view)
            StringGrid1->setCurrentCell(1, *c);
        else
            StringGrid2->setCurrentCell(0, *c);
    });
}

void TForm1::connect_frame_editing()
{
    Form5 = new TForm5(*this);
    Form6 = new TForm6(*this);
    Form7 = new TForm7(*this);
    Form8 = new TForm8(*this);
    Form9 = new TForm9(*this);
    Form10 = new TForm10(*this);
    connect(oubsd, &QToolButton::clicked, this, &TForm1::oubsdClick);
    auto open = [this](QDialog* dialog, bool available) {
        if (!available)
            return;
        dialog->show();
        dialog->raise();
    };
    connect(copy2, &QToolButton::clicked, this, [=, this] { open(Form5, frame_dialogs_available(doc_)); });
    connect(cut2, &QToolButton::clicked, this, [=, this] { open(Form7, frame_dialogs_available(doc_)); });
    connect(del2, &QToolButton::clicked, this, [=, this] { open(Form8, frame_dialogs_available(doc_)); });
    connect(double_, &QToolButton::clicked, this, [=, this] { open(Form9, frame_dialogs_available(doc_)); });
    connect(pate2, &QToolButton::clicked, this, [=, this] { open(Form6, paste_available(doc_)); });
    connect(block2, &QToolButton::clicked, this, [this] {
        guarded([this] { apply_canvas_response(choose_region_operation(doc_, tools_)); });
        block2->setChecked(tools_.p_state.get_key_value() == m_mk);
    });

    // Both grids' menus run the same handlers; the W grid's items carry a
    // "w_" prefix.
    for (const QString prefix : {QString(), QStringLiteral("w_")}) {
        auto item = [this, &prefix](const char* name) { return findChild<QAction*>(prefix + name); };
        connect(item("N5"), &QAction::triggered, this,
                [this] { apply_edit(popup_copy(doc_, current_selection(), *sink_)); });
        // Each edit of the frames is one step to undo.
        auto recorded = [this](edit_kind kind, const edit_scope& scope, auto run) {
            edit_outcome out;
            undo_recorded(this, kind, scope, [&] { out = run(); });
            apply_edit(out);
        };
        connect(item("N10"), &QAction::triggered, this, [this, recorded] {
            const timeline_selection s = current_selection();
            recorded(edit_kind::timeline_paste, popup_paste_scope(doc_, s, false),
                     [&] { return popup_paste(doc_, s, false, *sink_); });
        });
        connect(item("N11"), &QAction::triggered, this, [this, recorded] {
            const timeline_selection s = current_selection();
            recorded(edit_kind::timeline_paste, popup_paste_scope(doc_, s, true),
                     [&] { return popup_paste(doc_, s, true, *sink_); });
        });
        connect(item("N8"), &QAction::triggered, this, [this, recorded] {
            const timeline_selection s = current_selection();
            recorded(edit_kind::timeline_cut, popup_range_scope(doc_, s), [&] { return popup_cut(doc_, s, *sink_); });
        });
        connect(item("N7"), &QAction::triggered, this, [this, recorded] {
            const timeline_selection s = current_selection();
            recorded(edit_kind::timeline_delete, popup_range_scope(doc_, s),
                     [&] { return popup_delete(doc_, s, *sink_); });
        });
        connect(item("N9"), &QAction::triggered, this, [this] {
            if (frame_dialogs_available(doc_)) {
                Form9->show();
                Form9->raise();
            }
        });
    }
    const std::pair<const char*, white_item> conversions[] = {{"RGBWRGB1", white_item::RGBWRGB1},
                                                              {"RGBWRGB2", white_item::RGBWRGB2},
                                                              {"MenuItem13", white_item::MenuItem13},
                                                              {"MenuItem14", white_item::MenuItem14}};
    for (const auto& [name, which] : conversions) {
        const white_item w = which;
        connect(findChild<QAction*>(name), &QAction::triggered, this, [this, w] {
            const timeline_selection s = current_selection();
            edit_outcome out;
            undo_recorded(this, edit_kind::white_conversion, white_scope(doc_, s),
                          [&] { out = convert_white_range(doc_, w, s, *sink_); });
            apply_edit(out);
        });
    }
}

void TForm1::apply_timeline(const timeline_view& v)
{
    // Changing the columns moves the grids' current cells: that must not
    // show frames or move the playhead.
    const QSignalBlocker quiet1(StringGrid1);
    const QSignalBlocker quiet2(StringGrid2);
    const QSignalBlocker quiet3(ScrollBar1);
    StringGrid1->setColumnCount(v.columns);
    StringGrid2->setColumnCount(v.columns);
    for (int k = 0; k < v.columns; ++k) {
        const QString number = QString::fromStdString(timeline_header(k));
        if (QTableWidgetItem* cell = StringGrid1->item(0, k)) {
            if (cell->text() != number)
                cell->setText(number);
        } else {
            auto* header = new QTableWidgetItem(number);
            header->setFlags(Qt::ItemIsEnabled);
            header->setTextAlignment(Qt::AlignCenter);
            StringGrid1->setItem(0, k, header);
        }
    }
    ScrollBar1->setMaximum(v.scroll_max);
    StringGrid1->setEnabled(v.grid1_enabled);
    set_status_text(4, QString::fromStdString(v.status));
    StringGrid1->viewport()->update();
    StringGrid2->viewport()->update();
}

void TForm1::timeline_refresh()
{
    apply_timeline(::timeline_refresh(doc_));
    // The generators end with this refresh: what they appended is a step.
    undo_frames_appended(this);
}

void TForm1::select_timeline_column(int column)
{
    // In the W view the W grid's selection is the one that shows the frame.
    StringGrid1->setCurrentCell(1, column);
    if (doc_.p_canvas.list_RGBWY_p != rgb_view)
        StringGrid2->setCurrentCell(0, column);
}

timeline_selection TForm1::current_selection() const
{
    return {selected_range(StringGrid1), selected_range(StringGrid2)};
}

void TForm1::apply_edit(const edit_outcome& outcome)
{
    if (outcome.timeline) {
        apply_timeline(*outcome.timeline);
        set_modified(true);
    }
    if (outcome.select_column) {
        // Column 0 shows frame 0, even when it was the current cell already.
        {
            const QSignalBlocker quiet(StringGrid1);
            StringGrid1->setCurrentCell(-1, -1);
        }
        StringGrid1->setCurrentCell(1, *outcome.select_column);
    }
}

void TForm1::show_timeline_frame(int column)
{
    guarded([&] {
        const show_status shown = show_frame(doc_, tools_, copies_, PageControl1->currentIndex(), column);
        if (shown == show_status::nothing)
            return;
        tim_mov->stop();
        update_view();
        if (const tcolor_list_class* effect = current_effect(doc_);
            effect && column >= 0 && column < static_cast<int>(effect->ZTcolor.size()))
            live_frame_shown(this, effect->ZTcolor[static_cast<size_t>(column)]);
    });
}

void TForm1::yanshi(const frame& f)
{
    guarded([&] {
        ::yanshi(doc_, copies_, PageControl1->currentIndex(), f, *sink_);
        update_view();
        live_frame_shown(this, f);
    });
}

void TForm1::Timer1Timer()
{
    const auto tick = playback_step(doc_.TotalFrames_d, current_frame_count(doc_));
    if (!tick)
        return;
    select_timeline_column(tick->column);
    doc_.TotalFrames_d = tick->next_playhead;
}

void TForm1::set_channel_view(uint8_t view)
{
    doc_.p_canvas.list_RGBWY_p = view;
    SpeedButton30->setChecked(view == rgb_view);
    SpeedButton31->setChecked(view != rgb_view);
    StringGrid1->setEnabled(view == rgb_view);
    StringGrid2->setEnabled(view != rgb_view);
}

void TForm1::oubsdClick()
{
    // Shown without waiting; its show event fills the colour boxes.
    Form10->show();
    Form10->raise();
    Form10->activateWindow();
}

void TForm1::b_cj_addClick()
{
    undo_recorded(this, edit_kind::add_effect, add_effect_scope(doc_), [this] { apply_timeline(add_effect(doc_)); });
    left_tree2();
    set_modified(true);
}

void TForm1::b_cj_delClick()
{
    undo_recorded(this, edit_kind::delete_effect, delete_effect_scope(doc_),
                  [this] { apply_timeline(delete_current_effect(doc_)); });
    left_tree2();
    set_modified(true);
}

void TForm1::TreeView2Change(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const int level = item->parent() ? 1 : 0;
    const int index = level == 0 ? TreeView2->indexOfTopLevelItem(item) : -1;
    if (const auto v = select_effect(doc_, index, level)) {
        apply_timeline(*v);
        if (index < TreeView2->topLevelItemCount())
            Button2->setText(TreeView2->topLevelItem(index)->text(0));
    }
}
