#include "app/mainwindow.h"
#include "app/startup.h"
#include "messagelog.h"
#include "net/httpclient.h"
#include "picturebytes.h"
#include "testserver.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace {

const QSize windowSize(900, 600);

// Long enough for any start-up here; a start-up still waiting then has hung.
constexpr int giveUpMs = 15000;
// Far longer than anything asked for here takes: two requests started together to arrive, the program to
// end once its window is closed.
constexpr int guardMs = 5000;

QString closedPortUrl(const QString& path)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
}

// Addresses beginning with "/" are on the test server; others are used as they are.
QString resolved(const TestServer& server, const QString& address)
{
    return address.startsWith(QLatin1Char('/')) ? server.url(address) : address;
}

QByteArray randomBytes(int size)
{
    QRandomGenerator generator(7);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

const QByteArray& iconPng()
{
    static const QByteArray png = encoded(QSize(64, 64), "PNG");
    return png;
}

const QByteArray& backgroundPng()
{
    static const QByteArray png = encoded(QSize(300, 200), "PNG");
    return png;
}

void servePictures(httplib::Server& http)
{
    TestServer::serve(http, "/icon.png", 200, iconPng().toStdString(), "image/png");
    TestServer::serve(
        http, "/icon.icns", 200, icnsHolding(encoded(QSize(128, 128), "PNG")).toStdString(), "image/icns");
    TestServer::serve(http, "/background.png", 200, backgroundPng().toStdString(), "image/png");
    TestServer::serve(http, "/garbage", 200, "this is not a picture", "image/png");
    TestServer::serve(http, "/random", 200, randomBytes(4096).toStdString(), "image/png");
    TestServer::serve(http, "/huge.png", 200, hugePng().toStdString(), "image/png");
}

// Each picture here is answered only once both have been asked for; one whose partner is not asked for
// within a few seconds is missing.
void servePairedPictures(httplib::Server& http, std::atomic<int>& asked)
{
    const std::pair<const char*, QByteArray> pictures[]
        = {{"/paired/icon.png", iconPng()}, {"/paired/background.png", backgroundPng()}};
    for (const auto& [path, picture] : pictures) {
        http.Get(path,
            [&asked, body = picture.toStdString()](const httplib::Request&, httplib::Response& response) {
                ++asked;
                const QDeadlineTimer deadline(guardMs);
                while (asked < 2 && !deadline.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (asked < 2)
                    response.status = 404;
                else
                    response.set_content(body, "image/png");
            });
    }
}

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A picture whose reply waits until the test releases it, and then answers with its status.
struct HeldPicture
{
    std::atomic<bool> held{true};
    std::atomic<int> status{200};
    std::atomic<bool> asked{false};
    std::atomic<bool> answered{false};
};

void serveHeld(httplib::Server& http, const TestServer& self, const std::string& path,
    const QByteArray& picture, HeldPicture& held)
{
    http.Get(path,
        [&self, &held, body = picture.toStdString()](const httplib::Request&, httplib::Response& response) {
            held.asked = true;
            while (held.held && !self.stopping())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            response.status = held.status;
            response.set_content(body, "image/png");
            held.answered = true;
        });
}

// The product document naming these pictures; notes in `servedAt`, when given, when it was last served.
void serveProduct(httplib::Server& http, const TestServer& self, const QString& name, const QString& icon,
    const QString& background, std::atomic<qint64>* servedAt = nullptr)
{
    http.Get("/public/product.json", [=, &self](const httplib::Request&, httplib::Response& response) {
        const QJsonObject product{{"id", "3"}, {"name", name}, {"icon", resolved(self, icon)},
            {"backgroundImage", resolved(self, background)}, {"customServiceUrl", "http://example.com/cs"}};
        response.set_content(QJsonDocument(product).toJson().toStdString(), "application/json");
        if (servedAt)
            *servedAt = nowMs();
    });
}

// The device pixel ratio that a run names through the screen's DPI (QT_FONT_DPI, over the 96 of 100 %)
// and QT_SCALE_FACTOR, or 0 for a run that leaves the screen as the platform has it.
qreal namedRatio()
{
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
    return dpi ? dpi / 96.0 * qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble() : 0;
}

QBrush windowBrush(const QWidget& window, QPalette::ColorGroup group = QPalette::Active)
{
    return window.palette().brush(group, QPalette::Window);
}

bool backgroundApplied(const QWidget& window)
{
    return !windowBrush(window).texture().isNull();
}

// Handles events until `done` holds or the guard time has passed; returns whether it holds.
template <typename Done>
bool waitFor(Done done)
{
    const QDeadlineTimer deadline(guardMs);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

struct Outcome
{
    int result = 0;
    bool found = false;
};

// Runs start-up and hands the first widget that `find` gives to `act`, from inside start-up's event loops.
// A start-up that never gets there is ended by closing every window, so that it fails instead of hanging.
template <typename Find, typename Act>
Outcome runStartup(Find find, Act act)
{
    Outcome outcome;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* widget = find()) {
            poll.stop();
            outcome.found = true;
            // Acts after the events already queued, as a user's click would. On Windows this timer comes
            // as a posted event and can be queued ahead of the version list's load, which showing the
            // window posts; a window closed before that load starts would post a quit that the load's
            // own event loop drops on entry, as Qt 5 does with pending quits.
            QMetaObject::invokeMethod(
                widget, [&act, widget] { act(widget); }, Qt::QueuedConnection);
        }
    });
    poll.start(10);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        poll.stop();
        QApplication::closeAllWindows();
    });
    giveUp.start(giveUpMs);
    outcome.result = Startup::run();
    return outcome;
}

