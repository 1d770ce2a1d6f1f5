// The timeline's header row: frame numbers drawn whole in the 25-pixel
// columns, in a smaller font where four or more digits need it, instead of
// the "…" a plain cell shows from 100 on.
#pragma once

#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>

class frame_number_delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        QStyledItemDelegate::paint(painter, option, index); // background and selection; no text (below)
        QFont font = option.font;
        const int room = option.rect.width() - 2;
        int size = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height() - 2;
        font.setPixelSize(size);
        while (size > 6 && QFontMetrics(font).horizontalAdvance(text) > room)
            font.setPixelSize(--size);
        painter->save();
        painter->setFont(font);
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                  : QPalette::Text));
        painter->drawText(option.rect, Qt::AlignCenter, text);
        painter->restore();
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text.clear(); // drawn by paint, whole
    }
};
