#include "pages/versionpage.h"

#include "buildconfig.h"
#include "net/httpclient.h"
#include "ui_versionpage.h"
#include "widgets/displaytext.h"
#include "widgets/toastwindow.h"

#include <QPointer>
#include <QTimer>
#include <exception>

VersionPage::VersionPage(QWidget* parent)
    : QFrame(parent)
    , m_ui(new Ui::VersionPage)
{
    m_ui->setupUi(this);
    m_ui->versionListComboBox->setFixedHeight(30);
    m_ui->versionListComboBox->setFixedWidth(190);
    setObjectName(QStringLiteral("versionPage"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_ui->proceedButton, &QPushButton::clicked, this, &VersionPage::proceedButtonClicked);
}

VersionPage::~VersionPage() = default;

void VersionPage::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (m_loadScheduled)
        return;
    m_loadScheduled = true;
    // Once the window is on screen, so that it never waits for the list. The page is the context
    // object, so the load is dropped if the page goes first.
    QTimer::singleShot(0, this, &VersionPage::loadVersionList);
}

void VersionPage::loadVersionList()
{
    // The request waits in a nested event loop, where anything queued may destroy the page.
    const QPointer<VersionPage> alive(this);
    QList<VersionItem> items;
    bool failed = false;
    try {
        items = HTTPClient::instance().GetVersionListByProductId(QStringLiteral(VERDANE_PRODUCT_ID));
    } catch (const std::exception&) {
        failed = true;
    }
    // A page closed meanwhile (its window closed, the program ending) has no one left to tell.
    if (!alive || !isVisible())
        return;
    if (failed)
        ToastWindow::showText(QStringLiteral("获取版本列表失败"));
    for (const VersionItem& item : items)
        m_ui->versionListComboBox->addItem(displayText(item.name), QVariant::fromValue(item));
}

void VersionPage::proceedButtonClicked()
{
    if (m_ui->versionListComboBox->currentIndex() == -1) {
        ToastWindow::showText(QStringLiteral("请选择版本"));
        return;
    }
    emit gotoOrderPage(m_ui->versionListComboBox->currentData().value<VersionItem>());
}
