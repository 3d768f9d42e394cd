#include "pictures/pictureheader.h"

#include <QtMath>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
const QByteArray pngHeaderChunk("\0\0\0\x0dIHDR", 8);
const QByteArray jp2Signature("\0\0\0\x0cjP  \r\n\x87\n", 12);
const QByteArray icnsContents("TOC ");
const QByteArray icnsVersion("icnV");
const QByteArray icnsColours("clut");

// A picture decoded whole, at up to 32 bits a pixel, and the 32-bit copy that smooth scaling makes of
// one of fewer bits.
constexpr qint64 wholeBytesPerPixel = 5;
// A picture of 16-bit channels, which Qt decodes at 64 bits a pixel and scales as it is.
constexpr qint64 deepBytesPerPixel = 8;
// The frame that a reader composing an animation decodes beside the picture it draws it onto.
constexpr qint64 frameBytesPerPixel = 4;
// A raw ICNS icon, its mask and the mask's 32-bit copy, all at 32 bits a pixel.
constexpr qint64 rawIcnsBytesPerPixel = 12;
constexpr int maxRawIcnsSide = 4096;
// Qt's ICNS reader parses every entry, matching a regular expression that it builds each time; real
// files hold a dozen or so.
constexpr qint64 maxIcnsEntries = 256;
// libjpeg's work on each block that a scan covers, besides the coefficients of the scan's band, in
// coefficients' worth: a scan of the DC coefficients alone takes four times as long as one coefficient.
constexpr qint64 blockCost = 3;
// libjpeg keeps every DCT coefficient of a JPEG of several scans: 64 of 16 bits for each block.
constexpr qint64 coefficientBytesPerBlock = 128;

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
    return at >= 0 && at <= bytes.size() - magic.size()
        && std::memcmp(bytes.constData() + at, magic.constData(), size_t(magic.size())) == 0;
}

// Unreadable or zero sides give an empty size; sides beyond int are clamped, staying beyond every bound.
QSize sizeOf(qint64 width, qint64 height)
{
    constexpr qint64 largest = std::numeric_limits<int>::max();
    if (width <= 0 || height <= 0)
        return {};
    return {int(qMin(width, largest)), int(qMin(height, largest))};
}

qint64 pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

// The size in the header chunk of a PNG that starts at `at`.
QSize pngSize(const QByteArray& bytes, qint64 at)
{
    if (!hasAt(bytes, at, pngSignature) || !hasAt(bytes, at + 8, pngHeaderChunk))
        return {};
    return sizeOf(bigEndian(bytes, at + 16, 4), bigEndian(bytes, at + 20, 4));
}

// What Qt's reader holds to decode the PNG at `at` whole.
qint64 pngWholeBytes(const QByteArray& bytes, qint64 at)
{
    const bool deep = bigEndian(bytes, at + 24, 1) == 16;
    return pixels(pngSize(bytes, at)) * (deep ? deepBytesPerPixel : wholeBytesPerPixel);
}

// Qt's reader decodes a non-interlaced PNG of 8-bit colour, or of 8-bit grey with alpha, straight to a
// smaller size, a row at a time; any other whole, scaling it afterwards.
bool pngScalesWhileReading(const QByteArray& bytes)
{
    const qint64 colourType = bigEndian(bytes, 25, 1);
    return bigEndian(bytes, 24, 1) == 8 && (colourType == 2 || colourType == 4 || colourType == 6)
        && bigEndian(bytes, 28, 1) == 0;
}

using ComponentBlocks = std::array<qint64, 256>;

