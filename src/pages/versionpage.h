#pragma once

#include "net/versionitem.h"

#include <QFrame>
#include <QScopedPointer>

namespace Ui {
class VersionPage;
}

// The first page: loads the product's versions into the picker once it is first shown, and hands on the
// confirmed one.
class VersionPage : public QFrame
{
    Q_OBJECT

public:
    explicit VersionPage(QWidget* parent = nullptr);
    ~VersionPage() override;

protected:
    void showEvent(QShowEvent* event) override;

signals:
    void gotoOrderPage(VersionItem versionItem);

private slots:
    void proceedButtonClicked();

private:
    void loadVersionList();

    const QScopedPointer<Ui::VersionPage> m_ui;
    bool m_loadScheduled = false;
};
