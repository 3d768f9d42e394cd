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
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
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

void serveBootstrapAndList(httplib::Server& http, const TestServer& self)
{
    TestServer::serveBootstrap(http, self);
    TestServer::serve(http, "/public/version_list.json", 200, "[]");
}

// Addresses beginning with "/" are on the test server; others are used as they are.
QString resolved(const TestServer& server, const QString& address)
{
    return address.startsWith(QLatin1Char('/')) ? server.url(address) : address;
}

void servePictures(httplib::Server& http)
{
    TestServer::serve(http, "/icon.png", 200, encoded(QSize(64, 64), "PNG").toStdString(), "image/png");
    TestServer::serve(
        http, "/icon.icns", 200, icnsHolding(encoded(QSize(128, 128), "PNG")).toStdString(), "image/icns");
    TestServer::serve(
        http, "/background.png", 200, encoded(QSize(300, 200), "PNG").toStdString(), "image/png");
    TestServer::serve(http, "/garbage", 200, "this is not a picture", "image/png");
    TestServer::serve(http, "/huge.png", 200, hugePng().toStdString(), "image/png");
}

// Each picture here is answered only once both have been asked for; one whose partner is not asked for
// within a few seconds is missing.
void servePairedPictures(httplib::Server& http, std::atomic<int>& asked)
{
    const std::pair<const char*, QByteArray> pictures[]
        = {{"/paired/icon.png", encoded(QSize(64, 64), "PNG")},
            {"/paired/background.png", encoded(QSize(300, 200), "PNG")}};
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

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void productFailureEndsWithErrorBox_data();
    void productFailureEndsWithErrorBox();
    void windowIsDressed_data();
    void windowIsDressed();
    void closingWhileTheListLoadsEndsAtOnce();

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

    TestServer server([status](httplib::Server& http, const TestServer& self) {
        serveBootstrapAndList(http, self);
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
    // ICNS comes from Qt's separate image formats module, which a build may lack.
    if (QImageReader::supportedImageFormats().contains("icns"))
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
    QTest::newRow("bytes that are not pictures leave both empty without a log line")
        << name << "/garbage"
        << "/garbage" << false << false << QStringList();
    QTest::newRow("pictures of 20000 × 20000 are refused without a log line")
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
    TestServer server([=, &pairedAsked](httplib::Server& http, const TestServer& self) {
        serveBootstrapAndList(http, self);
        servePictures(http);
        servePairedPictures(http, pairedAsked);
        http.Get("/public/product.json", [=, &self](const httplib::Request&, httplib::Response& response) {
            const QJsonObject product{{"id", "3"}, {"name", name}, {"icon", resolved(self, icon)},
                {"backgroundImage", resolved(self, background)},
                {"customServiceUrl", "http://example.com/cs"}};
            response.set_content(QJsonDocument(product).toJson().toStdString(), "application/json");
        });
    });
    HTTPClient::instance().setBootstrapUrl(server.bootstrapUrl());
    MessageLog log;

    QString title;
    QSize minimumSize;
    QSize maximumSize;
    QList<QSize> textures;
    QList<qreal> ratios;
    const Outcome outcome = runStartup(&shownMainWindow, [&](MainWindow* window) {
        title = window->windowTitle();
        minimumSize = window->minimumSize();
        maximumSize = window->maximumSize();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QPixmap texture = window->palette().brush(group, QPalette::Window).texture();
            textures.append(texture.size());
            ratios.append(texture.devicePixelRatioF());
        }
        window->close();
    });

    QVERIFY(outcome.found);
    QCOMPARE(outcome.result, 0);
    QCOMPARE(title, name);
    QCOMPARE(minimumSize, windowSize);
    QCOMPARE(maximumSize, windowSize);
    QCOMPARE(QApplication::windowIcon().isNull(), !iconShown);
    // The background is decoded in device pixels: at 200 % scaling, 1800 × 1200.
    const qreal ratio = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    const QSize texture = backgroundShown ? windowSize * ratio : QSize(0, 0);
    QCOMPARE(textures, QList<QSize>({texture, texture, texture}));
    if (backgroundShown)
        QCOMPARE(ratios, QList<qreal>({ratio, ratio, ratio}));
    QCOMPARE(log.linesStartingWith(QStringLiteral("加载")), logged);
    QVERIFY(topLevelWidgetsOf<MainWindow>().isEmpty());
}

void TestStartup::closingWhileTheListLoadsEndsAtOnce()
{
    std::atomic<int> listAsked{0};
    std::atomic<bool> holding{true};
    TestServer server([&](httplib::Server& http, const TestServer& self) {
        TestServer::serveBootstrap(http, self);
        servePictures(http);
        http.Get("/public/product.json", [&self](const httplib::Request&, httplib::Response& response) {
            const QJsonObject product{{"name", "A"}, {"icon", self.url("/icon.png")},
                {"backgroundImage", self.url("/background.png")}};
            response.set_content(QJsonDocument(product).toJson().toStdString(), "application/json");
        });
        http.Get("/public/version_list.json", [&](const httplib::Request&, httplib::Response& response) {
            ++listAsked;
            while (holding && !self.stopping())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            response.set_content("[]", "application/json");
        });
    });
    HTTPClient::instance().setBootstrapUrl(server.bootstrapUrl());

    // A program still running long after the close has waited for the list; the list is then let go.
    QTimer guard;
    guard.setSingleShot(true);
    bool waited = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        waited = true;
        holding = false;
    });
    const Outcome outcome
        = runStartup([&]() -> MainWindow* { return listAsked > 0 ? shownMainWindow() : nullptr; },
            [&](MainWindow* window) {
                guard.start(guardMs);
                window->close();
            });
    holding = false;

    QVERIFY2(outcome.found, "the window was not shown while the list was loading");
    QVERIFY2(!waited, "closing the window did not end the program while the list was loading");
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
