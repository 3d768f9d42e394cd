/*
 * Leaves the caller's style option unchanged by setting alignment and font size on a copy, then
 * hands painting to QStyledItemDelegate.
 */
#include "pages/centeraligneddelegate.h"

void CenterAlignedDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem centred(option);
    centred.displayAlignment = Qt::AlignCenter;
    centred.font.setPointSize(10);
    QStyledItemDelegate::paint(painter, centred, index);
}
