#pragma once

class QString;

// A server's text as it may be shown: without the invisible format characters (Unicode category Cf) such
// as bidirectional embeddings, overrides, isolates and marks, zero-width characters and tags, which could
// reorder the text ("exe.tnemucod" shown as "document.exe") or hide part of it; and cut after
// maxShownCharacters, marked by an ellipsis, since widgets lay out all of their text at once, at a cost in
// memory and time that grows with it. Records keep the original.
QString displayText(const QString& text);

// Far more than the window can show on any line (900 pixels hold about 300 of the narrowest characters),
// far less than takes the widgets noticeable time or memory to lay out.
constexpr int maxShownCharacters = 1000;
