#pragma once

#include <QImage>
#include <QSize>

class QByteArray;

// Decoding of pictures fetched from the network. Bytes that are in none of the accepted formats, or whose
// size the decoder would allocate is unknown, empty or beyond these bounds, are never decoded: they give
// a null image, and one line on the debug log says why. So does a picture that its decoder fails on.
namespace Picture {

// Beyond this, even the rows of a picture decoded straight to a smaller size grow large.
constexpr int maxSide = 16384;

// Decoding takes time with every pixel, even straight to a smaller size: about 25 ns for a PNG here,
// so that this, 67 megapixels, takes under 2 s.
constexpr qint64 maxPixels = 8192 * 8192;

// The fetched bytes and what the decoder holds besides them at once (a picture decoded whole, with the
// copy that scaling makes, or the coefficients of a JPEG of several scans) stay within this: it covers a
// picture of 7680 × 4800 at up to 32 bits a pixel, and leaves room under 300 MiB for the rest of the
// client and the picture at the size shown.
constexpr qint64 maxHeldBytes = 240 << 20;

// libjpeg sets up its tables anew for each scan of a JPEG, and decodes the coefficients of the scan's
// band in every block that the scan covers. Encoders write about ten scans, which take each coefficient
// two or three times: libjpeg's for a picture of 7680 × 4800 with colour at full size cost 282 million
// coefficients' worth, about 2 s at most here.
constexpr int maxScans = 100;
constexpr qint64 maxScanCost = 320'000'000;

// Qt's TGA reader takes each pixel with calls of its own, at about ten times the cost of the others; this
// covers a 16:10 picture for a 4K screen in about 1.5 s.
constexpr qint64 maxTgaPixels = 3840 * 2400;

// Decodes straight to the given size, ignoring the aspect ratio, with smooth filtering.
QImage decodeScaled(const QByteArray& bytes, const QSize& size);

// Decodes at the natural size, or fitted into the given bounds when larger, keeping the aspect ratio.
QImage decodeWithin(const QByteArray& bytes, const QSize& bounds);

} // namespace Picture
