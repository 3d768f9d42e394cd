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
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

enum class Fetch
{
    Document,
    Bytes
};

enum class Failure
{
    None,
    Network, // the network error text of the fetch, after one "Error: " line
    Status
};

} // namespace

Q_DECLARE_METATYPE(Transport::Limits)
Q_DECLARE_METATYPE(QList<VersionItem>)
Q_DECLARE_METATYPE(Fetch)
Q_DECLARE_METATYPE(Failure)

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

// zlib's window bits for each wrapping of deflate data.
constexpr int gzipWrapped = MAX_WBITS + 16;
constexpr int zlibWrapped = MAX_WBITS;
constexpr int unwrapped = -MAX_WBITS;

std::string compressed(const std::string& data, int windowBits)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Sends `zeros` zero bytes gzip-compressed to about 1/700 of their size, compressing as it goes. Its small
// compression memory makes small blocks, so a client that has gone is noticed at the next write: stops
// then, or once `going` turns false, returning false.
bool sendCompressedZeros(httplib::DataSink& sink, qint64 zeros, const std::function<bool()>& going)
{
    z_stream stream{};
    const int smallestMemory = 1;
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzipWrapped, smallestMemory, Z_DEFAULT_STRATEGY);
    std::string in(1024 * 1024, '\0');
    std::string out(64 * 1024, '\0');
    bool writing = true;
    for (qint64 left = zeros; left > 0 && writing && going(); left -= static_cast<qint64>(in.size())) {
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(in.size());
        const int flush = left <= static_cast<qint64>(in.size()) ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            const size_t produced = out.size() - stream.avail_out;
            writing = produced == 0 || sink.write(out.data(), produced);
        } while (writing && stream.avail_out == 0);
    }
    deflateEnd(&stream);
    const bool whole = writing && going();
    if (whole)
        sink.done();
    return whole;
}

