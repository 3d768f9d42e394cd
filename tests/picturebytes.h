#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QtEndian>
#include <cstring>
#include <zlib.h>

// Pictures built in memory for the decoding tests, hostile ones included.

// The colour of the solid pictures.
const QColor pictureColour(20, 115, 230);

inline QImage solid(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(pictureColour);
    return image;
}

inline QByteArray encoded(const QSize& size, const char* format)
{
    const QImage image = solid(size);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    char length[4];
    qToBigEndian(static_cast<quint32>(data.size()), length);
    char crc[4];
    qToBigEndian(static_cast<quint32>(crc32(
                     0, reinterpret_cast<const Bytef*>(typed.constData()), static_cast<uInt>(typed.size()))),
        crc);
    return QByteArray(length, 4) + typed + QByteArray(crc, 4);
}

inline QByteArray deflated(const QByteArray& row, quint32 rows)
{
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    QByteArray out;
    char buffer[65536];
    const auto pump = [&](int flush) {
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            status = deflate(&stream, flush);
            out.append(buffer, static_cast<int>(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    };
    for (quint32 i = 0; i < rows; ++i) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = static_cast<uInt>(row.size());
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// A PNG whose rows all hold the given bytes, a filter byte first.
inline QByteArray pngOfRows(
    quint32 width, quint32 height, quint8 depth, quint8 colourType, const QByteArray& row)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = static_cast<char>(depth);
    header[9] = static_cast<char>(colourType); // compression, filter and interlace stay 0
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", deflated(row, height)) + pngChunk("IEND", QByteArray());
}

// A complete black 1-bit PNG: even at 20000 × 20000 it is small on the wire, yet decodes in full.
inline QByteArray blackPng(quint32 width, quint32 height)
{
    return pngOfRows(width, height, 1, 0, QByteArray(static_cast<int>(1 + (width + 7) / 8), '\0'));
}

// An 8-bit colour PNG in the solid colour, each row filtered by the difference from the pixel to its
// left, so that all but its first pixel are zeros: even at 8K it is small and quick to build.
inline QByteArray solidPng(quint32 width, quint32 height)
{
    QByteArray row(static_cast<int>(1 + 3 * width), '\0');
    row[0] = 1; // the filter that adds the pixel to the left
    row[1] = static_cast<char>(pictureColour.red());
    row[2] = static_cast<char>(pictureColour.green());
    row[3] = static_cast<char>(pictureColour.blue());
    return pngOfRows(width, height, 8, 2, row);
}

inline const QByteArray& hugePng()
{
    static const QByteArray png = blackPng(20000, 20000);
    return png;
}

// A 1 × 1 frame on a logical screen of the given size. For a screen far larger than its frame, Qt's GIF
// reader reports the frame's size, yet decodes onto the whole screen.
inline QByteArray gifWithScreen(quint16 width, quint16 height)
{
    QByteArray gif("GIF89a");
    char size[4];
    qToLittleEndian(width, size);
    qToLittleEndian(height, size + 2);
    gif.append(size, 4);
    gif.append("\x80\x00\x00", 3); // two-entry global colour table follows
    gif.append("\xff\xff\xff\x00\x00\x00", 6);
    gif.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10); // the 1 × 1 frame
    gif.append("\x02\x02\x44\x01\x00", 5); // its pixel, LZW-coded
    gif.append(';');
    return gif;
}

// An icon directory of one entry that declares `declared` pixels a side, whatever `png` holds.
inline QByteArray icoHolding(const QByteArray& png, quint8 declared)
{
    QByteArray ico("\0\0\1\0\1\0", 6);
    char entry[16] = {};
    entry[0] = static_cast<char>(declared);
    entry[1] = static_cast<char>(declared);
    qToLittleEndian(quint16(1), entry + 4); // planes
    qToLittleEndian(quint16(32), entry + 6); // bits a pixel
    qToLittleEndian(static_cast<quint32>(png.size()), entry + 8);
    qToLittleEndian(quint32(6 + 16), entry + 12); // the data follows the directory
    return ico + QByteArray(entry, 16) + png;
}

// An ICNS file of one entry of the given type, a 128 × 128 PNG one by default, whatever `data` holds.
inline QByteArray icnsHolding(const QByteArray& data, const char* type = "ic07")
{
    const auto block = [](const char* blockType, const QByteArray& blockData) {
        char length[4];
        qToBigEndian(static_cast<quint32>(8 + blockData.size()), length);
        return QByteArray(blockType, 4) + QByteArray(length, 4) + blockData;
    };
    return block("icns", block(type, data));
}

// An icon directory of one entry that claims `claimed` bytes of a 16 × 16 PNG.
inline QByteArray icoClaiming(quint32 claimed)
{
    QByteArray ico = icoHolding(encoded(QSize(16, 16), "PNG"), 16);
    qToLittleEndian(claimed, ico.data() + 6 + 8);
    return ico;
}

// An ICNS file whose table of contents lists `entries` empty entries, each followed by the block it lists
// when `withBlocks`, or by nothing.
inline QByteArray icnsListing(int entries, bool withBlocks)
{
    QByteArray icns(16 + 8 * entries * (withBlocks ? 2 : 1), '\0');
    char* data = icns.data();
    memcpy(data, "icns", 4);
    qToBigEndian(static_cast<quint32>(icns.size()), data + 4);
    memcpy(data + 8, "TOC ", 4);
    qToBigEndian(static_cast<quint32>(8 + 8 * entries), data + 12);
    for (int i = 0; i < entries * (withBlocks ? 2 : 1); ++i) {
        memcpy(data + 16 + 8 * i, "is32", 4);
        qToBigEndian(quint32(8), data + 20 + 8 * i);
    }
    return icns;
}

inline QByteArray progressiveJpeg(const QImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return buffer.data();
}

// The last scan of a JPEG, from its marker up to the end marker.
inline QByteArray lastScan(const QByteArray& jpeg)
{
    const int at = jpeg.lastIndexOf(QByteArray("\xff\xda", 2));
    return jpeg.mid(at, jpeg.size() - 2 - at);
}

// A JPEG whose last scan is repeated until it has `scans` scans in all. libjpeg only warns about the
// repeats and decodes each one over the whole picture.
inline QByteArray repeatingLastScan(const QByteArray& jpeg, int scans)
{
    const int written = jpeg.count(QByteArray("\xff\xda", 2));
    return jpeg.left(jpeg.size() - 2) + lastScan(jpeg).repeated(qMax(0, scans - written)) + jpeg.right(2);
}

// A progressive JPEG of 64 × 64 of `scans` scans.
inline QByteArray jpegWithScans(int scans)
{
    return repeatingLastScan(progressiveJpeg(solid(QSize(64, 64))), scans);
}

// An SVG of 16 × 16 that embeds `png` as a raster.
inline QByteArray svgEmbedding(const QByteArray& png)
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
           R"( width="16" height="16"><image width="16" height="16" xlink:href="data:image/png;base64,)"
        + png.toBase64() + R"("/></svg>)";
}

// An uncompressed 24-bit TGA 2.0 file that declares `size` and holds `pixels` blue pixels.
inline QByteArray tga(const QSize& size, int pixels)
{
    char header[18] = {};
    header[2] = 2; // uncompressed true colour
    qToLittleEndian(static_cast<quint16>(size.width()), header + 12);
    qToLittleEndian(static_cast<quint16>(size.height()), header + 14);
    header[16] = 24;
    QByteArray footer(8, '\0');
    footer += "TRUEVISION-XFILE.";
    footer += '\0';
    return QByteArray(header, 18) + QByteArray("\xe6\x73\x14", 3).repeated(pixels) + footer;
}
