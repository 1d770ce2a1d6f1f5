// The installation check on the Design page: the report of the project in
// the window, a line per flagged port and per wiring fault; a click on one
// selects its dots on the view.
#pragma once

#include "installation_check.h"
#include "project_document.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class check_panel : public QWidget {
    Q_OBJECT
public:
    explicit check_panel(QWidget* parent = nullptr);

    // The project the panel checks and selects in; null empties it.
    void set_document(project_document* doc);
    // Runs the check on the document and lists what it found.
    void refresh();
    // Captions in language lg ("cn" or anything else for English).
    void set_language(const QString& lg);

    const installation_report& report() const { return report_; }
    QListWidget* list() const { return list_; }

signals:
    // A click selected dots (or cleared the selection): the view must repaint.
    void selection_changed();

private:
    void item_clicked(QListWidgetItem* item);

    project_document* doc_ = nullptr;
    installation_report report_;
    QString lg_ = QStringLiteral("cn");
    QPushButton* refresh_button_ = nullptr;
    QLabel* summary_ = nullptr;
    QListWidget* list_ = nullptr;
};
