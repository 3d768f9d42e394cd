/*
 * Implements the client's server API on top of Transport. A bootstrap document gives the release
 * domain, which is fetched once and kept until setBootstrapUrl clears it, and each product or
 * version document is asked for at that domain with the product id as its query. Document fetches
 * are capped at the document limit, raw fetches at the larger byte limit. receive() turns the
 * finished download into its body or a std::runtime_error.
 */
#include "net/httpclient.h"

#include "net/transport.h"

#include <QDebug>
#include <QJsonObject>
#include <cstdio>
#include <stdexcept>

HTTPClient::HTTPClient(const QUrl& bootstrapUrl)
    : m_bootstrapUrl(bootstrapUrl)
{ }

HTTPClient& HTTPClient::instance()
{
    static HTTPClient client{QUrl()};
    return client;
}

void HTTPClient::setBootstrapUrl(const QUrl& bootstrapUrl)
{
    m_bootstrapUrl = bootstrapUrl;
    releaseDomain.clear();
}

QString HTTPClient::composeUrl(const char* path)
{
    // An empty domain is fetched again on the next call, for example after setBootstrapUrl or
    // after a bootstrap document whose "exe" is not a string.
    if (releaseDomain.isEmpty())
        releaseDomain = fetchReleaseDomain();

    const QString url = releaseDomain + QString::fromUtf8(path);
    // Each composed address goes to standard output as one UTF-8 line and is flushed at once, so
    // the line is out before the request is sent.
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
    // For example, "/public/product.json" with id 7 gives the domain followed by
    // "/public/product.json?id=7".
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

std::unique_ptr<Download> HTTPClient::startDocument(const QNetworkRequest& request)
{
    return Transport::instance().start(request, Transport::instance().limits().maxDocumentBytes);
}

std::unique_ptr<Download> HTTPClient::startBytes(const QNetworkRequest& request)
{
    return Transport::instance().start(request, Transport::instance().limits().maxBytes);
}

QByteArray HTTPClient::receive(Download& download, const char* networkErrorText)
{
    switch (download.wait()) {
    case Download::Outcome::Received:
        return download.body();
    case Download::Outcome::NetworkError:
        throw std::runtime_error(networkErrorText);
    // A status other than 200, or none at all, falls through to the generic failure text below.
    case Download::Outcome::StatusError:
        break;
    }
    throw std::runtime_error("请求失败!");
}
