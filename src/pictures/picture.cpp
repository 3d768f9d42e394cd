#include "pictures/picture.h"

#include "pictures/pictureheader.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <functional>

namespace Picture {

namespace {

// The size to decode to, given the picture's natural size.
using Target = std::function<QSize(const QSize& natural)>;

QString mebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', 1) + QStringLiteral(" MiB");
}

// Why the picture is not to be decoded, or nothing when it may be.
QString refusal(const PictureHeader& header, qint64 fetchedBytes)
{
    const QString format = QString::fromLatin1(header.format());
    if (format.isEmpty())
        return QStringLiteral("not a picture in a listed format");
    if (!header.fault().isEmpty())
        return format + QStringLiteral(": ") + header.fault();
    const QSize size = header.size();
    if (size.isEmpty())
        return format + QStringLiteral(": its bytes do not tell its size");
    const QString picture
        = QStringLiteral("%1 of %2 × %3: ").arg(format).arg(size.width()).arg(size.height());
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.width() > maxSide || size.height() > maxSide)
        return picture + QStringLiteral("beyond %1 pixels a side").arg(maxSide);
    if (pixels > maxPixels)
        return picture + QStringLiteral("beyond %1 pixels").arg(maxPixels);
    if (fetchedBytes + header.heldBytes() > maxHeldBytes)
        return picture
            + QStringLiteral("%1 of bytes and %2 held to decode, beyond %3 in all")
                  .arg(mebibytes(fetchedBytes), mebibytes(header.heldBytes()), mebibytes(maxHeldBytes));
    if (header.scans() > maxScans)
        return picture + QStringLiteral("%1 scans, beyond %2").arg(header.scans()).arg(maxScans);
    if (header.scanCost() > maxScanCost)
        return picture
            + QStringLiteral("%1 scans costing %2 coefficients, beyond %3")
                  .arg(header.scans())
                  .arg(header.scanCost())
                  .arg(maxScanCost);
    if (format == "tga" && pixels > maxTgaPixels)
        return picture + QStringLiteral("beyond %1 pixels for TGA").arg(maxTgaPixels);
    return {};
}

void logNotDecoded(const QString& why)
{
    qDebug().noquote() << "Picture not decoded:" << why;
}

// Reads the picture with its format's reader alone, straight at `scaledSize` where the reader scales
// while it reads. The reader goes with the call, so that the picture is the only one to hold its pixels.
QImage read(const QByteArray& bytes, const QByteArray& format, const QSize& scaledSize, QString& error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format is forced and detection is off: Qt then instantiates no plug-in but this format's own
    // (none for PNG, which is built in), whatever the bytes hold.
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    if (scaledSize.isValid())
        reader.setScaledSize(scaledSize);
    const QImage image = reader.read();
    if (image.isNull())
        error = reader.errorString();
    return image;
}

QImage decode(const QByteArray& bytes, const Target& target)
{
    const PictureHeader header(bytes);
    const QString refused = refusal(header, bytes.size());
    if (!refused.isEmpty()) {
        logNotDecoded(refused);
        return {};
    }
    if (header.embeddedPngLength() > 0) {
        return decode(QByteArray::fromRawData(
                          bytes.constData() + header.embeddedPngAt(), int(header.embeddedPngLength())),
            target);
    }
    const QString picture = QStringLiteral("%1 of %2 × %3: ")
                                .arg(QString::fromLatin1(header.format()))
                                .arg(header.size().width())
                                .arg(header.size().height());
    // A reader that scales reads no larger than the picture, which is scaled up afterwards if need be.
    const QSize scaledSize
        = header.scalesWhileReading() ? target(header.size()).boundedTo(header.size()) : QSize();
    QString error;
    QImage image = read(bytes, header.format(), scaledSize, error);
    if (image.isNull()) {
        logNotDecoded(picture + error);
        return {};
    }
    const QSize allowed = scaledSize.isValid() ? scaledSize : header.size();
    if (image.width() > allowed.width() || image.height() > allowed.height()) {
        logNotDecoded(picture
            + QStringLiteral("decoded to %1 × %2, larger than its header said")
                  .arg(image.width())
                  .arg(image.height()));
        return {};
    }
    const QSize size = target(image.size());
    if (image.size() == size)
        return image;
    // Smooth scaling works on premultiplied pixels; converting in place spares a copy of the picture.
    if (image.format() == QImage::Format_ARGB32)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    else if (image.format() == QImage::Format_RGBA64)
        image.convertTo(QImage::Format_RGBA64_Premultiplied);
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
