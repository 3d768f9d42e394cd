/*
 * Tests OrderPage and its CustomLabel copy labels with Qt Test. The form tree, frames and layouts
 * are checked against the tables below, and clicks on the copy labels and the download button are
 * checked for what they copy, open, toast and log. initTestCase routes http, https and three
 * schemes that should be refused to openUrl, so every opened URL lands in m_opened, including any
 * that should have been refused. init clears m_opened and puts untouched on the clipboard, so a
 * copy shows up as a change. cleanup waits for toast tasks and then deletes the toasts. The
 * table-driven data functions add one row per tree node or frame.
 */
#include "messagelog.h"
#include "net/versionitem.h"
#include "pages/customlabel.h"
#include "pages/orderpage.h"
#include "widgetlookup.h"
#include "widgets/displaytext.h"
#include "widgets/toastwindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// Lets Qt::MouseButton serve as a QTest data column.
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

// The service and download copies show different toast texts, which is how tests tell which label
// fired.
const QString serviceToast
    = QStringLiteral("已将客服链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！【不是搜索栏哦】");
const QString downloadToast
    = QStringLiteral("已将下载链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！【不是搜索栏哦】");
const QString serviceUrl = QStringLiteral("https://service.example/chat");
const QString downloadUrl = QStringLiteral("https://download.example/setup.exe");
// These schemes are registered as handled too, so a refused link that was opened anyway would show
// up in m_opened.
const QStringList refusedSchemes{"file", "smb", "ms-settings"};

// Texts of the toasts on screen.
QStringList toastTexts()
{
    QStringList texts;
    // Only visible toasts are counted, so a toast that is hidden but not yet deleted is left out.
    for (ToastWindow* toast : toasts()) {
        if (toast->isVisible())
            texts << toastLabel(*toast)->text();
    }
    return texts;
}

// Counts the mouse presses that reach the watched widget.
class PressCounter : public QObject
{
public:
    // Each test creates the counter after the widget it watches, so the counter is destroyed first
    // while the widget still exists.
    explicit PressCounter(QObject* watched) { watched->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Double clicks count as presses too. Returning false lets every event continue, so
        // counting never changes what the parent does.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            ++presses;
        return false;
    }
};

// One expected object in the page's tree: its object name, class, its QObject parent's name, and
// its layout position.
struct TreeNode
{
    const char* name;
    const char* className;
    const char* parent;
    int index; // position in the parent widget's layout; -1 for layouts
};

