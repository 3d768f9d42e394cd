#pragma once

class QString;

// A server's text as it may be shown: without the invisible format characters (Unicode category Cf) such
// as bidirectional embeddings, overrides, isolates and marks, zero-width characters and tags, which could
// reorder the text ("exe.tnemucod" shown as "document.exe") or hide part of it. Records keep the original.
QString displayText(const QString& text);
