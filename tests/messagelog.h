/*
 * Keeps every message in static state, so the process has a single record, and a new log clears
 * it. The constructor installs the handler and the destructor restores whichever it replaced.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

// Records the Qt log messages written while it exists. Passing them on keeps QTest::ignoreMessage
// working; staying silent keeps them off the standard output.
class MessageLog
{
public:
    enum Mode
    {
        PassOn,
        Silent
    };

    explicit MessageLog(Mode mode = PassOn)
    {
        s_mode = mode;
        s_lines.clear();
        // The replaced handler is kept both for the destructor and for passing messages on in
        // PassOn mode.
        s_previous = qInstallMessageHandler(&MessageLog::handle);
    }

    ~MessageLog() { qInstallMessageHandler(s_previous); }

    QStringList lines() const
    {
        QMutexLocker locker(&s_mutex);
        return s_lines;
    }

    QStringList linesStartingWith(const QString& prefix) const
    {
        // Copies the lines under the lock, then filters the copy without holding it.
        const QStringList all = lines();
        QStringList matching;
        for (const QString& line : all) {
            if (line.startsWith(prefix))
                matching.append(line);
        }
        return matching;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            // The lock guards the list against messages from other threads. It is released before
            // the message is passed on, so the previous handler runs unlocked.
            QMutexLocker locker(&s_mutex);
            s_lines.append(message);
        }
        if (s_mode == PassOn && s_previous)
            s_previous(type, context, message);
    }

    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline Mode s_mode = PassOn;
    static inline QtMessageHandler s_previous = nullptr;
};