// Each name must occur exactly once among the page's descendants. For example, label_2 is a QLabel
// whose parent is tableLeftTopFrame, at position 0 in that frame's layout. Layouts carry -1 and
// are instead checked to be their parent widget's layout.
const TreeNode formTree[] = {
    {"verticalLayout", "QVBoxLayout", "OrderPage", -1},
    {"OrderPagePanel", "QFrame", "OrderPage", 0},
    {"verticalLayout_12", "QVBoxLayout", "OrderPagePanel", -1},
    {"tableAreaFrame", "QFrame", "OrderPagePanel", 0},
    {"verticalLayout_2", "QVBoxLayout", "tableAreaFrame", -1},
    {"tableTitleFrame", "QFrame", "tableAreaFrame", 0},
    {"horizontalLayout_6", "QHBoxLayout", "tableTitleFrame", -1},
    {"tableLeftTopFrame", "QFrame", "tableTitleFrame", 0},
    {"horizontalLayout_10", "QHBoxLayout", "tableLeftTopFrame", -1},
    {"label_2", "QLabel", "tableLeftTopFrame", 0},
    {"tableRightTopFrame", "QFrame", "tableTitleFrame", 1},
    {"horizontalLayout_11", "QHBoxLayout", "tableRightTopFrame", -1},
    {"label_3", "QLabel", "tableRightTopFrame", 0},
    {"tablContentFrame", "QFrame", "tableAreaFrame", 1},
    {"verticalLayout_8", "QVBoxLayout", "tablContentFrame", -1},
    {"frame_3", "QFrame", "tablContentFrame", 0},
    {"horizontalLayout_7", "QHBoxLayout", "frame_3", -1},
    {"tableLeftBottomFrame", "QFrame", "frame_3", 0},
    {"horizontalLayout_9", "QHBoxLayout", "tableLeftBottomFrame", -1},
    {"orderProductNameLabel", "QLabel", "tableLeftBottomFrame", 0},
    {"tableRightBottomFrame", "QFrame", "frame_3", 1},
    {"horizontalLayout_8", "QHBoxLayout", "tableRightBottomFrame", -1},
    {"downLoadButton", "QPushButton", "tableRightBottomFrame", 0},
    {"tablContentFrame_2", "QFrame", "tableAreaFrame", 2},
    {"verticalLayout_9", "QVBoxLayout", "tablContentFrame_2", -1},
    {"frame_4", "QFrame", "tablContentFrame_2", 0},
    {"horizontalLayout_13", "QHBoxLayout", "frame_4", -1},
    {"tableLeftBottomFrame_2", "QFrame", "frame_4", 0},
    {"horizontalLayout_14", "QHBoxLayout", "tableLeftBottomFrame_2", -1},
    {"tip_copy_label", "QLabel", "tableLeftBottomFrame_2", 0},
    {"tablContentFrame_3", "QFrame", "tableAreaFrame", 3},
    {"verticalLayout_10", "QVBoxLayout", "tablContentFrame_3", -1},
    {"frame_5", "QFrame", "tablContentFrame_3", 0},
    {"horizontalLayout_16", "QHBoxLayout", "frame_5", -1},
    {"tableLeftBottomFrame_3", "QFrame", "frame_5", 0},
    {"horizontalLayout_17", "QHBoxLayout", "tableLeftBottomFrame_3", -1},
    {"orderProductNameLabel_3", "CustomLabel", "tableLeftBottomFrame_3", 0},
    {"tablContentFrame_4", "QFrame", "tableAreaFrame", 4},
    {"verticalLayout_11", "QVBoxLayout", "tablContentFrame_4", -1},
    {"frame_6", "QFrame", "tablContentFrame_4", 0},
    {"horizontalLayout_19", "QHBoxLayout", "frame_6", -1},
    {"tableLeftBottomFrame_4", "QFrame", "frame_6", 0},
    {"horizontalLayout_20", "QHBoxLayout", "tableLeftBottomFrame_4", -1},
    {"orderProductNameLabel_4", "CustomLabel", "tableLeftBottomFrame_4", 0},
    {"loadingAreaFrame", "QFrame", "OrderPage", 1},
};

// Expected look of one frame. expanding selects Expanding in both directions, otherwise Preferred.
struct FrameSettings
{
    const char* name;
    QFrame::Shape shape;
    int lineWidth;
    int minimumHeight;
    bool expanding;
};

// Every frame here must also have a Raised shadow, which setsTheFrames checks for each row. The
// title row has a minimum height of 30 and each content row 45.
const FrameSettings frameSettings[] = {
    {"OrderPagePanel", QFrame::StyledPanel, 1, 0, false},
    {"tableAreaFrame", QFrame::StyledPanel, 0, 0, false},
    {"tableTitleFrame", QFrame::NoFrame, 0, 30, false},
    {"tableLeftTopFrame", QFrame::NoFrame, 0, 0, false},
    {"tableRightTopFrame", QFrame::NoFrame, 0, 0, false},
    {"tablContentFrame", QFrame::NoFrame, 0, 45, false},
    {"frame_3", QFrame::NoFrame, 0, 0, false},
    {"tableLeftBottomFrame", QFrame::NoFrame, 0, 0, true},
    {"tableRightBottomFrame", QFrame::NoFrame, 0, 0, true},
    {"tablContentFrame_2", QFrame::NoFrame, 0, 45, false},
    {"frame_4", QFrame::NoFrame, 0, 0, false},
    {"tableLeftBottomFrame_2", QFrame::NoFrame, 0, 0, true},
    {"tablContentFrame_3", QFrame::NoFrame, 0, 45, false},
    {"frame_5", QFrame::NoFrame, 0, 0, false},
    {"tableLeftBottomFrame_3", QFrame::NoFrame, 0, 0, true},
    {"tablContentFrame_4", QFrame::NoFrame, 0, 45, false},
    {"frame_6", QFrame::NoFrame, 0, 0, false},
    {"tableLeftBottomFrame_4", QFrame::NoFrame, 0, 0, true},
    {"loadingAreaFrame", QFrame::StyledPanel, 1, 0, false},
};

} // namespace

