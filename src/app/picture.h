#pragma once

#include <QImage>
#include <QSize>

class QByteArray;

// Decoding of pictures fetched from the network. A picture whose declared size is unknown, empty or
// beyond sane bounds is never decoded: it gives a null image, like bytes that are not a picture.
namespace Picture {

constexpr int maxSide = 10000;
constexpr qint64 maxPixels = 100'000'000;

// Decodes straight to the given size, ignoring the aspect ratio, with smooth filtering.
QImage decodeScaled(const QByteArray& bytes, const QSize& size);

// Decodes at the natural size, or fitted into the given bounds when larger, keeping the aspect ratio.
QImage decodeWithin(const QByteArray& bytes, const QSize& bounds);

} // namespace Picture
