/*
 * Widget tests for the version picker page, each run against a local test server that serves the
 * version list. The nested VersionServer points the HTTP client singleton at that server before a
 * page is built, so the page's load goes to it. Each test waits on the event loop with QTRY macros
 * until the picker fills or a toast appears. Then it drives the proceed button and checks the
 * gotoOrderPage signal and the toasts. Setting or clearing the server's hold flag from timers lets
 * tests act while a load is blocked.
 */
#include "net/httpclient.h"
#include "net/versionitem.h"
#include "pages/customcombobox.h"
#include "pages/versionpage.h"
#include "testserver.h"
#include "widgetlookup.h"
#include "widgets/displaytext.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <utility>

namespace {

// One raw string a line: moc reads "//" inside a raw string that spans lines as a comment, and then
// finds no test class.
const char threeVersions[]
    = R"([{"id": "1", "name": "2.1.0", "url": "http://dl.example.com/2.1.0.exe"},)"
      R"({"id": "2", "name": "2.0.0", "url": "http://dl.example.com/2.0.0.exe", "size": 100},)"
      R"({"id": "3", "name": "1.9.0", "url": "http://dl.example.com/1.9.0.exe"}])";

// Both entries share a name but differ in id and url, so a correct send proves the record is
// picked by row, not by looking up the shown name.
const char sameNames[] = R"([{"id": "7", "name": "2.0", "url": "http://dl.example.com/a.exe"},)"
                         R"({"id": "8", "name": "2.0", "url": "http://dl.example.com/b.exe"}])";

// A right-to-left override would show the second name as "setup-document.exe".
const char overriddenName[]
    = R"([{"id": "1", "name": "2.1.0", "url": "http://dl.example.com/2.1.0.exe"},)"
      R"({"id": "2", "name": "setup-\u202eexe.tnemucod", "url": "http://dl.example.com/2.0.0.exe"}])";

// Builds the expected record from UTF-8 literals, passed in the order id, name, url as the
// fixtures list them.
VersionItem version(const char* id, const char* name, const char* url)
{
    return {QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(url)};
}

// The list's server, where the client looks for it. Its reply waits while `documents.holdList` is set, so
// a test can act during the load.
struct VersionServer
{
    // The HTTP client is a singleton, so the bootstrap URL set here outlives this server; every
    // test must build its server before its page.
    explicit VersionServer(int status, std::string body)
        : documents(std::move(body), status)
        , server([this](httplib::Server& http, const TestServer& self) {
            TestServer::serveDocuments(http, self, documents);
        })
    {
        HTTPClient::instance().setBootstrapUrl(server.bootstrapUrl());
    }

    // Declared before server, so it is built first for the serving lambda to use and destroyed
    // only after the server has stopped.
    TestServer::Documents documents;
    TestServer server;
};

// Returns null if the page has no child of that name, and the tests dereference it unchecked.
CustomComboBox* picker(VersionPage& page)
{
    return page.findChild<CustomComboBox*>(QStringLiteral("versionListComboBox"));
}

void confirm(VersionPage& page)
{
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("proceedButton")), Qt::LeftButton);
}

} // namespace

class TestVersionPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void buildsTheForm();
    void offersTheVersionsInDocumentOrder();
    void confirmSendsTheChosenRecord_data();
    void confirmSendsTheChosenRecord();
    void failedLoad_data();
    void failedLoad();
    void contentWithoutVersions_data();
    void contentWithoutVersions();
    void confirmWhileLoading();
    void pageDestroyedBeforeLoadMakesNoRequest();
    void pageDestroyedDuringLoad();
};

// QSignalSpy and the data-driven columns can only hold VersionItem arguments once the type is
// registered.
void TestVersionPage::initTestCase()
{
    qRegisterMetaType<VersionItem>();
}

// Removes toasts left by a test, so later toasts() checks start from none.
void TestVersionPage::cleanup()
{
    deleteToasts();
}

void TestVersionPage::buildsTheForm()
{
    VersionPage page;
    // QVERIFY2 reports the name of whichever layout object is missing.
    for (const char* name : {"horizontalLayout_2", "frame", "verticalLayout", "verticalLayout_2",
             "horizontalLayout", "formFrame", "formLayout_2"})
        QVERIFY2(page.findChild<QObject*>(QString::fromLatin1(name)), name);
    QCOMPARE(page.objectName(), QStringLiteral("versionPage"));
    QCOMPARE(picker(page)->size(), QSize(190, 30));
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(), QStringLiteral("选择版本："));
    auto* button = page.findChild<QPushButton*>(QStringLiteral("proceedButton"));
    QCOMPARE(button->minimumSize(), QSize(170, 70));
    QVERIFY(!button->text().isEmpty());
}

