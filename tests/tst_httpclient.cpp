#include "messagelog.h"
#include "net/httpclient.h"
#include "net/transport.h"
#include "testserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <zlib.h>

Q_DECLARE_METATYPE(Transport::Limits)
Q_DECLARE_METATYPE(QList<VersionItem>)

namespace {

const QString networkError = QStringLiteral("请求服务器失败");
const QString bytesNetworkError = QStringLiteral("request server error");
const QString statusError = QStringLiteral("请求失败!");
const QString anyErrorLine = QStringLiteral("^Error: ");

// Far beyond every shortened limit, yet short of the default 15 s stall limit: a request still waiting
// then was not cut by its limit. The margin is for header floods on slow sockets, such as Wine's on a
// loaded machine, where reading 64 KiB of headers a byte at a time takes 4 to 11 s.
constexpr int guardMs = 14000;

template <typename Call>
QString errorOf(Call call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

QNetworkRequest requestFor(const QString& address)
{
    return QNetworkRequest(QUrl(address, QUrl::TolerantMode));
}

QByteArray gzip(const QByteArray& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<int>(deflateBound(&stream, static_cast<uLong>(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(static_cast<int>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Zeros that inflate to 64 MiB, but take 64 KiB on the wire.
const QByteArray& compressedFlood()
{
    static const QByteArray flood = gzip(QByteArray(64 * 1024 * 1024, '\0'));
    return flood;
}

// A port that was bound and released again, so a connection to it is refused.
int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

QString unreachable(const QString& path)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(closedPort()).arg(path);
}

std::string bytes(qint64 count)
{
    return std::string(static_cast<size_t>(count), 'x');
}

// Serves the bootstrap document and `body` at `path`, recording the target and parameters of the request
// to `path`. The server comes last so that it stops before the record goes.
struct CapturingServer
{
    struct Request
    {
        std::string target;
        httplib::Params params;
    };

    CapturingServer(const std::string& path, const std::string& body)
        : server([this, path, body](httplib::Server& http, const TestServer& self) {
            TestServer::serveBootstrap(http, self);
            http.Get(path, [this, body](const httplib::Request& request, httplib::Response& response) {
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    captured = {request.target, request.params};
                }
                response.set_content(body, "application/json");
            });
        })
    { }

    Request request()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return captured;
    }

    std::mutex mutex;
    Request captured;
    TestServer server;
};

QStringList fieldsOf(const Product& product)
{
    return {product.id, product.icon, product.name, product.backgroundImage, product.serviceContent,
        product.installContent, product.customServiceUrl, product.customServiceUrl2};
}

// Sends everything written to the standard output into a file until finish().
class StdoutCapture
{
public:
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }

    ~StdoutCapture() { restore(); }

    QStringList finish()
    {
        restore();
        QFile written(m_file.fileName());
        written.open(QIODevice::ReadOnly);
        return QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// Sets or clears an environment variable for the lifetime of the object.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char* name, const QByteArray& value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    ~EnvironmentOverride()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_previous;
};

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fetchDocument_data();
    void fetchDocument();
    void fetchBytes_data();
    void fetchBytes();

    void consecutiveRequestsShareOneConnection();
    void bootstrapIsFetchedOnceForTwoRequests();
    void unusableBootstrapIsFetchedAgain_data();
    void unusableBootstrapIsFetchedAgain();
    void releaseDomainIsUsedVerbatim();
    void composedAddressesGoToStandardOutput();

    void productFromJson_data();
    void productFromJson();
    void versionListFromJson_data();
    void versionListFromJson();
    void productRoundTrip();
    void versionListRoundTrip();

    void loopbackBypassesConfiguredProxy();

private:
    void faultTable(const QString& networkErrorText);
    void serveFaults(httplib::Server& http, const TestServer& self);
    void holdWhile(const TestServer& self) const;
    template <typename Call>
    bool completesBeforeGuard(Call call);

    std::unique_ptr<TestServer> m_server;
    QTcpServer m_hangUpServer;
    QTemporaryFile m_localDocument;
    std::atomic<bool> m_holding{false};
    std::atomic<qint64> m_floodSent{0};
};

void TestHttpClient::initTestCase()
{
    m_server.reset(
        new TestServer([this](httplib::Server& http, const TestServer& self) { serveFaults(http, self); },
            TestServer::Connections::KeepAlive));
    // A document that would convert if it were ever read.
    QVERIFY(m_localDocument.open());
    m_localDocument.write(R"({"a": [1, "two"]})");
    m_localDocument.flush();
    // Takes each request and closes the connection without a reply. Closing only once the request is in
    // sends a plain end of stream; closing before it makes the request's arrival reset the connection,
    // which Wine's sockets never report.
    QVERIFY(m_hangUpServer.listen(QHostAddress::LocalHost));
    connect(&m_hangUpServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_hangUpServer.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->close();
                socket->deleteLater();
            });
        }
    });
}