// Each test builds its own OrderPage. Shared state is limited to m_opened, the clipboard and the
// toasts, all of which init and cleanup reset.
class TestOrderPage : public QObject
{
    Q_OBJECT

public slots:
    // Registered as the desktop's handler for every scheme the tests open.
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void labelEmitsClickOnLeftPressOnly_data();
    void labelEmitsClickOnLeftPressOnly();

    void showsTheVersionNameAsPlainText_data();
    void showsTheVersionNameAsPlainText();
    void buildsTheFormTree_data();
    void buildsTheFormTree();
    void setsTheFrames_data();
    void setsTheFrames();
    void setsTheLayouts();
    void setsTheTexts_data();
    void setsTheTexts();
    void capsTheButtonWidth();
    void buildsTheNoteArea();

    void copyLabelsCopyAndConfirm_data();
    void copyLabelsCopyAndConfirm();
    void doubleClickCopiesTwice();
    void otherButtonsDoNothing_data();
    void otherButtonsDoNothing();
    void copyOutlivesThePage();
    void setCustomServiceUrlChangesTheCopy();

    void downloadButtonOpensOnlyWebLinks_data();
    void downloadButtonOpensOnlyWebLinks();

private:
    // URLs in the order the handler received them, so the same link opened twice appears twice.
    QList<QUrl> m_opened;
};

void TestOrderPage::initTestCase()
{
    // cleanupTestCase unsets the same list of schemes.
    for (const QString& scheme : QStringList{"http", "https"} + refusedSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

void TestOrderPage::init()
{
    m_opened.clear();
    // This sentinel lets a test detect whether anything was copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
}

void TestOrderPage::cleanup()
{
    waitForToastTasks();
    deleteToasts();
}

void TestOrderPage::cleanupTestCase()
{
    for (const QString& scheme : QStringList{"http", "https"} + refusedSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestOrderPage::labelEmitsClickOnLeftPressOnly_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("clicks");

    QTest::newRow("a left press clicks") << Qt::LeftButton << 1;
    QTest::newRow("a right press does not") << Qt::RightButton << 0;
    QTest::newRow("a middle press does not") << Qt::MiddleButton << 0;
}

void TestOrderPage::labelEmitsClickOnLeftPressOnly()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, clicks);

    QWidget parent;
    // The label is parented so that a press passed on by the label would reach the PressCounter on
    // parent.
    auto* label = new CustomLabel(&parent);
    label->setText(QStringLiteral("copy"));
    label->resize(100, 30);
    PressCounter parentPresses(&parent);
    QSignalSpy spy(label, &CustomLabel::click);

    // Only a left press emits click, and it does so on the press itself. The release, outside the
    // label at (500, 500), adds no click, and no press of any button reaches the parent.
    QTest::mousePress(label, button);
    QCOMPARE(spy.count(), clicks);
    QTest::mouseRelease(label, button, {}, QPoint(500, 500));
    QCOMPARE(spy.count(), clicks);
    QCOMPARE(parentPresses.presses, 0);
}

void TestOrderPage::showsTheVersionNameAsPlainText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a plain name") << QStringLiteral("2.4.1 正式版") << QStringLiteral("2.4.1 正式版");
    QTest::newRow("an empty name") << QString() << QString();
    QTest::newRow("a name with bold markup") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
    QTest::newRow("a name with an image tag") << QStringLiteral("<img src=\"file:///etc/passwd\">")
                                              << QStringLiteral("<img src=\"file:///etc/passwd\">");
    // Direction overrides, embeddings, isolates, marks, zero-width and tag characters are
    // stripped. Letters of right-to-left scripts are kept.
    QTest::newRow("a right-to-left override is not shown")
        << QStringLiteral("2.4.1 \u202Eexe.tnemucod") << QStringLiteral("2.4.1 exe.tnemucod");
    QTest::newRow("embeddings, isolates and direction marks are not shown")
        << QStringLiteral("\u202A\u202B2.4\u202C\u202D\u2066\u2067.1\u2068\u2069\u200E\u200F\u061C")
        << QStringLiteral("2.4.1");
    QTest::newRow("zero-width and tag characters are not shown")
        << QStringLiteral("2\u200B.\u200C4\u200D.\u20601\uFEFF\U000E0041\U000E007F")
        << QStringLiteral("2.4.1");
    QTest::newRow("right-to-left letters stay")
        << QStringLiteral("גרסה 2.4.1 إصدار") << QStringLiteral("גרסה 2.4.1 إصدار");
    // Format characters do not count toward maxShownCharacters. 500 zero-width spaces plus
    // maxShownCharacters sevens show just the sevens, while two more characters cut the text to
    // maxShownCharacters followed by an ellipsis.
    const QString longest(maxShownCharacters, QLatin1Char('7'));
    QTest::newRow("a name as long as is shown is shown whole, format characters not counted")
        << QString(500, QChar(0x200B)) + longest << longest;
    QTest::newRow("a longer name is shown cut, with an ellipsis")
        << longest + QStringLiteral("78") << longest + QChar(0x2026);
}

