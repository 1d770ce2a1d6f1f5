#include "undo_actions.h"

#include "Unit1.h"
#include "app_paths.h"
#include "busy_cursor.h"
#include "dialogs/colour_effect_editor.h"
#include "dialogs/effect_file_import_dialog.h"
#include "dialogs/screen_recording_dialog.h"
#include "dialogs/text_scroller_dialog.h"
#include "dialogs/video_sampling_dialog.h"
#include "edit_recording.h"
#include "frame_store.h"
#include "ini_file.h"
#include "p_back_dot.h"

#include <QAction>
#include <QInputDialog>
#include <QKeySequence>
#include <QMenu>

#include <exception>

namespace {

// The history and the actions of one window, kept as a child of it.
class undo_controller : public QObject {
public:
    explicit undo_controller(TForm1* window) : QObject(window), window_(window)
    {
        setObjectName("undo_actions");
    }

    TForm1* window_;
    edit_history history;
    QAction* undo = nullptr;
    QAction* redo = nullptr;
    QAction* memory = nullptr;
    edit_history& synced() { return history; }
};

undo_controller* controller_of(TForm1* window)
{
    return window->findChild<undo_controller*>("undo_actions", Qt::FindDirectChildrenOnly);
}

undo_controller& controller(TForm1* window)
{
    undo_controller* c = controller_of(window);
    if (!c)
        c = new undo_controller(window);
    return *c;
}

bool chinese(TForm1* window)
{
    return window->document().lg == "cn";
}

int memory_limit_mb(TForm1* window)
{
    const ini_reader settings(window->paths().settings_file());
    bool ok = false;
    const int mb = settings.value(undo_memory_key, default_undo_memory_mb).toInt(&ok);
    return ok && mb >= 16 ? mb : default_undo_memory_mb;
}

void apply_memory_limit(TForm1* window)
{
    controller(window).history.set_memory_limit(uint64_t(memory_limit_mb(window)) << 20);
}

void ask_memory_limit(TForm1* window)
{
    const bool cn = chinese(window);
    bool ok = false;
    const int mb = QInputDialog::getInt(window, cn ? QString::fromUtf8("撤销") : QStringLiteral("Undo"),
                                        cn ? QString::fromUtf8("撤销历史最多占用内存 (MB)：")
                                           : QStringLiteral("Memory the undo history may hold (MB):"),
                                        memory_limit_mb(window), 16, 1 << 20, 64, &ok);
    if (!ok)
        return;
    if (!write_user_setting(window->paths(), undo_memory_key, QString::number(mb))) {
        window->show_bilingual("无法保存设置文件 " + window->paths().user_settings_file().toStdString(),
                               "Cannot write the settings file " + window->paths().user_settings_file().toStdString());
        return;
    }
    apply_memory_limit(window);
    refresh_undo_actions(window);
}

// The view after the document was put back: grid and dots placed, the
// trees, the timeline as its frames now are, the title.
void show_restored(TForm1* window, const history_change& change)
{
    project_document& doc = window->document();
    if (change.layout && doc.z_pbackdot) {
        Tp_back_dot& store = *doc.z_pbackdot;
        try {
            if (!store.in_step(doc.p_canvas, doc))
                store.rsize(doc.p_canvas, doc, doc.TextBmp ? &*doc.TextBmp : nullptr);
            else if (change.grid)
                store.view()->updat_vabo_dot(store.z_back_dot.dot);
        } catch (const std::exception&) {
            window->show_failure(failure_point::new_canvas_or_rebuild);
        }
        doc.tree_chang_bool = true;
        window->refresh_controller_tree();
    }
    if (change.effects)
        window->left_tree2();
    if (change.frames || change.effects) {
        // The timeline as it was, the playhead included.
        timeline_view v;
        v.columns = doc.TotalFrames;
        v.scroll_max = std::max(current_frame_count(doc) - 1, 0);
        v.grid1_enabled = doc.TotalFrames >= 2;
        v.status = total_frames_text(doc.TotalFrames);
        window->apply_timeline(v);
    }
    window->set_modified(!controller(window).history.at_saved());
    window->Panel3->update();
    window->update();
}

edit_kind generator_kind(TForm1* window)
{
    if (window->Form13 && window->Form13->isVisible())
        return edit_kind::text_scroller;
    if (window->Form14 && window->Form14->isVisible())
        return edit_kind::video_sampling;
    if (window->Form15 && window->Form15->isVisible())
        return edit_kind::screen_recording;
    if (window->Form12 && window->Form12->isVisible())
        return edit_kind::effect_import;
    return edit_kind::colour_editor;
}

} // namespace

