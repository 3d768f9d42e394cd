/*
 * Builds the only window and switches the page shown in its left slot. The central widget is split
 * two to one between that slot and a tool column. The version page comes first; its gotoOrderPage
 * signal leads to routeOrderPage, and routeVersionPage leads back. Each route builds a fresh page,
 * and replacePage swaps it in while deferring the old page's deletion.
 */
#include "app/mainwindow.h"

#include "app/toolarea.h"
#include "pages/orderpage.h"
#include "pages/versionpage.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QDebug>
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

    // The central widget comes from the designer form, so setupUi must run before this line.
    auto* columns = new QHBoxLayout(m_ui->centralwidget);
    m_ui->centralwidget->setContentsMargins(0, 0, 0, 0);
    columns->setContentsMargins(0, 0, 0, 0);

    auto* leftContent = new QFrame;
    leftContent->setObjectName(QStringLiteral("mainLeftContentQFrame"));
    // With stretch factors 2 and 1, this column takes about two thirds of the width, roughly 600
    // of the window's 900 pixels.
    columns->addWidget(leftContent, 2);
    auto* leftLayout = new QVBoxLayout(leftContent);
    leftLayout->setContentsMargins(0, 0, 0, 0);

    auto* leftStage = new QFrame;
    leftStage->setObjectName(QStringLiteral("leftStage"));
    leftStage->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(leftStage, 0);
    m_pageLayout = new QVBoxLayout(leftStage);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    // The page layout must exist before this call, because replacePage adds the page into it.
    replacePage(buildVersionPage());

    auto* rightColumn = new QFrame(this);
    columns->addWidget(rightColumn, 1);
    auto* rightLayout = new QVBoxLayout(rightColumn);

    auto* toolArea = new ToolArea;
    toolArea->setCustomServiceUrl(m_product.customServiceUrl);
    toolArea->setCustomServiceUrl2(m_product.customServiceUrl2);
    rightLayout->addWidget(toolArea, 0);
    rightLayout->addStretch(0);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A receiver may ignore the event; the base handler is then skipped and the window stays open.
    emit closeSignal(event);
    if (event->isAccepted())
        QMainWindow::closeEvent(event);
}

void MainWindow::routeVersionPage()
{
    qDebug() << "route version page";
    replacePage(buildVersionPage());
}

void MainWindow::routeOrderPage(const VersionItem& versionItem)
{
    qDebug() << "route order page";
    replacePage(buildOrderPage(versionItem));
}

QWidget* MainWindow::buildVersionPage()
{
    auto* page = new VersionPage;
    connect(page, &VersionPage::gotoOrderPage, this, &MainWindow::routeOrderPage);
    return page;
}

QWidget* MainWindow::buildOrderPage(const VersionItem& versionItem)
{
    // The order page gets the product's first customer-service address, the same one the tool area
    // gets.
    return new OrderPage(versionItem, m_product.customServiceUrl);
}

void MainWindow::replacePage(QWidget* page)
{
    // The old page is often the sender of the signal that led here, so it must outlive this call.
    if (m_currentPage) {
        m_pageLayout->removeWidget(m_currentPage);
        m_currentPage->hide();
        m_currentPage->deleteLater();
    }
    m_currentPage = page;
    m_pageLayout->addWidget(page, 0);
}
