/*
 * A frame built from its form whose button opens, through openWebLink, the customer-service
 * address last given to setCustomServiceUrl; the setters only store the addresses.
 */
#pragma once

#include <QFrame>
#include <QScopedPointer>

namespace Ui {
class ToolArea;
}

// The right column's panel with the customer-service button.
class ToolArea : public QFrame
{
    Q_OBJECT

public:
    explicit ToolArea(QWidget* parent = nullptr);
    ~ToolArea() override;

    void setCustomServiceUrl(const QString& url);
    void setCustomServiceUrl2(const QString& url);

private slots:
    void OpenCustomService();
    void OpenCustomService2();

private:
    const QScopedPointer<Ui::ToolArea> m_ui;
    QString m_customServiceUrl;
    QString m_customServiceUrl2;
};
