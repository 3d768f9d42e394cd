#pragma once

#include <QLabel>

// A label that acts as a link-like control: a left press emits click.
class CustomLabel : public QLabel
{
    Q_OBJECT

public:
    explicit CustomLabel(QWidget* parent = nullptr);

signals:
    void click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
