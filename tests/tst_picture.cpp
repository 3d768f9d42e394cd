/*
 * Tests the two picture decoders, decodeScaled for window-sized images and decodeWithin for icon
 * bounds, against byte streams built by helper functions. Some of those streams are ordinary
 * pictures and others declare sizes, entry counts or scan counts beyond a limit. Each row names
 * the decoder, the target size, the expected size or an invalid size for failure, a colour sampled
 * at the centre, and a fragment of the one logged reason. A MessageLog gathers what is logged
 * during decoding, and only lines with the notDecoded prefix are counted. A second test takes
 * pictures that QImage reads on its own and expects both decoders to refuse them.
 */
#include "messagelog.h"
#include "picturebytes.h"
#include "pictures/picture.h"

#include <QImageReader>
#include <QTest>

namespace {

// The target for decodeScaled; windowAtTwice is the same window at 200 % scaling, per the row
// names.
const QSize windowSize(900, 600);
const QSize windowAtTwice(1800, 1200);
// The box for decodeWithin: larger pictures shrink to fit while keeping their aspect, and smaller
// ones keep their size.
const QSize iconBounds(256, 256);
// Lines starting with this prefix are the failure reasons counted by decodesPictures.
const QString notDecoded = QStringLiteral("Picture not decoded: ");

// The static local makes this large JPEG get encoded once and then shared by the two rows that use
// it.
const QByteArray& eightKProgressiveJpeg()
{
    static const QByteArray jpeg = progressiveJpeg(solid(QSize(7680, 4320)));
    return jpeg;
}

// JPEG stores colour only approximately.
bool near(const QColor& actual, const QColor& expected)
{
    // Allows 4 either way in each colour channel, so an expected red of 20 accepts 16 to 24; alpha
    // is not compared.
    return qAbs(actual.red() - expected.red()) <= 4 && qAbs(actual.green() - expected.green()) <= 4
        && qAbs(actual.blue() - expected.blue()) <= 4;
}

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

// Each picture either decodes to the expected size with its colour in the middle and logs nothing, or
// gives a null image and logs one line that says why.
void TestPicture::decodesPictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // scaled picks decodeScaled when true and decodeWithin when false, with size passed as the
    // target or bounds.
    QTest::addColumn<bool>("scaled");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("reason");

    const QColor black(Qt::black);
    QTest::newRow("a PNG is scaled to the window size")
        << encoded(QSize(300, 200), "PNG") << true << windowSize << windowSize << pictureColour << QString();
    QTest::newRow("a large JPEG decodes straight to the window size") << encoded(QSize(4000, 3000),
        "JPEG") << true << windowSize << windowSize << pictureColour << QString();
    // 1024 × 512 fits 256 × 256 by a factor of a quarter, which gives 256 × 128.
    QTest::newRow("a wide picture beyond the icon bounds keeps its aspect") << encoded(QSize(1024, 512),
        "PNG") << false << iconBounds << QSize(256, 128) << pictureColour << QString();
    // 300 × 600 is bounded by its height, and 256/600 of each side gives 128 × 256.
    QTest::newRow("a tall picture beyond the icon bounds keeps its aspect") << encoded(QSize(300, 600),
        "PNG") << false << iconBounds << QSize(128, 256) << pictureColour << QString();
    QTest::newRow("a picture within the icon bounds keeps its size")
        << encoded(QSize(64, 48), "PNG") << false << iconBounds << QSize(64, 48) << pictureColour
        << QString();
    QTest::newRow("a generated PNG of ordinary size decodes")
        << blackPng(64, 48) << false << iconBounds << QSize(64, 48) << black << QString();
    // An invalid QColor skips the centre-colour check, so only the size is verified.
    QTest::newRow("a generated GIF of ordinary size decodes")
        << gifWithScreen(2, 2) << false << iconBounds << QSize(2, 2) << QColor() << QString();
    QTest::newRow("an ICO holding a PNG decodes")
        << icoHolding(encoded(QSize(64, 48), "PNG"), 64) << false << iconBounds << QSize(64, 48)
        << pictureColour << QString();
    QTest::newRow("an ICNS of one PNG entry decodes")
        << icnsHolding(encoded(QSize(128, 128), "PNG")) << false << iconBounds << QSize(128, 128)
        << pictureColour << QString();
    QTest::newRow("a progressive JPEG decodes to the window size")
        << jpegWithScans(10) << true << windowSize << windowSize << pictureColour << QString();
    QTest::newRow("a TGA decodes") << tga(QSize(64, 48), 64 * 48) << false << iconBounds << QSize(64, 48)
                                   << pictureColour << QString();
    QTest::newRow("a 3840 × 2400 PNG decodes to the window at 200 %")
        << solidPng(3840, 2400) << true << windowAtTwice << windowAtTwice << pictureColour << QString();
    QTest::newRow("a 7680 × 4320 PNG decodes to the window at 200 %")
        << solidPng(7680, 4320) << true << windowAtTwice << windowAtTwice << pictureColour << QString();
    QTest::newRow("a 7680 × 4320 progressive JPEG decodes to the window at 200 %")
        << eightKProgressiveJpeg() << true << windowAtTwice << windowAtTwice << pictureColour << QString();

