#include "testserver.h"

#include <chrono>

namespace {

const char bootstrapPath[] = "/exe/domain.json";

} // namespace

// Runs an httplib server on a free loopback port in a thread of its own. The caller's routes
// function installs the handlers before binding, and it gets the server itself so handlers can
// read this object. The constructor returns once the server is listening, and the destructor stops
// it and joins the thread.
TestServer::TestServer(const Routes& routes, Connections connections)
{
    // Idle connections close after one second. With CloseAfterReply, each connection answers a
    // single request.
    m_server.set_keep_alive_timeout(1);
    if (connections == Connections::CloseAfterReply)
        m_server.set_keep_alive_max_count(1);
    routes(m_server, *this);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Waits until the server is listening, so a request made right after construction is not
    // refused.
    while (!m_server.is_running())
        std::this_thread::yield();
}

TestServer::~TestServer()
{
    // Set before stopping, so a handler held in a loop such as holdList's sees it and returns;
    // otherwise the join would wait for it.
    m_stopping = true;
    m_server.stop();
    m_thread.join();
}

QString TestServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QUrl TestServer::bootstrapUrl() const
{
    return QUrl(url(QString::fromLatin1(bootstrapPath)));
}

void TestServer::serve(httplib::Server& server, const std::string& path, int status, const std::string& body,
    const std::string& contentType)
{
    // Everything is captured by value, so the handler outlives the arguments.
    server.Get(path, [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, contentType.c_str());
    });
}

void TestServer::serveBootstrap(
    httplib::Server& server, const TestServer& self, const QString& body, std::atomic<int>* hits)
{
    // Each request replaces $SERVER in the body with this server's url(), so addresses in the
    // reply point back to it.
    server.Get(bootstrapPath, [&self, body, hits](const httplib::Request&, httplib::Response& response) {
        if (hits)
            ++*hits;
        response.set_content(
            QString(body).replace(QLatin1String("$SERVER"), self.url()).toStdString(), "application/json");
    });
}

TestServer::Documents::Documents(std::string list, int listStatus)
    : list(std::move(list))
    , listStatus(listStatus)
{ }

void TestServer::serveDocuments(httplib::Server& server, const TestServer& self, Documents& documents)
{
    serveBootstrap(server, self, QStringLiteral("{\"exe\": \"$SERVER\"}"), &documents.bootstrapRequests);
    server.Get("/public/version_list.json",
        [&self, &documents](const httplib::Request& request, httplib::Response& response) {
            ++documents.listRequests;
            // A held list reply is polled every 5 ms until released or until the server stops.
            while (documents.holdList && !self.stopping())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Only the id 3 gets listStatus; any other id gets 404, still with the list as body.
            response.status = request.get_param_value("id") == "3" ? documents.listStatus : 404;
            response.set_content(documents.list, "application/json");
        });
}
