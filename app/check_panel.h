// The installation check on the Design page: the report of the project in
// the window, a line per flagged port and per wiring fault; a click on one
// selects its dots on the view.
#pragma once

#include "installation_check.h"
#include "project_document.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class check_panel : public QWidget {
    Q_OBJECT
public:
    explicit check_panel(QWidget* parent = nullptr);

    // The project the panel checks and selects in, and the tool state a
    // selection closes the gestures of; null empties it.
    void set_document(project_document* doc, tool_state* tools);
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
    tool_state* tools_ = nullptr; // a click selects with the window's tools
    installation_report report_;
    QString lg_ = QStringLiteral("cn");
    QPushButton* refresh_button_ = nullptr;
    QLabel* summary_ = nullptr;
    QListWidget* list_ = nullptr;
};

// The Design page's check button: shows the panel (one per window, a tool
// window beside it) on the window's project, checked afresh; `repaint`
// runs after a click in the panel changed the selection.
check_panel* open_check_panel(QWidget* window, project_document& doc, tool_state& tools, const QString& lg,
                              const std::function<void()>& repaint);

// The General page's sheet button: asks for a PDF file and writes the port
// sheets of every controller there, saying how it went. `catalogue` is the
// chip catalogue, for the chip's timing.
void save_port_sheets_dialog(QWidget* window, project_document& doc, const QString& catalogue);
