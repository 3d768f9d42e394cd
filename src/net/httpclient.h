#pragma once

#include "net/download.h"
#include "net/product.h"
#include "net/versionitem.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <memory>

// The client's server API. Every request blocks its caller in a local event loop that keeps the thread's
// events flowing, and fails with a std::runtime_error carrying a user-visible text.
class HTTPClient
{
public:
    explicit HTTPClient(const QUrl& bootstrapUrl);

    // The process-wide client, which knows no bootstrap document until the program names one.
    static HTTPClient& instance();

    // Points the client at another bootstrap document and forgets the release domain learnt so far.
    void setBootstrapUrl(const QUrl& bootstrapUrl);

    QString composeUrl(const char* path);
    QString fetchReleaseDomain();

    Product GetProductById(const QString& productId);
    QList<VersionItem> GetVersionListByProductId(const QString& productId);

    template <typename Convert>
    static auto fetchDocument(const QNetworkRequest& request, Convert convert)
    {
        return convert(QJsonDocument::fromJson(receive(*startDocument(request), "请求服务器失败")));
    }

    template <typename Convert>
    static auto fetchBytes(const QNetworkRequest& request, Convert convert)
    {
        return receiveBytes(*startBytes(request), convert);
    }

    // fetchBytes in two halves, so that several requests travel at once: start each, then receive each.
    static std::unique_ptr<Download> startBytes(const QNetworkRequest& request);

    template <typename Convert>
    static auto receiveBytes(Download& download, Convert convert)
    {
        return convert(receive(download, "request server error"));
    }

private:
    static std::unique_ptr<Download> startDocument(const QNetworkRequest& request);
    // Waits for the body; a network error raises networkErrorText, any other failure "请求失败!".
    static QByteArray receive(Download& download, const char* networkErrorText);
    QNetworkRequest documentRequest(const char* path, const QString& productId);

    QUrl m_bootstrapUrl;
    QString releaseDomain;
};
