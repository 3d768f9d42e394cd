#pragma once

#include <QStyledItemDelegate>

// Draws list entries centred in a 10-point font.
class CenterAlignedDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
