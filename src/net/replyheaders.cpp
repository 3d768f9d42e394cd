#include "net/replyheaders.h"

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPair>
#include <private/qobject_p.h>

// The only file that reads Qt's private headers: the queued call's arguments are reached through
// QMetaCallEvent, whose layout belongs to one Qt minor version. A newer Qt must be checked against this
// code before the bound can be trusted, so it does not build at all.
#if QT_VERSION < QT_VERSION_CHECK(5, 15, 0) || QT_VERSION >= QT_VERSION_CHECK(5, 16, 0)
#error                                                                                                       \
    "The reply header bound reads QMetaCallEvent from Qt 5.15's private headers; check it against this Qt version's qobject_p.h and QNetworkReplyHttpImpl before allowing it here."
#endif

namespace {

// Real servers send a few dozen header lines.
constexpr int maxHeaderFields = 100;
constexpr qint64 maxHeaderBytes = 64 * 1024;

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

bool withinBounds(const RawHeaders& headers)
{
    if (headers.size() > maxHeaderFields)
        return false;
    qint64 bytes = 0;
    for (const auto& header : headers)
        bytes += header.first.size() + header.second.size() + 4; // ": " and the line end
    return bytes <= maxHeaderBytes;
}

// The headers that a queued call hands to `receiver`, if the event is such a call.
const RawHeaders* deliveredHeaders(const QObject* receiver, QEvent* event)
{
    if (event->type() != QEvent::MetaCall)
        return nullptr;
    auto* call = static_cast<QMetaCallEvent*>(event);
    const QMetaMethod method = receiver->metaObject()->method(call->id());
    if (method.parameterCount() < 1 || method.parameterType(0) != qMetaTypeId<RawHeaders>())
        return nullptr;
    return static_cast<const RawHeaders*>(call->args()[1]);
}

} // namespace

namespace ReplyHeaders {

bool beyondBounds(const QObject* receiver, QEvent* event)
{
    const RawHeaders* headers = deliveredHeaders(receiver, event);
    return headers && !withinBounds(*headers);
}

QString boundsReason()
{
    return QStringLiteral("reply headers beyond %1 lines or %2 bytes")
        .arg(maxHeaderFields)
        .arg(maxHeaderBytes);
}

} // namespace ReplyHeaders
