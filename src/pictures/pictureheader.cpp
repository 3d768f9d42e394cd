#include "pictures/pictureheader.h"

#include <QList>
#include <QtMath>
#include <limits>

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
const QByteArray pngHeaderChunk("\0\0\0\x0dIHDR", 8);
const QByteArray jp2Signature("\0\0\0\x0cjP  \r\n\x87\n", 12);

// The unsigned number of `width` bytes at `at`, or -1 where the bytes end first.
qint64 number(const QByteArray& bytes, qint64 at, int width, bool bigEndian)
{
    if (at < 0 || at + width > bytes.size())
        return -1;
    qint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | uchar(bytes.at(int(bigEndian ? at + i : at + width - 1 - i)));
    return value;
}

qint64 bigEndian(const QByteArray& bytes, qint64 at, int width)
{
    return number(bytes, at, width, true);
}

qint64 littleEndian(const QByteArray& bytes, qint64 at, int width)
{
    return number(bytes, at, width, false);
}

// A 32-bit field read as signed, by its magnitude; -1 stays -1.
qint64 magnitude(qint64 field)
{
    return field >= 0x80000000 ? 0x100000000 - field : field;
}

bool hasAt(const QByteArray& bytes, qint64 at, const QByteArray& magic)
{
    return at >= 0 && at <= bytes.size() - magic.size() && bytes.mid(int(at), magic.size()) == magic;
}

// Unreadable or zero sides give an empty size; sides beyond int are clamped, staying beyond every bound.
QSize sizeOf(qint64 width, qint64 height)
{
    constexpr qint64 largest = std::numeric_limits<int>::max();
    if (width <= 0 || height <= 0)
        return {};
    return {int(qMin(width, largest)), int(qMin(height, largest))};
}

// The size in the header chunk of a PNG that starts at `at`.
QSize pngSize(const QByteArray& bytes, qint64 at)
{
    if (!hasAt(bytes, at, pngSignature) || !hasAt(bytes, at + 8, pngHeaderChunk))
        return {};
    return sizeOf(bigEndian(bytes, at + 16, 4), bigEndian(bytes, at + 20, 4));
}

// The largest picture Qt's ICNS reader may make of one entry. Raw entries take their size from their
// length, at one bit a pixel at least, or from their type, at most 128 pixels a side. JPEG 2000 entries
// are left to a reader outside the accepted formats, so they are not bounded here.
QSize icnsEntrySize(const QByteArray& bytes, qint64 at, qint64 length)
{
    if (hasAt(bytes, at, pngSignature))
        return pngSize(bytes, at);
    if (hasAt(bytes, at, jp2Signature))
        return {};
    const int side = qMax(128, int(qSqrt(qMax<qint64>(length, 0) * 8.0)));
    return {side, side};
}

struct Span
{
    qint64 at;
    qint64 length;
};

// The entries inside a variant container, or the container's own data for any other block.
void addIcnsBlock(const QByteArray& bytes, qint64 at, qint64 length, QList<Span>& entries)
{
    static const QList<QByteArray> variants{"tile", "over", "open", "drop", "odrp"};
    const QByteArray type = bytes.mid(int(at), 4);
    if (type == "icnV" || type == "clut")
        return;
    if (!variants.contains(type)) {
        entries.append({at + 8, length - 8});
        return;
    }
    for (qint64 inner = at + 8; inner + 8 <= at + length;) {
        const qint64 innerLength = bigEndian(bytes, inner + 4, 4);
        if (innerLength < 8 || inner + innerLength > at + length)
            return;
        entries.append({inner + 8, innerLength - 8});
        inner += innerLength;
    }
}

// Qt's reader trusts a table of contents for where the entries start, so its entries count as well.
void addIcnsContents(const QByteArray& bytes, qint64 at, qint64 length, QList<Span>& entries)
{
    qint64 data = at + length + 8;
    for (qint64 item = at + 8; item + 8 <= at + length; item += 8) {
        const qint64 itemLength = bigEndian(bytes, item + 4, 4);
        entries.append({data, itemLength - 8});
        data += itemLength;
    }
}

} // namespace

PictureHeader::PictureHeader(const QByteArray& bytes)
{
    using Reader = void (PictureHeader::*)(const QByteArray&);
    // Formats with a signature first; TGA and WBMP have none and are told by their whole layout.
    for (const Reader read :
        {&PictureHeader::readPng, &PictureHeader::readJpeg, &PictureHeader::readGif, &PictureHeader::readBmp,
            &PictureHeader::readIco, &PictureHeader::readIcns, &PictureHeader::readTiff,
            &PictureHeader::readWebp, &PictureHeader::readTga, &PictureHeader::readWbmp}) {
        (this->*read)(bytes);
        if (!m_format.isEmpty())
            return;
    }
}

