#include "app/picture.h"

#include <QBuffer>
#include <QImageReader>

namespace Picture {

namespace {

bool withinBounds(const QSize& size)
{
    return size.width() <= maxSide && size.height() <= maxSide
        && qint64(size.width()) * size.height() <= maxPixels;
}

// Qt's GIF reader reports the first frame's size but decodes into the whole logical screen.
QSize gifScreenSize(const QByteArray& bytes)
{
    if (!bytes.startsWith("GIF8") || bytes.size() < 10)
        return {};
    const auto byte = [&bytes](int index) { return int(uchar(bytes.at(index))); };
    return {byte(6) | byte(7) << 8, byte(8) | byte(9) << 8};
}

template <typename TargetSize>
QImage decode(const QByteArray& bytes, TargetSize targetSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (declared.isEmpty() || !withinBounds(declared) || !withinBounds(gifScreenSize(bytes)))
        return {};
    // Handlers that cannot decode to a smaller size themselves (everything but JPEG) decode whole and
    // are scaled by the reader with smooth filtering.
    const QSize target = targetSize(declared);
    if (target != declared)
        reader.setScaledSize(target);
    return reader.read();
}

} // namespace

QImage decodeScaled(const QByteArray& bytes, const QSize& size)
{
    return decode(bytes, [&size](const QSize&) { return size; });
}

QImage decodeWithin(const QByteArray& bytes, const QSize& bounds)
{
    return decode(bytes, [&bounds](const QSize& declared) {
        return declared.width() > bounds.width() || declared.height() > bounds.height()
            ? declared.scaled(bounds, Qt::KeepAspectRatio)
            : declared;
    });
}

} // namespace Picture
