#include "file_filters.h"

QStringList qt_name_filters(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            if (t.isEmpty())
                continue;
            for (const QString& variant : {t, t.toLower(), t.toUpper()})
                if (!patterns.contains(variant))
                    patterns << variant;
        }
        if (patterns.isEmpty())
            continue;
        out << parts[i].trimmed() + " (" + patterns.join(' ') + ")";
    }
    return out;
}
