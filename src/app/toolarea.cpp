#include "app/toolarea.h"

#include "ui_toolarea.h"
#include "widgets/weblink.h"

#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace {

// The button's icon, read by the PNG reader alone: a reader left to detect the format, as the form's
// icon set is, first asks every image plug-in whether it reads PNG, loading each with its libraries
// while the window is built.
QIcon customServiceIcon()
{
    QImageReader reader(QStringLiteral(":/resource/custom_service_btn_icon.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

} // namespace

ToolArea::ToolArea(QWidget* parent)
    : QFrame(parent)
    , m_ui(new Ui::ToolArea)
{
    m_ui->setupUi(this);
    m_ui->customService->setIcon(customServiceIcon());
    connect(m_ui->customService, &QPushButton::clicked, this, &ToolArea::OpenCustomService);
}

ToolArea::~ToolArea() = default;

void ToolArea::setCustomServiceUrl(const QString& url)
{
    m_customServiceUrl = url;
}

void ToolArea::setCustomServiceUrl2(const QString& url)
{
    m_customServiceUrl2 = url;
}

void ToolArea::OpenCustomService()
{
    openWebLink(m_customServiceUrl);
}

void ToolArea::OpenCustomService2()
{
    openWebLink(m_customServiceUrl2);
}
