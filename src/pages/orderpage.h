#pragma once

#include "net/versionitem.h"

#include <QFrame>
#include <QScopedPointer>

namespace Ui {
class OrderPage;
}

// The download page of one version: opens its link in the browser and copies the download or
// customer-service link to the clipboard.
class OrderPage : public QFrame
{
    Q_OBJECT

public:
    OrderPage(VersionItem item, QString customServiceUrl, QWidget* parent = nullptr);
    ~OrderPage() override;

    void setCustomServiceUrl(const QString& url);
    const QString& customServiceUrl() const { return m_customServiceUrl; }

private:
    void buildNoteArea();
    void openDownloadLink();
    void copyLink(const QString& link, const QString& toastText);

    const QScopedPointer<Ui::OrderPage> m_ui;
    const VersionItem m_item;
    QString m_customServiceUrl;
};
