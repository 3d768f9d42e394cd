/*
 * Tests MainWindow and its ToolArea with Qt Test against a local HTTP server that serves the
 * bootstrap document and a list of three versions. initTestCase starts that server once, points
 * the HTTPClient singleton at it, and sends the http, https, mailto and file schemes to openUrl.
 * As a result every link the window opens is recorded in m_opened and nothing is launched. init
 * resets m_opened and the server's list request counter before each test, and cleanup clears the
 * stylesheet and removes toasts, so no test sees another's state. Page switches are observed
 * through currentPage, which reads the one widget held in the left stage's layout.
 */
#include "app/mainwindow.h"
#include "app/toolarea.h"
#include "messagelog.h"
#include "net/httpclient.h"
#include "net/versionitem.h"
#include "pages/orderpage.h"
#include "pages/versionpage.h"
#include "testserver.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <memory>

namespace {

// The list is ordered newest first. Tests wait for a count of 3, and selecting index 1 picks the
// entry named 2.0.0, which the order page is then expected to show.
const char threeVersions[] = R"([
    {"id": "1", "name": "2.1.0", "url": "https://dl.example.com/2.1.0.exe"},
    {"id": "2", "name": "2.0.0", "url": "https://dl.example.com/2.0.0.exe"},
    {"id": "3", "name": "1.9.0", "url": "https://dl.example.com/1.9.0.exe"}
])";

// serviceUrl is the default first customer-service link of every product built here. serviceUrl2
// is checked only by secondLinkOpensByName.
const QString serviceUrl = QStringLiteral("https://service.example/chat");
const QString serviceUrl2 = QStringLiteral("https://service.example/second");
// Every scheme listed here is routed to openUrl, and cleanupTestCase unregisters the same list. A
// wrongly opened file link would therefore show up in m_opened rather than being launched.
const QStringList handledSchemes{"http", "https", "mailto", "file"};

// Where the client finds its bootstrap document and the three versions.
struct ListServer
{
    // documents is declared before server, so it is already constructed when server is built with
    // a lambda that reads it through this.
    ListServer()
        : documents(threeVersions)
        , server([this](httplib::Server& http, const TestServer& self) {
            TestServer::serveDocuments(http, self, documents);
        })
    { }

    // This object is shared with the server. listRequests counts fetches of the version list and
    // is reset in init, so each test counts only its own requests.
    TestServer::Documents documents;
    TestServer server;
};

// Builds the product handed to MainWindow. The defaults give it both customer-service links, and
// passing an empty first link models a product without one.
Product product(const QString& customServiceUrl = serviceUrl, const QString& customServiceUrl2 = serviceUrl2)
{
    Product product;
    product.id = QStringLiteral("3");
    product.name = QStringLiteral("测试产品");
    product.customServiceUrl = customServiceUrl;
    product.customServiceUrl2 = customServiceUrl2;
    return product;
}

QFrame* leftStage(const MainWindow& window)
{
    return window.findChild<QFrame*>(QStringLiteral("leftStage"));
}

// Returns null unless the stage layout holds exactly one item. A second page left over during a
// switch therefore makes later lookups fail instead of picking a stale page.
QWidget* currentPage(const MainWindow& window)
{
    QLayout* slot = leftStage(window)->layout();
    return slot->count() == 1 ? slot->itemAt(0)->widget() : nullptr;
}

QComboBox* versionList(const MainWindow& window)
{
    return currentPage(window)->findChild<QComboBox*>(QStringLiteral("versionListComboBox"));
}

ToolArea* toolArea(const MainWindow& window)
{
    return window.findChild<ToolArea*>(QStringLiteral("ToolArea"));
}

QPushButton* serviceButton(const QWidget& parent)
{
    return parent.findChild<QPushButton*>(QStringLiteral("customService"));
}

// Distance from the button's right edge to the tool area's right edge.
int gapRightOfButton(const ToolArea& area)
{
    const QPushButton* button = serviceButton(area);
    // Maps the button's top-right corner into area coordinates. For example, an area 300 wide with
    // that corner at x 288 gives a gap of 12.
    return area.width() - button->mapTo(&area, QPoint(button->width(), 0)).x();
}