void PictureHeader::readPng(const QByteArray& bytes)
{
    if (!bytes.startsWith(pngSignature))
        return;
    m_format = "png";
    m_size = pngSize(bytes, 0);
}

// Walks the markers as libjpeg does: from one marker segment to the next by its length, and through
// entropy-coded data to the next byte 0xFF that is neither stuffing nor a restart marker.
void PictureHeader::readJpeg(const QByteArray& bytes)
{
    if (!bytes.startsWith("\xff\xd8\xff"))
        return;
    m_format = "jpeg";
    bool progressive = false;
    int at = 2;
    while ((at = bytes.indexOf('\xff', at)) >= 0 && at + 1 < bytes.size()) {
        const uchar marker = uchar(bytes.at(at + 1));
        if (marker == 0xd9)
            break;
        if (marker == 0xff || marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += marker == 0xff ? 1 : 2;
            continue;
        }
        const qint64 length = bigEndian(bytes, at + 2, 2);
        if (length < 2)
            break;
        const bool frame
            = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame && m_size.isEmpty()) {
            m_size = sizeOf(bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2));
            progressive = (marker & 0x03) == 0x02;
        }
        if (marker == 0xda)
            ++m_scans;
        at += int(2 + length);
    }
    m_decodesWhole = progressive || m_scans > 1;
}

// Qt's reader draws the first frame onto the logical screen, widened to hold the frame.
void PictureHeader::readGif(const QByteArray& bytes)
{
    if (!bytes.startsWith("GIF87a") && !bytes.startsWith("GIF89a"))
        return;
    m_format = "gif";
    qint64 width = littleEndian(bytes, 6, 2);
    qint64 height = littleEndian(bytes, 8, 2);
    const qint64 flags = littleEndian(bytes, 10, 1);
    qint64 at = 13 + (flags & 0x80 ? 3 << ((flags & 0x07) + 1) : 0);
    for (qint64 block = littleEndian(bytes, at, 1); block == 0x21; block = littleEndian(bytes, at, 1)) {
        at += 2;
        for (qint64 length = littleEndian(bytes, at, 1); length > 0; length = littleEndian(bytes, at, 1))
            at += 1 + length;
        at += 1;
    }
    if (littleEndian(bytes, at, 1) == 0x2c) {
        width = qMax(width, littleEndian(bytes, at + 1, 2) + littleEndian(bytes, at + 5, 2));
        height = qMax(height, littleEndian(bytes, at + 3, 2) + littleEndian(bytes, at + 7, 2));
    }
    m_size = sizeOf(width, height);
}

void PictureHeader::readBmp(const QByteArray& bytes)
{
    if (!bytes.startsWith("BM"))
        return;
    m_format = "bmp";
    if (littleEndian(bytes, 14, 4) == 12)
        m_size = sizeOf(littleEndian(bytes, 18, 2), littleEndian(bytes, 20, 2));
    else
        m_size = sizeOf(magnitude(littleEndian(bytes, 18, 4)), magnitude(littleEndian(bytes, 22, 4)));
}

// Every entry counts, whichever one is read: a PNG entry by its own header, whatever the directory
// declares; any other by its directory entry, where 0 stands for 256.
void PictureHeader::readIco(const QByteArray& bytes)
{
    if (!bytes.startsWith(QByteArray("\0\0\1\0", 4)))
        return;
    m_format = "ico";
    QSize largest;
    for (qint64 index = 0, count = littleEndian(bytes, 4, 2); index < count; ++index) {
        const qint64 entry = 6 + 16 * index;
        const qint64 offset = littleEndian(bytes, entry + 12, 4);
        if (offset < 0)
            return;
        const auto side = [&bytes](qint64 at) {
            const qint64 declared = littleEndian(bytes, at, 1);
            return declared == 0 ? 256 : declared;
        };
        const QSize size = hasAt(bytes, offset, pngSignature) ? pngSize(bytes, offset)
                                                              : sizeOf(side(entry), side(entry + 1));
        if (size.isEmpty())
            return;
        largest = largest.expandedTo(size);
    }
    m_size = largest;
}

