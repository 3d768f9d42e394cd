/*
 * Shows one version's name, a red note built in code, and three actions: the download button opens
 * the item's url, and two clickable labels copy the customer-service or download link. A copy that
 * succeeds shows a toast from a thread-pool task; one that fails shows nothing. The
 * customer-service link can be replaced after construction.
 */
#include "pages/orderpage.h"

#include "ui_orderpage.h"
#include "widgets/displaytext.h"
#include "widgets/toastwindow.h"
#include "widgets/weblink.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QThreadPool>

OrderPage::OrderPage(VersionItem item, QString customServiceUrl, QWidget* parent)
    : QFrame(parent)
    , m_ui(new Ui::OrderPage)
    , m_item(std::move(item))
    , m_customServiceUrl(std::move(customServiceUrl))
{
    m_ui->setupUi(this);
    // The name comes from the server: never let it be read as rich text.
    m_ui->orderProductNameLabel->setTextFormat(Qt::PlainText);
    m_ui->orderProductNameLabel->setText(displayText(m_item.name));
    buildNoteArea();

    connect(m_ui->downLoadButton, &QPushButton::clicked, this, &OrderPage::openDownloadLink);
    // The lambda reads m_customServiceUrl at click time, so a link set later through
    // setCustomServiceUrl applies to later clicks.
    connect(m_ui->orderProductNameLabel_3, &CustomLabel::click, this, [this] {
        copyLink(m_customServiceUrl,
            tr("已将客服链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！【不是搜索栏哦】"));
    });
    connect(m_ui->orderProductNameLabel_4, &CustomLabel::click, this, [this] {
        copyLink(m_item.url,
            tr("已将下载链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！【不是搜索栏哦】"));
    });
}

OrderPage::~OrderPage() = default;

void OrderPage::setCustomServiceUrl(const QString& url)
{
    m_customServiceUrl = url;
}

void OrderPage::buildNoteArea()
{
    // The frame owns this layout, and addWidget reparents each label to the frame.
    auto* layout = new QHBoxLayout(m_ui->loadingAreaFrame);
    layout->addWidget(new QLabel(tr("     有问题先联系客服，")));

    auto* warning = new QLabel(tr("随意投诉者，将无法处理您的任何问题。"));
    QPalette palette = warning->palette();
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::red, Qt::SolidPattern));
    warning->setPalette(palette);
    layout->addWidget(warning);

    // The stretch keeps both labels packed to the left.
    layout->addStretch(3);
}

void OrderPage::openDownloadLink()
{
    openWebLink(m_item.url);
}

void OrderPage::copyLink(const QString& link, const QString& toastText)
{
    if (!copyWebLink(link))
        return;
    // The application, not the page, is the context: a task still pending outlives the page safely.
    QThreadPool::globalInstance()->start(
        [toastText] { ToastWindow::showTextFromWorker(QCoreApplication::instance(), toastText); });
}