MainWindow* shownMainWindow()
{
    for (MainWindow* window : topLevelWidgetsOf<MainWindow>()) {
        if (window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

public:
    // Before the application object exists, as the program's entry does.
    static void initMain() { Startup::prepareApplication(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void productFailureEndsWithErrorBox_data();
    void productFailureEndsWithErrorBox();
    void windowIsDressed_data();
    void windowIsDressed();
    void lateBackgroundComesAfterTheWindow_data();
    void lateBackgroundComesAfterTheWindow();
    void backgroundThatComesFirstWaitsForTheIcon();
    void closingEndsAtOnce_data();
    void closingEndsAtOnce();

    void installsStyleSheet();

private:
    QTemporaryFile m_localPicture;
};

void TestStartup::initTestCase()
{
    // A picture that would show if it were ever read.
    QVERIFY(m_localPicture.open());
    m_localPicture.write(encoded(QSize(300, 200), "PNG"));
    m_localPicture.flush();
}

void TestStartup::init()
{
    QApplication::setWindowIcon(QIcon());
}

void TestStartup::cleanup()
{
    deleteToasts();
}

void TestStartup::productFailureEndsWithErrorBox_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("an unreachable server") << 0 << QStringLiteral("请求服务器失败");
    QTest::newRow("status 204") << 204 << QStringLiteral("请求失败!");
    QTest::newRow("a redirect") << 302 << QStringLiteral("请求失败!");
    QTest::newRow("status 404") << 404 << QStringLiteral("请求服务器失败");
}

void TestStartup::productFailureEndsWithErrorBox()
{
    QFETCH(int, status);
    QFETCH(QString, message);

    TestServer::Documents documents;
    TestServer server([status, &documents](httplib::Server& http, const TestServer& self) {
        TestServer::serveDocuments(http, self, documents);
        TestServer::serve(http, "/public/product.json", status, R"({"name": "A"})");
    });
    HTTPClient::instance().setBootstrapUrl(
        status ? server.bootstrapUrl() : QUrl(closedPortUrl(QStringLiteral("/exe/domain.json"))));
    MessageLog log;

    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool parentless = false;
    int windows = -1;
    const Outcome outcome
        = runStartup([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
            [&](QMessageBox* box) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                buttons = box->standardButtons();
                parentless = !box->parentWidget();
                windows = topLevelWidgetsOf<MainWindow>().size();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });

    QVERIFY(outcome.found);
    QCOMPARE(outcome.result, -1);
    QCOMPARE(title, QStringLiteral("错误"));
    QCOMPARE(text, message);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(parentless);
    QCOMPARE(windows, 0);
    QCOMPARE(log.linesStartingWith(QStringLiteral("加载")), QStringList(QStringLiteral("加载产品信息失败")));
}

void TestStartup::windowIsDressed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("background");
    QTest::addColumn<bool>("iconShown");
    QTest::addColumn<bool>("backgroundShown");
    QTest::addColumn<QStringList>("logged");

    const QString name = QStringLiteral("测试产品");
    QTest::newRow("both pictures are installed") << name << "/icon.png"
                                                 << "/background.png" << true << true << QStringList();
    QTest::newRow("an empty name gives an empty title") << QString() << "/icon.png"
                                                        << "/background.png" << true << true << QStringList();
    QTest::newRow("both pictures are requested before either is answered")
        << name << "/paired/icon.png"
        << "/paired/background.png" << true << true << QStringList();
    QTest::newRow("an ICNS icon is installed") << name << "/icon.icns"
                                               << "/background.png" << true << true << QStringList();
    QTest::newRow("an unreachable icon is only logged")
        << name << closedPortUrl("/icon.png") << "/background.png" << false << true
        << QStringList("加载icon失败");
    QTest::newRow("an empty icon address is only logged")
        << name << ""
        << "/background.png" << false << true << QStringList("加载icon失败");
    QTest::newRow("a local background file is never read, only logged")
        << name << "/icon.png" << QUrl::fromLocalFile(m_localPicture.fileName()).toString() << true << false
        << QStringList("加载背景图片失败");
    QTest::newRow("a missing background is only logged")
        << name << "/icon.png"
        << "/missing.png" << true << false << QStringList("加载背景图片失败");
    QTest::newRow("bytes that are not pictures leave the default icon and background without a log line")
        << name << "/garbage"
        << "/random" << false << false << QStringList();
    QTest::newRow("pictures of 20000 × 20000 are refused, leaving the defaults, without a log line")
        << name << "/huge.png"
        << "/huge.png" << false << false << QStringList();
}

void TestStartup::windowIsDressed()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(QString, background);
    QFETCH(bool, iconShown);
    QFETCH(bool, backgroundShown);
    QFETCH(QStringList, logged);

    std::atomic<int> pairedAsked{0};
    TestServer::Documents documents;
    TestServer server([&](httplib::Server& http, const TestServer& self) {
        TestServer::serveDocuments(http, self, documents);
        servePictures(http);
        servePairedPictures(http, pairedAsked);
        serveProduct(http, self, name, icon, background);
    });
    HTTPClient::instance().setBootstrapUrl(server.bootstrapUrl());
    MessageLog log;

    QString title;
    QSize minimumSize;
    QSize maximumSize;
    qreal ratio = 0;
    QSize deviceSize;
    QList<QBrush> brushes;
    const Outcome outcome = runStartup(&shownMainWindow, [&](MainWindow* window) {
        title = window->windowTitle();
        minimumSize = window->minimumSize();
        maximumSize = window->maximumSize();
        ratio = window->devicePixelRatioF();
        deviceSize = window->grab().size();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            brushes.append(windowBrush(*window, group));
        window->close();
    });

    QVERIFY(outcome.found);
    QCOMPARE(outcome.result, 0);
    QCOMPARE(title, name);
    QCOMPARE(minimumSize, windowSize);
    QCOMPARE(maximumSize, windowSize);
    QCOMPARE(QApplication::windowIcon().isNull(), !iconShown);
    // At 144 DPI the ratio is 1.5, not rounded to 2: the window is 1350 × 900 device pixels.
    if (namedRatio() > 0)
        QCOMPARE(ratio, namedRatio());
    QCOMPARE(deviceSize, windowSize * ratio);
    // The background is decoded in device pixels; what is no picture leaves the default background.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QBrush brush = brushes.takeFirst();
        if (backgroundShown) {
            QCOMPARE(brush.texture().size(), deviceSize);
            QCOMPARE(brush.texture().devicePixelRatioF(), ratio);
        } else {
            QCOMPARE(brush, QPalette().brush(group, QPalette::Window));
        }
    }
    QCOMPARE(log.linesStartingWith(QStringLiteral("加载")), logged);
    QVERIFY(topLevelWidgetsOf<MainWindow>().isEmpty());
}