// The blocks of 8 × 8 samples of each component that the frame header at `at` declares, by the
// component's identifier, padded as libjpeg pads them to whole groups of the component's sampling
// factors.
ComponentBlocks jpegBlocks(const QByteArray& bytes, qint64 at)
{
    const qint64 height = bigEndian(bytes, at + 5, 2);
    const qint64 width = bigEndian(bytes, at + 7, 2);
    const qint64 components = bigEndian(bytes, at + 9, 1);
    const auto factors = [&bytes, at](qint64 component) {
        const qint64 both = bigEndian(bytes, at + 11 + 3 * component, 1);
        return std::make_pair(qMax<qint64>(1, both >> 4), qMax<qint64>(1, both & 0x0f));
    };
    qint64 maxH = 1;
    qint64 maxV = 1;
    for (qint64 i = 0; i < components; ++i) {
        maxH = qMax(maxH, factors(i).first);
        maxV = qMax(maxV, factors(i).second);
    }
    const auto count = [](qint64 length, qint64 factor, qint64 maxFactor) {
        const qint64 blocks = (length * factor + maxFactor * 8 - 1) / (maxFactor * 8);
        return (blocks + factor - 1) / factor * factor;
    };
    ComponentBlocks blocks{};
    for (qint64 i = 0; i < components; ++i) {
        const qint64 id = bigEndian(bytes, at + 10 + 3 * i, 1);
        if (id >= 0)
            blocks[size_t(id)]
                = count(width, factors(i).first, maxH) * count(height, factors(i).second, maxV);
    }
    return blocks;
}

// The work of decoding the scan whose header is at `at`, in coefficients' worth: in each block of its
// components, those from the first of its spectral band to the last, and the block's own share.
qint64 jpegScanCost(const QByteArray& bytes, qint64 at, const ComponentBlocks& blocks)
{
    const qint64 components = bigEndian(bytes, at + 4, 1);
    const qint64 band = at + 5 + 2 * components;
    qint64 scanned = 0;
    for (qint64 i = 0; i < components; ++i) {
        const qint64 id = bigEndian(bytes, at + 5 + 2 * i, 1);
        scanned += id < 0 ? 0 : blocks[size_t(id)];
    }
    const qint64 coefficients
        = qMax<qint64>(1, bigEndian(bytes, band + 1, 1) - bigEndian(bytes, band, 1) + 1);
    return scanned * (coefficients + blockCost);
}

// The largest picture Qt's ICNS reader may make of one entry. Raw entries take their size from their
// length, at one bit a pixel at least, or from their type, at most 128 pixels a side; the reader drops
// any beyond 4096 pixels a side. JPEG 2000 entries are left to a reader outside the accepted formats,
// so they are not bounded here.
QSize icnsEntrySize(const QByteArray& bytes, qint64 at, qint64 length)
{
    if (hasAt(bytes, at, pngSignature))
        return pngSize(bytes, at);
    if (hasAt(bytes, at, jp2Signature))
        return {};
    const int side = qBound(128, int(qSqrt(qMax<qint64>(length, 0) * 8.0)), maxRawIcnsSide);
    return {side, side};
}

qint64 icnsEntryBytes(const QByteArray& bytes, qint64 at, qint64 length)
{
    if (hasAt(bytes, at, pngSignature))
        return pngWholeBytes(bytes, at);
    return pixels(icnsEntrySize(bytes, at, length)) * rawIcnsBytesPerPixel;
}

// Takes an entry's data, where it starts and how long it is; false stops the walk.
using IcnsEntry = std::function<bool(qint64 at, qint64 length)>;

// The entries inside a variant container, or the container's own data for any other block; false when
// the walk is stopped.
bool walkIcnsBlock(const QByteArray& bytes, qint64 at, qint64 length, const IcnsEntry& entry)
{
    static const QByteArray variants[] = {"tile", "over", "open", "drop", "odrp"};
    if (hasAt(bytes, at, icnsVersion) || hasAt(bytes, at, icnsColours))
        return true;
    if (std::none_of(std::begin(variants), std::end(variants),
            [&bytes, at](const QByteArray& variant) { return hasAt(bytes, at, variant); }))
        return entry(at + 8, length - 8);
    for (qint64 inner = at + 8; inner + 8 <= at + length;) {
        const qint64 innerLength = bigEndian(bytes, inner + 4, 4);
        if (innerLength < 8 || inner + innerLength > at + length)
            return true;
        if (!entry(inner + 8, innerLength - 8))
            return false;
        inner += innerLength;
    }
    return true;
}

