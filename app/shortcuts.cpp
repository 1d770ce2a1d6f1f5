// The keys a desktop user reaches for first, shown beside the commands in
// the project menu: files, playback, first and last frame, deleting the
// selection, zoom and fit to window. They work in the whole main window,
// with the menu closed.
#include "Unit1.h"

#include "fit_to_window.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

void TForm1::build_shortcuts()
{
    const std::pair<QAction*, QKeySequence> files[] = {
        {m_new, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {m_open, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {m_save, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {m_saveas, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {m_exit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const auto& [action, keys] : files) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action); // a hidden menu's keys would not be heard
    }

    m_view = new QMenu(QString::fromUtf8("视图"), this);
    m_view->setObjectName("m_view");
    PopupMenu1->insertMenu(Lang1->menuAction(), m_view);
    auto command = [this](const char* name, const char* caption, QList<QKeySequence> keys) {
        auto* a = m_view->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    m_zoomin = command("m_zoomin", "放大", {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)});
    m_zoomout = command("m_zoomout", "缩小", {QKeySequence(Qt::Key_Minus)});
    m_fit = command("m_fit", "适应窗口", {QKeySequence(Qt::CTRL | Qt::Key_0)});
    m_view->addSeparator();
    m_playstop = command("m_playstop", "播放/停止", {QKeySequence(Qt::Key_Space)});
    m_firstframe = command("m_firstframe", "首帧", {QKeySequence(Qt::Key_Home)});
    m_lastframe = command("m_lastframe", "末帧", {QKeySequence(Qt::Key_End)});
    m_view->addSeparator();
    m_delsel = command("m_delsel", "删除选中", {QKeySequence(QKeySequence::Delete)});

    // The zoom commands also sit at the right of the status bar.
    for (QAction* a : {m_zoomout, m_zoomin, m_fit}) {
        auto* b = new QToolButton(statusBar());
        b->setObjectName(a->objectName() + "_button");
        b->setDefaultAction(a);
        b->setAutoRaise(true);
        b->setStyleSheet("QToolButton { padding: 0px 2px; }"); // room for the panels beside them
        statusBar()->addPermanentWidget(b);
    }

    auto centre = [this] { return QPointF(Panel3->width() / 2.0, Panel3->height() / 2.0); };
    connect(m_zoomin, &QAction::triggered, this, [this, centre] { zoom_at(centre(), true); });
    connect(m_zoomout, &QAction::triggered, this, [this, centre] { zoom_at(centre(), false); });
    connect(m_fit, &QAction::triggered, this, &TForm1::fit_to_window);
    connect(m_playstop, &QAction::triggered, this, [this] {
        if (Timer1->isActive()) {
            stop->click();
            return;
        }
        // Frames play on the pages that show them.
        if (PageControl1->currentIndex() == 0)
            PageControl1->setCurrentIndex(2);
        play->click();
    });
    connect(m_firstframe, &QAction::triggered, this, [this] { First->click(); });
    connect(m_lastframe, &QAction::triggered, this, [this] { last->click(); });
    connect(m_delsel, &QAction::triggered, this, [this] {
        if (PageControl1->currentIndex() == 0) {
            delcirClick();
            return;
        }
        // The frames selected on the timeline, in the grid of the channel shown.
        const QString name = doc_.p_canvas.list_RGBWY_p == 0 ? QStringLiteral("N7") : QStringLiteral("w_N7");
        if (auto* a = findChild<QAction*>(name))
            a->trigger();
    });
}

void TForm1::fit_to_window()
{
    if (!doc_.z_pbackdot || doc_.z_pbackdot->z_back_dot.dot.empty()) {
        show_status_note(doc_.lg == "cn" ? QString::fromUtf8("没有画布可缩放：请新建或打开项目。")
                                         : QStringLiteral("No canvas to zoom: make or open a project first."));
        return;
    }
    doc_.p_canvas.w_width = static_cast<float>(Panel3->width());
    doc_.p_canvas.w_height = static_cast<float>(Panel3->height());
    fit_canvas_to_window(doc_.p_canvas);
    doc_.z_pbackdot->set_p_zcanvas(doc_.p_canvas);
    guarded_rsize();
    update_view();
}
