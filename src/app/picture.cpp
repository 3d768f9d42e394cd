#include "app/picture.h"

#include <QBuffer>
#include <QImageReader>

namespace Picture {

namespace {

bool acceptable(const QSize& size)
{
    return !size.isEmpty() && size.width() <= maxSide && size.height() <= maxSide
        && qint64(size.width()) * size.height() <= maxPixels;
}

template <typename TargetSize>
QImage decode(const QByteArray& bytes, TargetSize targetSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (!acceptable(declared))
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
