#pragma once

class QString;

// Only web links (http or https) and mail links (mailto) are handed on, to the browser or mail program or to
// the clipboard with the advice to paste them into the browser, which passes a mail link on. Links of any
// other scheme could open local files or start other programs through their protocol handlers, and a mail
// link with fields beyond recipients, subject and body could attach a local file: they are refused, with a
// debug line unless empty.

// Opens a web or mail link with the system's handler; returns whether the desktop accepted it.
bool openWebLink(const QString& link);
// Puts a web or mail link on the clipboard as plain text; returns whether it did.
bool copyWebLink(const QString& link);
