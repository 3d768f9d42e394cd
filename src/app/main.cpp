#include "app/startup.h"
#include "net/httpclient.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    Startup::applyStyleSheet(app);
    HTTPClient::instance().setBootstrapUrl(QUrl(QStringLiteral(VERDANE_BOOTSTRAP_URL), QUrl::TolerantMode));
    return Startup::run();
}
