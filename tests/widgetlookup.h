#pragma once

#include "widgets/toastwindow.h"

#include <QApplication>
#include <QLabel>
#include <QThreadPool>

// The top-level widgets of type T, shown or not.
template <typename T>
QList<T*> topLevelWidgetsOf()
{
    QList<T*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* typed = qobject_cast<T*>(widget))
            found.append(typed);
    }
    return found;
}

inline QList<ToastWindow*> toasts()
{
    return topLevelWidgetsOf<ToastWindow>();
}

inline QLabel* toastLabel(const ToastWindow& toast)
{
    return toast.findChild<QLabel*>(QStringLiteral("ToastLabel"));
}

// Whether a visible toast says exactly `text`.
inline bool toastShown(const QString& text)
{
    for (ToastWindow* toast : toasts()) {
        const QLabel* label = toastLabel(*toast);
        if (toast->isVisible() && label && label->text() == text)
            return true;
    }
    return false;
}

// Toasts asked for from pool tasks arrive only once those tasks have run.
inline void waitForToastTasks()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    while (!pool->waitForDone(10))
        QCoreApplication::processEvents();
}

inline void deleteToasts()
{
    qDeleteAll(toasts());
}
