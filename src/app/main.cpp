/*
 * Starts the client: the attributes go first because they must precede the QApplication, then the
 * stylesheet, the bootstrap address and the startup's run.
 */
#include "app/startup.h"
#include "net/httpclient.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    Startup::prepareApplication();
    QApplication app(argc, argv);
    Startup::applyStyleSheet(app);
    HTTPClient::instance().setBootstrapUrl(QUrl(QStringLiteral(VERDANE_BOOTSTRAP_URL), QUrl::TolerantMode));
    return Startup::run();
}