void TestHttpClient::init()
{
    m_holding = true;
    m_floodSent = 0;
}

void TestHttpClient::cleanup()
{
    m_holding = false;
    Transport::instance().setLimits(Transport::Limits());
}

void TestHttpClient::cleanupTestCase()
{
    m_server.reset();
}

void TestHttpClient::holdWhile(const TestServer& self) const
{
    while (m_holding && !self.stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A call still running long after every shortened limit releases the holding handlers and counts as not
// cut short.
template <typename Call>
bool TestHttpClient::completesBeforeGuard(Call call)
{
    QTimer guard;
    guard.setSingleShot(true);
    bool fired = false;
    connect(&guard, &QTimer::timeout, this, [&] {
        fired = true;
        m_holding = false;
    });
    guard.start(guardMs);
    call();
    return !fired;
}

void TestHttpClient::serveFaults(httplib::Server& http, const TestServer& self)
{
    TestServer::serve(http, "/ok", 200, R"({"a": [1, "two"]})");
    TestServer::serve(http, "/text", 200, "plain text", "text/plain");
    TestServer::serve(http, "/no-content", 204, "");
    http.Get("/found", [&self](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(self.url("/ok").toStdString(), 302);
    });
    TestServer::serve(http, "/server-error", 500, "{}");
    http.Get("/client-port", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::to_string(request.remote_port), "text/plain");
    });
    http.Get("/stall", [this, &self](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [this, &self](size_t, httplib::DataSink& sink) {
                sink.write("part", 4);
                holdWhile(self);
                sink.done();
                return true;
            });
    });
    http.Get("/trickle", [this, &self](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [this, &self](size_t, httplib::DataSink& sink) {
                while (m_holding && !self.stopping()) {
                    if (!sink.write("x", 1))
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                sink.done();
                return true;
            });
    });
    http.Get("/oversized", [](const httplib::Request&, httplib::Response& response) {
        // Chunked, so no length is declared and only the body itself can be too large.
        response.set_chunked_content_provider(
            "application/octet-stream", [](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 10; ++i)
                    sink.write(bytes(500).data(), 500);
                sink.done();
                return true;
            });
    });
    http.Get("/gzip", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(compressedFlood().toStdString(), "application/octet-stream");
    });
    http.Get("/flood", [this, &self](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [this, &self](size_t, httplib::DataSink& sink) {
                const std::string chunk = bytes(64 * 1024);
                while (m_holding && !self.stopping() && sink.write(chunk.data(), chunk.size()))
                    m_floodSent += static_cast<qint64>(chunk.size());
                return false;
            });
    });
    // Header floods past each bound: many short lines, and few long ones. Their bytes are few enough for a
    // client that reads headers a byte at a time, as Qt does, to meet the bound within the stall limit
    // even on slow sockets.
    http.Get("/header-lines", [](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 1000; ++i)
            response.set_header("X-Line-" + std::to_string(i), "v");
        response.set_content("{}", "application/json");
    });
    http.Get("/header-bytes", [](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 40; ++i)
            response.set_header("X-Long-" + std::to_string(i), std::string(1700, 'v'));
        response.set_content("{}", "application/json");
    });
    http.Get("/declared", [this, &self](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            1000000, "application/octet-stream", [this, &self](size_t, size_t, httplib::DataSink&) {
                holdWhile(self);
                return false;
            });
    });
}