void TestOrderPage::showsTheVersionNameAsPlainText()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);

    // The item is id, name and download URL, and the second argument is the customer-service URL.
    OrderPage page({"7", name, downloadUrl}, serviceUrl);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    auto* label = page.findChild<QLabel*>(QStringLiteral("orderProductNameLabel"));
    QCOMPARE(label->text(), shown);
    // Plain text format makes markup in a name appear as literal tags instead of being rendered.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Shown literally: the label needs the width of every character of the markup.
    QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(shown));
    // No label may keep the placeholder text TextLabel.
    for (const QLabel* any : page.findChildren<QLabel*>())
        QVERIFY(any->text() != QLatin1String("TextLabel"));
}

void TestOrderPage::buildsTheFormTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<int>("index");

    for (const TreeNode& node : formTree)
        QTest::newRow(node.name) << node.name << node.className << node.parent << node.index;
}

void TestOrderPage::buildsTheFormTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(int, index);

    // An empty item and URL are used because the tree does not depend on the data.
    OrderPage page({}, {});
    QCOMPARE(page.objectName(), QStringLiteral("OrderPage"));
    // Exactly one match is required, so object names in the tree must stay unique.
    const QList<QObject*> found = page.findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    QObject* object = found.first();
    QCOMPARE(QString(object->metaObject()->className()), className);
    QCOMPARE(object->parent()->objectName(), parentName);
    // A layout must be installed as its parent widget's layout, and a widget must sit at the given
    // index in its parent's layout.
    if (auto* layout = qobject_cast<QLayout*>(object)) {
        QCOMPARE(layout->parentWidget()->layout(), layout);
    } else {
        auto* widget = qobject_cast<QWidget*>(object);
        QCOMPARE(widget->parentWidget()->layout()->indexOf(widget), index);
    }
}

void TestOrderPage::setsTheFrames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QFrame::Shape>("shape");
    QTest::addColumn<int>("lineWidth");
    QTest::addColumn<int>("minimumHeight");
    QTest::addColumn<bool>("expanding");

    for (const FrameSettings& frame : frameSettings) {
        QTest::newRow(frame.name) << frame.name << frame.shape << frame.lineWidth << frame.minimumHeight
                                  << frame.expanding;
    }
}

void TestOrderPage::setsTheFrames()
{
    QFETCH(QString, name);
    QFETCH(QFrame::Shape, shape);
    QFETCH(int, lineWidth);
    QFETCH(int, minimumHeight);
    QFETCH(bool, expanding);

    OrderPage page({}, {});
    auto* frame = page.findChild<QFrame*>(name);
    QVERIFY(frame);
    QCOMPARE(frame->frameShape(), shape);
    QCOMPARE(frame->frameShadow(), QFrame::Raised);
    QCOMPARE(frame->lineWidth(), lineWidth);
    QCOMPARE(frame->minimumSize(), QSize(0, minimumHeight));
    const QSizePolicy::Policy policy = expanding ? QSizePolicy::Expanding : QSizePolicy::Preferred;
    QCOMPARE(frame->sizePolicy().horizontalPolicy(), policy);
    QCOMPARE(frame->sizePolicy().verticalPolicy(), policy);
    // The sum is zero only when both stretch factors are zero.
    QCOMPARE(frame->sizePolicy().horizontalStretch() + frame->sizePolicy().verticalStretch(), 0);
}

