#include "net/bodydecoder.h"

#include <zlib.h>

namespace {

// Inflated output grows by at most this much per step, whatever the compression ratio.
constexpr qint64 outputBlockBytes = 64 * 1024;

constexpr int zlibWindowBits = MAX_WBITS;
constexpr int gzipWindowBits = MAX_WBITS + 16;
constexpr int rawWindowBits = -MAX_WBITS;

// A zlib stream opens with a two-byte header whose method is deflate and whose value is a multiple of 31;
// a raw deflate stream only rarely looks like one.
bool isZlibHeader(const QByteArray& head)
{
    const auto method = static_cast<unsigned char>(head.at(0));
    const auto flags = static_cast<unsigned char>(head.at(1));
    return (method & 0x0f) == Z_DEFLATED && (method >> 4) <= 7 && (method * 256 + flags) % 31 == 0;
}

} // namespace

BodyDecoder::BodyDecoder() = default;

BodyDecoder::~BodyDecoder()
{
    if (m_stream)
        inflateEnd(m_stream.get());
}

bool BodyDecoder::setEncoding(const QByteArray& contentEncoding)
{
    const QByteArray name = contentEncoding.trimmed().toLower();
    if (name.isEmpty() || name == "identity")
        m_encoding = Encoding::Identity;
    else if (name == "gzip" || name == "x-gzip")
        m_encoding = Encoding::Gzip;
    else if (name == "deflate")
        m_encoding = Encoding::Deflate;
    else
        return fail(QStringLiteral("reply body in the encoding \"%1\", which is not read")
                        .arg(QString::fromLatin1(contentEncoding.trimmed())));
    return true;
}

bool BodyDecoder::decode(const QByteArray& input, QByteArray& output, qint64 limit)
{
    if (!isEncoded()) {
        output += input.left(static_cast<int>(limit - output.size()));
        return true;
    }
    // Whatever follows the end of the compressed data is ignored, as browsers do.
    if (m_ended || input.isEmpty())
        return true;
    m_started = true;
    QByteArray pending = input;
    if (!m_stream && !start(pending))
        return false;
    if (pending.isEmpty())
        return true;
    m_stream->next_in = reinterpret_cast<Bytef*>(pending.data());
    m_stream->avail_in = static_cast<uInt>(pending.size());
    return inflateInto(output, limit);
}

bool BodyDecoder::finish()
{
    if (!isEncoded() || !m_started || m_ended)
        return true;
    return fail(QStringLiteral("reply body ends before the end of its %1 data").arg(encodingName()));
}

// Opens the inflate stream once the body has told its wrapping; until then `input` is held back and left
// empty.
bool BodyDecoder::start(QByteArray& input)
{
    int windowBits = gzipWindowBits;
    if (m_encoding == Encoding::Deflate) {
        m_head += input;
        input.clear();
        if (m_head.size() < 2)
            return true;
        windowBits = isZlibHeader(m_head) ? zlibWindowBits : rawWindowBits;
        input.swap(m_head);
    }
    auto stream = std::make_unique<z_stream_s>();
    if (inflateInit2(stream.get(), windowBits) != Z_OK)
        return fail(QStringLiteral("could not start inflating the reply body"));
    m_stream = std::move(stream);
    return true;
}

bool BodyDecoder::inflateInto(QByteArray& output, qint64 limit)
{
    // A block filled to the end may leave more output waiting inside the stream, even with no input left.
    do {
        const int room = static_cast<int>(qMin(outputBlockBytes, limit - output.size()));
        if (room <= 0)
            break;
        const int size = output.size();
        output.resize(size + room);
        m_stream->next_out = reinterpret_cast<Bytef*>(output.data() + size);
        m_stream->avail_out = static_cast<uInt>(room);
        const int result = inflate(m_stream.get(), Z_NO_FLUSH);
        output.resize(size + room - static_cast<int>(m_stream->avail_out));
        if (result == Z_STREAM_END) {
            m_ended = true;
            break;
        }
        // Z_BUF_ERROR only says that no progress was possible, which ends the loop below.
        if (result != Z_OK && result != Z_BUF_ERROR)
            return fail(QStringLiteral("reply body is not valid %1 data (%2)")
                            .arg(encodingName(),
                                m_stream->msg ? QString::fromLatin1(m_stream->msg)
                                              : QStringLiteral("code %1").arg(result)));
    } while (m_stream->avail_in > 0 || m_stream->avail_out == 0);
    return true;
}

QString BodyDecoder::encodingName() const
{
    return m_encoding == Encoding::Gzip ? QStringLiteral("gzip") : QStringLiteral("deflate");
}

bool BodyDecoder::fail(const QString& reason)
{
    m_error = reason;
    return false;
}