void TestVersionPage::offersTheVersionsInDocumentOrder()
{
    VersionServer server(200, threeVersions);
    VersionPage page;
    page.show();

    // QTRY_COMPARE keeps processing events until the load has filled the picker or the timeout
    // runs out.
    QTRY_COMPARE(picker(page)->count(), 3);
    QCOMPARE(picker(page)->itemText(0), QStringLiteral("2.1.0"));
    QCOMPARE(picker(page)->itemText(1), QStringLiteral("2.0.0"));
    QCOMPARE(picker(page)->itemText(2), QStringLiteral("1.9.0"));
    QCOMPARE(picker(page)->currentIndex(), 0);
    QCOMPARE(picker(page)->lineEdit()->text(), QStringLiteral("2.1.0"));
    // A second request here would mean the page loads the list more than once.
    QCOMPARE(server.documents.listRequests, 1);
    QVERIFY(toasts().isEmpty());
}

void TestVersionPage::confirmSendsTheChosenRecord_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("row");
    QTest::addColumn<VersionItem>("expected");
    QTest::addColumn<QString>("shown");

    // Row -1 skips the popup, so the proceed button is pressed with the default first entry.
    QTest::newRow("confirming at once sends the first version")
        << QByteArray(threeVersions) << -1 << version("1", "2.1.0", "http://dl.example.com/2.1.0.exe")
        << QStringLiteral("2.1.0");
    QTest::newRow("choosing the second entry sends its whole record")
        << QByteArray(threeVersions) << 1 << version("2", "2.0.0", "http://dl.example.com/2.0.0.exe")
        << QStringLiteral("2.0.0");
    QTest::newRow("of two equal names the chosen one sends its own record")
        << QByteArray(sameNames) << 1 << version("8", "2.0", "http://dl.example.com/b.exe")
        << QStringLiteral("2.0");
    // The shown text drops U+202E while the sent record keeps it byte for byte.
    QTest::newRow("a name with an override is shown without it and sent as it came")
        << QByteArray(overriddenName) << 1
        << version("2", "setup-\u202eexe.tnemucod", "http://dl.example.com/2.0.0.exe")
        << QStringLiteral("setup-exe.tnemucod");
    // The sent name is the full 3 MiB of sevens; the shown one is maxShownCharacters sevens plus
    // U+2026.
    const QByteArray longName(3 * 1024 * 1024, '7');
    QTest::newRow("a name of 3 MB is shown cut and sent whole")
        << QByteArray(R"([{"id": "1", "name": "2.1.0", "url": "http://dl.example.com/2.1.0.exe"},)"
                      R"({"id": "2", "name": ")"
               + longName + R"(", "url": "http://dl.example.com/2.0.0.exe"}])")
        << 1 << version("2", longName.constData(), "http://dl.example.com/2.0.0.exe")
        << QString(maxShownCharacters, QLatin1Char('7')) + QChar(0x2026);
}

void TestVersionPage::confirmSendsTheChosenRecord()
{
    QFETCH(QByteArray, document);
    QFETCH(int, row);
    QFETCH(VersionItem, expected);
    QFETCH(QString, shown);

    VersionServer server(200, document.toStdString());
    VersionPage page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Every row's document has at least two entries, so more than one item means the load has
    // finished.
    QTRY_VERIFY(picker(page)->count() > 1);
    QSignalSpy spy(&page, &VersionPage::gotoOrderPage);

    if (row >= 0) {
        CustomComboBox* box = picker(page);
        // Opens the popup through CustomComboBox's own call, not a click on the box.
        box->showPopupMe();
        QAbstractItemView* list = box->view();
        QTRY_VERIFY(list->isVisible());
        // A long entry reaches beyond the popup, which is no wider than the screen.
        const QRect entry = list->visualRect(list->model()->index(row, 0)) & list->viewport()->rect();
        // Clicks the centre of the entry's visible part, since a 3 MiB entry's full rect centre
        // lies off the viewport.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
        // The popup closes once an entry is chosen, and only then is currentIndex checked.
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(box->currentIndex(), row);
    }
    // Both the edit field and the item text must show the cleaned or cut form, unlike the record
    // sent below.
    QCOMPARE(picker(page)->lineEdit()->text(), shown);
    QCOMPARE(picker(page)->itemText(picker(page)->currentIndex()), shown);
    confirm(page);

    QCOMPARE(spy.count(), 1);
    // The whole record is compared, so id and url must belong to the chosen row too.
    QCOMPARE(spy.at(0).at(0).value<VersionItem>(), expected);
    QVERIFY(toasts().isEmpty());
}

void TestVersionPage::failedLoad_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<int>("status");

    QTest::newRow("a server error status") << true << 500;
    QTest::newRow("a missing document") << true << 404;
    // With the server gone the status is never served and only the refused connection matters.
    QTest::newRow("a refused connection") << false << 200;
}

