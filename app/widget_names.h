// Controls carry the names the language file and the tests know them by.
#pragma once

#include <QString>
#include <QWidget>

template <class T>
T* named(QWidget* parent, const QString& name)
{
    auto* w = new T(parent);
    w->setObjectName(name);
    return w;
}
