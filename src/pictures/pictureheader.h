#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// What the bytes of a picture say before anything decodes them: which of the accepted formats they are
// in, told from their own header and never from an address or a content type, the largest picture that
// Qt's reader for that format may allocate for them, and the memory it holds to make it.
class PictureHeader
{
public:
    explicit PictureHeader(const QByteArray& bytes);

    // Qt's name of the format, or empty for bytes in none of the accepted formats.
    QByteArray format() const { return m_format; }

    // The largest picture the reader may allocate: the declared size, GIF's logical screen, or the
    // largest entry of an ICO or ICNS container. Empty when the bytes do not tell.
    QSize size() const { return m_size; }

    // Why the bytes are refused whatever their size, such as a container entry that runs past the
    // file; empty when nothing is wrong.
    QString fault() const { return m_fault; }

    // Whether the reader decodes straight to a smaller size: libjpeg scales while it decodes, and Qt's
    // PNG reader averages the rows of a non-interlaced PNG of 8-bit colour as it reads them.
    bool scalesWhileReading() const { return m_scalesWhileReading; }

    // The most the reader holds at once beside the fetched bytes and the picture at the size asked for:
    // nothing beyond a few rows where it decodes straight to that size, the coefficients of a JPEG of
    // several scans, the whole picture (and the copy that scaling makes) otherwise.
    qint64 heldBytes() const { return m_heldBytes; }

    // The scans of a JPEG (its SOS markers), and the work of decoding them in coefficients' worth, each
    // scan its own; 0 for other formats.
    int scans() const { return m_scans; }
    qint64 scanCost() const { return m_scanCost; }

    // Where in the bytes lies the PNG that the reader would decode in their place, an ICO's first entry
    // when it is one: its offset and length, a length of 0 where there is none.
    qint64 embeddedPngAt() const { return m_embeddedPngAt; }
    qint64 embeddedPngLength() const { return m_embeddedPngLength; }

private:
    void readPng(const QByteArray& bytes);
    void readJpeg(const QByteArray& bytes);
    void readGif(const QByteArray& bytes);
    void readBmp(const QByteArray& bytes);
    void readIco(const QByteArray& bytes);
    void readIcns(const QByteArray& bytes);
    void readTiff(const QByteArray& bytes);
    void readWebp(const QByteArray& bytes);
    void readTga(const QByteArray& bytes);
    void readWbmp(const QByteArray& bytes);

    QByteArray m_format;
    QSize m_size;
    QString m_fault;
    bool m_scalesWhileReading = false;
    qint64 m_heldBytes = 0;
    int m_scans = 0;
    qint64 m_scanCost = 0;
    qint64 m_embeddedPngAt = 0;
    qint64 m_embeddedPngLength = 0;
};
