#include "message_box.h"

#include <QMessageBox>
#include <QString>

void message_box_sink::show(const message& m)
{
    QMessageBox::information(parent_, QString::fromStdString(m.caption),
                             QString::fromStdString(m.text));
}
