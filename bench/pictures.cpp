// Decoding figures for the pictures the client fetches: for each picture, the time (and processor time)
// that decoding takes once every byte is there, and the peak resident memory (VmHWM) of a process that
// holds the bytes and decodes them, each picture in a fresh process of its own, the median of N runs
// (3 by default). The background is decoded to the window at 200 % scaling, the icon within its bounds at
// the same scaling. The pictures: ordinary ones, the largest the client shows in each way of decoding,
// and hostile ones. The address space that decoding adds shows allocations that are never touched.
//
//     verdane-pictures [--runs N] [--only TEXT] DIR
//
// The pictures are written into DIR the first time, and kept there for the next runs; --only keeps those
// whose name holds TEXT. Linux only: the figures come from /proc.
#include "picturebytes.h"
#include "pictures/picture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <algorithm>
#include <ctime>
#include <functional>

namespace {

const QSize windowTarget(1800, 1200);
const QSize iconTarget(512, 512);

enum class Role
{
    Background,
    Icon
};

struct Case
{
    QString name;
    QString file;
    Role role;
    std::function<QByteArray()> make;
};

// A picture of large smooth areas, with grain of the given depth on one pixel in `spacing`.
QImage photo(const QSize& size, int grain, int spacing, QImage::Format format)
{
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        QLinearGradient sky(0, 0, size.width(), size.height());
        sky.setColorAt(0, QColor(40, 90, 160));
        sky.setColorAt(1, QColor(230, 190, 120));
        painter.fillRect(image.rect(), sky);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const int unit = size.height() / 8;
        for (int i = 0; i < 12; ++i) {
            painter.setBrush(QColor::fromHsv(i * 30, 120, 200, 90));
            painter.drawEllipse(
                QPoint(size.width() * i / 12, size.height() * (i % 5 + 1) / 6), unit * 2, unit);
        }
    }
    QRandomGenerator noise(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = y % spacing; x < size.width(); x += spacing) {
            const int d = int(noise.bounded(2 * grain + 1)) - grain;
            const QRgb p = line[x];
            line[x] = qRgb(
                qBound(0, qRed(p) + d, 255), qBound(0, qGreen(p) + d, 255), qBound(0, qBlue(p) + d, 255));
        }
    }
    return image.convertToFormat(format);
}

QByteArray written(
    const QImage& image, const char* format, const std::function<void(QImageWriter&)>& options = {})
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The quality of PNG is its compression, where 90 would store the pixels almost as they are.
    if (qstrcmp(format, "png") != 0)
        writer.setQuality(90);
    if (options)
        options(writer);
    writer.write(image);
    return buffer.data();
}

// A JPEG of as many scans as `bytes` hold, its last scan repeated.
QByteArray jpegFilling(const QByteArray& jpeg, int bytes)
{
    const int scans = jpeg.count(QByteArray("\xff\xda", 2)) + (bytes - jpeg.size()) / lastScan(jpeg).size();
    return repeatingLastScan(jpeg, scans);
}

// A grey PNG of noise, which does not compress, carrying an ancillary chunk that readers skip, so that
// its bytes reach `bytes`.
QByteArray noisePngOf(const QSize& size, int bytes)
{
    QImage image(size, QImage::Format_Grayscale8);
    QRandomGenerator noise(7);
    for (int y = 0; y < size.height(); ++y)
        noise.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.bytesPerLine() / 4);
    const QByteArray png = written(image, "png");
    const int end = png.size() - 12;
    return png.left(end) + pngChunk("prVt", QByteArray(bytes - png.size() - 12, '\0')) + png.mid(end);
}

// Photographs are grainy, which makes their JPEG files large and slow to decode; artwork is smooth,
// which keeps a PNG of 8K within the 64 MiB that the client fetches at most.
QImage photograph(const QSize& size)
{
    return photo(size, 12, 1, QImage::Format_RGB32);
}

QImage artwork(const QSize& size, QImage::Format format = QImage::Format_RGB32)
{
    return photo(size, 1, 3, format);
}