void TestHttpClient::faultTable(const QString& networkErrorText)
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<Transport::Limits>("limits");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("errorLine"); // the pattern of the one "Error: " line, or none
    QTest::addColumn<qint64>("sentAtMost"); // bytes the flood route may send, unchecked at 0

    const Transport::Limits defaults;
    Transport::Limits stall;
    stall.stallMs = 300;
    Transport::Limits total;
    total.totalMs = 500;
    Transport::Limits small;
    small.maxDocumentBytes = 1000;
    small.maxBytes = 1000;
    Transport::Limits mebibyte;
    mebibyte.maxDocumentBytes = 1024 * 1024;
    mebibyte.maxBytes = 1024 * 1024;
    const auto address = [this](const char* path) { return m_server->url(QString::fromLatin1(path)); };
    const auto refused = [](const char* scheme) {
        return QStringLiteral("^Error: refused the address scheme \"%1\"").arg(QLatin1String(scheme));
    };

    QTest::newRow("status 200 is converted")
        << address("/ok") << defaults << QByteArray(R"({"a": [1, "two"]})") << QString() << QString() << 0ll;
    QTest::newRow("status 200 with a plain-text body is converted")
        << address("/text") << defaults << QByteArray("plain text") << QString() << QString() << 0ll;
    QTest::newRow("status 204 fails without a log line")
        << address("/no-content") << defaults << QByteArray() << statusError << QString() << 0ll;
    QTest::newRow("a redirect is not followed")
        << address("/found") << defaults << QByteArray() << statusError << QString() << 0ll;
    QTest::newRow("status 404 is a network error")
        << address("/missing") << defaults << QByteArray() << networkErrorText << anyErrorLine << 0ll;
    QTest::newRow("status 500 is a network error")
        << address("/server-error") << defaults << QByteArray() << networkErrorText << anyErrorLine << 0ll;
    QTest::newRow("a refused connection")
        << unreachable("/ok") << defaults << QByteArray() << networkErrorText << anyErrorLine << 0ll;
    QTest::newRow("a connection closed without a reply")
        << QStringLiteral("http://127.0.0.1:%1/ok").arg(m_hangUpServer.serverPort()) << defaults
        << QByteArray() << networkErrorText << anyErrorLine << 0ll;
    QTest::newRow("a stalled reply is given up")
        << address("/stall") << stall << QByteArray() << networkErrorText << anyErrorLine << 0ll;
    QTest::newRow("a slow trickle is given up")
        << address("/trickle") << total << QByteArray() << networkErrorText << anyErrorLine << 0ll;
    QTest::newRow("an oversized body is refused")
        << address("/oversized") << small << QByteArray() << networkErrorText << anyErrorLine << 0ll;
    QTest::newRow("a compressed flood is taken as its bytes, never inflated")
        << address("/gzip") << defaults << compressedFlood() << QString() << QString() << 0ll;
    QTest::newRow("a chunked flood is cut off without reading far ahead")
        << address("/flood") << mebibyte << QByteArray() << networkErrorText
        << QStringLiteral("^Error: reply body larger than") << 32ll * 1024 * 1024;
    QTest::newRow("a declared length beyond the limit is refused at once")
        << address("/declared") << small << QByteArray() << networkErrorText << anyErrorLine << 0ll;
    QTest::newRow("over 100 header lines are refused before Qt files them")
        << address("/header-lines") << defaults << QByteArray() << networkErrorText
        << QStringLiteral("^Error: reply headers beyond") << 0ll;
    QTest::newRow("over 64 KiB of header lines are refused before Qt files them")
        << address("/header-bytes") << defaults << QByteArray() << networkErrorText
        << QStringLiteral("^Error: reply headers beyond") << 0ll;
    QTest::newRow("a local file is never read")
        << QUrl::fromLocalFile(m_localDocument.fileName()).toString() << defaults << QByteArray()
        << networkErrorText << refused("file") << 0ll;
    QTest::newRow("an ftp address is refused")
        << QStringLiteral("ftp://127.0.0.1:%1/ok").arg(m_server->port()) << defaults << QByteArray()
        << networkErrorText << refused("ftp") << 0ll;
    QTest::newRow("a data address is refused")
        << QStringLiteral(R"(data:application/json,{"a": 1})") << defaults << QByteArray() << networkErrorText
        << refused("data") << 0ll;
    QTest::newRow("a resource address is refused")
        << QStringLiteral("qrc:///verdane_ss.css") << defaults << QByteArray() << networkErrorText
        << refused("qrc") << 0ll;
    QTest::newRow("a web address without a host is refused")
        << QStringLiteral("http:///ok") << defaults << QByteArray() << networkErrorText
        << QStringLiteral("^Error: refused an http address without a host") << 0ll;
}

