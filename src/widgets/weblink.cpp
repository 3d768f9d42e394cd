#include "widgets/weblink.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

bool openWebLink(const QString& link)
{
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        if (!link.isEmpty())
            qDebug().noquote() << "refused to open a link that is not a web link, scheme:" << url.scheme();
        return false;
    }
    return QDesktopServices::openUrl(url);
}
