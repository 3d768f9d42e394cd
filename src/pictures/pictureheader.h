#pragma once

#include <QByteArray>
#include <QSize>

// What the bytes of a picture say before anything decodes them: which of the accepted formats they are
// in, told from their own header and never from an address or a content type, and the largest picture
// that Qt's reader for that format may allocate for them.
class PictureHeader
{
public:
    explicit PictureHeader(const QByteArray& bytes);

    // Qt's name of the format, or empty for bytes in none of the accepted formats.
    QByteArray format() const { return m_format; }

    // The largest picture the reader may allocate: the declared size, GIF's logical screen, or the
    // largest entry of an ICO or ICNS container. Empty when the bytes do not tell.
    QSize size() const { return m_size; }

    // Whether the reader holds the whole picture in memory. Only a single-scan JPEG is decoded straight
    // to a smaller size; a JPEG of several scans keeps the coefficients of the whole picture.
    bool decodesWhole() const { return m_decodesWhole; }

    // The scans of a JPEG (its SOS markers); 0 for other formats.
    int scans() const { return m_scans; }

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
    bool m_decodesWhole = true;
    int m_scans = 0;
};
