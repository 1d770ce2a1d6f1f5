// Shows the core's messages in modal message boxes.
#pragma once

#include "messages.h"

class QWidget;

class message_box_sink : public message_sink {
public:
    explicit message_box_sink(QWidget* parent) : parent_(parent) {}
    void show(const message& m) override;

private:
    QWidget* parent_;
};
