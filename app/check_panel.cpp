#include "check_panel.h"

#include "check_command.h"
#include "message_box.h"
#include "port_sheet.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QDir>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Item data roles carrying the place a line names.
enum place_role {
    controller_role = Qt::UserRole + 1,
    port_role,
    pixel_role,
    row_role,
    column_role,
};

void set_place(QListWidgetItem* item, const check_location& at)
{
    item->setData(controller_role, qint64(at.controller));
    item->setData(port_role, qint64(at.port));
    item->setData(pixel_role, qint64(at.pixel));
    item->setData(row_role, qint64(at.row));
    item->setData(column_role, qint64(at.column));
}

} // namespace

check_panel::check_panel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("check_panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    refresh_button_ = new QPushButton(this);
    refresh_button_->setObjectName(QStringLiteral("check_refresh"));
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("check_summary"));
    summary_->setWordWrap(true);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("check_list"));
    layout->addWidget(refresh_button_);
    layout->addWidget(summary_);
    layout->addWidget(list_, 1);
    connect(refresh_button_, &QPushButton::clicked, this, &check_panel::refresh);
    connect(list_, &QListWidget::itemClicked, this, &check_panel::item_clicked);
    set_language(lg_);
}

void check_panel::set_document(project_document* doc, tool_state* tools)
{
    doc_ = doc;
    tools_ = tools;
    refresh();
}

void check_panel::set_language(const QString& lg)
{
    const bool changed = lg_ != lg;
    lg_ = lg;
    refresh_button_->setText(lg == QLatin1String("cn") ? QString::fromUtf8("重新检查") : QStringLiteral("Check again"));
    if (changed && doc_)
        refresh(); // the list speaks the new language too
}

void check_panel::refresh()
{
    list_->clear();
    report_ = {};
    if (!doc_) {
        summary_->clear();
        return;
    }
    report_ = check_installation(*doc_);
    const totals& t = report_.project;
    const bool cn = lg_ == QLatin1String("cn");
    summary_->setText((cn ? QString::fromUtf8("%1 个点，%2 个通道，%3 个端口，SD %4 字节/秒")
                          : QStringLiteral("%1 pixels, %2 channels, %3 ports, %4 SD bytes/s"))
                          .arg(t.pixels)
                          .arg(t.channels)
                          .arg(t.ports_used)
                          .arg(qint64(t.sd_bytes_per_second)));
    for (const port_budget& b : report_.ports) {
        if (!b.over_limit && !b.too_slow)
            continue;
        QString text = (cn ? QString::fromUtf8("C%1 P%2：%3 个点") : QStringLiteral("C%1 P%2: %3 pixels"))
                           .arg(b.controller)
                           .arg(b.port)
                           .arg(b.pixels);
        if (b.over_limit)
            text += (cn ? QString::fromUtf8("，超过上限 %1") : QStringLiteral(", over the limit of %1")).arg(b.limit);
        if (b.too_slow)
            text += (cn ? QString::fromUtf8("，%1 Hz（30 毫秒内最多 %2 个点）")
                        : QStringLiteral(", %1 Hz (at most %2 pixels in 30 ms)"))
                        .arg(b.refresh_hz, 0, 'f', 1)
                        .arg(b.largest_in_tick);
        auto* item = new QListWidgetItem(text, list_);
        set_place(item, {b.controller, b.port, b.first.pixel, b.first.row, b.first.column});
    }
    for (const wiring_fault& f : report_.faults) {
        auto* item = new QListWidgetItem(QString::fromStdString(cn ? f.text_cn : f.text), list_);
        set_place(item, f.at);
    }
    if (list_->count() == 0)
        new QListWidgetItem(cn ? QString::fromUtf8("没有发现问题") : QStringLiteral("No faults"),
                            list_);
}

void check_panel::item_clicked(QListWidgetItem* item)
{
    if (!doc_ || !tools_ || !item || !item->data(controller_role).isValid())
        return;
    const check_location at{item->data(controller_role).toLongLong(), item->data(port_role).toLongLong(),
                            item->data(pixel_role).toLongLong(), item->data(row_role).toLongLong(),
                            item->data(column_role).toLongLong()};
    select_check_location(*doc_, *tools_, at);
    emit selection_changed();
}

check_panel* open_check_panel(QWidget* window, project_document& doc, tool_state& tools, const QString& lg,
                              const std::function<void()>& repaint)
{
    auto* panel = window->findChild<check_panel*>(QStringLiteral("check_panel"));
    if (!panel) {
        auto* frame = new QWidget(window, Qt::Tool);
        frame->setObjectName(QStringLiteral("check_window"));
        frame->resize(420, 360);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new check_panel(frame);
        layout->addWidget(panel);
        QObject::connect(panel, &check_panel::selection_changed, frame, [repaint] {
            if (repaint)
                repaint();
        });
    }
    QWidget* frame = panel->window();
    frame->setWindowTitle(lg == QLatin1String("cn") ? QString::fromUtf8("安装检查") : QStringLiteral("Installation check"));
    panel->set_language(lg);
    panel->set_document(&doc, &tools);
    frame->show();
    frame->raise();
    return panel;
}

void save_port_sheets_dialog(QWidget* window, project_document& doc, const QString& catalogue)
{
    message_box_sink messages(window);
    if (doc.Tcontroller.empty()) {
        messages.show(bilingual_message(doc.lg, "没有控制器", "The project has no controller"));
        return;
    }
    const bool cn = doc.lg == "cn";
    const QString file = QFileDialog::getSaveFileName(
        window, cn ? QString::fromUtf8("端口图纸") : QStringLiteral("Port sheets"),
        QFileInfo(QString::fromStdString(doc.p_savepath)).absoluteDir().filePath(
            QFileInfo(QString::fromStdString(doc.p_savepath)).completeBaseName() + QStringLiteral("_ports.pdf")),
        QStringLiteral("PDF (*.pdf)"));
    if (file.isEmpty())
        return;
    catalogue_describer(catalogue)(doc);
    QString error;
    const QString name = QFileInfo(QString::fromStdString(doc.p_savepath)).completeBaseName();
    if (!write_port_sheets(doc, check_installation(doc), file, -1, sheet_paper::a4,
                           name.isEmpty() ? QStringLiteral("Veltorpix") : name, error))
        messages.show(bilingual_message(doc.lg, "无法写入端口图纸 " + file.toStdString() + "：" + error.toStdString(),
                                        "Cannot write the port sheets " + file.toStdString() + ": " +
                                            error.toStdString()));
}
