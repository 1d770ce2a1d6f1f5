// File-dialog filters are kept in the "Description|*.a;*.b|..." form the
// program's data and documentation use; Qt wants "Description (*.a *.b)".
#pragma once

#include <QString>
#include <QStringList>

// Empty patterns are dropped; each pattern is offered in lower and upper
// case, since file systems here tell them apart.
QStringList qt_name_filters(const QString& filter);
