#pragma once

#include <QtGlobal>
#include <memory>

class Download;
class QNetworkAccessManager;
class QNetworkRequest;

// The process's one way onto the network: a single access manager on the GUI thread, kept for the
// application's life so that connections are reused across requests, and the bounds every request keeps.
class Transport
{
public:
    // Bounds that keep a broken or hostile server from holding the program or exhausting its memory.
    struct Limits
    {
        int stallMs = 15000; // no progress for this long gives the request up
        int totalMs = 60000; // no request lasts longer than this
        qint64 maxDocumentBytes = 4 * 1024 * 1024;
        qint64 maxBytes = 64 * 1024 * 1024; // raw bodies such as pictures
    };

    ~Transport();

    static Transport& instance();

    const Limits& limits() const { return m_limits; }
    void setLimits(const Limits& limits);

    // Starts a GET whose body may hold up to maxBytes. Only http and https addresses with a host go out;
    // any other fails, without any I/O, like a network error.
    std::unique_ptr<Download> start(const QNetworkRequest& request, qint64 maxBytes);

private:
    Transport() = default;

    QNetworkAccessManager& manager();

    Limits m_limits;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
