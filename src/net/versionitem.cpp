/*
 * Turns a JSON array of version objects into VersionItem values, taking the id, name and url
 * strings of each element in turn.
 */
#include "net/versionitem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QList<VersionItem> VersionItem::listFromJson(const QJsonDocument& document)
{
    QList<VersionItem> items;
    const QJsonArray array = document.array();
    items.reserve(array.size());
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        VersionItem item;
        // A missing or non-string field gives an empty string.
        item.id = object.value(QLatin1String("id")).toString();
        item.name = object.value(QLatin1String("name")).toString();
        item.url = object.value(QLatin1String("url")).toString();
        items.append(item);
    }
    return items;
}
