#pragma once

#include <QString>

class QEvent;
class QObject;

// Bounds on a reply's headers, checked in the queued call that hands them to the reply, before Qt 5 files
// them into it one by one, each after a linear search: a flood of header lines would otherwise hold the
// thread for minutes.
namespace ReplyHeaders {

// Whether `event` is a queued call that hands `receiver` headers beyond the bounds.
bool beyondBounds(const QObject* receiver, QEvent* event);

// The bounds, worded as the reason for giving up a reply beyond them.
QString boundsReason();

} // namespace ReplyHeaders