void TestOrderPage::setsTheLayouts()
{
    OrderPage page({}, {});
    // The pattern skips unnamed layouts, so the 19 counted are exactly those named in formTree,
    // and the note area's layout must stay unnamed. All of them have zero spacing, and only
    // verticalLayout_2 has 12-pixel side margins.
    const QList<QBoxLayout*> layouts = page.findChildren<QBoxLayout*>(QRegularExpression(".+"));
    QCOMPARE(layouts.size(), 19);
    for (const QBoxLayout* layout : layouts) {
        QCOMPARE(layout->spacing(), 0);
        const bool table = layout->objectName() == QLatin1String("verticalLayout_2");
        QCOMPARE(layout->contentsMargins(), table ? QMargins(12, 0, 12, 0) : QMargins());
    }

    auto* pageLayout = page.findChild<QBoxLayout*>(QStringLiteral("verticalLayout"));
    // The panel and the note area share the height in a 6 to 1 ratio.
    QCOMPARE(pageLayout->stretch(0), 6);
    QCOMPARE(pageLayout->stretch(1), 1);

    auto* tableLayout = page.findChild<QBoxLayout*>(QStringLiteral("verticalLayout_2"));
    // The table layout holds the five frames at positions 0 to 4 and a vertical spacer at position
    // 5.
    QCOMPARE(tableLayout->count(), 6);
    QSpacerItem* spacer = tableLayout->itemAt(5)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(20, 40));
    QCOMPARE(spacer->sizePolicy(), QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void TestOrderPage::setsTheTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::CursorShape>("cursor");

    QTest::newRow("product header") << "label_2" << QStringLiteral("订单商品") << Qt::ArrowCursor;
    QTest::newRow("action header") << "label_3" << QStringLiteral("操作") << Qt::ArrowCursor;
    QTest::newRow("tip") << "tip_copy_label"
                         << QStringLiteral(
                                "<html><head/><body><p>若点击按钮无反应，请手动复制链接到浏览器打开。<br/>"
                                "（复制到地址栏哦，不是搜索栏哈）</p></body></html>")
                         << Qt::ArrowCursor;
    QTest::newRow("customer-service copy label")
        << "orderProductNameLabel_3" << QStringLiteral("点击我复制\u201c联系客服\u201d链接")
        << Qt::OpenHandCursor;
    QTest::newRow("download copy label")
        << "orderProductNameLabel_4" << QStringLiteral("点击我复制\u201c下载\u201d链接")
        << Qt::OpenHandCursor;
}

void TestOrderPage::setsTheTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(Qt::CursorShape, cursor);

    OrderPage page({}, {});
    auto* label = page.findChild<QLabel*>(name);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QCOMPARE(label->cursor().shape(), cursor);
    QVERIFY(!label->wordWrap());
}

void TestOrderPage::capsTheButtonWidth()
{
    OrderPage page({}, {});
    auto* button = page.findChild<QPushButton*>(QStringLiteral("downLoadButton"));
    QCOMPARE(button->text(), QStringLiteral("开始下载"));
    QCOMPARE(button->minimumSize(), QSize(0, 35));
    // The button's width is capped at 120 while its height is left unlimited.
    QCOMPARE(button->maximumSize(), QSize(120, QWIDGETSIZE_MAX));
}

void TestOrderPage::buildsTheNoteArea()
{
    OrderPage page({}, {});
    auto* layout
        = qobject_cast<QHBoxLayout*>(page.findChild<QFrame*>(QStringLiteral("loadingAreaFrame"))->layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 3);

    auto* note = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    QCOMPARE(note->text(), QStringLiteral("     有问题先联系客服，"));
    // The note uses the inherited palette. Only the warning is red, in all three color groups.
    QVERIFY(!note->testAttribute(Qt::WA_SetPalette));

    auto* warning = qobject_cast<QLabel*>(layout->itemAt(1)->widget());
    QCOMPARE(warning->text(), QStringLiteral("随意投诉者，将无法处理您的任何问题。"));
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(warning->palette().color(group, QPalette::WindowText), QColor(Qt::red));

    QVERIFY(layout->itemAt(2)->spacerItem());
    // A stretch of 3 on the trailing spacer keeps both labels packed to the left.
    QCOMPARE(layout->stretch(2), 3);
}

