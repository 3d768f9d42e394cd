// The floor for the client's start-up: a bare Qt Widgets program that installs the same stylesheet and
// shows an empty 900 x 600 window at once. No client built on Qt Widgets can start faster.
#include <QApplication>
#include <QFile>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    QFile styleSheet(QStringLiteral("://verdane_ss.css"));
    styleSheet.open(QIODevice::ReadOnly);
    app.setStyleSheet(QString::fromLatin1(styleSheet.readAll().constData()));

    QMainWindow window;
    window.setFixedSize(900, 600);
    window.setWindowTitle(QStringLiteral("verdane floor"));
    window.show();
    return QApplication::exec();
}
