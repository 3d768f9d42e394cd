#include "app/startup.h"

#include "app/mainwindow.h"
#include "buildconfig.h"
#include "net/httpclient.h"
#include "pictures/picture.h"
#include "widgets/displaytext.h"
#include "widgets/toastwindow.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace Startup {

namespace {

// Icons are shown at most this large, so a bigger picture is decoded no larger, in device pixels.
constexpr QSize iconBounds(256, 256);

// How long after the product the window waits for its pictures before it is shown without them.
constexpr int pictureGraceMs = 2000;

std::unique_ptr<Download> requestPicture(const QString& address)
{
    return HTTPClient::startBytes(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
}

QByteArray receivePicture(Download& download)
{
    return HTTPClient::receiveBytes(download, [](const QByteArray& body) { return body; });
}

// The window's icon and background, requested as soon as the product is known, so that they travel while
// the window is built. Each is applied as it arrives, the icon first; the window is shown once both are
// applied or have failed, or when the grace period ends, whichever comes first. A picture still on its way
// then keeps travelling within its own limits and is applied when it comes.
class Dressing : public QObject
{
public:
    explicit Dressing(const Product& product);

    // Takes the window to dress and show; nothing is applied once it is gone.
    void dress(MainWindow& window);

private:
    void follow(Download& download, bool& arrived);
    void applyArrived();
    void applyIcon(Download& download);
    void applyBackground(Download& download);
    void showWindow();

    std::unique_ptr<Download> m_icon;
    std::unique_ptr<Download> m_background;
    bool m_iconArrived = false;
    bool m_backgroundArrived = false;
    QPointer<MainWindow> m_window;
    QTimer m_grace;
    bool m_shown = false;
};

Dressing::Dressing(const Product& product)
    : m_icon(requestPicture(product.icon))
    , m_background(requestPicture(product.backgroundImage))
{
    follow(*m_icon, m_iconArrived);
    follow(*m_background, m_backgroundArrived);
    m_grace.setSingleShot(true);
    connect(&m_grace, &QTimer::timeout, this, &Dressing::showWindow);
    m_grace.start(pictureGraceMs);
}

void Dressing::dress(MainWindow& window)
{
    m_window = &window;
    applyArrived();
}

void Dressing::follow(Download& download, bool& arrived)
{
    connect(&download, &Download::finished, this, [this, &arrived] {
        arrived = true;
        applyArrived();
    });
}

// A picture is released once applied; the background waits for the icon, so that they apply in order.
void Dressing::applyArrived()
{
    if (!m_window)
        return;
    if (m_icon && m_iconArrived) {
        applyIcon(*m_icon);
        m_icon.reset();
    }
    if (!m_icon && m_background && m_backgroundArrived) {
        applyBackground(*m_background);
        m_background.reset();
    }
    if (!m_icon && !m_background)
        showWindow();
}

// Bytes that are no picture leave the platform's default icon.
void Dressing::applyIcon(Download& download)
{
    try {
        const QImage icon
            = Picture::decodeWithin(receivePicture(download), iconBounds * m_window->devicePixelRatioF());
        if (!icon.isNull())
            QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    } catch (const std::exception&) {
        qDebug() << "加载icon失败";
    }
}

// Bytes that are no picture leave the default background, as a picture that could not be fetched does.
void Dressing::applyBackground(Download& download)
{
    try {
        const qreal ratio = m_window->devicePixelRatioF();
        QImage background = Picture::decodeScaled(receivePicture(download), m_window->size() * ratio);
        if (background.isNull())
            return;
        background.setDevicePixelRatio(ratio);
        QPalette palette;
        palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(background)));
        m_window->setPalette(palette);
    } catch (const std::exception&) {
        qDebug() << "加载背景图片失败";
    }
}

// Once only: a window the user has closed stays closed.
void Dressing::showWindow()
{
    if (m_shown || !m_window)
        return;
    m_shown = true;
    m_grace.stop();
    m_window->show();
}

} // namespace

void prepareApplication()
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Qt 5 rounds the ratio to a whole number by default, which draws the window at 200 % on a screen set
    // to 150 %.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void applyStyleSheet(QApplication& app)
{
    QFile file(QStringLiteral("://verdane_ss.css"));
    file.open(QIODevice::ReadOnly);
    app.setStyleSheet(QString::fromLatin1(file.readAll().constData()));
}

int run()
{
    Product product;
    try {
        product = HTTPClient::instance().GetProductById(QStringLiteral(VERDANE_PRODUCT_ID));
    } catch (const std::exception& error) {
        qDebug() << "加载产品信息失败";
        QMessageBox box(
            QMessageBox::Critical, QStringLiteral("错误"), QString::fromUtf8(error.what()), QMessageBox::Ok);
        box.exec();
        return -1;
    }

    Dressing dressing(product);
    MainWindow window(product);
    window.setFixedWidth(900);
    window.setFixedHeight(600);
    window.setWindowTitle(displayText(product.name));
    dressing.dress(window);
    const int result = QApplication::exec();
    ToastWindow::finishWorkers();
    return result;
}

} // namespace Startup