// The largest chunk size that Qt reads as one: it parses the size as a long, and reads a larger one as 0,
// the last chunk.
std::string hugeChunkSize()
{
    return sizeof(long) == 8 ? "7fffffffffffffff" : "7fffffff";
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
        std::string acceptEncoding;
    };

    CapturingServer(const std::string& path, const std::string& body)
        : server([this, path, body](httplib::Server& http, const TestServer& self) {
            TestServer::serveBootstrap(http, self);
            http.Get(path, [this, body](const httplib::Request& request, httplib::Response& response) {
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    captured = {request.target, request.params, request.get_header_value("Accept-Encoding")};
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

    void fetch_data();
    void fetch();

    void consecutiveRequestsShareOneConnection();
    void nothingIsCarriedToTheNextRequest_data();
    void nothingIsCarriedToTheNextRequest();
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
    // A connection serves any number of requests, so that a test of reuse never meets the server's own
    // limit (five by default).
    http.set_keep_alive_max_count(100000);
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
    // The document in each encoding, its first byte sent alone; not of a compressible type, so that the
    // server compresses nothing itself.
    const std::string document = R"({"a": [1, "two"]})";
    const std::string gzipped = compressed(document, gzipWrapped);
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> encoded = {
        {"gzip", {"gzip", gzipped}},
        {"deflate", {"deflate", compressed(document, zlibWrapped)}},
        {"raw-deflate", {"deflate", compressed(document, unwrapped)}},
        {"identity", {"identity", document}},
        {"corrupt", {"gzip", gzipped.substr(0, 10) + "not deflate data at all"}},
        {"truncated", {"gzip", gzipped.substr(0, gzipped.size() / 2)}},
        {"br", {"br", document}},
        {"chain", {"gzip, br", gzipped}},
    };
    for (const auto& [name, sent] : encoded) {
        http.Get("/encoded/" + name, [sent = sent](const httplib::Request&, httplib::Response& response) {
            response.set_header("Content-Encoding", sent.first);
            response.set_chunked_content_provider(
                "application/octet-stream", [body = sent.second](size_t, httplib::DataSink& sink) {
                    sink.write(body.data(), 1);
                    sink.write(body.data() + 1, body.size() - 1);
                    sink.done();
                    return true;
                });
        });
    }
    http.Get("/gzip-bomb", [this, &self](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_chunked_content_provider(
            "application/octet-stream", [this, &self](size_t, httplib::DataSink& sink) {
                return sendCompressedZeros(
                    sink, 1024ll * 1024 * 1024, [this, &self] { return m_holding && !self.stopping(); });
            });
    });
    // Qt's network thread learns the reply's read limit from a queued call made after the request has gone
    // out, and a sender that outruns it, as one on loopback can, keeps it reading without returning to its
    // events. The flood starts after a pause, so that it meets the limit, which it must not read beyond.
    http.Get("/flood", [this, &self](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [this, &self](size_t, httplib::DataSink& sink) {
                const std::string chunk = bytes(64 * 1024);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                while (m_holding && !self.stopping() && sink.write(chunk.data(), chunk.size()))
                    m_floodSent += static_cast<qint64>(chunk.size());
                return false;
            });
    });
    // One chunk declared as large as a chunk can be, then streamed: a reader that takes a chunk whole reads
    // on for as long as the sender sends.
    http.Get("/huge-chunk", [this, &self](const httplib::Request&, httplib::Response& response) {
        response.set_header("Transfer-Encoding", "chunked");
        response.set_content_provider(
            "application/octet-stream", [this, &self](size_t, httplib::DataSink& sink) {
                const std::string size = hugeChunkSize() + "\r\n";
                const std::string block = bytes(64 * 1024);
                bool writing = sink.write(size.data(), size.size());
                for (qint64 sent = 0; writing && sent < 256ll * 1024 * 1024 && m_holding && !self.stopping();
                     sent += static_cast<qint64>(block.size()))
                    writing = sink.write(block.data(), block.size());
                if (writing)
                    holdWhile(self);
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
    http.Get("/set-cookie", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "session=1; Path=/");
        response.set_content("{}", "application/json");
    });
    http.Get("/challenge", [](const httplib::Request& request, httplib::Response& response) {
        if (request.has_header("Authorization")) {
            response.set_content("{}", "application/json");
            return;
        }
        response.status = 401;
        response.set_header("WWW-Authenticate", R"(Basic realm="test")");
    });
    http.Get("/echo-state", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("Cookie: " + request.get_header_value("Cookie")
                + "\nAuthorization: " + request.get_header_value("Authorization"),
            "text/plain");
    });
    http.Get("/declared", [this, &self](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            1000000, "application/octet-stream", [this, &self](size_t, size_t, httplib::DataSink&) {
                holdWhile(self);
                return false;
            });
    });
}

void TestHttpClient::fetch_data()
{
    QTest::addColumn<Fetch>("fetch");
    QTest::addColumn<QString>("address");
    QTest::addColumn<Transport::Limits>("limits");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("errorLine"); // the pattern of the one "Error: " line, or none
    QTest::addColumn<qint64>("sentAtMost"); // bytes the flood route may send, unchecked at 0

    const auto row
        = [](const char* name, const QString& address, const Transport::Limits& limits,
              const QByteArray& body, Failure failure, const QString& errorLine = {}, qint64 sentAtMost = 0) {
              for (const Fetch fetch : {Fetch::Document, Fetch::Bytes})
                  QTest::addRow("%s, %s", name, fetch == Fetch::Document ? "fetchDocument" : "fetchBytes")
                      << fetch << address << limits << body << failure << errorLine << sentAtMost;
          };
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
    const QByteArray document(R"({"a": [1, "two"]})");
    const QString cutOff = QStringLiteral("^Error: reply body larger than");
    const QString headersBeyond = QStringLiteral("^Error: reply headers beyond");

    row("status 200 is converted", address("/ok"), defaults, document, Failure::None);
    row("status 200 with a plain-text body is converted", address("/text"), defaults, "plain text",
        Failure::None);
    row("status 204 fails without a log line", address("/no-content"), defaults, {}, Failure::Status);
    row("a redirect is not followed", address("/found"), defaults, {}, Failure::Status);
    row("status 404 is a network error", address("/missing"), defaults, {}, Failure::Network, anyErrorLine);
    row("status 500 is a network error", address("/server-error"), defaults, {}, Failure::Network,
        anyErrorLine);
    row("a refused connection", unreachable("/ok"), defaults, {}, Failure::Network, anyErrorLine);
    row("a connection closed without a reply",
        QStringLiteral("http://127.0.0.1:%1/ok").arg(m_hangUpServer.serverPort()), defaults, {},
        Failure::Network, anyErrorLine);
    row("a stalled reply is given up", address("/stall"), stall, {}, Failure::Network, anyErrorLine);
    row("a slow trickle is given up", address("/trickle"), total, {}, Failure::Network, anyErrorLine);
    row("an oversized body is refused", address("/oversized"), small, {}, Failure::Network, cutOff);
    row("a gzip body is decoded", address("/encoded/gzip"), defaults, document, Failure::None);
    row("a deflate body is decoded", address("/encoded/deflate"), defaults, document, Failure::None);
    row("a raw deflate body is decoded", address("/encoded/raw-deflate"), defaults, document, Failure::None);
    row("an identity encoding is taken as it is", address("/encoded/identity"), defaults, document,
        Failure::None);
    row("a gzip bomb is cut off at the limit on its decoded bytes", address("/gzip-bomb"), mebibyte, {},
        Failure::Network, cutOff);
    row("corrupt gzip data is a network error", address("/encoded/corrupt"), defaults, {}, Failure::Network,
        QStringLiteral("^Error: reply body is not valid gzip data"));
    row("gzip data cut short is a network error", address("/encoded/truncated"), defaults, {},
        Failure::Network, QStringLiteral("^Error: reply body ends before the end of its gzip data"));
    row("a br body is refused, naming its encoding", address("/encoded/br"), defaults, {}, Failure::Network,
        QStringLiteral("^Error: reply body in the encoding \"br\""));
    row("a chain of encodings is refused, naming it", address("/encoded/chain"), defaults, {},
        Failure::Network, QStringLiteral("^Error: reply body in the encoding \"gzip, br\""));
    row("a chunked flood is cut off without reading far ahead", address("/flood"), mebibyte, {},
        Failure::Network, cutOff, 32ll * 1024 * 1024);
    row("one huge streaming chunk is cut off", address("/huge-chunk"), mebibyte, {}, Failure::Network,
        cutOff);
    row("a declared length beyond the limit is refused at once", address("/declared"), small, {},
        Failure::Network, anyErrorLine);
    row("over 100 header lines are refused before Qt files them", address("/header-lines"), defaults, {},
        Failure::Network, headersBeyond);
    row("over 64 KiB of header lines are refused before Qt files them", address("/header-bytes"), defaults,
        {}, Failure::Network, headersBeyond);
    row("a local file is never read", QUrl::fromLocalFile(m_localDocument.fileName()).toString(), defaults,
        {}, Failure::Network, refused("file"));
    row("an ftp address is refused", QStringLiteral("ftp://127.0.0.1:%1/ok").arg(m_server->port()), defaults,
        {}, Failure::Network, refused("ftp"));
    row("a data address is refused", QStringLiteral(R"(data:application/json,{"a": 1})"), defaults, {},
        Failure::Network, refused("data"));
    row("a resource address is refused", QStringLiteral("qrc:///verdane_ss.css"), defaults, {},
        Failure::Network, refused("qrc"));
    row("a web address without a host is refused", QStringLiteral("http:///ok"), defaults, {},
        Failure::Network, QStringLiteral("^Error: refused an http address without a host"));
}

void TestHttpClient::fetch()
{
    QFETCH(Fetch, fetch);
    QFETCH(QString, address);
    QFETCH(Transport::Limits, limits);
    QFETCH(QByteArray, body);
    QFETCH(Failure, failure);
    QFETCH(QString, errorLine);
    QFETCH(qint64, sentAtMost);

    Transport::instance().setLimits(limits);
    MessageLog log;
    if (!errorLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(errorLine));
    // A document is compared as its parsed document.
    const auto parsed = [](const QByteArray& json) { return QJsonDocument::fromJson(json).toJson(); };
    QByteArray received;
    QString raised;
    QVERIFY2(completesBeforeGuard([&] {
        raised = errorOf([&] {
            const QNetworkRequest request = requestFor(address);
            received = fetch == Fetch::Document
                ? HTTPClient::fetchDocument(request, [](const QJsonDocument& d) { return d.toJson(); })
                : HTTPClient::fetchBytes(request, [](const QByteArray& b) { return b; });
        });
    }),
        "the request was not cut short by its limit");

    const QString networkErrorText = fetch == Fetch::Document ? networkError : bytesNetworkError;
    QCOMPARE(raised,
        failure == Failure::None         ? QString()
            : failure == Failure::Status ? statusError
                                         : networkErrorText);
    QCOMPARE(log.linesStartingWith(QStringLiteral("Error: ")).size(), errorLine.isEmpty() ? 0 : 1);
    if (sentAtMost > 0)
        QVERIFY2(m_floodSent <= sentAtMost, qPrintable(QStringLiteral("%1 bytes sent").arg(m_floodSent)));
    QCOMPARE(received, fetch == Fetch::Document && failure == Failure::None ? parsed(body) : body);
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

void TestHttpClient::nothingIsCarriedToTheNextRequest_data()
{
    QTest::addColumn<QString>("first");

    QTest::newRow("a cookie that a reply sets") << m_server->url("/set-cookie");
    QTest::newRow("credentials in an address that the server asks for")
        << QStringLiteral("http://user:secret@127.0.0.1:%1/challenge").arg(m_server->port());
}

void TestHttpClient::nothingIsCarriedToTheNextRequest()
{
    QFETCH(QString, first);

    const auto fetch = [](const QString& address) {
        return HTTPClient::fetchBytes(requestFor(address), [](const QByteArray& body) { return body; });
    };
    MessageLog log(MessageLog::Silent);
    errorOf([&] { fetch(first); });

    QCOMPARE(fetch(m_server->url("/echo-state")), QByteArray("Cookie: \nAuthorization: "));
}

void TestHttpClient::bootstrapIsFetchedOnceForTwoRequests()
{
    TestServer::Documents documents;
    TestServer server([&documents](httplib::Server& http, const TestServer& self) {
        TestServer::serveDocuments(http, self, documents);
        TestServer::serve(http, "/public/product.json", 200, R"({"name": "A"})");
    });
    HTTPClient client(server.bootstrapUrl());

    QCOMPARE(client.GetProductById(QStringLiteral("3")).name, QStringLiteral("A"));
    QVERIFY(client.GetVersionListByProductId(QStringLiteral("3")).isEmpty());
    QCOMPARE(documents.bootstrapRequests.load(), 1);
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
    QCOMPARE(request.acceptEncoding, std::string("gzip, deflate"));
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