void TestHttpClient::fetchDocument_data()
{
    faultTable(networkError);
}

void TestHttpClient::fetchDocument()
{
    QFETCH(QString, address);
    QFETCH(Transport::Limits, limits);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, errorLine);
    QFETCH(qint64, sentAtMost);

    Transport::instance().setLimits(limits);
    MessageLog log;
    if (!errorLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(errorLine));
    QJsonDocument document;
    QString raised;
    QVERIFY2(completesBeforeGuard([&] {
        raised = errorOf([&] {
            document
                = HTTPClient::fetchDocument(requestFor(address), [](const QJsonDocument& d) { return d; });
        });
    }),
        "the request was not cut short by its limit");

    QCOMPARE(raised, error);
    QCOMPARE(log.linesStartingWith(QStringLiteral("Error: ")).size(), errorLine.isEmpty() ? 0 : 1);
    if (sentAtMost > 0)
        QVERIFY2(m_floodSent <= sentAtMost, qPrintable(QStringLiteral("%1 bytes sent").arg(m_floodSent)));
    if (error.isEmpty())
        QCOMPARE(document, QJsonDocument::fromJson(body));
}

void TestHttpClient::fetchBytes_data()
{
    faultTable(bytesNetworkError);
}

void TestHttpClient::fetchBytes()
{
    QFETCH(QString, address);
    QFETCH(Transport::Limits, limits);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, errorLine);
    QFETCH(qint64, sentAtMost);

    Transport::instance().setLimits(limits);
    MessageLog log;
    if (!errorLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(errorLine));
    QByteArray received;
    QString raised;
    QVERIFY2(completesBeforeGuard([&] {
        raised = errorOf([&] {
            received = HTTPClient::fetchBytes(requestFor(address), [](const QByteArray& b) { return b; });
        });
    }),
        "the request was not cut short by its limit");

    QCOMPARE(raised, error);
    QCOMPARE(log.linesStartingWith(QStringLiteral("Error: ")).size(), errorLine.isEmpty() ? 0 : 1);
    if (sentAtMost > 0)
        QVERIFY2(m_floodSent <= sentAtMost, qPrintable(QStringLiteral("%1 bytes sent").arg(m_floodSent)));
    QCOMPARE(received, body);
}

void TestHttpClient::consecutiveRequestsShareOneConnection()
{
    const auto clientPort = [this] {
        return HTTPClient::fetchBytes(
            requestFor(m_server->url("/client-port")), [](const QByteArray& body) { return body; });
    };

    const QByteArray first = clientPort();
    QCOMPARE(clientPort(), first);
}

void TestHttpClient::bootstrapIsFetchedOnceForTwoRequests()
{
    std::atomic<int> hits{0};
    TestServer server([&hits](httplib::Server& http, const TestServer& self) {
        TestServer::serveBootstrap(http, self, QStringLiteral(R"({"exe": "$SERVER"})"), &hits);
        TestServer::serve(http, "/public/product.json", 200, R"({"name": "A"})");
        TestServer::serve(http, "/public/version_list.json", 200, "[]");
    });
    HTTPClient client(server.bootstrapUrl());

    QCOMPARE(client.GetProductById(QStringLiteral("3")).name, QStringLiteral("A"));
    QVERIFY(client.GetVersionListByProductId(QStringLiteral("3")).isEmpty());
    QCOMPARE(hits.load(), 1);
}

void TestHttpClient::unusableBootstrapIsFetchedAgain_data()
{
    QTest::addColumn<QString>("bootstrap");

    QTest::newRow("an empty exe") << QStringLiteral(R"({"exe": ""})");
    QTest::newRow("a number exe") << QStringLiteral(R"({"exe": 7})");
    QTest::newRow("no exe member") << QStringLiteral(R"({"domain": "$SERVER"})");
    QTest::newRow("a top-level array") << QStringLiteral(R"(["$SERVER"])");
    QTest::newRow("a body that is not JSON") << QStringLiteral("$SERVER");
}

