#pragma once

class QString;

// Only web links (http or https) are handed on, to the browser or to the clipboard with the advice to
// paste them into the browser. Links of any other scheme could open local files or start other programs
// through their protocol handlers: they are refused, with a debug line unless empty.

// Opens a web link in the system's browser; returns whether the desktop accepted it.
bool openWebLink(const QString& link);
// Puts a web link on the clipboard as plain text; returns whether it did.
bool copyWebLink(const QString& link);
