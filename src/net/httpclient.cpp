#include "net/httpclient.h"

#include "buildconfig.h"

#include <QDebug>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

HTTPClient::Limits g_limits;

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

} // namespace

HTTPClient::HTTPClient(const QUrl& bootstrapUrl)
    : m_bootstrapUrl(bootstrapUrl)
{ }

HTTPClient& HTTPClient::instance()
{
    static HTTPClient client(QUrl(QString::fromUtf8(VERDANE_BOOTSTRAP_URL), QUrl::TolerantMode));
    return client;
}

HTTPClient::Limits HTTPClient::limits()
{
    return g_limits;
}

void HTTPClient::setLimits(const Limits& limits)
{
    g_limits = limits;
}

void HTTPClient::setBootstrapUrl(const QUrl& bootstrapUrl)
{
    m_bootstrapUrl = bootstrapUrl;
    releaseDomain.clear();
}

QString HTTPClient::composeUrl(const char* path)
{
    if (releaseDomain.isEmpty())
        releaseDomain = fetchReleaseDomain();

    const QString url = releaseDomain + QString::fromUtf8(path);
    const QByteArray line = url.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
    return url;
}

QString HTTPClient::fetchReleaseDomain()
{
    return fetchDocument(QNetworkRequest(m_bootstrapUrl), [](const QJsonDocument& document) {
        const QJsonValue exe = document.object().value(QLatin1String("exe"));
        const QString domain = exe.isString() ? exe.toString() : QString();
        qDebug().noquote() << "release domain:" << domain;
        return domain;
    });
}

QNetworkRequest HTTPClient::documentRequest(const char* path, const QString& productId)
{
    return QNetworkRequest(QUrl(composeUrl(path) + QLatin1String("?id=") + productId, QUrl::TolerantMode));
}

Product HTTPClient::GetProductById(const QString& productId)
{
    return fetchDocument(documentRequest("/public/product.json", productId), &Product::fromJson);
}

QList<VersionItem> HTTPClient::GetVersionListByProductId(const QString& productId)
{
    return fetchDocument(documentRequest("/public/version_list.json", productId), &VersionItem::listFromJson);
}

QByteArray HTTPClient::get(const QNetworkRequest& request, qint64 maxBytes, const char* networkErrorText)
{
    QNetworkAccessManager manager;
    manager.setProxyFactory(new SystemProxyFactory);

    QNetworkRequest limited(request);
    limited.setTransferTimeout(g_limits.stallMs);
    const std::unique_ptr<QNetworkReply> reply(manager.get(limited));

    // The body is taken as it arrives (after Qt's content decoding), so an oversized one is cut off
    // instead of being buffered whole.
    QByteArray body;
    bool tooLarge = false;
    const auto cutOff = [&] {
        tooLarge = true;
        reply->abort();
    };
    const auto takeAvailable = [&] {
        body += reply->read(maxBytes + 1 - body.size());
        if (body.size() > maxBytes)
            cutOff();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, [&] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
            cutOff();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, takeAvailable);

    // The transfer timeout only catches inactivity; a slow trickle needs an overall deadline too.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    deadline.start(g_limits.totalMs);

    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::AllEvents);
    }
    if (!tooLarge && reply->error() == QNetworkReply::NoError)
        takeAvailable();

    if (tooLarge) {
        qDebug().noquote() << "Error: reply body larger than" << maxBytes << "bytes";
        throw std::runtime_error(networkErrorText);
    }
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "Error:" << reply->errorString();
        throw std::runtime_error(networkErrorText);
    }
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        throw std::runtime_error("请求失败!");
    return body;
}
