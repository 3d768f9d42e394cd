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
    // The page is the context object, so the load is dropped if the page goes first.
    QTimer::singleShot(0, this, &VersionPage::loadVersionList);
    m_ui->versionListComboBox->setFixedHeight(30);
    m_ui->versionListComboBox->setFixedWidth(190);
    setObjectName(QStringLiteral("versionPage"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_ui->proceedButton, &QPushButton::clicked, this, &VersionPage::proceedButtonClicked);
}

VersionPage::~VersionPage() = default;

void VersionPage::loadVersionList()
{
    // The request waits in a nested event loop, where anything queued may destroy the page.
    const QPointer<VersionPage> alive(this);
    QList<VersionItem> items;
    try {
        items = HTTPClient::instance().GetVersionListByProductId(QStringLiteral(VERDANE_PRODUCT_ID));
    } catch (const std::exception&) {
        ToastWindow::showText(QStringLiteral("获取版本列表失败"));
    }
    if (!alive)
        return;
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