// A JPEG whose first scan, the DC coefficients of every component, repeats until it has `scans` scans.
QByteArray repeatingFirstScan(const QByteArray& jpeg, int scans)
{
    const QByteArray marker("\xff\xda", 2);
    const int first = jpeg.indexOf(marker);
    const int second = jpeg.indexOf(marker, first + 2);
    const QByteArray scan = jpeg.mid(first, second - first);
    return jpeg.left(second) + scan.repeated(scans - jpeg.count(marker)) + jpeg.mid(second);
}

// An ICNS file of one raw icon of `side` × `side` at 8 bits a pixel, which Qt's reader sizes by its length.
QByteArray icnsRaw(int side)
{
    QByteArray pixels(side * side, '\0');
    for (int i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i % side ^ i / side);
    return icnsHolding(pixels, "icl8");
}

QList<Case> cases()
{
    const QSize typical(900, 600);
    const QSize eightK(7680, 4320);
    const QSize largest(7680, 4800);
    return {
        {"900 × 600 JPEG", "typical.jpg", Role::Background,
            [=] { return written(photograph(typical), "jpeg"); }},
        {"900 × 600 PNG", "typical.png", Role::Background, [=] { return written(artwork(typical), "png"); }},
        {"256 × 256 PNG icon", "icon.png", Role::Icon,
            [] { return written(artwork(QSize(256, 256)), "png"); }},
        {"3840 × 2400 PNG", "wallpaper.png", Role::Background,
            [] { return written(artwork(QSize(3840, 2400)), "png"); }},
        {"7680 × 4320 PNG", "8k.png", Role::Background, [=] { return written(artwork(eightK), "png"); }},
        {"7680 × 4320 progressive JPEG", "8k-progressive.jpg", Role::Background,
            [=] { return progressiveJpeg(photograph(eightK)); }},
        {"7680 × 4800 JPEG", "largest.jpg", Role::Background,
            [=] { return written(photograph(largest), "jpeg"); }},
        {"7680 × 4800 progressive JPEG", "largest-progressive.jpg", Role::Background,
            [=] { return progressiveJpeg(photograph(largest)); }},
        {"7680 × 4800 progressive JPEG repeating its last scan to 14 scans", "largest-14-scans.jpg",
            Role::Background, [=] { return repeatingLastScan(progressiveJpeg(photograph(largest)), 14); }},
        {"7680 × 4800 progressive JPEG repeating its first scan to 56 scans", "largest-56-scans.jpg",
            Role::Background, [=] { return repeatingFirstScan(progressiveJpeg(photograph(largest)), 56); }},
        {"8192 × 8192 PNG", "8192.png", Role::Background,
            [] { return written(artwork(QSize(8192, 8192)), "png"); }},
        {"8192 × 8192 JPEG", "8192.jpg", Role::Background,
            [] { return written(photograph(QSize(8192, 8192)), "jpeg"); }},
        {"7680 × 4800 palette PNG", "largest-palette.png", Role::Background,
            [=] { return written(artwork(largest, QImage::Format_Indexed8), "png"); }},
        {"7680 × 4800 palette PNG of a photograph", "largest-palette-photograph.png", Role::Background,
            [=] { return written(photograph(largest).convertToFormat(QImage::Format_Indexed8), "png"); }},
        {"6400 × 4500 PNG of 16-bit channels", "6400x4500-16bit.png", Role::Background,
            [] { return written(artwork(QSize(6400, 4500), QImage::Format_RGBX64), "png"); }},
        {"7680 × 4800 TIFF", "largest.tiff", Role::Background,
            [=] { return written(artwork(largest), "tiff", [](QImageWriter& w) { w.setCompression(1); }); }},
        {"7680 × 4800 WebP", "largest.webp", Role::Background,
            [=] { return written(photograph(largest), "webp"); }},
        {"GIF screen of 7680 × 4800", "largest.gif", Role::Background,
            [] { return gifWithScreen(7680, 4800); }},
        {"ICNS raw entry of 4096 × 4096", "raw-4096.icns", Role::Icon, [] { return icnsRaw(4096); }},
        {"TGA of 2048 × 1536", "2048x1536.tga", Role::Background,
            [] { return tga(QSize(2048, 1536), 2048 * 1536); }},
        {"TGA of 3840 × 2400", "3840x2400.tga", Role::Background,
            [] { return tga(QSize(3840, 2400), 3840 * 2400); }},
        {"TGA of 4096 × 4096", "4096x4096.tga", Role::Background,
            [] { return tga(QSize(4096, 4096), 4096 * 4096); }},
        {"bomb: 56 MiB grey PNG of 7680 × 4800, at the bound of what is held", "bomb-held.png",
            Role::Background, [=] { return noisePngOf(largest, 56 << 20); }},
        {"bomb: PNG of 20000 × 20000", "bomb-20000.png", Role::Background, [] { return hugePng(); }},
        {"bomb: PNG of 16000 × 16000", "bomb-16000.png", Role::Background,
            [] { return blackPng(16000, 16000); }},
        {"bomb: ICO entry claiming 0x7FFFFFF0 bytes", "bomb-entry.ico", Role::Icon,
            [] { return icoClaiming(0x7ffffff0); }},
        {"bomb: ICNS of 8 million table entries", "bomb-entries.icns", Role::Icon,
            [] { return icnsListing(8 * 1024 * 1024 - 2, false); }},
        {"bomb: ICNS of 4 million entries, each listed and present", "bomb-blocks.icns", Role::Icon,
            [] { return icnsListing(4 * 1024 * 1024 - 1, true); }},
        {"bomb: JPEG of 7680 × 4800 repeating its last scan over 64 MiB", "bomb-scans.jpg", Role::Background,
            [=] { return jpegFilling(progressiveJpeg(artwork(largest)), 64 << 20); }},
        {"bomb: JPEG of 7680 × 4800 repeating its last scan to 20 scans", "bomb-20-scans.jpg",
            Role::Background, [=] { return repeatingLastScan(progressiveJpeg(photograph(largest)), 20); }},
        {"bomb: JPEG of 7680 × 4800 repeating its first scan to 100 scans", "bomb-dc-scans.jpg",
            Role::Background, [=] { return repeatingFirstScan(progressiveJpeg(photograph(largest)), 100); }},
        {"bomb: JPEG of 64 × 64 repeating its last scan over 64 MiB", "bomb-small-scans.jpg",
            Role::Background, [] { return jpegFilling(jpegWithScans(1), 64 << 20); }},
        {"bomb: TGA declaring 8192 × 8192, one pixel held", "bomb-8192.tga", Role::Background,
            [] { return tga(QSize(8192, 8192), 1); }},
        {"bomb: GIF screen of 12000 × 12000", "bomb-12000.gif", Role::Background,
            [] { return gifWithScreen(12000, 12000); }},
    };
}

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The child: decodes one picture and prints on one line its size, the time and processor time taken, the
// peak resident memory before and after, and the address space that decoding added at its peak.
int decodeOne(const QString& path, Role role)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = file.readAll();
    const qint64 residentBefore = statusKiB("VmHWM:");
    const qint64 addressesBefore = statusKiB("VmPeak:");
    QElapsedTimer timer;
    timer.start();
    const std::clock_t processorStart = std::clock();
    const QImage image = role == Role::Background ? Picture::decodeScaled(bytes, windowTarget)
                                                  : Picture::decodeWithin(bytes, iconTarget);
    const qint64 processorMicroseconds = qint64(std::clock() - processorStart) * 1'000'000 / CLOCKS_PER_SEC;
    const qint64 microseconds = timer.nsecsElapsed() / 1000;
    QTextStream(stdout) << image.width() << ' ' << image.height() << ' ' << microseconds << ' '
                        << processorMicroseconds << ' ' << statusKiB("VmHWM:") << ' ' << residentBefore << ' '
                        << statusKiB("VmPeak:") - addressesBefore << '\n';
    return 0;
}

