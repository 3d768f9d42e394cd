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

    // The documents a client asks for besides the product: the bootstrap document, naming this server as
    // the release domain, and the version list of product "3" (another product's list is not found). The
    // test sets how the list is answered and reads what the server saw; it outlives the server.
    struct Documents
    {
        explicit Documents(std::string list = "[]", int listStatus = 200);

        const std::string list;
        const int listStatus;
        std::atomic<bool> holdList{false}; // the list's reply waits while this is set
        std::atomic<int> bootstrapRequests{0};
        std::atomic<int> listRequests{0};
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

    // Adds the bootstrap document and the version list that `documents` describes.
    static void serveDocuments(httplib::Server& server, const TestServer& self, Documents& documents);

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_port = 0;
};
