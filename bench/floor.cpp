// The floor for the client's start-up: a bare Qt Widgets program that installs the same stylesheet and
// shows, at once, the Chinese texts of the client's first screen in a 900 x 600 window. The widgets carry
// the client's object names, so the stylesheet gives each text the same size and weight and the floor
// loads the same fonts. It fetches nothing and builds no pages: what it costs, any client showing these
// texts with Qt Widgets pays too.
#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget* named(QWidget* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The version page's texts, in the left two thirds.
QWidget* versionTexts()
{
    auto* column = named(new QFrame, "mainLeftContentQFrame");
    auto* row = new QHBoxLayout(column);
    row->addWidget(named(new QLabel(QStringLiteral("选择版本：")), "versionLabel"));
    QWidget* proceed = named(new QPushButton(QStringLiteral("下一步")), "proceedButton");
    proceed->setMinimumSize(170, 70);
    row->addWidget(proceed);
    return column;
}

// The tool area's text, in the right third.
QWidget* toolTexts()
{
    auto* column = new QFrame;
    auto* layout = new QVBoxLayout(column);
    auto* area = named(new QFrame, "customServiceArea");
    QWidget* service = named(new QPushButton(QStringLiteral("  联系客服")), "customService");
    service->setMinimumSize(120, 40);
    (new QHBoxLayout(area))->addWidget(service);
    layout->addWidget(area);
    layout->addStretch();
    return column;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    QFile styleSheet(QStringLiteral("://verdane_ss.css"));
    styleSheet.open(QIODevice::ReadOnly);
    app.setStyleSheet(QString::fromLatin1(styleSheet.readAll().constData()));

    QMainWindow window;
    auto* central = new QWidget;
    auto* columns = new QHBoxLayout(central);
    columns->addWidget(versionTexts(), 2);
    columns->addWidget(toolTexts(), 1);
    window.setCentralWidget(central);
    window.setFixedSize(900, 600);
    window.setWindowTitle(QStringLiteral("verdane floor"));
    window.show();
    return QApplication::exec();
}
