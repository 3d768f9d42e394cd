/*
 * Declares the window that holds one page at a time and routes between the version and order
 * pages, keeping for its whole life the product it was built with.
 */
#pragma once

#include "net/product.h"
#include "net/versionitem.h"

#include <QMainWindow>
#include <QScopedPointer>

class QVBoxLayout;

namespace Ui {
class MainWindow;
}

// The program's only window: a page slot on the left and the customer-service column on the right.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(Product product, QWidget* parent = nullptr);
    ~MainWindow() override;

    const Product& product() const { return m_product; }

signals:
    void closeSignal(QCloseEvent* event);

public slots:
    void routeVersionPage();
    void routeOrderPage(const VersionItem& versionItem);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildVersionPage();
    QWidget* buildOrderPage(const VersionItem& versionItem);
    void replacePage(QWidget* page);

    const QScopedPointer<Ui::MainWindow> m_ui;
    QVBoxLayout* m_pageLayout = nullptr;
    // Null only until the constructor places the first page; after that, it is the page in the
    // slot.
    QWidget* m_currentPage = nullptr;
    const Product m_product;
};