void TestHttpClient::unusableBootstrapIsFetchedAgain()
{
    QFETCH(QString, bootstrap);

    std::atomic<int> hits{0};
    TestServer server([&hits, bootstrap](httplib::Server& http, const TestServer& self) {
        TestServer::serveBootstrap(http, self, bootstrap, &hits);
        TestServer::serve(http, "/public/product.json", 200, R"({"name": "A"})");
    });
    HTTPClient client(server.bootstrapUrl());

    // The bare path has neither scheme nor host.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error: ")));
    QCOMPARE(errorOf([&] { client.GetProductById(QStringLiteral("3")); }), networkError);
    QCOMPARE(hits.load(), 1);

    QCOMPARE(client.composeUrl("/public/product.json"), QStringLiteral("/public/product.json"));
    QCOMPARE(hits.load(), 2);
}

void TestHttpClient::releaseDomainIsUsedVerbatim()
{
    TestServer server([](httplib::Server& http, const TestServer& self) {
        TestServer::serveBootstrap(http, self, QStringLiteral(R"({"exe": "$SERVER/"})"));
    });
    HTTPClient client(server.bootstrapUrl());

    QCOMPARE(client.composeUrl("/public/product.json"), server.url("//public/product.json"));
}

void TestHttpClient::composedAddressesGoToStandardOutput()
{
    TestServer server([](httplib::Server& http, const TestServer& self) {
        TestServer::serveBootstrap(http, self);
        TestServer::serve(http, "/public/product.json", 404, "{}");
    });
    HTTPClient client(server.bootstrapUrl());
    HTTPClient unbootstrapped(QUrl(unreachable("/exe/domain.json")));

    // Silent, so that the test log stays out of the captured output.
    MessageLog log(MessageLog::Silent);
    StdoutCapture capture;
    const QString composed = client.composeUrl("/some/path");
    const QString productError = errorOf([&] { client.GetProductById(QStringLiteral("3")); });
    const QString bootstrapError = errorOf([&] { unbootstrapped.composeUrl("/some/path"); });
    const QStringList lines = capture.finish();

    QCOMPARE(composed, server.url("/some/path"));
    QCOMPARE(productError, networkError);
    QCOMPARE(bootstrapError, networkError);
    QCOMPARE(lines, QStringList({server.url("/some/path"), server.url("/public/product.json")}));
}

void TestHttpClient::productFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("fields");

    const QStringList empty = QVector<QString>(8).toList();
    QTest::newRow("all eight string members are taken unchanged")
        << QByteArray(
               R"({"id": "3", "icon": "http://h/i.png", "name": " A ", "backgroundImage": "http://h/b.png",
                         "serviceContent": "s", "installContent": "i", "customServiceUrl": "http://h/c1",
                         "customServiceUrl2": "http://h/c2"})")
        << QStringList(
               {"3", "http://h/i.png", " A ", "http://h/b.png", "s", "i", "http://h/c1", "http://h/c2"});
    QTest::newRow("a further member is ignored") << QByteArray(R"({"id": "3", "name": "A", "price": "9"})")
                                                 << QStringList({"3", "", "A", "", "", "", "", ""});
    QTest::newRow("members that are not strings stay empty")
        << QByteArray(R"({"id": 3, "icon": true, "name": null, "backgroundImage": [], "serviceContent": {},
                         "installContent": 1.5, "customServiceUrl": ["u"], "customServiceUrl2": {"u": "v"}})")
        << empty;
    QTest::newRow("an empty string and a missing member are both empty")
        << QByteArray(R"({"name": ""})") << empty;
    QTest::newRow("a top-level array gives an empty product") << QByteArray(R"([{"id": "3"}])") << empty;
    QTest::newRow("a null document gives an empty product") << QByteArray("null") << empty;
    QTest::newRow("a body that is not JSON gives an empty product") << QByteArray("id=3") << empty;
}

void TestHttpClient::productFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, fields);

    QCOMPARE(fieldsOf(Product::fromJson(QJsonDocument::fromJson(json))), fields);
}