void TestVersionPage::failedLoad()
{
    QFETCH(bool, serverUp);
    QFETCH(int, status);

    // Held in a unique_ptr so it can be destroyed before the page starts its load.
    auto server = std::make_unique<VersionServer>(status, threeVersions);
    if (!serverUp)
        server.reset(); // the client still points at the now closed port
    VersionPage page;
    page.show();
    QSignalSpy spy(&page, &VersionPage::gotoOrderPage);

    QTRY_VERIFY(toastShown(QStringLiteral("获取版本列表失败")));
    // A failed load leaves the picker empty with no current index.
    QCOMPARE(picker(page)->count(), 0);
    QCOMPARE(picker(page)->currentIndex(), -1);

    // Pressing proceed with nothing loaded must prompt for a choice and emit nothing.
    confirm(page);
    QVERIFY(toastShown(QStringLiteral("请选择版本")));
    QCOMPARE(spy.count(), 0);
}

void TestVersionPage::contentWithoutVersions_data()
{
    QTest::addColumn<QByteArray>("document");

    // These three bodies come with status 200 but yield no versions: not JSON, an object instead
    // of an array, and an empty array.
    QTest::newRow("a body that is not JSON") << QByteArray("<html>busy</html>");
    QTest::newRow("an object holding the list") << QByteArray(R"({"list": [{"id": "1", "name": "2.0"}]})");
    QTest::newRow("an empty array") << QByteArray("[]");
}

void TestVersionPage::contentWithoutVersions()
{
    QFETCH(QByteArray, document);

    VersionServer server(200, document.toStdString());
    VersionPage page;
    page.show();
    QSignalSpy spy(&page, &VersionPage::gotoOrderPage);

    // The load runs nested inside the event processing of this wait, so it has ended once the
    // request is seen here.
    QTRY_COMPARE(server.documents.listRequests, 1);
    // Unlike an HTTP failure, content without versions shows no failure toast.
    QVERIFY(toasts().isEmpty());
    QCOMPARE(picker(page)->count(), 0);

    confirm(page);
    QVERIFY(toastShown(QStringLiteral("请选择版本")));
    QCOMPARE(spy.count(), 0);
}

void TestVersionPage::confirmWhileLoading()
{
    VersionServer server(200, threeVersions);
    // Keeps the list reply waiting, so the page is still loading when the click below fires.
    server.documents.holdList = true;
    VersionPage page;
    page.show();
    QSignalSpy spy(&page, &VersionPage::gotoOrderPage);

    // Runs inside the load's wait, as the user's click would.
    QTimer click;
    // Polls every 5 ms until the request has reached the server, that is, until the load is
    // blocked waiting.
    QObject::connect(&click, &QTimer::timeout, [&] {
        if (server.documents.listRequests == 0)
            return;
        // Stopped first so the lambda presses the button only once.
        click.stop();
        confirm(page);
        // Released after the click, so the click surely lands while the load is pending.
        server.documents.holdList = false;
    });
    click.start(5);

    QTRY_COMPARE(picker(page)->count(), 3);
    // A click during the load must prompt for a choice even though the list arrives afterwards.
    QVERIFY(toastShown(QStringLiteral("请选择版本")));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(server.documents.listRequests, 1);
}

void TestVersionPage::pageDestroyedBeforeLoadMakesNoRequest()
{
    VersionServer server(200, threeVersions);
    // Built on the heap so it can be deleted before any event is processed and its load can start.
    auto* first = new VersionPage;
    first->show();
    delete first;

    // Zero-delay timers run in the order they were started, so once the second page has loaded,
    // a load of the first one would have run too.
    VersionPage page;
    page.show();
    QTRY_COMPARE(picker(page)->count(), 3);
    // Only the second page's load reached the server.
    QCOMPARE(server.documents.listRequests, 1);
}

void TestVersionPage::pageDestroyedDuringLoad()
{
    VersionServer server(200, threeVersions);
    server.documents.holdList = true;
    // QPointer turns null when the page is deleted, which is what the wait below checks.
    QPointer<VersionPage> page(new VersionPage);
    page->show();

    QTimer destroy;
    QObject::connect(&destroy, &QTimer::timeout, [&] {
        if (server.documents.listRequests == 0)
            return;
        destroy.stop();
        // Deletes the page from inside the load's wait, while its request is outstanding.
        delete page;
        // Lets the reply arrive after the page is gone, so the load returns to a destroyed page.
        server.documents.holdList = false;
    });
    destroy.start(5);

    QTRY_VERIFY(page.isNull());
    // A load whose page was destroyed must show no toast.
    QVERIFY(toasts().isEmpty());
}

// QTEST_MAIN builds the QApplication the widgets need, and the moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestVersionPage)
#include "tst_versionpage.moc"
