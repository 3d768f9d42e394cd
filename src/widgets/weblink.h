#pragma once

class QString;

// Opens a link in the system's browser when it is a web link (http or https). Links of any other scheme
// could open local files or start other programs through their protocol handlers: they are refused,
// with a debug line. Returns whether the desktop accepted the link.
bool openWebLink(const QString& link);
