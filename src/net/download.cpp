#include "net/download.h"

#include <QDebug>
#include <QEventLoop>
#include <QMetaMethod>
#include <QNetworkReply>
#include <private/qobject_p.h>

namespace {

// Qt stops reading from the network while this much of a reply waits to be taken, so a flood never
// piles up in memory.
constexpr qint64 readBufferBytes = 64 * 1024;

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

Download::Download(const QString& refusal)
    : m_failure(refusal)
{
    QMetaObject::invokeMethod(this, &Download::finished, Qt::QueuedConnection);
}

Download::Download(QNetworkReply* reply, int totalMs, qint64 maxBytes)
    : m_reply(reply)
    , m_maxBytes(maxBytes)
{
    m_reply->setParent(this);
    m_reply->setReadBufferSize(readBufferBytes);
    m_reply->installEventFilter(this);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_maxBytes)
            cutOff();
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &Download::takeAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &Download::finished, Qt::QueuedConnection);

    // The stall timeout only catches inactivity; a slow trickle needs an overall deadline too.
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this,
        [this, totalMs] { giveUp(QStringLiteral("no complete reply within %1 ms").arg(totalMs)); });
    m_deadline.start(totalMs);
}

Download::~Download() = default;

Download::Outcome Download::wait()
{
    if (m_reply)
        finish();
    if (!m_failure.isEmpty()) {
        qDebug().noquote() << "Error:" << m_failure;
        return Outcome::NetworkError;
    }
    return m_status == 200 ? Outcome::Received : Outcome::StatusError;
}

// Qt 5 files a reply's headers into it one by one, each after a linear search, on this thread and before
// any signal: a flood of header lines would hold the thread for minutes. So the headers are counted in
// the queued call that delivers them, and a reply beyond the bounds is given up before Qt files any.
bool Download::eventFilter(QObject* watched, QEvent* event)
{
    const RawHeaders* headers = deliveredHeaders(watched, event);
    if (!headers || withinBounds(*headers))
        return false;
    giveUp(
        QStringLiteral("reply headers beyond %1 lines or %2 bytes").arg(maxHeaderFields).arg(maxHeaderBytes));
    return true;
}

void Download::finish()
{
    if (!m_reply->isFinished()) {
        QEventLoop loop;
        connect(m_reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::AllEvents);
        // Only the application's exit ends the loop before the reply; nobody waits for it any more.
        if (!m_reply->isFinished())
            giveUp(QStringLiteral("request given up as the program ends"));
    }
    if (m_failure.isEmpty() && m_reply->error() != QNetworkReply::NoError)
        m_failure = m_reply->errorString();
    if (m_failure.isEmpty())
        takeAvailable();
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_deadline.stop();
    delete m_reply;
    m_reply = nullptr;
}

void Download::takeAvailable()
{
    m_body += m_reply->read(m_maxBytes + 1 - m_body.size());
    if (m_body.size() > m_maxBytes)
        cutOff();
}

void Download::cutOff()
{
    giveUp(QStringLiteral("reply body larger than %1 bytes").arg(m_maxBytes));
}

void Download::giveUp(const QString& reason)
{
    if (m_failure.isEmpty())
        m_failure = reason;
    m_reply->abort();
}
