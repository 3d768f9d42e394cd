#pragma once

#include "net/bodydecoder.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkReply;

// One GET under way. Its body is decoded as it arrives and counted, decoded, against its cap, and the
// reply is given up at its limits. Several downloads travel at once when all are started before the first
// is waited for.
class Download : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        Received, // status 200, the body is in
        NetworkError, // logged with an "Error: " line that tells why
        StatusError, // finished without a network error, but with a status other than 200 or none
    };

    // A request refused before any I/O, for the given reason; it fails like a network error.
    explicit Download(const QString& refusal);
    // Takes over a reply that has just been started.
    Download(QNetworkReply* reply, int totalMs, qint64 maxBytes);
    ~Download() override;

    // Waits once, in a local event loop that keeps the thread's events flowing, until the reply is in,
    // and releases it.
    Outcome wait();
    const QByteArray& body() const { return m_body; }

signals:
    // Emitted once the reply is in, or for a refused request, from the event loop: wait() then returns at
    // once, and a receiver may release the download.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readHeaders();
    void finish();
    void takeAvailable();
    void cutOff();
    void giveUp(const QString& reason);

    QNetworkReply* m_reply = nullptr;
    QTimer m_deadline;
    qint64 m_maxBytes = 0;
    BodyDecoder m_decoder;
    QByteArray m_body;
    QString m_failure;
    int m_status = 0;
};