void TestHttpClient::versionListFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<VersionItem>>("items");

    const VersionItem a{"1", "v1", "http://h/1"};
    const VersionItem b{"2", "v2", "http://h/2"};
    const VersionItem c{"3", "v3", "http://h/3"};
    QTest::newRow("an empty array gives no items") << QByteArray("[]") << QList<VersionItem>();
    QTest::newRow("three items keep their order") << QByteArray(
        R"([{"id": "1", "name": "v1", "url": "http://h/1"}, {"id": "2", "name": "v2", "url": "http://h/2"},
                          {"id": "3", "name": "v3", "url": "http://h/3"}])")
                                                  << QList<VersionItem>({a, b, c});
    QTest::newRow("an element that is a number gives an empty item in its place") << QByteArray(
        R"([{"id": "1", "name": "v1", "url": "http://h/1"}, 7, {"id": "3", "name": "v3", "url": "http://h/3"}])")
                                                                                  << QList<VersionItem>({a,
                                                                                         VersionItem(), c});
    QTest::newRow("elements that are strings, null or arrays give empty items")
        << QByteArray(R"(["v1", null, [{"id": "1"}]])") << QList<VersionItem>({{}, {}, {}});
    QTest::newRow("a number member stays empty while the others are read")
        << QByteArray(R"([{"id": 1, "name": "v1", "url": "http://h/1"}])")
        << QList<VersionItem>({{"", "v1", "http://h/1"}});
    QTest::newRow("further members are ignored")
        << QByteArray(R"([{"id": "1", "name": "v1", "url": "http://h/1", "size": "9"}])")
        << QList<VersionItem>({a});
    QTest::newRow("equal elements stay two items") << QByteArray(
        R"([{"id": "1", "name": "v1", "url": "http://h/1"}, {"id": "1", "name": "v1", "url": "http://h/1"}])")
                                                   << QList<VersionItem>({a, a});
    QTest::newRow("an empty string member stays empty")
        << QByteArray(R"([{"id": "", "name": "", "url": ""}])") << QList<VersionItem>({{}});
    QTest::newRow("an object holding the array gives no items")
        << QByteArray(R"({"list": [{"id": "1", "name": "v1", "url": "http://h/1"}]})")
        << QList<VersionItem>();
    QTest::newRow("a body that is not JSON gives no items") << QByteArray("v1,v2") << QList<VersionItem>();
}

void TestHttpClient::versionListFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<VersionItem>, items);

    QCOMPARE(VersionItem::listFromJson(QJsonDocument::fromJson(json)), items);
}

void TestHttpClient::productRoundTrip()
{
    CapturingServer capturing(
        "/public/product.json", R"({"id": "3", "name": "产品", "icon": "http://h/i.png", "extra": 1})");
    HTTPClient client(capturing.server.bootstrapUrl());

    const Product product = client.GetProductById(QStringLiteral("3"));

    QCOMPARE(fieldsOf(product), QStringList({"3", "http://h/i.png", "产品", "", "", "", "", ""}));
    const CapturingServer::Request request = capturing.request();
    QCOMPARE(request.target, std::string("/public/product.json?id=3"));
    QCOMPARE(request.params, httplib::Params({{"id", "3"}}));
}

void TestHttpClient::versionListRoundTrip()
{
    CapturingServer capturing("/public/version_list.json",
        R"([{"id": "1", "name": "v1", "url": "http://h/1"}, {"id": "2", "name": "v2", "url": "http://h/2"}])");
    HTTPClient client(capturing.server.bootstrapUrl());

    const QList<VersionItem> items = client.GetVersionListByProductId(QStringLiteral("3"));

    QCOMPARE(items, QList<VersionItem>({{"1", "v1", "http://h/1"}, {"2", "v2", "http://h/2"}}));
    const CapturingServer::Request request = capturing.request();
    QCOMPARE(request.target, std::string("/public/version_list.json?id=3"));
    QCOMPARE(request.params, httplib::Params({{"id", "3"}}));
}

void TestHttpClient::loopbackBypassesConfiguredProxy()
{
    const QByteArray proxy = unreachable(QString()).toLatin1();
    const EnvironmentOverride lower("http_proxy", proxy);
    const EnvironmentOverride upper("HTTP_PROXY", proxy);
    const EnvironmentOverride lowerExceptions("no_proxy", QByteArray());
    const EnvironmentOverride upperExceptions("NO_PROXY", QByteArray());

    QByteArray body;
    const QString raised = errorOf([&] {
        body
            = HTTPClient::fetchBytes(requestFor(m_server->url("/ok")), [](const QByteArray& b) { return b; });
    });

    QCOMPARE(raised, QString());
    QCOMPARE(body, QByteArray(R"({"a": [1, "two"]})"));
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