    // From here on the expected size is invalid, so the image must be null and exactly one reason
    // line must contain the given fragment.
    QTest::newRow("garbage gives a null window picture")
        << QByteArray("not a picture") << true << windowSize << QSize() << QColor()
        << "not a picture in a listed format";
    QTest::newRow("garbage gives a null icon") << QByteArray("not a picture") << false << iconBounds
                                               << QSize() << QColor() << "not a picture in a listed format";
    QTest::newRow("a PNG of 20000 × 20000 gives a null window picture")
        << hugePng() << true << windowSize << QSize() << QColor()
        << "png of 20000 × 20000: beyond 16384 pixels a side";
    QTest::newRow("a PNG of 20000 × 20000 gives a null icon")
        << hugePng() << false << iconBounds << QSize() << QColor() << "beyond 16384 pixels a side";
    // Each side stays under 16384, but 10000 × 10000 is 100,000,000 pixels, above 67,108,864, so
    // the total-pixel check is what fails.
    QTest::newRow("a PNG of 10000 × 10000 gives a null window picture")
        << blackPng(10000, 10000) << true << windowSize << QSize() << QColor() << "beyond 67108864 pixels";
    // 64,000,000 pixels passes the pixel-count check, so it is the memory figure in the reason
    // that refuses it.
    QTest::newRow("a grey PNG of 8000 × 8000, too large to decode whole, gives a null window picture")
        << blackPng(8000, 8000) << true << windowSize << QSize() << QColor()
        << "held to decode, beyond 240.0 MiB";
    // 4096 × 4096 is 16,777,216 pixels, above the 9,216,000 TGA limit, even though only one
    // pixel's worth of data follows.
    QTest::newRow("a TGA declaring 4096 × 4096, slow to decode, gives a null window picture") << tga(
        QSize(4096, 4096), 1) << true << windowSize << QSize() << QColor() << "beyond 9216000 pixels for TGA";
    // The directory claims 16 × 16, yet the refusal follows the embedded PNG's real size.
    QTest::newRow("an ICO declaring 16 × 16 that holds a PNG of 20000 × 20000 gives a null icon")
        << icoHolding(hugePng(), 16) << false << iconBounds << QSize() << QColor()
        << "beyond 16384 pixels a side";
    // 0x7ffffff0 is 2147483632, the byte count the expected message quotes for an entry starting
    // at offset 22.
    QTest::newRow("an ICO whose entry runs past its file gives a null icon")
        << icoClaiming(0x7ffffff0) << false << iconBounds << QSize() << QColor()
        << "ico: entry 0 of 2147483632 bytes at 22 runs past the file's";
    QTest::newRow("an ICNS whose entry is a PNG of 20000 × 20000 gives a null icon") << icnsHolding(
        hugePng()) << false << iconBounds << QSize() << QColor() << "beyond 16384 pixels a side";
    QTest::newRow("an ICNS of 300 entries gives a null icon")
        << icnsListing(300, true) << false << iconBounds << QSize() << QColor() << "more than 256 entries";
    QTest::newRow("a JPEG of 1000 scans gives a null window picture")
        << jpegWithScans(1000) << true << windowSize << QSize() << QColor() << "1000 scans, beyond 100";
    // 40 scans is under the count limit of 100, so at 7680 × 4320 the refusal must come from the
    // scans' cost instead.
    QTest::newRow("a 7680 × 4320 JPEG of 40 scans gives a null window picture")
        << repeatingLastScan(eightKProgressiveJpeg(), 40) << true << windowSize << QSize() << QColor()
        << "40 scans costing";
    // 12000 × 12000 is 144,000,000 pixels, above 67,108,864, and both decoders must refuse it.
    QTest::newRow("a GIF whose screen is 12000 × 12000 gives a null window picture") << gifWithScreen(
        12000, 12000) << true << windowSize << QSize() << QColor() << "beyond 67108864 pixels";
    QTest::newRow("a GIF whose screen is 12000 × 12000 gives a null icon") << gifWithScreen(
        12000, 12000) << false << iconBounds << QSize() << QColor() << "beyond 67108864 pixels";
}

void TestPicture::decodesPictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, scaled);
    QFETCH(QSize, size);
    QFETCH(QSize, expected);
    QFETCH(QColor, colour);
    QFETCH(QString, reason);

    // Created before decoding so that it gathers the lines the decoder logs while it exists.
    const MessageLog log(MessageLog::Silent);
    const QImage image = scaled ? Picture::decodeScaled(bytes, size) : Picture::decodeWithin(bytes, size);
    const QStringList lines = log.linesStartingWith(notDecoded);

    // A null image must go with an invalid expected size and a non-null image with a valid one.
    QCOMPARE(image.isNull(), !expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(image.size(), expected);
        QCOMPARE(lines, QStringList());
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        QVERIFY2(!colour.isValid() || near(middle, colour), qPrintable(middle.name()));
    } else {
        // Exactly one line is expected, so a failure that logs nothing or logs twice fails the
        // test.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    }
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

    // Confirms first that Qt itself reads the bytes, so a null result below comes from the
    // decoders' own format list and not from unreadable data.
    QVERIFY(!QImage::fromData(bytes).isNull());
    QVERIFY(Picture::decodeScaled(bytes, windowSize).isNull());
    QVERIFY(Picture::decodeWithin(bytes, iconBounds).isNull());
}

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