void TestStartup::lateBackgroundComesAfterTheWindow_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("a late background is applied when it comes") << 200 << true << QStringList();
    QTest::newRow("a late background that fails is only logged")
        << 404 << false << QStringList("加载背景图片失败");
}

// The window waits for its pictures no longer than the grace period after the product.
void TestStartup::lateBackgroundComesAfterTheWindow()
{
    QFETCH(int, status);
    QFETCH(bool, applied);
    QFETCH(QStringList, logged);

    HeldPicture late;
    late.status = status;
    std::atomic<qint64> productServedAt{0};
    TestServer::Documents documents;
    TestServer server([&](httplib::Server& http, const TestServer& self) {
        TestServer::serveDocuments(http, self, documents);
        servePictures(http);
        serveHeld(http, self, "/late/background.png", backgroundPng(), late);
        serveProduct(http, self, QStringLiteral("A"), "/icon.png", "/late/background.png", &productServedAt);
    });
    HTTPClient::instance().setBootstrapUrl(server.bootstrapUrl());
    MessageLog log;

    qint64 shownAfterMs = -1;
    bool iconWhenShown = false;
    bool backgroundWhenShown = true;
    bool backgroundLater = false;
    const Outcome outcome = runStartup(&shownMainWindow, [&](MainWindow* window) {
        shownAfterMs = nowMs() - productServedAt;
        iconWhenShown = !QApplication::windowIcon().isNull();
        backgroundWhenShown = backgroundApplied(*window);
        late.held = false;
        // Until the picture is applied or its failure logged.
        waitFor([&] {
            return backgroundApplied(*window) || !log.linesStartingWith(QStringLiteral("加载")).isEmpty();
        });
        backgroundLater = backgroundApplied(*window);
        window->close();
    });

    QVERIFY(outcome.found);
    QCOMPARE(outcome.result, 0);
    // The grace period of two seconds, with a second's margin for a slow machine; the picture's own
    // limits would have held the window for 15 s.
    QVERIFY2(shownAfterMs < 3000, qPrintable(QStringLiteral("shown after %1 ms").arg(shownAfterMs)));
    QVERIFY(iconWhenShown);
    QVERIFY(!backgroundWhenShown);
    QCOMPARE(backgroundLater, applied);
    QCOMPARE(log.linesStartingWith(QStringLiteral("加载")), logged);
}

