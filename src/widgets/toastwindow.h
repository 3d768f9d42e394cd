#pragma once

#include <QDialog>

// A short notification over the active window: fades in, stays three seconds, fades out and goes away.
class ToastWindow : public QDialog
{
    Q_OBJECT

public:
    explicit ToastWindow(const QString& text, QWidget* parent = nullptr);

    void showToast();

    // GUI thread only.
    static void showText(const QString& text);
    // Any thread but the context object's: returns once the toast is shown on the context's thread.
    static void showTextFromWorker(QObject* context, const QString& text);
    // Once the event loop has returned: drops toast tasks not yet started and lets running ones return,
    // since the application object's destructor waits for the global thread pool without processing events.
    static void finishWorkers();

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void hideToast();
};
