#include "app/startup.h"

#include "app/mainwindow.h"
#include "pictures/picture.h"
#include "buildconfig.h"
#include "net/httpclient.h"
#include "widgets/displaytext.h"
#include "widgets/toastwindow.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <memory>

namespace Startup {

namespace {

// Icons are shown at most this large, so a bigger picture is decoded no larger, in device pixels.
constexpr QSize iconBounds(256, 256);

std::unique_ptr<Download> requestPicture(const QString& address)
{
    return HTTPClient::startBytes(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
}

QByteArray receivePicture(Download& download)
{
    return HTTPClient::receiveBytes(download, [](const QByteArray& body) { return body; });
}

void loadIcon(const MainWindow& window, Download& download)
{
    try {
        const QImage icon
            = Picture::decodeWithin(receivePicture(download), iconBounds * window.devicePixelRatioF());
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    } catch (const std::exception&) {
        qDebug() << "加载icon失败";
    }
}

void loadBackground(MainWindow& window, Download& download)
{
    try {
        const qreal ratio = window.devicePixelRatioF();
        QImage background = Picture::decodeScaled(receivePicture(download), window.size() * ratio);
        background.setDevicePixelRatio(ratio);
        QPalette palette;
        palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(background)));
        window.setPalette(palette);
    } catch (const std::exception&) {
        qDebug() << "加载背景图片失败";
    }
}

} // namespace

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

    MainWindow window(product);
    window.setFixedWidth(900);
    window.setFixedHeight(600);
    window.setWindowTitle(displayText(product.name));
    // Both pictures travel at once; each is applied as it is received, the icon first.
    const std::unique_ptr<Download> icon = requestPicture(window.product().icon);
    const std::unique_ptr<Download> background = requestPicture(window.product().backgroundImage);
    loadIcon(window, *icon);
    loadBackground(window, *background);
    window.show();
    const int result = QApplication::exec();
    ToastWindow::finishWorkers();
    return result;
}

} // namespace Startup