void TestOrderPage::copyLabelsCopyAndConfirm_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QStringList>("toasts");
    QTest::addColumn<QString>("refusal");

    const QString service = QStringLiteral("orderProductNameLabel_3");
    const QString download = QStringLiteral("orderProductNameLabel_4");
    const QString untouched = QStringLiteral("untouched");
    // Each row appends the scheme to this prefix. The network share row expects the bare prefix,
    // meaning an empty scheme.
    const QString refused = QStringLiteral("refused to copy a link that is not a web link, scheme: ");
    QTest::newRow("the service label copies the service link")
        << QString() << service << serviceUrl << serviceUrl << QStringList{serviceToast} << QString();
    QTest::newRow("the download label copies the download link")
        << QString() << download << downloadUrl << downloadUrl << QStringList{downloadToast} << QString();
    QTest::newRow("the service label copies a mail link")
        << QString() << service << "mailto:help@service.example"
        << "mailto:help@service.example" << QStringList{serviceToast} << QString();
    // This row clicks the download label first, so both toasts are expected. The lists are sorted
    // before comparing, so toast order does not matter.
    QTest::newRow("the service label copies right after the download label")
        << download << service << serviceUrl << serviceUrl << QStringList{downloadToast, serviceToast}
        << QString();
    QTest::newRow("an empty link is not copied and not confirmed")
        << QString() << download << QString() << untouched << QStringList() << QString();
    QTest::newRow("a local file link is refused")
        << QString() << download << "file:///etc/passwd" << untouched << QStringList() << refused + "file";
    QTest::newRow("a network share is refused")
        << QString() << download << "\\\\server\\share\\setup.exe" << untouched << QStringList() << refused;
    QTest::newRow("a script link on the service label is refused")
        << QString() << service << "javascript:alert(1)" << untouched << QStringList()
        << refused + "javascript";
}

void TestOrderPage::copyLabelsCopyAndConfirm()
{
    QFETCH(QString, before);
    QFETCH(QString, label);
    QFETCH(QString, link);
    QFETCH(QString, copied);
    QFETCH(QStringList, toasts);
    QFETCH(QString, refusal);

    // `link` belongs to the label clicked last; the other label keeps its usual link.
    const bool service = label == QLatin1String("orderProductNameLabel_3");
    // Only the clicked label gets the row's link, and the other label keeps its usual URL.
    OrderPage page({"7", "2.4.1", service ? downloadUrl : link}, service ? link : serviceUrl);
    page.show();
    if (!before.isEmpty())
        QTest::mouseClick(page.findChild<CustomLabel*>(before), Qt::LeftButton);
    auto* copyLabel = page.findChild<CustomLabel*>(label);
    PressCounter parentPresses(copyLabel->parentWidget());
    // The log is created after any earlier click, so only lines from the press under test are
    // counted.
    MessageLog log(MessageLog::Silent);

    QTest::mousePress(copyLabel, Qt::LeftButton);
    // The link is copied on the press itself, before the release arrives.
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QTest::mouseRelease(copyLabel, Qt::LeftButton);
    waitForToastTasks();
    QStringList shown = toastTexts();
    shown.sort();
    toasts.sort();
    QCOMPARE(shown, toasts);
    QCOMPARE(log.linesStartingWith(QStringLiteral("refused")),
        refusal.isEmpty() ? QStringList() : QStringList{refusal});
    // The press must not propagate to the parent frame, and copying must never open the link.
    QCOMPARE(parentPresses.presses, 0);
    QVERIFY(m_opened.isEmpty());
}

void TestOrderPage::doubleClickCopiesTwice()
{
    OrderPage page({"7", "2.4.1", downloadUrl}, serviceUrl);
    page.show();
    auto* copyLabel = page.findChild<CustomLabel*>(QStringLiteral("orderProductNameLabel_4"));

    QTest::mouseClick(copyLabel, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), downloadUrl);
    // The clipboard is reset between the click and the double click, so its final value shows the
    // double click copied again. Two toasts are expected in all.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QTest::mouseDClick(copyLabel, Qt::LeftButton);
    QTest::mouseRelease(copyLabel, Qt::LeftButton);

    QCOMPARE(QGuiApplication::clipboard()->text(), downloadUrl);
    QTRY_COMPARE(toastTexts(), QStringList({downloadToast, downloadToast}));
}

