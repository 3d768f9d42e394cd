#include "app/mainwindow.h"
#include "app/picture.h"
#include "app/startup.h"
#include "messagelog.h"
#include "net/httpclient.h"
#include "testserver.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <zlib.h>

namespace {

const QSize windowSize(900, 600);
const QSize iconBounds(256, 256);

// Long enough for any start-up here; a start-up still waiting then has hung.
constexpr int giveUpMs = 15000;

QByteArray encoded(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(20, 115, 230));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    char length[4];
    qToBigEndian(static_cast<quint32>(data.size()), length);
    char crc[4];
    qToBigEndian(static_cast<quint32>(crc32(
                     0, reinterpret_cast<const Bytef*>(typed.constData()), static_cast<uInt>(typed.size()))),
        crc);
    return QByteArray(length, 4) + typed + QByteArray(crc, 4);
}

QByteArray deflated(const QByteArray& row, quint32 rows)
{
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    QByteArray out;
    char buffer[65536];
    const auto pump = [&](int flush) {
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            status = deflate(&stream, flush);
            out.append(buffer, static_cast<int>(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    };
    for (quint32 i = 0; i < rows; ++i) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = static_cast<uInt>(row.size());
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// A complete black 1-bit PNG: even at 20000 × 20000 it is small on the wire, yet decodes in full.
QByteArray blackPng(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 1; // bit depth; colour type 0 (grey) and the remaining fields stay 0
    const QByteArray row(static_cast<int>(1 + (width + 7) / 8), '\0'); // filter byte, then the pixels
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", deflated(row, height)) + pngChunk("IEND", QByteArray());
}

const QByteArray& hugePng()
{
    static const QByteArray png = blackPng(20000, 20000);
    return png;
}

// A 1 × 1 frame on a logical screen of the given size. For a screen far larger than its frame, Qt's GIF
// reader reports the frame's size, yet decodes onto the whole screen.
QByteArray gifWithScreen(quint16 width, quint16 height)
{
    QByteArray gif("GIF89a");
    char size[4];
    qToLittleEndian(width, size);
    qToLittleEndian(height, size + 2);
    gif.append(size, 4);
    gif.append("\x80\x00\x00", 3); // two-entry global colour table follows
    gif.append("\xff\xff\xff\x00\x00\x00", 6);
    gif.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10); // the 1 × 1 frame
    gif.append("\x02\x02\x44\x01\x00", 5); // its pixel, LZW-coded
    gif.append(';');
    return gif;
}

QString closedPortUrl(const QString& path)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
}

void serveBootstrap(httplib::Server& http, const TestServer& self)
{
    http.Get("/exe/domain.json", [&self](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            QJsonDocument(QJsonObject{{"exe", self.url()}}).toJson().toStdString(), "application/json");
    });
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
        http, "/background.png", 200, encoded(QSize(300, 200), "PNG").toStdString(), "image/png");
    TestServer::serve(http, "/garbage", 200, "this is not a picture", "image/png");
    TestServer::serve(http, "/huge.png", 200, hugePng().toStdString(), "image/png");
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
            act(widget);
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
    void init();

    void productFailureEndsWithErrorBox_data();
    void productFailureEndsWithErrorBox();
    void windowIsDressed_data();
    void windowIsDressed();

    void decodesPictures_data();
    void decodesPictures();

    void installsStyleSheet();
};

