#include "widgets/weblink.h"

#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QUrlQuery>

namespace {

// A mail link's field beyond the message's own (recipients, subject and body), or nothing. Some mail
// clients take further fields, such as "attach", that put a local file into the message.
QString foreignMailField(const QUrl& url)
{
    static const QStringList messageFields{QStringLiteral("to"), QStringLiteral("cc"), QStringLiteral("bcc"),
        QStringLiteral("subject"), QStringLiteral("body")};
    for (const auto& field : QUrlQuery(url).queryItems()) {
        if (!messageFields.contains(field.first, Qt::CaseInsensitive))
            return field.first;
    }
    return {};
}

// The parsed link if it is a web or mail link, otherwise an empty address.
QUrl webLink(const QString& link, const char* use)
{
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url;
    if (scheme == QLatin1String("mailto")) {
        const QString field = foreignMailField(url);
        if (field.isEmpty())
            return url;
        qDebug().noquote() << "refused to" << use << "a mail link with the field" << field;
        return {};
    }
    if (!link.isEmpty())
        qDebug().noquote() << "refused to" << use << "a link that is not a web link, scheme:" << url.scheme();
    return {};
}

} // namespace

bool openWebLink(const QString& link)
{
    const QUrl url = webLink(link, "open");
    return !url.isEmpty() && QDesktopServices::openUrl(url);
}

bool copyWebLink(const QString& link)
{
    if (webLink(link, "copy").isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(link, QClipboard::Clipboard);
    return true;
}