void TestStartup::backgroundThatComesFirstWaitsForTheIcon()
{
    HeldPicture icon;
    HeldPicture background;
    TestServer::Documents documents;
    TestServer server([&](httplib::Server& http, const TestServer& self) {
        TestServer::serveDocuments(http, self, documents);
        serveHeld(http, self, "/late/icon.png", iconPng(), icon);
        serveHeld(http, self, "/late/background.png", backgroundPng(), background);
        serveProduct(http, self, QStringLiteral("A"), "/late/icon.png", "/late/background.png");
    });
    HTTPClient::instance().setBootstrapUrl(server.bootstrapUrl());

    bool backgroundBeforeIcon = true;
    bool bothInTheEnd = false;
    const Outcome outcome = runStartup(&shownMainWindow, [&](MainWindow* window) {
        background.held = false;
        // Time for the background to arrive and, were it not waiting, to be applied.
        waitFor([&] { return background.answered.load(); });
        QTest::qWait(200);
        backgroundBeforeIcon = backgroundApplied(*window);
        icon.held = false;
        bothInTheEnd
            = waitFor([&] { return !QApplication::windowIcon().isNull() && backgroundApplied(*window); });
        window->close();
    });

    QVERIFY(outcome.found);
    QCOMPARE(outcome.result, 0);
    QVERIFY(!backgroundBeforeIcon);
    QVERIFY(bothInTheEnd);
}

void TestStartup::closingEndsAtOnce_data()
{
    QTest::addColumn<bool>("lateList");
    QTest::addColumn<bool>("lateBackground");

    QTest::newRow("while the version list loads") << true << false;
    QTest::newRow("while the background is on its way") << false << true;
}

void TestStartup::closingEndsAtOnce()
{
    QFETCH(bool, lateList);
    QFETCH(bool, lateBackground);

    TestServer::Documents documents;
    documents.holdList = lateList;
    HeldPicture background;
    background.held = lateBackground;
    TestServer server([&](httplib::Server& http, const TestServer& self) {
        TestServer::serveDocuments(http, self, documents);
        servePictures(http);
        serveHeld(http, self, "/late/background.png", backgroundPng(), background);
        serveProduct(http, self, QStringLiteral("A"), "/icon.png", "/late/background.png");
    });
    HTTPClient::instance().setBootstrapUrl(server.bootstrapUrl());

    // A program still running long after the close has waited for what was held, which is then let go.
    QTimer guard;
    guard.setSingleShot(true);
    bool waited = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        waited = true;
        documents.holdList = false;
        background.held = false;
    });
    const auto whileHeld = [&]() -> MainWindow* {
        const bool listAsked = documents.listRequests > 0;
        return (!lateList || listAsked) && (!lateBackground || background.asked) ? shownMainWindow()
                                                                                 : nullptr;
    };
    const Outcome outcome = runStartup(whileHeld, [&](MainWindow* window) {
        guard.start(guardMs);
        window->close();
    });
    documents.holdList = false;
    background.held = false;

    QVERIFY2(outcome.found, "the window was not shown while a request was held");
    QVERIFY2(!waited, "closing the window did not end the program while a request was held");
    QCOMPARE(outcome.result, 0);
    QVERIFY(toasts().isEmpty());
}

void TestStartup::installsStyleSheet()
{
    Startup::applyStyleSheet(*qApp);
    const QString styleSheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());

    QVERIFY(!styleSheet.isEmpty());
    QVERIFY(styleSheet.startsWith(QLatin1Char('*')));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
