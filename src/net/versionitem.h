#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

class QJsonDocument;

// One version of the product that the user can pick, with its download link.
struct VersionItem
{
    QString id;
    QString name;
    QString url;

    bool operator==(const VersionItem& other) const
    {
        return id == other.id && name == other.name && url == other.url;
    }

    // One item per array element, in document order; elements of the wrong kind give empty items.
    // A document that is not an array gives an empty list.
    static QList<VersionItem> listFromJson(const QJsonDocument& document);
};

Q_DECLARE_METATYPE(VersionItem)
