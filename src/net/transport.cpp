#include "net/transport.h"

#include "net/download.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// The system's proxy settings, except for loopback addresses, which always go direct.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
            || QHostAddress(host).isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

// Nothing is carried from one request to the next: cookies that replies set are dropped. Without a jar of
// its own the manager would make one that keeps them.
class NoCookieJar : public QNetworkCookieJar
{
public:
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Every address comes from outside, so anything but a web address (a local file, a device, a share, ftp,
// data or a resource) is refused before it is touched. Gives the reason, or nothing for a web address.
QString refusalOf(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("refused the address scheme \"%1\"; only http and https are fetched")
            .arg(scheme);
    if (url.host().isEmpty())
        return QStringLiteral("refused an %1 address without a host").arg(scheme);
    return {};
}

} // namespace

Transport::~Transport() = default;

Transport& Transport::instance()
{
    static Transport transport;
    return transport;
}

void Transport::setLimits(const Limits& limits)
{
    m_limits = limits;
}

std::unique_ptr<Download> Transport::start(const QNetworkRequest& request, qint64 maxBytes)
{
    const QString refusal = refusalOf(request.url());
    if (!refusal.isEmpty())
        return std::make_unique<Download>(refusal);

    QNetworkRequest limited(request);
    // Requests carry no credentials: Qt would answer a challenge with those of the address and then send
    // them with later requests to the same server.
    limited.setUrl(request.url().adjusted(QUrl::RemoveUserInfo));
    // Asked for here rather than left to Qt, which would inflate each received block whole, so that a small
    // compressed body could take gigabytes: set by the caller, Qt hands the body over as it came, and the
    // download decodes it within its cap.
    limited.setRawHeader("Accept-Encoding", "gzip, deflate");
    limited.setTransferTimeout(m_limits.stallMs);
    return std::make_unique<Download>(manager().get(limited), m_limits.totalMs, maxBytes);
}

QNetworkAccessManager& Transport::manager()
{
    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
        m_manager->setProxyFactory(new SystemProxyFactory);
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_manager->setCookieJar(new NoCookieJar);
        // Its connections close with it, while the application object still exists.
        qAddPostRoutine([] { instance().m_manager.reset(); });
    }
    return *m_manager;
}