// Qt's reader trusts a table of contents for where the entries start, so its entries count as well.
bool walkIcnsContents(const QByteArray& bytes, qint64 at, qint64 length, const IcnsEntry& entry)
{
    qint64 data = at + length + 8;
    for (qint64 item = at + 8; item + 8 <= at + length; item += 8) {
        const qint64 itemLength = bigEndian(bytes, item + 4, 4);
        if (!entry(data, itemLength - 8))
            return false;
        data += itemLength;
    }
    return true;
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
    m_scalesWhileReading = pngScalesWhileReading(bytes);
    m_heldBytes = m_scalesWhileReading ? 0 : pngWholeBytes(bytes, 0);
}

// Walks the markers as libjpeg does: from one marker segment to the next by its length, and through
// entropy-coded data to the next byte 0xFF that is neither stuffing nor a restart marker. A JPEG of one
// scan is decoded straight to a smaller size; one of several keeps the coefficients of the whole picture.
void PictureHeader::readJpeg(const QByteArray& bytes)
{
    if (!bytes.startsWith("\xff\xd8\xff"))
        return;
    m_format = "jpeg";
    m_scalesWhileReading = true;
    bool progressive = false;
    ComponentBlocks blocks{};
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
            blocks = jpegBlocks(bytes, at);
        }
        if (marker == 0xda) {
            ++m_scans;
            m_scanCost += jpegScanCost(bytes, at, blocks);
        }
        at += int(2 + length);
    }
    if (progressive || m_scans > 1)
        m_heldBytes = std::accumulate(blocks.begin(), blocks.end(), qint64(0)) * coefficientBytesPerBlock;
}

