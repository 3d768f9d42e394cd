#include "pages/customlabel.h"

#include <QMouseEvent>

CustomLabel::CustomLabel(QWidget* parent)
    : QLabel(parent)
{ }

void CustomLabel::mousePressEvent(QMouseEvent* event)
{
    // The press stays accepted and is not handed to QLabel, so it never reaches the parent.
    if (event->button() == Qt::LeftButton)
        emit click();
}
