/*
 * Walks the text one code point at a time, dropping format characters (category Cf) and copying
 * the rest until maxShownCharacters have been kept; it adds an ellipsis only when a further kept
 * code point follows.
 */
#include "widgets/displaytext.h"

#include <QString>

namespace {

// The code point that begins at `at`, and how many UTF-16 units it takes.
uint codePointAt(const QString& text, int at, int& units)
{
    const QChar first = text.at(at);
    if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(first, text.at(at + 1));
    }
    units = 1;
    return first.unicode();
}

} // namespace

QString displayText(const QString& text)
{
    QString shown;
    int characters = 0;
    int units = 0;
    for (int at = 0; at < text.size(); at += units) {
        const uint codePoint = codePointAt(text, at, units);
        if (QChar::category(codePoint) == QChar::Other_Format)
            continue;
        // Checked only once a code point is known to be kept, so a text of exactly 1000 kept
        // characters, or one that ends in format characters, gets no ellipsis.
        if (characters == maxShownCharacters)
            return shown + QChar(0x2026);
        shown.append(text.midRef(at, units));
        ++characters;
    }
    return shown;
}