// Qt's reader draws the first frame onto the logical screen, widened to hold the frame, and keeps a copy
// of what the frame covers when its disposal restores it.
void PictureHeader::readGif(const QByteArray& bytes)
{
    if (!bytes.startsWith("GIF87a") && !bytes.startsWith("GIF89a"))
        return;
    m_format = "gif";
    qint64 width = littleEndian(bytes, 6, 2);
    qint64 height = littleEndian(bytes, 8, 2);
    const qint64 flags = littleEndian(bytes, 10, 1);
    bool restores = false;
    qint64 at = 13 + (flags & 0x80 ? 3 << ((flags & 0x07) + 1) : 0);
    for (qint64 block = littleEndian(bytes, at, 1); block == 0x21; block = littleEndian(bytes, at, 1)) {
        if (littleEndian(bytes, at + 1, 1) == 0xf9)
            restores = (littleEndian(bytes, at + 3, 1) >> 2 & 0x07) == 3;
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
    m_heldBytes = pixels(m_size) * (wholeBytesPerPixel + (restores ? frameBytesPerPixel : 0));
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
    m_heldBytes = pixels(m_size) * wholeBytesPerPixel;
}

// Every entry counts, whichever one is read: a PNG entry by its own header, whatever the directory
// declares; any other by its directory entry, where 0 stands for 256. Qt's reader reads the first entry,
// and takes a PNG entry's bytes whole into memory first, as many as the directory says.
void PictureHeader::readIco(const QByteArray& bytes)
{
    if (!bytes.startsWith(QByteArray("\0\0\1\0", 4)))
        return;
    m_format = "ico";
    QSize largest;
    for (qint64 index = 0, count = littleEndian(bytes, 4, 2); index < count; ++index) {
        const qint64 entry = 6 + 16 * index;
        const qint64 length = littleEndian(bytes, entry + 8, 4);
        const qint64 offset = littleEndian(bytes, entry + 12, 4);
        if (offset < 0)
            return;
        if (offset + length > bytes.size()) {
            m_fault = QStringLiteral("entry %1 of %2 bytes at %3 runs past the file's %4 bytes")
                          .arg(index)
                          .arg(length)
                          .arg(offset)
                          .arg(bytes.size());
            return;
        }
        const auto side = [&bytes](qint64 at) {
            const qint64 declared = littleEndian(bytes, at, 1);
            return declared == 0 ? 256 : declared;
        };
        const bool png = hasAt(bytes, offset, pngSignature);
        const QSize size = png ? pngSize(bytes, offset) : sizeOf(side(entry), side(entry + 1));
        if (size.isEmpty())
            return;
        largest = largest.expandedTo(size);
        if (index == 0 && png) {
            m_embeddedPngAt = offset;
            m_embeddedPngLength = length;
        }
    }
    m_size = largest;
    m_heldBytes = pixels(m_size) * wholeBytesPerPixel;
}

// Qt's reader parses every entry, and reads a PNG entry's bytes whole into memory first. The walk keeps
// only the largest entry and stops at the first that is refused.
void PictureHeader::readIcns(const QByteArray& bytes)
{
    if (!bytes.startsWith("icns"))
        return;
    m_format = "icns";
    const qint64 end = qMin<qint64>(bigEndian(bytes, 4, 4), bytes.size());
    QSize largest;
    qint64 held = 0;
    bool told = true;
    qint64 entries = 0;
    const IcnsEntry entry = [&](qint64 at, qint64 length) {
        if (++entries > maxIcnsEntries) {
            m_fault
                = QStringLiteral("more than %1 entries, each of which its reader parses").arg(maxIcnsEntries);
            return false;
        }
        if (length < 0 || at + length > bytes.size()) {
            m_fault = QStringLiteral("entry %1 of %2 bytes at %3 runs past the file's %4 bytes")
                          .arg(entries - 1)
                          .arg(length)
                          .arg(at)
                          .arg(bytes.size());
            return false;
        }
        const QSize size = icnsEntrySize(bytes, at, length);
        told = told && !size.isEmpty();
        largest = largest.expandedTo(size);
        held = qMax(held, icnsEntryBytes(bytes, at, length));
        return true;
    };
    for (qint64 at = 8; at + 8 <= end;) {
        const qint64 length = bigEndian(bytes, at + 4, 4);
        if (length < 8 || at + length > end)
            break;
        const bool walked = hasAt(bytes, at, icnsContents) ? walkIcnsContents(bytes, at, length, entry)
                                                           : walkIcnsBlock(bytes, at, length, entry);
        if (!walked)
            return;
        at += length;
    }
    m_size = told ? largest : QSize();
    m_heldBytes = held + bytes.size();
}

// The first directory is the one read. Tiles are allocated whole, so a tile larger than the picture
// counts too; samples of 16 bits are decoded at 64 bits a pixel.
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
    qint64 bitsPerSample = 1;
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
        case 258:
            // One sample size is held in the entry itself; more are held where the entry points.
            bitsPerSample = read(entry + 4, 4) > 2 ? read(read(entry + 8, 4), 2) : value;
            break;
        default:
            break;
        }
        if (width < 0 || height < 0)
            return;
    }
    m_size = sizeOf(width, height);
    m_heldBytes = pixels(m_size) * (bitsPerSample > 8 ? deepBytesPerPixel : wholeBytesPerPixel);
}

// An extended file declares its canvas, which an animation's frames stay within; a simple one only
// its frame. Qt's reader copies the bytes before decoding them, and draws an animation's frames onto a
// picture of the canvas.
void PictureHeader::readWebp(const QByteArray& bytes)
{
    if (!bytes.startsWith("RIFF") || !hasAt(bytes, 8, "WEBP"))
        return;
    m_format = "webp";
    bool animated = false;
    if (hasAt(bytes, 12, "VP8X")) {
        const qint64 width = littleEndian(bytes, 24, 3);
        const qint64 height = littleEndian(bytes, 27, 3);
        if (width >= 0 && height >= 0)
            m_size = sizeOf(width + 1, height + 1);
        animated = littleEndian(bytes, 20, 1) & 0x02;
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
    m_heldBytes = pixels(m_size) * (wholeBytesPerPixel + (animated ? frameBytesPerPixel : 0)) + bytes.size();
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
    m_heldBytes = pixels(m_size) * wholeBytesPerPixel;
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
    m_heldBytes = pixels(m_size) * wholeBytesPerPixel;
}
