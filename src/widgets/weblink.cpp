#include "widgets/weblink.h"

#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace {

// The parsed link if it is a web or mail link, otherwise an empty address.
QUrl webLink(const QString& link, const char* use)
{
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto"))
        return url;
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
