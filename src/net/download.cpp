#include "net/download.h"

#include "net/replyheaders.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkReply>

namespace {

// Qt stops reading from the network while this much of a reply waits to be taken, so a flood never
// piles up in memory.
constexpr qint64 readBufferBytes = 64 * 1024;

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
    // First of all: Qt's network thread learns the limit only from a queued call, so it reads whatever
    // arrives before that call without one.
    m_reply->setReadBufferSize(readBufferBytes);
    m_reply->setParent(this);
    m_reply->installEventFilter(this);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Download::readHeaders);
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

// Qt files a reply's headers on this thread before any signal, so they are counted in the queued call
// that delivers them, and a reply beyond the bounds is given up before Qt files any.
bool Download::eventFilter(QObject* watched, QEvent* event)
{
    if (!ReplyHeaders::beyondBounds(watched, event))
        return false;
    giveUp(ReplyHeaders::boundsReason());
    return true;
}

// Decided before any of the body is read. A declared length counts the bytes on the wire, so it can
// refuse only a body that is sent as it is.
void Download::readHeaders()
{
    if (!m_decoder.setEncoding(m_reply->rawHeader("Content-Encoding")))
        giveUp(m_decoder.error());
    else if (!m_decoder.isEncoded()
        && m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_maxBytes)
        cutOff();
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
    if (m_failure.isEmpty() && !m_decoder.finish())
        m_failure = m_decoder.error();
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_deadline.stop();
    delete m_reply;
    m_reply = nullptr;
}

// The cap counts the decoded body, which the decoder never takes beyond one byte past it.
void Download::takeAvailable()
{
    while (m_failure.isEmpty() && m_reply->bytesAvailable() > 0) {
        if (!m_decoder.decode(m_reply->read(readBufferBytes), m_body, m_maxBytes + 1))
            giveUp(m_decoder.error());
        else if (m_body.size() > m_maxBytes)
            cutOff();
    }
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
