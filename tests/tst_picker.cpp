/*
 * Exercises a combo box that serves as a read-only picker. Each slot builds its own CustomComboBox
 * and, where it needs real geometry or popups, shows it and waits until it is exposed. It then
 * drives the picker with simulated mouse or key events and checks the line edit, the popup view
 * and the item data. The data-driven slots pair a _data table with a test that fetches the columns
 * by name. RecordingDelegate captures the style options that the centring delegate produces, so
 * painting one row into an off-screen image reveals the alignment and font size it uses.
 */
#include "net/versionitem.h"
#include "pages/centeraligneddelegate.h"
#include "pages/customcombobox.h"

#include <QAbstractItemView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

// Lets Qt::MouseButton serve as a test-data column in clicks_data and be read back with QFETCH in
// clicks.
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

// Builds version-like strings numbered from one, so a count of 3 gives "1.1.0", "1.2.0" and
// "1.3.0", and a count of zero gives an empty list.
QStringList names(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("1.%1.0").arg(i);
    return list;
}

// Records the options the base delegate draws with, after the model's own data has been applied.
class RecordingDelegate : public CenterAlignedDelegate
{
public:
    // Mutable because initStyleOption is const; after a paint it holds the values for the last row
    // drawn.
    mutable Qt::Alignment alignment;
    // Starts at 0, so a paint that never reaches initStyleOption fails the ten-point check instead
    // of passing by chance.
    mutable int pointSize = 0;

protected:
    // The base paint calls this; calling the base first means the recorded values are the ones
    // left after the model's data and the delegate's own changes.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        CenterAlignedDelegate::initStyleOption(option, index);
        alignment = option->displayAlignment;
        pointSize = option->font.pointSize();
    }
};

} // namespace

class TestPicker : public QObject
{
    Q_OBJECT

private slots:
    void startsEmptyAndReadOnly();
    void sizesTheList_data();
    void sizesTheList();
    void clicks_data();
    void clicks();
    void pressAloneDoesNothing();
    void typingChangesNothing();
    void keepsTheWholeRecordAsItemData();
    void drawsEntriesCentredInTenPoint();
};

// A fresh picker has no current item and an editable but read-only line edit. It also carries the
// named view with an always-on scroll bar.
void TestPicker::startsEmptyAndReadOnly()
{
    CustomComboBox picker;
    QCOMPARE(picker.currentIndex(), -1);
    QVERIFY(picker.isEditable());
    QVERIFY(picker.lineEdit()->isReadOnly());
    QCOMPARE(picker.lineEdit()->alignment(), Qt::AlignCenter);
    QCOMPARE(picker.view()->objectName(), QStringLiteral("versionItemListView"));
    QCOMPARE(picker.view()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// rowsShown is how many rows' size hints the popup's minimum height should add up to, capped at
// 16. widerThanPicker says whether the open list outgrows the picker's fixed 190 pixels.
void TestPicker::sizesTheList_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("rowsShown");
    QTest::addColumn<bool>("widerThanPicker");

    QTest::newRow("an empty picker opens a narrow list without rows") << QStringList() << 0 << false;
    QTest::newRow("three entries are all shown") << names(3) << 3 << false;
    QTest::newRow("sixteen entries are all shown") << names(16) << 16 << false;
    QTest::newRow("beyond sixteen entries the rest scrolls") << names(40) << 16 << false;
    QTest::newRow("a wide entry widens the list")
        << QStringList{QStringLiteral("1.0"), QStringLiteral("一个比选择框宽得多的版本名称 Extended Edition")}
        << 2 << true;
    // Repeating the name 1500 times makes it wider than any screen, so the exact-width check is
    // skipped and only the popup's containment within the screen is checked.
    QTest::newRow("a very long name stays within the screen")
        << QStringList{QStringLiteral("1.0"), QStringLiteral("很长的版本名称").repeated(1500)} << 2 << true;
}

void TestPicker::sizesTheList()
{
    QFETCH(QStringList, entries);
    QFETCH(int, rowsShown);
    QFETCH(bool, widerThanPicker);

    CustomComboBox picker;
    // The fixed width gives widerThanPicker a known baseline, and the later check shows that
    // opening the list leaves the picker itself at 190.
    picker.setFixedWidth(190);
    picker.addItems(entries);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));

    // The size checks below expect this call to have set the view's minimum height and width, even
    // when there are no entries.
    picker.showPopupMe();
    QAbstractItemView* list = picker.view();
    int height = 0;
    for (int row = 0; row < rowsShown; ++row)
        height += list->sizeHintForRow(row);
    const QRect screen = picker.screen()->availableGeometry();
    // The widest entry's hint plus 40 pixels; an empty picker gives 40, which matches the "narrow
    // list" row.
    const int width = (entries.isEmpty() ? 0 : list->sizeHintForColumn(0)) + 40;
    QCOMPARE(list->minimumHeight(), height);
    if (width < screen.width()) // a longer list is narrowed to the screen, its frame included
        QCOMPARE(list->minimumWidth(), width);
    QCOMPARE(picker.width(), 190);
    if (entries.isEmpty())
        return; // the combo box opens no list without entries

    // The popup appears through event processing, so this polls until it is visible.
    QTRY_VERIFY(list->isVisible());
    QVERIFY(list->height() >= height);
    QVERIFY(list->width() >= list->minimumWidth());
    QCOMPARE(list->width() > picker.width(), widerThanPicker);
    // The scroll bar has a range only when entries exceed the 16 visible rows: 40 entries show 16
    // rows and leave the rest to scroll.
    QCOMPARE(list->verticalScrollBar()->maximum() > 0, entries.size() > 16);
    // The list's top-level window is the popup, so its geometry is in screen coordinates, like
    // availableGeometry.
    const QRect popup = list->window()->geometry();
    QVERIFY2(popup.left() >= screen.left() && popup.right() <= screen.right(),
        "the list reaches beyond the screen's sides");
}

