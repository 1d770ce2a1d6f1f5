#include "message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

void message_box_sink::show(const message& m)
{
    // A dialog that stays on top would hide a box owned by the main window.
    QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : parent_;
    QMessageBox::information(owner, QString::fromStdString(m.caption),
                             QString::fromStdString(m.text));
}
