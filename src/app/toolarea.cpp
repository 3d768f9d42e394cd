#include "app/toolarea.h"

#include "ui_toolarea.h"
#include "widgets/weblink.h"

ToolArea::ToolArea(QWidget* parent)
    : QFrame(parent)
    , m_ui(new Ui::ToolArea)
{
    m_ui->setupUi(this);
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
