#pragma once

#include <QImage>
#include <QSize>

class QByteArray;

// Decoding of pictures fetched from the network. Bytes that are in none of the accepted formats, or whose
// size the decoder would allocate is unknown, empty or beyond these bounds, are never decoded: they give
// a null image.
namespace Picture {

constexpr int maxSide = 10000;

// A single-scan JPEG decodes straight to a smaller size and holds a few rows at a time.
constexpr qint64 maxPixels = 100'000'000;

// Everything else decodes whole before it is scaled. This still covers the window at three times its
// size and a picture made for a 4K screen, yet keeps the decoded picture to 32 MiB and well under a
// second.
constexpr qint64 maxWholePixels = 4096 * 2048;

// Qt's TGA reader takes each pixel with calls of its own, at four times the cost of the others; this
// still covers the window at twice its size.
constexpr qint64 maxTgaPixels = 2048 * 1536;

// Encoders write about ten scans; libjpeg decodes every further one over the whole picture again.
constexpr int maxScans = 100;

// Decodes straight to the given size, ignoring the aspect ratio, with smooth filtering.
QImage decodeScaled(const QByteArray& bytes, const QSize& size);

// Decodes at the natural size, or fitted into the given bounds when larger, keeping the aspect ratio.
QImage decodeWithin(const QByteArray& bytes, const QSize& bounds);

} // namespace Picture
