#include "widgets/toastwindow.h"

#include <QApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int fadeInMs = 300;
constexpr int visibleMs = 3000;
constexpr int fadeOutMs = 1000;

// Set once the event loop has returned; read on the GUI thread only.
bool g_finished = false;

QPropertyAnimation* fade(ToastWindow* toast, int durationMs, qreal from, qreal to)
{
    // Parented to the toast, so it goes when the closed toast is deleted.
    auto* animation = new QPropertyAnimation(toast, "windowOpacity", toast);
    animation->setDuration(durationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
    return animation;
}

} // namespace

// Transparent for input: a toast has no controls, and a click on it belongs to the window beneath.
ToastWindow::ToastWindow(const QString& text, QWidget* parent)
    : QDialog(
        parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // A notification must not take the focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("ToastLabel"));
    label->setWordWrap(false);
    layout->addWidget(label);
}

void ToastWindow::showToast()
{
    fade(this, fadeInMs, 0, 1);
    QTimer::singleShot(visibleMs, this, &ToastWindow::hideToast);
    show();
}

void ToastWindow::hideToast()
{
    connect(fade(this, fadeOutMs, 1, 0), &QPropertyAnimation::finished, this, &ToastWindow::close);
}

void ToastWindow::showText(const QString& text)
{
    (new ToastWindow(text))->showToast();
}

void ToastWindow::showTextFromWorker(QObject* context, const QString& text)
{
    QMetaObject::invokeMethod(
        context,
        [text] {
            if (!g_finished)
                showText(text);
        },
        Qt::BlockingQueuedConnection);
}

void ToastWindow::finishWorkers()
{
    g_finished = true;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->clear();
    while (!pool->waitForDone(10))
        QCoreApplication::processEvents();
}

void ToastWindow::paintEvent(QPaintEvent* event)
{
    if (const QWidget* active = QApplication::activeWindow()) {
        move(active->pos().x() + (active->width() - width()) / 2,
            active->pos().y() + (active->height() - height()) / 2);
    }
    QDialog::paintEvent(event);
}