void PictureHeader::readIcns(const QByteArray& bytes)
{
    if (!bytes.startsWith("icns"))
        return;
    m_format = "icns";
    const qint64 end = qMin<qint64>(bigEndian(bytes, 4, 4), bytes.size());
    QList<Span> entries;
    for (qint64 at = 8; at + 8 <= end;) {
        const qint64 length = bigEndian(bytes, at + 4, 4);
        if (length < 8 || at + length > end)
            break;
        if (bytes.mid(int(at), 4) == "TOC ")
            addIcnsContents(bytes, at, length, entries);
        else
            addIcnsBlock(bytes, at, length, entries);
        at += length;
    }
    QSize largest;
    for (const Span& entry : qAsConst(entries)) {
        const QSize size = icnsEntrySize(bytes, entry.at, entry.length);
        if (size.isEmpty())
            return;
        largest = largest.expandedTo(size);
    }
    m_size = largest;
}

// The first directory is the one read. Tiles are allocated whole, so a tile larger than the picture
// counts too.
void PictureHeader::readTiff(const QByteArray& bytes)
{
    const bool little = bytes.startsWith(QByteArray("II*\0", 4));
    if (!little && !bytes.startsWith(QByteArray("MM\0*", 4)))
        return;
    m_format = "tiff";
    const auto read = [&bytes, little](qint64 at, int width) { return number(bytes, at, width, !little); };
    const qint64 directory = read(4, 4);
    qint64 width = 0;
    qint64 height = 0;
    for (qint64 index = 0, count = read(directory, 2); index < count; ++index) {
        const qint64 entry = directory + 2 + 12 * index;
        const qint64 type = read(entry + 2, 2);
        const qint64 value = type == 3 ? read(entry + 8, 2) : type == 4 ? read(entry + 8, 4) : -1;
        switch (read(entry, 2)) {
        case 256:
        case 322:
            width = value < 0 ? -1 : qMax(width, value);
            break;
        case 257:
        case 323:
            height = value < 0 ? -1 : qMax(height, value);
            break;
        default:
            break;
        }
        if (width < 0 || height < 0)
            return;
    }
    m_size = sizeOf(width, height);
}

// An extended file declares its canvas, which an animation's frames stay within; a simple one only
// its frame.
void PictureHeader::readWebp(const QByteArray& bytes)
{
    if (!bytes.startsWith("RIFF") || !hasAt(bytes, 8, "WEBP"))
        return;
    m_format = "webp";
    if (hasAt(bytes, 12, "VP8X")) {
        const qint64 width = littleEndian(bytes, 24, 3);
        const qint64 height = littleEndian(bytes, 27, 3);
        if (width >= 0 && height >= 0)
            m_size = sizeOf(width + 1, height + 1);
    } else if (hasAt(bytes, 12, "VP8L") && littleEndian(bytes, 20, 1) == 0x2f) {
        const qint64 bits = littleEndian(bytes, 21, 4);
        if (bits >= 0)
            m_size = sizeOf((bits & 0x3fff) + 1, (bits >> 14 & 0x3fff) + 1);
    } else if (hasAt(bytes, 12, "VP8 ") && hasAt(bytes, 23, "\x9d\x01\x2a")) {
        const qint64 width = littleEndian(bytes, 26, 2);
        const qint64 height = littleEndian(bytes, 28, 2);
        if (width >= 0 && height >= 0)
            m_size = sizeOf(width & 0x3fff, height & 0x3fff);
    }
}

// Qt reads only uncompressed true-colour TGA files that end in the TGA 2.0 footer.
void PictureHeader::readTga(const QByteArray& bytes)
{
    constexpr int headerSize = 18;
    constexpr int footerSize = 26;
    const qint64 depth = littleEndian(bytes, 16, 1);
    if (bytes.size() < headerSize + footerSize || bytes.at(2) != 2
        || (depth != 16 && depth != 24 && depth != 32)
        || !hasAt(bytes, bytes.size() - footerSize + 8, "TRUEVISION-XFILE"))
        return;
    m_format = "tga";
    m_size = sizeOf(littleEndian(bytes, 12, 2), littleEndian(bytes, 14, 2));
}

// Qt takes bytes for WBMP when after the two zero header bytes and the two sizes come exactly the
// bytes of the pixels.
void PictureHeader::readWbmp(const QByteArray& bytes)
{
    if (!bytes.startsWith(QByteArray("\0\0", 2)))
        return;
    qint64 at = 2;
    const auto multiByte = [&bytes, &at]() -> qint64 {
        qint64 value = 0;
        for (int count = 0; count < 4; ++count) {
            const qint64 byte = littleEndian(bytes, at++, 1);
            if (byte < 0)
                return -1;
            value = value << 7 | (byte & 0x7f);
            if (!(byte & 0x80))
                return value;
        }
        return -1;
    };
    const qint64 width = multiByte();
    const qint64 height = width < 0 ? -1 : multiByte();
    if (height < 0 || bytes.size() - at != height * ((width + 7) / 8))
        return;
    m_format = "wbmp";
    m_size = sizeOf(width, height);
}
