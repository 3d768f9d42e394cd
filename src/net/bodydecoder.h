#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

struct z_stream_s;

// Turns a reply body back into the bytes it encodes as it arrives: as it is, or inflated from gzip or
// deflate (zlib-wrapped, or raw as some servers send it). Output is made in bounded blocks and never
// beyond a given size, so a small body that inflates to gigabytes costs no more memory than that size.
class BodyDecoder
{
public:
    BodyDecoder();
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // Takes the reply's Content-Encoding; absent or "identity" leaves the body as it is. False for an
    // encoding that is not read, with the reason in error().
    bool setEncoding(const QByteArray& contentEncoding);
    bool isEncoded() const { return m_encoding != Encoding::Identity; }

    // Appends what `input` decodes to onto `output`, stopping once `output` holds `limit` bytes: the rest
    // is dropped, so a caller that reaches the limit reads no further. False for data that is not in the
    // encoding, with the reason in error().
    bool decode(const QByteArray& input, QByteArray& output, qint64 limit);
    // Called once the body is in: false, with the reason in error(), for encoded data cut short.
    bool finish();

    const QString& error() const { return m_error; }

private:
    enum class Encoding
    {
        Identity,
        Gzip,
        Deflate
    };

    bool start(QByteArray& input);
    bool inflateInto(QByteArray& output, qint64 limit);
    QString encodingName() const;
    bool fail(const QString& reason);

    Encoding m_encoding = Encoding::Identity;
    std::unique_ptr<z_stream_s> m_stream;
    QByteArray m_head; // the first bytes of a deflate body, until they tell its wrapping
    bool m_started = false; // some of the encoded body has arrived
    bool m_ended = false;
    QString m_error;
};
