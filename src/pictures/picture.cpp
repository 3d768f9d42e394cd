#include "pictures/picture.h"

#include "pictures/pictureheader.h"

#include <QBuffer>
#include <QImageReader>

namespace Picture {

namespace {

qint64 pixelBound(const PictureHeader& header)
{
    if (!header.decodesWhole())
        return maxPixels;
    return header.format() == "tga" ? maxTgaPixels : maxWholePixels;
}

bool withinBounds(const PictureHeader& header)
{
    const QSize size = header.size();
    return !header.format().isEmpty() && !size.isEmpty() && size.width() <= maxSide
        && size.height() <= maxSide && qint64(size.width()) * size.height() <= pixelBound(header)
        && header.scans() <= maxScans;
}

template <typename TargetSize>
QImage decode(const QByteArray& bytes, TargetSize targetSize)
{
    const PictureHeader header(bytes);
    if (!withinBounds(header))
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format is forced, so that no other reader is ever asked, whatever the bytes hold.
    QImageReader reader(&buffer, header.format());
    reader.setAutoDetectImageFormat(false);
    if (!header.decodesWhole())
        reader.setScaledSize(targetSize(header.size()));
    const QImage image = reader.read();
    const QSize allowed = header.decodesWhole() ? header.size() : targetSize(header.size());
    if (image.width() > allowed.width() || image.height() > allowed.height())
        return {};
    const QSize target = targetSize(image.size());
    return image.isNull() || image.size() == target
        ? image
        : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage decodeScaled(const QByteArray& bytes, const QSize& size)
{
    return decode(bytes, [&size](const QSize&) { return size; });
}

QImage decodeWithin(const QByteArray& bytes, const QSize& bounds)
{
    return decode(bytes, [&bounds](const QSize& natural) {
        return natural.width() > bounds.width() || natural.height() > bounds.height()
            ? natural.scaled(bounds, Qt::KeepAspectRatio)
            : natural;
    });
}

} // namespace Picture
