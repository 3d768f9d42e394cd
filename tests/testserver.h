#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <httplib.h>
#include <thread>

// A real HTTP server on 127.0.0.1 and a free port, serving the routes the test registers.
class TestServer
{
public:
    using Routes = std::function<void(httplib::Server&, const TestServer&)>;

    // The server's stop waits until every open connection has been idle for a second, so connections
    // close after each reply unless the test needs them kept.
    enum class Connections
    {
        CloseAfterReply,
        KeepAlive
    };

    explicit TestServer(const Routes& routes, Connections connections = Connections::CloseAfterReply);
    ~TestServer();

    int port() const { return m_port; }
    QString url(const QString& path = {}) const;
    // Where serveBootstrap puts the bootstrap document.
    QUrl bootstrapUrl() const;

    // Handlers that hold a reply open poll this to let the server stop.
    bool stopping() const { return m_stopping; }

    // Adds a route that answers GET `path` with the given status, body and content type.
    static void serve(httplib::Server& server, const std::string& path, int status, const std::string& body,
        const std::string& contentType = "application/json");

    // Adds the bootstrap document at bootstrapUrl(). "$SERVER" in `body` becomes the server's address, so
    // the default names this server as the release domain. Each fetch counts in `hits` when given.
    static void serveBootstrap(httplib::Server& server, const TestServer& self,
        const QString& body = QStringLiteral("{\"exe\": \"$SERVER\"}"), std::atomic<int>* hits = nullptr);

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_port = 0;
};