void TestStartup::init()
{
    QApplication::setWindowIcon(QIcon());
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
        serveBootstrap(http, self);
        TestServer::serve(http, "/public/product.json", status, R"({"name": "A"})");
    });
    HTTPClient::instance().setBootstrapUrl(
        QUrl(status ? server.url("/exe/domain.json") : closedPortUrl("/exe/domain.json")));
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
    QTest::newRow("an unreachable icon is only logged")
        << name << closedPortUrl("/icon.png") << "/background.png" << false << true
        << QStringList("加载icon失败");
    QTest::newRow("an empty icon address is only logged")
        << name << ""
        << "/background.png" << false << true << QStringList("加载icon失败");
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

    TestServer server([=](httplib::Server& http, const TestServer& self) {
        serveBootstrap(http, self);
        servePictures(http);
        http.Get("/public/product.json", [=, &self](const httplib::Request&, httplib::Response& response) {
            const QJsonObject product{{"id", "3"}, {"name", name}, {"icon", resolved(self, icon)},
                {"backgroundImage", resolved(self, background)},
                {"customServiceUrl", "http://example.com/cs"}};
            response.set_content(QJsonDocument(product).toJson().toStdString(), "application/json");
        });
    });
    HTTPClient::instance().setBootstrapUrl(QUrl(server.url("/exe/domain.json")));
    MessageLog log;

    QString title;
    QSize minimumSize;
    QSize maximumSize;
    QList<QSize> textures;
    const Outcome outcome = runStartup(&shownMainWindow, [&](MainWindow* window) {
        title = window->windowTitle();
        minimumSize = window->minimumSize();
        maximumSize = window->maximumSize();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            textures.append(window->palette().brush(group, QPalette::Window).texture().size());
        window->close();
    });

    QVERIFY(outcome.found);
    QCOMPARE(outcome.result, 0);
    QCOMPARE(title, name);
    QCOMPARE(minimumSize, windowSize);
    QCOMPARE(maximumSize, windowSize);
    QCOMPARE(QApplication::windowIcon().isNull(), !iconShown);
    const QSize texture = backgroundShown ? windowSize : QSize(0, 0);
    QCOMPARE(textures, QList<QSize>({texture, texture, texture}));
    QCOMPARE(log.linesStartingWith(QStringLiteral("加载")), logged);
    QVERIFY(topLevelWidgetsOf<MainWindow>().isEmpty());
}

void TestStartup::decodesPictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("scaled");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("a PNG is scaled to the window size")
        << encoded(QSize(300, 200), "PNG") << true << windowSize << windowSize;
    QTest::newRow("a large JPEG decodes straight to the window size")
        << encoded(QSize(4000, 3000), "JPEG") << true << windowSize << windowSize;
    QTest::newRow("a wide picture beyond the icon bounds keeps its aspect")
        << encoded(QSize(1024, 512), "PNG") << false << iconBounds << QSize(256, 128);
    QTest::newRow("a tall picture beyond the icon bounds keeps its aspect")
        << encoded(QSize(300, 600), "PNG") << false << iconBounds << QSize(128, 256);
    QTest::newRow("a picture within the icon bounds keeps its size")
        << encoded(QSize(64, 48), "PNG") << false << iconBounds << QSize(64, 48);
    QTest::newRow("a generated PNG of ordinary size decodes")
        << blackPng(64, 48) << false << iconBounds << QSize(64, 48);
    QTest::newRow("a generated GIF of ordinary size decodes")
        << gifWithScreen(2, 2) << false << iconBounds << QSize(2, 2);
    QTest::newRow("garbage gives a null window picture")
        << QByteArray("not a picture") << true << windowSize << QSize();
    QTest::newRow("garbage gives a null icon")
        << QByteArray("not a picture") << false << iconBounds << QSize();
    QTest::newRow("a PNG of 20000 × 20000 gives a null window picture")
        << hugePng() << true << windowSize << QSize();
    QTest::newRow("a PNG of 20000 × 20000 gives a null icon") << hugePng() << false << iconBounds << QSize();
    QTest::newRow("a GIF whose screen is 12000 × 12000 gives a null window picture")
        << gifWithScreen(12000, 12000) << true << windowSize << QSize();
    QTest::newRow("a GIF whose screen is 12000 × 12000 gives a null icon")
        << gifWithScreen(12000, 12000) << false << iconBounds << QSize();
}

void TestStartup::decodesPictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, scaled);
    QFETCH(QSize, size);
    QFETCH(QSize, expected);

    const QImage image = scaled ? Picture::decodeScaled(bytes, size) : Picture::decodeWithin(bytes, size);

    QCOMPARE(image.isNull(), !expected.isValid());
    if (expected.isValid())
        QCOMPARE(image.size(), expected);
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