void TestPicker::clicks_data()
{
    // onTextField false means a bare release near the arrow at the picker's right edge, not a
    // click on the field.
    QTest::addColumn<bool>("onTextField");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("clickedCount");
    QTest::addColumn<bool>("opens");

    QTest::newRow("a left click on the text field opens the list") << true << Qt::LeftButton << 1 << true;
    QTest::newRow("a right click on the text field does not") << true << Qt::RightButton << 0 << false;
    QTest::newRow("a middle click on the text field does not") << true << Qt::MiddleButton << 0 << false;
    QTest::newRow("a right release on the arrow opens the list") << false << Qt::RightButton << 0 << true;
}

void TestPicker::clicks()
{
    QFETCH(bool, onTextField);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, clickedCount);
    QFETCH(bool, opens);

    CustomComboBox picker;
    picker.addItems(names(3));
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    // The string-based signature finds a clicked() signal on the picker's line edit class; plain
    // QLineEdit declares no such signal.
    QSignalSpy clicked(picker.lineEdit(), SIGNAL(clicked()));

    if (onTextField)
        QTest::mouseClick(picker.lineEdit(), button);
    else
        QTest::mouseRelease(&picker, button, {}, QPoint(picker.width() - 3, picker.height() / 2));

    QCOMPARE(clicked.count(), clickedCount);
    if (opens)
        QTRY_VERIFY(picker.view()->isVisible());
    else
        QVERIFY(!picker.view()->isVisible());
}

void TestPicker::pressAloneDoesNothing()
{
    CustomComboBox picker;
    picker.addItems(names(3));
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QLineEdit* field = picker.lineEdit();
    // With the cursor at 0, a press handled like an ordinary line edit press at the far right
    // would move it, so an unchanged 0 shows that the press was ignored.
    field->setCursorPosition(0);
    QSignalSpy clicked(field, SIGNAL(clicked()));

    // Only the press is sent, so no clicked signal and no popup may follow yet.
    QTest::mousePress(field, Qt::LeftButton, {}, QPoint(field->width() - 2, field->height() / 2));

    QCOMPARE(clicked.count(), 0);
    QCOMPARE(field->cursorPosition(), 0);
    QVERIFY(!picker.view()->isVisible());

    // The release goes to the field that took the press, wherever the pointer is by then.
    QTest::mouseRelease(field, Qt::LeftButton, {}, QPoint(-20, -20));
    QCOMPARE(clicked.count(), 1);
    QTRY_VERIFY(picker.view()->isVisible());
}

// Typed text, a backspace and Return must leave the entries, the selection and the shown text as
// they were; in particular Return inserts no new item.
void TestPicker::typingChangesNothing()
{
    CustomComboBox picker;
    picker.addItems(names(2));
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    picker.lineEdit()->setFocus();

    QTest::keyClicks(picker.lineEdit(), QStringLiteral("9.9"));
    QTest::keyClick(picker.lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(picker.lineEdit(), Qt::Key_Return);

    QCOMPARE(picker.count(), 2);
    // Adding items to an empty QComboBox makes the first one current, so index 0 and its text show
    // that typing moved nothing.
    QCOMPARE(picker.currentIndex(), 0);
    QCOMPARE(picker.lineEdit()->text(), QStringLiteral("1.1.0"));
}

// The two records share their middle field and differ in name and last field, so comparing whole
// values tells them apart.
void TestPicker::keepsTheWholeRecordAsItemData()
{
    const VersionItem first{
        QStringLiteral("11"), QStringLiteral("2.0"), QStringLiteral("http://example.com/a.exe")};
    const VersionItem second{
        QStringLiteral("12"), QStringLiteral("2.0"), QStringLiteral("http://example.com/b.exe")};
    CustomComboBox picker;
    picker.addItem(first.name, QVariant::fromValue(first));
    picker.addItem(second.name, QVariant::fromValue(second));

    QCOMPARE(picker.currentIndex(), 0);
    // Checks by registered type name that the variant holds a VersionItem itself, not a converted
    // value.
    QCOMPARE(QMetaType::typeName(picker.currentData().userType()), "VersionItem");
    QCOMPARE(picker.currentData().value<VersionItem>(), first);
    picker.setCurrentIndex(1);
    QCOMPARE(picker.lineEdit()->text(), second.name);
    QCOMPARE(picker.currentData().value<VersionItem>(), second);
}

void TestPicker::drawsEntriesCentredInTenPoint()
{
    CustomComboBox picker;
    // The picker must install a centring delegate of its own.
    QVERIFY(qobject_cast<CenterAlignedDelegate*>(picker.itemDelegate()));
    picker.addItem(QStringLiteral("1.0"), QVariant::fromValue(VersionItem()));

    // A separate recording delegate paints a row of the picker's model, since the picker's
    // installed delegate exposes no record of its options.
    RecordingDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 30);
    // Starting from left-top alignment and 20 points means that reading centre and 10 afterwards
    // proves the delegate overrode both.
    option.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
    option.font.setPointSize(20);
    // The image only serves as a paint device; its pixels are never read.
    QImage image(200, 30, QImage::Format_ARGB32);
    QPainter painter(&image);
    delegate.paint(&painter, option, picker.model()->index(0, 0));

    QCOMPARE(delegate.alignment, Qt::AlignCenter);
    QCOMPARE(delegate.pointSize, 10);
}

QTEST_MAIN(TestPicker)
#include "tst_picker.moc"