int layoutRightMargins(const ToolArea& area)
{
    const auto* buttonArea = area.findChild<QFrame*>(QStringLiteral("customServiceArea"));
    // The expected gap is the sum of both layouts' right margins. It matches only while no spacing
    // or stretch sits to the right of the button.
    return area.layout()->contentsMargins().right() + buttonArea->layout()->contentsMargins().right();
}

QString applicationStyleSheet()
{
    QFile file(QStringLiteral("://verdane_ss.css"));
    // Returns an empty string when the resource cannot be opened, which leaves the styled row
    // unstyled.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

public slots:
    // Named as a string in setUrlHandler, so it must stay a public slot taking a QUrl for
    // QDesktopServices to reach it.
    void openUrl(const QUrl& url) { m_opened.append(url.toString()); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void buildsTheWindow();
    void splitsTheWidthTwoToOne_data();
    void splitsTheWidthTwoToOne();
    void serviceButtonSitsAtTheRightEnd_data();
    void serviceButtonSitsAtTheRightEnd();
    void closeRequest_data();
    void closeRequest();
    void confirmingAVersionShowsItsDownloadPage_data();
    void confirmingAVersionShowsItsDownloadPage();
    void routeVersionPageLoadsTheListAgain();
    void serviceButtonOpensOnlyWebAndMailLinks_data();
    void serviceButtonOpensOnlyWebAndMailLinks();
    void secondLinkOpensByName();

private:
    // Created in initTestCase and reset in cleanupTestCase, so the server and its bootstrap URL
    // stay valid across every test.
    std::unique_ptr<ListServer> m_server;
    QStringList m_opened;
};

void TestMainWindow::initTestCase()
{
    qRegisterMetaType<VersionItem>();
    m_server = std::make_unique<ListServer>();
    // Windows built after this call load their version list from the test server, which is what
    // the later count-of-3 waits rely on.
    HTTPClient::instance().setBootstrapUrl(m_server->server.bootstrapUrl());
    for (const QString& scheme : handledSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

void TestMainWindow::init()
{
    m_opened.clear();
    m_server->documents.listRequests = 0;
}

void TestMainWindow::cleanup()
{
    // Undoes the stylesheet applied by the styled row of splitsTheWidthTwoToOne.
    qApp->setStyleSheet(QString());
    // Pending toast tasks finish before the toasts are deleted, so no toast or log line from one
    // test leaks into the next.
    waitForToastTasks();
    deleteToasts();
}

void TestMainWindow::cleanupTestCase()
{
    for (const QString& scheme : handledSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
    m_server.reset();
}

void TestMainWindow::buildsTheWindow()
{
    // The window is built but not shown, because only the widget tree and its properties are
    // checked here, not geometry.
    MainWindow window(product());

    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QWidget* central = window.centralWidget();
    QCOMPARE(central->objectName(), QStringLiteral("centralwidget"));
    QCOMPARE(central->contentsMargins(), QMargins());
    QCOMPARE(central->layout()->contentsMargins(), QMargins());
    QCOMPARE(central->layout()->count(), 2);

    auto* leftContent = window.findChild<QFrame*>(QStringLiteral("mainLeftContentQFrame"));
    QVERIFY(leftContent);
    QCOMPARE(central->layout()->itemAt(0)->widget(), leftContent);
    QCOMPARE(leftContent->layout()->contentsMargins(), QMargins());
    QFrame* stage = leftStage(window);
    QVERIFY(stage);
    QCOMPARE(stage->parentWidget(), leftContent);
    QCOMPARE(stage->contentsMargins(), QMargins());
    QCOMPARE(stage->layout()->contentsMargins(), QMargins());

    // At start the stage holds exactly one page, the version page, and no order page exists until
    // a version is confirmed.
    QCOMPARE(stage->layout()->count(), 1);
    QWidget* page = currentPage(window);
    QVERIFY(qobject_cast<VersionPage*>(page));
    QCOMPARE(page->objectName(), QStringLiteral("versionPage"));
    QCOMPARE(window.findChildren<VersionPage*>().size(), 1);
    QVERIFY(window.findChildren<OrderPage*>().isEmpty());

    ToolArea* area = toolArea(window);
    QVERIFY(area);
    QWidget* rightColumn = central->layout()->itemAt(1)->widget();
    QCOMPARE(area->parentWidget(), rightColumn);
    QCOMPARE(rightColumn->layout()->itemAt(0)->widget(), area);
    QPushButton* button = serviceButton(*area);
    QCOMPARE(button->text(), QStringLiteral("  联系客服"));
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->minimumSize(), QSize(120, 40));
    QCOMPARE(window.product().customServiceUrl, serviceUrl);
}

void TestMainWindow::splitsTheWidthTwoToOne_data()
{
    QTest::addColumn<bool>("styled");
    QTest::addColumn<int>("paddingTop");
    QTest::addColumn<int>("paddingBottom");

    QTest::newRow("unstyled") << false << 0 << 0;
    // These padding values must match the stylesheet's top and bottom padding on the left column.
    // In the unstyled row the stage fills the column.
    QTest::newRow("with the application stylesheet") << true << 110 << 50;
}

void TestMainWindow::splitsTheWidthTwoToOne()
{
    QFETCH(bool, styled);
    QFETCH(int, paddingTop);
    QFETCH(int, paddingBottom);

    if (styled)
        qApp->setStyleSheet(applicationStyleSheet());
    MainWindow window(product());
    // A fixed 900 by 600 window makes the split exact. With layout spacing s, left plus right is
    // 900 minus s, so a 2:1 split gives about (900 - s) / 3 to the right column, within 2 pixels
    // for rounding.
    window.setFixedWidth(900);
    window.setFixedHeight(600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QWidget* central = window.centralWidget();
    auto* leftContent = window.findChild<QFrame*>(QStringLiteral("mainLeftContentQFrame"));
    QWidget* rightColumn = toolArea(window)->parentWidget();
    QCOMPARE(central->size(), QSize(900, 600));
    const int spacing = central->layout()->spacing();
    QCOMPARE(leftContent->width() + spacing + rightColumn->width(), 900);
    QVERIFY2(qAbs(leftContent->width() - 2 * rightColumn->width()) <= 2,
        qPrintable(QStringLiteral("%1 : %2").arg(leftContent->width()).arg(rightColumn->width())));
    QCOMPARE(leftContent->height(), 600);

    // Only the stylesheet's padding stands between the column, the stage and the page.
    QCOMPARE(leftStage(window)->geometry(), leftContent->rect() - QMargins(0, paddingTop, 0, paddingBottom));
    // The page fills the stage exactly, so the stage layout adds no margins of its own.
    QCOMPARE(currentPage(window)->geometry(), leftStage(window)->rect());

    const ToolArea* area = toolArea(window);
    // The tool area spans the right column's contents rectangle less its layout's left and right
    // margins.
    QCOMPARE(area->width(),
        rightColumn->contentsRect().width() - rightColumn->layout()->contentsMargins().left()
            - rightColumn->layout()->contentsMargins().right());
    QCOMPARE(gapRightOfButton(*area), layoutRightMargins(*area));
}

void TestMainWindow::serviceButtonSitsAtTheRightEnd_data()
{
    QTest::addColumn<int>("width");

    // The three widths cover a narrow, a window-like and a wide column. At each one the button
    // must keep at least 120 by 40 and end at the layouts' right margins.
    QTest::newRow("in a narrow column") << 200;
    QTest::newRow("in a column as wide as the window's") << 290;
    QTest::newRow("in a wide column") << 700;
}

void TestMainWindow::serviceButtonSitsAtTheRightEnd()
{
    QFETCH(int, width);

    // A lone top-level ToolArea lets the width be set directly instead of through the main
    // window's layout.
    ToolArea area;
    area.resize(width, 80);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    QCOMPARE(area.width(), width);
    const QPushButton* button = serviceButton(area);
    QVERIFY(button->width() >= 120);
    QVERIFY(button->height() >= 40);
    QCOMPARE(gapRightOfButton(area), layoutRightMargins(area));
}

void TestMainWindow::closeRequest_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<bool>("closes");

    // Only a receiver that ignores the event passed with closeSignal keeps the window open. Having
    // no receiver counts as accepting.
    QTest::newRow("without receivers the window closes") << false << false << true;
    QTest::newRow("a receiver that accepts lets it close") << true << false << true;
    QTest::newRow("a receiver that ignores keeps it open") << true << true << false;
}

void TestMainWindow::closeRequest()
{
    QFETCH(bool, connected);
    QFETCH(bool, ignore);
    QFETCH(bool, closes);

    MainWindow window(product());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<QEvent::Type> received;
    if (connected) {
        connect(&window, &MainWindow::closeSignal, this, [&received, ignore](QCloseEvent* event) {
            received.append(event->type());
            if (ignore)
                event->ignore();
        });
    }

    // close() returns whether the close was accepted. received must hold exactly one Close event
    // when a receiver is connected, so closeSignal fires once per request.
    QCOMPARE(window.close(), closes);
    QCOMPARE(window.isVisible(), !closes);
    QCOMPARE(received, connected ? QList<QEvent::Type>{QEvent::Close} : QList<QEvent::Type>{});
}

void TestMainWindow::confirmingAVersionShowsItsDownloadPage_data()
{
    QTest::addColumn<QString>("customServiceUrl");
    QTest::addColumn<QString>("copied");

    QTest::newRow("a product with a customer-service link") << serviceUrl << serviceUrl;
    // The clipboard is preset to untouched, so an empty customer-service link must leave it
    // unchanged.
    QTest::newRow("a product without one copies nothing") << QString() << QStringLiteral("untouched");
}

void TestMainWindow::confirmingAVersionShowsItsDownloadPage()
{
    QFETCH(QString, customServiceUrl);
    QFETCH(QString, copied);

    MainWindow window(product(customServiceUrl));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // QTRY waits for the asynchronous list fetch to fill the combo box before an entry is
    // selected.
    QTRY_COMPARE(versionList(window)->count(), 3);
    versionList(window)->setCurrentIndex(1);
    // The QPointer turns null once the version page is deleted, which lets the test tell a hidden
    // page from a deleted one.
    QPointer<QWidget> versionPage(currentPage(window));

    MessageLog log;
    // The route line is captured by MessageLog and also marked as expected, so Qt Test accepts it.
    QTest::ignoreMessage(QtDebugMsg, "route order page");
    QTest::mouseClick(versionPage->findChild<QPushButton*>(QStringLiteral("proceedButton")), Qt::LeftButton);

    QCOMPARE(
        log.linesStartingWith(QStringLiteral("route ")), QStringList{QStringLiteral("route order page")});
    // The page that sent the confirmation must survive the click. It is hidden at once and deleted
    // only later, as the QTRY below shows.
    QVERIFY2(versionPage, "the page that sent the confirmation is already gone");
    QVERIFY(!versionPage->isVisible());
    auto* orderPage = qobject_cast<OrderPage*>(currentPage(window));
    QVERIFY(orderPage);
    QCOMPARE(orderPage->objectName(), QStringLiteral("OrderPage"));
    QCOMPARE(orderPage->parentWidget(), leftStage(window));
    QCOMPARE(orderPage->findChild<QLabel*>(QStringLiteral("orderProductNameLabel"))->text(),
        QStringLiteral("2.0.0"));

    // After the click the clipboard holds the product's service link, or stays untouched when the
    // product has none.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QTest::mouseClick(
        orderPage->findChild<QLabel*>(QStringLiteral("orderProductNameLabel_3")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);

    QTRY_VERIFY(versionPage.isNull());
    QCOMPARE(currentPage(window), orderPage);
    // Confirming a version must not fetch the list again, so only the window's first request is
    // counted.
    QCOMPARE(m_server->documents.listRequests, 1);
}

void TestMainWindow::routeVersionPageLoadsTheListAgain()
{
    MainWindow window(product());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(versionList(window)->count(), 3);
    QTest::ignoreMessage(QtDebugMsg, "route order page");
    // Routes straight to an order page without a click. The braces build a VersionItem from id,
    // name and url.
    window.routeOrderPage(
        {QStringLiteral("1"), QStringLiteral("2.1.0"), QStringLiteral("https://dl.example.com")});
    QPointer<QWidget> orderPage(currentPage(window));
    QVERIFY(qobject_cast<OrderPage*>(orderPage));

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("version page")));
    // routeVersionPage is invoked by name, so it must stay a slot or be marked invokable for this
    // call to succeed.
    QVERIFY(QMetaObject::invokeMethod(&window, "routeVersionPage"));

    auto* page = qobject_cast<VersionPage*>(currentPage(window));
    QVERIFY(page);
    QCOMPARE(page->objectName(), QStringLiteral("versionPage"));
    QTRY_VERIFY(orderPage.isNull());
    QTRY_COMPARE(versionList(window)->count(), 3);
    // The version page is rebuilt from scratch: its selection is back at 0, a second list request
    // was made, and only one version page exists.
    QCOMPARE(versionList(window)->currentIndex(), 0);
    QCOMPARE(m_server->documents.listRequests, 2);
    QCOMPARE(window.findChildren<VersionPage*>().size(), 1);
}

void TestMainWindow::serviceButtonOpensOnlyWebAndMailLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("logPattern");

    // Each click opens the link again, so two clicks give two entries in m_opened.
    QTest::newRow("a web link opens once per click")
        << serviceUrl << 2 << QStringList{serviceUrl, serviceUrl} << QString();
    QTest::newRow("a plain http link opens")
        << QStringLiteral("http://service.example/chat") << 1
        << QStringList{QStringLiteral("http://service.example/chat")} << QString();
    QTest::newRow("a mail link opens")
        << QStringLiteral("mailto:help@service.example") << 1
        << QStringList{QStringLiteral("mailto:help@service.example")} << QString();
    QTest::newRow("a mail link with a subject and a body opens")
        << QStringLiteral("mailto:help@service.example?Subject=verdane&body=hi") << 1
        << QStringList{QStringLiteral("mailto:help@service.example?Subject=verdane&body=hi")} << QString();
    // A mail link with an attach field is refused, and the debug line must end with that field's
    // name.
    QTest::newRow("a mail link that attaches a file is refused with a debug line")
        << QStringLiteral("mailto:help@service.example?subject=x&attach=/etc/passwd") << 1 << QStringList()
        << QStringLiteral("a mail link with the field attach$");
    // An empty link opens nothing and writes no refusal line.
    QTest::newRow("an empty link does nothing and logs nothing")
        << QString() << 1 << QStringList() << QString();
    QTest::newRow("a file link is refused with a debug line")
        << QStringLiteral("file:///etc/passwd") << 1 << QStringList() << QStringLiteral("scheme: file$");
}

void TestMainWindow::serviceButtonOpensOnlyWebAndMailLinks()
{
    QFETCH(QString, link);
    QFETCH(int, clicks);
    QFETCH(QStringList, opened);
    QFETCH(QString, logPattern);

    MainWindow window(product(link));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(versionList(window)->count(), 3);

    MessageLog log;
    for (int i = 0; i < clicks; ++i) {
        // Each click is expected to log one refusal, so the ignore is registered once per click.
        if (!logPattern.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(logPattern));
        QTest::mouseClick(serviceButton(*toolArea(window)), Qt::LeftButton);
    }

    QCOMPARE(m_opened, opened);
    // Refusal lines are those starting with refused: one per click when a pattern is given, and
    // none otherwise.
    QCOMPARE(log.linesStartingWith(QStringLiteral("refused")).size(), logPattern.isEmpty() ? 0 : clicks);
}

void TestMainWindow::secondLinkOpensByName()
{
    MainWindow window(product());

    // The tool area's OpenCustomService2 is invoked by name and opens the product's second link.
    // The window does not need to be shown for this.
    QVERIFY(QMetaObject::invokeMethod(toolArea(window), "OpenCustomService2"));

    QCOMPARE(m_opened, QStringList{serviceUrl2});
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
