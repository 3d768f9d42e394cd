#include "pictures/picture.h"
#include "picturebytes.h"

#include <QImageReader>
#include <QTest>

namespace {

const QSize windowSize(900, 600);
const QSize iconBounds(256, 256);

} // namespace

class TestPicture : public QObject
{
    Q_OBJECT

private slots:
    void decodesPictures_data();
    void decodesPictures();
    void refusesFormatsOutsideTheList_data();
    void refusesFormatsOutsideTheList();
};

void TestPicture::decodesPictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("scaled");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("a PNG is scaled to the window size")
        << encoded(QSize(300, 200), "PNG") << true << windowSize << windowSize;
    QTest::newRow("a large JPEG decodes straight to the window size")
        << encoded(QSize(4000, 3000), "JPEG") << true << windowSize << windowSize;
    QTest::newRow("a wide picture beyond the icon bounds keeps its aspect")
        << encoded(QSize(1024, 512), "PNG") << false << iconBounds << QSize(256, 128);
    QTest::newRow("a tall picture beyond the icon bounds keeps its aspect")
        << encoded(QSize(300, 600), "PNG") << false << iconBounds << QSize(128, 256);
    QTest::newRow("a picture within the icon bounds keeps its size")
        << encoded(QSize(64, 48), "PNG") << false << iconBounds << QSize(64, 48);
    QTest::newRow("a generated PNG of ordinary size decodes")
        << blackPng(64, 48) << false << iconBounds << QSize(64, 48);
    QTest::newRow("a generated GIF of ordinary size decodes")
        << gifWithScreen(2, 2) << false << iconBounds << QSize(2, 2);
    // ICNS and TGA come from Qt's separate image formats module, which a build may lack.
    if (QImageReader::supportedImageFormats().contains("icns"))
        QTest::newRow("an ICNS of one PNG entry decodes")
            << icnsHolding(encoded(QSize(128, 128), "PNG")) << false << iconBounds << QSize(128, 128);
    QTest::newRow("a progressive JPEG decodes to the window size")
        << jpegWithScans(10) << true << windowSize << windowSize;
    if (QImageReader::supportedImageFormats().contains("tga"))
        QTest::newRow("a TGA decodes") << tga(QSize(64, 48), 64 * 48) << false << iconBounds << QSize(64, 48);
    QTest::newRow("garbage gives a null window picture")
        << QByteArray("not a picture") << true << windowSize << QSize();
    QTest::newRow("garbage gives a null icon")
        << QByteArray("not a picture") << false << iconBounds << QSize();
    QTest::newRow("a PNG of 20000 × 20000 gives a null window picture")
        << hugePng() << true << windowSize << QSize();
    QTest::newRow("a PNG of 20000 × 20000 gives a null icon") << hugePng() << false << iconBounds << QSize();
    QTest::newRow("a PNG of 4000 × 3000, too large to decode whole, gives a null window picture")
        << blackPng(4000, 3000) << true << windowSize << QSize();
    QTest::newRow("a TGA declaring 2048 × 2048, slow to decode, gives a null window picture")
        << tga(QSize(2048, 2048), 1) << true << windowSize << QSize();
    QTest::newRow("an ICO declaring 16 × 16 that holds a PNG of 20000 × 20000 gives a null icon")
        << icoHolding(hugePng(), 16) << false << iconBounds << QSize();
    QTest::newRow("an ICNS whose entry is a PNG of 20000 × 20000 gives a null icon")
        << icnsHolding(hugePng()) << false << iconBounds << QSize();
    QTest::newRow("a JPEG of 1000 scans gives a null window picture")
        << jpegWithScans(1000) << true << windowSize << QSize();
    QTest::newRow("a GIF whose screen is 12000 × 12000 gives a null window picture")
        << gifWithScreen(12000, 12000) << true << windowSize << QSize();
    QTest::newRow("a GIF whose screen is 12000 × 12000 gives a null icon")
        << gifWithScreen(12000, 12000) << false << iconBounds << QSize();
}

void TestPicture::decodesPictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, scaled);
    QFETCH(QSize, size);
    QFETCH(QSize, expected);

    const QImage image = scaled ? Picture::decodeScaled(bytes, size) : Picture::decodeWithin(bytes, size);

    QCOMPARE(image.isNull(), !expected.isValid());
    if (expected.isValid())
        QCOMPARE(image.size(), expected);
}

void TestPicture::refusesFormatsOutsideTheList_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Debian's libqt5svg5 brings Qt's SVG reader; where it is absent, a format that Qt always reads stands
    // in for it.
    if (QImageReader::supportedImageFormats().contains("svg")) {
        QTest::newRow("an SVG embedding a raster, which Qt's SVG plug-in reads")
            << svgEmbedding(encoded(QSize(64, 64), "PNG"));
    } else {
        QTest::newRow("a PPM, standing in for an SVG without Qt's SVG plug-in")
            << QByteArray("P6\n1 1\n255\n\x14\x73\xe6");
    }
    QTest::newRow("an XPM, which Qt reads without a plug-in")
        << QByteArray("/* XPM */\nstatic char* p[] = {\"1 1 1 1\", \"a c #1473e6\", \"a\"};\n");
}

void TestPicture::refusesFormatsOutsideTheList()
{
    QFETCH(QByteArray, bytes);

    QVERIFY(!QImage::fromData(bytes).isNull());
    QVERIFY(Picture::decodeScaled(bytes, windowSize).isNull());
    QVERIFY(Picture::decodeWithin(bytes, iconBounds).isNull());
}

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
