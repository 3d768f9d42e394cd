#include "widgets/displaytext.h"

#include <QString>
#include <QVector>

QString displayText(const QString& text)
{
    QVector<uint> shown;
    for (const uint codePoint : text.toUcs4()) {
        if (QChar::category(codePoint) != QChar::Other_Format)
            shown.append(codePoint);
    }
    return QString::fromUcs4(shown.constData(), shown.size());
}
