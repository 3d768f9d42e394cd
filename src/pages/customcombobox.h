#pragma once

#include <QComboBox>

// A drop-down whose read-only text field opens the list on a click; the list is sized to show its
// widest entry and up to sixteen rows.
class CustomComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CustomComboBox(QWidget* parent = nullptr);

    void showPopup() override;

public slots:
    void showPopupMe();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int widestList();
};
