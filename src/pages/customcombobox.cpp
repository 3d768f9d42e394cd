/*
 * An editable combo box whose read-only ClickableLineEdit, a mouse release on the box and the
 * overridden showPopup all lead to showPopupMe. That slot sets the view's minimum width and height
 * from the items' size hints, then opens the list through QComboBox::showPopup. The width is
 * capped by widestList at the screen's usable width, less the popup's margins.
 */
#include "pages/customcombobox.h"

#include "pages/centeraligneddelegate.h"
#include "pages/clickablelineedit.h"

#include <QAbstractItemView>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QtGlobal>

namespace {

// Rows past this count are left to the scroll bar; for example, 20 rows of 24 px give a minimum
// height of 16 × 24 = 384.
constexpr int maxRowsWithoutScrolling = 16;
// Room beyond the widest entry's hint, and the whole minimum width of an empty list.
constexpr int extraWidth = 40;

} // namespace

CustomComboBox::CustomComboBox(QWidget* parent)
    : QComboBox(parent)
{
    view()->setObjectName(QStringLiteral("versionItemListView"));
    // QComboBox does not take ownership of its item delegate.
    setItemDelegate(new CenterAlignedDelegate(this));
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* lineEdit = new ClickableLineEdit(this);
    setLineEdit(lineEdit);
    setEditable(true);
    // Read-only, so the text shown changes only by picking from the list.
    lineEdit->setReadOnly(true);
    lineEdit->setAlignment(Qt::AlignCenter);

    connect(lineEdit, &ClickableLineEdit::clicked, this, &CustomComboBox::showPopupMe);
}

void CustomComboBox::showPopup()
{
    showPopupMe();
}

void CustomComboBox::showPopupMe()
{
    QAbstractItemView* list = view();
    const int rows = count();
    int minWidth = extraWidth;
    int minHeight = 0;
    if (rows > 0) {
        minWidth = list->sizeHintForColumn(0) + extraWidth;
        for (int row = 0; row < qMin(rows, maxRowsWithoutScrolling); ++row)
            minHeight += list->sizeHintForRow(row);
    }
    list->setMinimumWidth(qMin(minWidth, widestList()));
    list->setMinimumHeight(minHeight);

    setFocus(Qt::OtherFocusReason);
    QComboBox::showPopup();
}

// The popup around the list, frame included, never grows beyond the screen; the combo box's view elides
// longer names in the middle.
int CustomComboBox::widestList()
{
    QWidget* popup = view()->parentWidget();
    // Polishing first makes the style's margins final before they are read.
    popup->ensurePolished();
    const QMargins margins = popup->contentsMargins() + popup->layout()->contentsMargins();
    return screen()->availableGeometry().width() - margins.left() - margins.right();
}

void CustomComboBox::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
    showPopupMe();
}