struct Run
{
    QString result;
    qint64 microseconds = 0;
    qint64 processorMicroseconds = 0;
    qint64 peakKiB = 0;
    qint64 beforeKiB = 0;
    qint64 addedAddressesKiB = 0;
    QString log;
};

Run runOne(const QString& path, Role role)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--decode"), path, role == Role::Background ? "background" : "icon"});
    Run run;
    if (!child.waitForFinished(600'000) || child.exitCode() != 0) {
        child.kill();
        run.result = QStringLiteral("failed");
        return run;
    }
    const QStringList fields = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(' ');
    run.result
        = fields.value(0) == "0" ? QStringLiteral("refused") : fields.value(0) + " × " + fields.value(1);
    run.microseconds = fields.value(2).toLongLong();
    run.processorMicroseconds = fields.value(3).toLongLong();
    run.peakKiB = fields.value(4).toLongLong();
    run.beforeKiB = fields.value(5).toLongLong();
    run.addedAddressesKiB = fields.value(6).toLongLong();
    run.log = QString::fromUtf8(child.readAllStandardError()).trimmed().replace('\n', QStringLiteral(" / "));
    return run;
}

QString mib(qint64 kib)
{
    return QString::number(kib / 1024.0, 'f', 1);
}

QString milliseconds(qint64 microseconds)
{
    return QString::number(microseconds / 1000.0, 'f', 1);
}

