#include "app/mainwindow.h"

#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <utility>

MainWindow::MainWindow(Product product, QWidget* parent)
    : QMainWindow(parent)
    , m_ui(new Ui::MainWindow)
    , m_product(std::move(product))
{
    m_ui->setupUi(this);

    auto* columns = new QHBoxLayout(m_ui->centralwidget);
    m_ui->centralwidget->setContentsMargins(0, 0, 0, 0);
    columns->setContentsMargins(0, 0, 0, 0);

    auto* leftContent = new QFrame;
    leftContent->setObjectName(QStringLiteral("mainLeftContentQFrame"));
    columns->addWidget(leftContent, 2);
    auto* leftLayout = new QVBoxLayout(leftContent);
    leftLayout->setContentsMargins(0, 0, 0, 0);

    auto* leftStage = new QFrame;
    leftStage->setObjectName(QStringLiteral("leftStage"));
    leftStage->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(leftStage, 0);
    m_pageLayout = new QVBoxLayout(leftStage);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);

    auto* rightColumn = new QFrame(this);
    columns->addWidget(rightColumn, 1);
    new QVBoxLayout(rightColumn);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent* event)
{
    emit closeSignal(event);
    if (event->isAccepted())
        QMainWindow::closeEvent(event);
}