void install_undo_actions(TForm1* window, QMenu* home_menu)
{
    undo_controller& c = controller(window);
    apply_memory_limit(window);
    c.undo = new QAction(window);
    c.undo->setObjectName("m_undo");
    c.undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    c.redo = new QAction(window);
    c.redo->setObjectName("m_redo");
    c.redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    c.memory = new QAction(window);
    c.memory->setObjectName("m_undo_memory");
    for (QAction* a : {c.undo, c.redo}) {
        // Also heard over the frame tools and generators beside the window;
        // a text field's own undo still takes its keys first.
        a->setShortcutContext(Qt::ApplicationShortcut);
        window->addAction(a); // heard with the menu closed
    }
    QObject::connect(c.undo, &QAction::triggered, window, [window] { undo_step(window); });
    QObject::connect(c.redo, &QAction::triggered, window, [window] { redo_step(window); });
    QObject::connect(c.memory, &QAction::triggered, window, [window] { ask_memory_limit(window); });
    if (home_menu) {
        QAction* first = home_menu->actions().isEmpty() ? nullptr : home_menu->actions().first();
        home_menu->insertAction(first, c.undo);
        home_menu->insertAction(first, c.redo);
        home_menu->insertAction(first, c.memory);
        home_menu->insertSeparator(first);
        QObject::connect(home_menu, &QMenu::aboutToShow, window, [window] { refresh_undo_actions(window); });
    }
    refresh_undo_actions(window);
}

edit_history& undo_history(TForm1* window)
{
    return controller(window).synced();
}

void undo_project_replaced(TForm1* window)
{
    controller(window).history.clear(window->document());
    refresh_undo_actions(window);
}

void undo_project_saved(TForm1* window)
{
    controller(window).synced().mark_saved();
}

void undo_before_mouse_down(TForm1* window, mouse_button button, float x, float y)
{
    try {
        if (const auto plan = plan_mouse_down(window->document(), window->tools(), button, x, y))
            begin_planned(undo_history(window), window->document(), *plan);
    } catch (const std::exception&) {
        // A damaged layout fails the gesture itself, which says so.
        undo_history(window).cancel(window->document());
    }
}

void undo_before_mouse_move(TForm1* window, float x, float y)
{
    try {
        if (const auto plan = plan_mouse_move(window->document(), window->tools(), x, y))
            begin_planned(undo_history(window), window->document(), *plan);
    } catch (const std::exception&) {
        undo_history(window).cancel(window->document());
    }
}

void undo_after_gesture(TForm1* window)
{
    edit_history& h = undo_history(window);
    try {
        if (commit_unless_stroke(h, window->document(), window->tools()))
            refresh_undo_actions(window);
    } catch (const std::exception&) {
        // What the step could not keep cannot be undone: the history starts
        // again from here rather than undo into a wrong state.
        h.clear(window->document());
        refresh_undo_actions(window);
    }
}

void undo_recorded(TForm1* window, edit_kind kind, const edit_scope& scope, const std::function<void()>& edit)
{
    edit_history& h = undo_history(window);
    h.begin(window->document(), kind, scope);
    try {
        edit();
    } catch (...) {
        h.commit(window->document());
        refresh_undo_actions(window);
        throw;
    }
    try {
        h.commit(window->document());
    } catch (const std::exception&) {
        h.clear(window->document());
    }
    refresh_undo_actions(window);
}

void undo_frames_appended(TForm1* window)
{
    if (undo_history(window).record_appended_frames(window->document(), generator_kind(window)))
        refresh_undo_actions(window);
}

void undo_step(TForm1* window)
{
    edit_history& h = undo_history(window);
    if (!h.can_undo() && !h.recording())
        return;
    const busy_cursor busy;
    const history_change change = undo_edit(h, window->document(), window->tools());
    show_restored(window, change);
    refresh_undo_actions(window);
}

void redo_step(TForm1* window)
{
    edit_history& h = undo_history(window);
    if (!h.can_redo())
        return;
    const busy_cursor busy;
    const history_change change = redo_edit(h, window->document(), window->tools());
    show_restored(window, change);
    refresh_undo_actions(window);
}

void refresh_undo_actions(TForm1* window)
{
    undo_controller* c = controller_of(window);
    if (!c || !c->undo)
        return;
    const edit_history& h = c->history;
    const std::string& lg = window->document().lg;
    const bool cn = chinese(window);
    // An open stroke of single dots is undone as a whole.
    const std::optional<edit_kind> undo_kind = h.recording() ? h.open_kind() : h.undo_kind();
    c->undo->setEnabled(undo_kind.has_value());
    c->undo->setText(QString::fromStdString(undo_kind ? undo_text(*undo_kind, lg) : (cn ? "撤销" : "Undo")));
    const std::optional<edit_kind> redo_kind = h.recording() ? std::nullopt : h.redo_kind();
    c->redo->setEnabled(redo_kind.has_value());
    c->redo->setText(QString::fromStdString(redo_kind ? redo_text(*redo_kind, lg) : (cn ? "重做" : "Redo")));
    c->memory->setText(cn ? QString::fromUtf8("撤销内存上限：%1 MB").arg(memory_limit_mb(window))
                          : QStringLiteral("Undo memory limit: %1 MB").arg(memory_limit_mb(window)));
}