QString bytesOf(const QString& path)
{
    const qint64 size = QFileInfo(path).size();
    return size < 1 << 20 ? QString::number(size / 1024.0, 'f', 1) + " KiB" : mib(size / 1024) + " MiB";
}

void ensureWritten(const QString& path, const Case& picture)
{
    if (QFile::exists(path))
        return;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(picture.make());
}

int benchmark(const QString& directory, int runs, const QString& only)
{
    QTextStream out(stdout);
    QDir().mkpath(directory);
    out << "| Picture | Bytes | Decoded to | Time (ms) | Processor (ms) | Peak (MiB) | Before decoding (MiB) "
           "| "
        << "Address space added (MiB) | Log |\n"
        << "|---|---|---|---|---|---|---|---|---|\n";
    QString slowest;
    qint64 slowestMicroseconds = 0;
    QString largest;
    qint64 largestKiB = 0;
    for (const Case& picture : cases()) {
        if (!picture.name.contains(only))
            continue;
        const QString path = directory + '/' + picture.file;
        ensureWritten(path, picture);
        QList<Run> all;
        for (int i = 0; i < runs; ++i)
            all.append(runOne(path, picture.role));
        std::sort(all.begin(), all.end(),
            [](const Run& a, const Run& b) { return a.microseconds < b.microseconds; });
        const Run& median = all.at(all.size() / 2);
        const qint64 peak = std::max_element(all.begin(), all.end(), [](const Run& a, const Run& b) {
            return a.peakKiB < b.peakKiB;
        })->peakKiB;
        out << "| " << picture.name << " | " << bytesOf(path) << " | " << median.result << " | "
            << milliseconds(median.microseconds) << " | " << milliseconds(median.processorMicroseconds)
            << " | " << mib(peak) << " | " << mib(median.beforeKiB) << " | " << mib(median.addedAddressesKiB)
            << " | " << median.log << " |\n";
        out.flush();
        if (median.microseconds > slowestMicroseconds) {
            slowestMicroseconds = median.microseconds;
            slowest = picture.name;
        }
        if (peak > largestKiB) {
            largestKiB = peak;
            largest = picture.name;
        }
    }
    out << "\nsummary: picture decoding peaks at " << mib(largestKiB) << " MiB (" << largest << ") and takes "
        << milliseconds(slowestMicroseconds) << " ms at most (" << slowest << ")\n";
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == "--decode")
        return decodeOne(arguments.value(2), arguments.value(3) == "icon" ? Role::Icon : Role::Background);
    int runs = 3;
    QString only;
    QString directory;
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == "--runs")
            runs = arguments.value(++i).toInt();
        else if (arguments.at(i) == "--only")
            only = arguments.value(++i);
        else
            directory = arguments.at(i);
    }
    if (directory.isEmpty() || runs < 1) {
        QTextStream(stderr) << "usage: verdane-pictures [--runs N] [--only TEXT] DIR\n";
        return 2;
    }
    return benchmark(directory, runs, only);
}