void TestOrderPage::otherButtonsDoNothing_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<Qt::MouseButton>("button");

    QTest::newRow("right press on the service label") << "orderProductNameLabel_3" << Qt::RightButton;
    QTest::newRow("middle press on the service label") << "orderProductNameLabel_3" << Qt::MiddleButton;
    QTest::newRow("right press on the download label") << "orderProductNameLabel_4" << Qt::RightButton;
    QTest::newRow("middle press on the download label") << "orderProductNameLabel_4" << Qt::MiddleButton;
}

void TestOrderPage::otherButtonsDoNothing()
{
    QFETCH(QString, label);
    QFETCH(Qt::MouseButton, button);

    OrderPage page({"7", "2.4.1", downloadUrl}, serviceUrl);
    page.show();
    auto* copyLabel = page.findChild<CustomLabel*>(label);
    PressCounter parentPresses(copyLabel->parentWidget());

    QTest::mouseClick(copyLabel, button);
    waitForToastTasks();

    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    QVERIFY(toastTexts().isEmpty());
    QCOMPARE(parentPresses.presses, 0);
}

void TestOrderPage::copyOutlivesThePage()
{
    auto* page = new OrderPage({"7", "2.4.1", downloadUrl}, serviceUrl);
    page->show();
    QTest::mouseClick(
        page->findChild<CustomLabel*>(QStringLiteral("orderProductNameLabel_4")), Qt::LeftButton);
    // The page is deleted right after the click, yet the clipboard keeps the link and the toast
    // still appears, so neither depends on the page staying alive.
    delete page;

    QCOMPARE(QGuiApplication::clipboard()->text(), downloadUrl);
    QTRY_COMPARE(toastTexts(), QStringList{downloadToast});
}

void TestOrderPage::setCustomServiceUrlChangesTheCopy()
{
    OrderPage page({"7", "2.4.1", downloadUrl}, serviceUrl);
    const QString newUrl = QStringLiteral("https://service.example/other");
    // The setter replaces the service link used by the next copy.
    page.setCustomServiceUrl(newUrl);
    QCOMPARE(page.customServiceUrl(), newUrl);

    QTest::mouseClick(
        page.findChild<CustomLabel*>(QStringLiteral("orderProductNameLabel_3")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), newUrl);
    QTRY_COMPARE(toastTexts(), QStringList{serviceToast});
}

void TestOrderPage::downloadButtonOpensOnlyWebLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");

    QTest::newRow("an http link opens") << "http://download.example/setup.exe" << true;
    QTest::newRow("an https link opens") << downloadUrl << true;
    // An upper-case scheme is accepted. The expected URL is the parsed one, whose scheme QUrl
    // stores in lower case.
    QTest::newRow("an upper-case https link opens") << "HTTPS://download.example/setup.exe" << true;
    QTest::newRow("a local file is refused") << "file:///etc/passwd" << false;
    QTest::newRow("a network share is refused") << "smb://host/share" << false;
    QTest::newRow("a settings protocol is refused") << "ms-settings:" << false;
    QTest::newRow("an empty link does nothing") << QString() << false;
}

void TestOrderPage::downloadButtonOpensOnlyWebLinks()
{
    QFETCH(QString, url);
    QFETCH(bool, opens);

    OrderPage page({"7", "2.4.1", url}, serviceUrl);
    page.show();
    auto* button = page.findChild<QPushButton*>(QStringLiteral("downLoadButton"));
    // Parsed the same way as the opened URL, which gives both the expected entries and the scheme
    // for the refusal pattern. The scheme is escaped so that it matches literally.
    const QUrl parsed(url, QUrl::TolerantMode);
    // Two clicks: each one opens the link again or logs one more refusal.
    for (int click = 0; click < 2; ++click) {
        // An empty URL expects no refusal line at all, only that nothing opens.
        if (!opens && !url.isEmpty()) {
            QTest::ignoreMessage(QtDebugMsg,
                QRegularExpression(
                    QStringLiteral("refused.*%1").arg(QRegularExpression::escape(parsed.scheme()))));
        }
        QTest::mouseClick(button, Qt::LeftButton);
    }

    const QList<QUrl> expected = opens ? QList<QUrl>{parsed, parsed} : QList<QUrl>();
    QCOMPARE(m_opened, expected);
}

QTEST_MAIN(TestOrderPage)
#include "tst_orderpage.moc"
