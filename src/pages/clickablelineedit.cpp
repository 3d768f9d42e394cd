#include "pages/clickablelineedit.h"

#include <QMouseEvent>

ClickableLineEdit::ClickableLineEdit(QWidget* parent)
    : QLineEdit(parent)
{ }

void ClickableLineEdit::mousePressEvent(QMouseEvent* event)
{
    // Kept from the base class, so a press never moves the cursor or starts a selection.
    Q_UNUSED(event)
}

void ClickableLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonRelease)
        emit clicked();
}
