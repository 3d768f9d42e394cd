#pragma once

#include "net/product.h"
#include "net/versionitem.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// The client's only way to its server. Every request blocks its caller in a local event loop that keeps
// the thread's events flowing, and fails with a std::runtime_error carrying a user-visible text.
class HTTPClient
{
public:
    // Bounds that keep a broken or hostile server from holding the program or exhausting its memory.
    struct Limits
    {
        int stallMs = 15000; // no progress for this long gives the request up
        int totalMs = 60000; // no request lasts longer than this
        qint64 maxDocumentBytes = 4 * 1024 * 1024;
        qint64 maxBytes = 64 * 1024 * 1024; // bodies fetched with fetchBytes
    };

    explicit HTTPClient(const QUrl& bootstrapUrl);

    static HTTPClient& instance();
    static Limits limits();
    static void setLimits(const Limits& limits);

    // Points the client at another bootstrap document and forgets the release domain learnt so far.
    void setBootstrapUrl(const QUrl& bootstrapUrl);

    QString composeUrl(const char* path);
    QString fetchReleaseDomain();

    Product GetProductById(const QString& productId);
    QList<VersionItem> GetVersionListByProductId(const QString& productId);

    template <typename Convert>
    static auto fetchDocument(const QNetworkRequest& request, Convert convert)
    {
        return convert(QJsonDocument::fromJson(get(request, limits().maxDocumentBytes, "请求服务器失败")));
    }

    template <typename Convert>
    static auto fetchBytes(const QNetworkRequest& request, Convert convert)
    {
        return convert(get(request, limits().maxBytes, "request server error"));
    }

private:
    static QByteArray get(const QNetworkRequest& request, qint64 maxBytes, const char* networkErrorText);
    QNetworkRequest documentRequest(const char* path, const QString& productId);

    QUrl m_bootstrapUrl;
    QString releaseDomain;
};
