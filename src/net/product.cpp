#include "net/product.h"

#include <QJsonDocument>
#include <QJsonObject>

// Builds a Product from the product document by looking up each field under the key of the same
// name in its top-level object. Keys other than these eight are ignored.
Product Product::fromJson(const QJsonDocument& document)
{
    const QJsonObject object = document.object();
    const auto text = [&object](const char* key) { return object.value(QLatin1String(key)).toString(); };

    Product product;
    product.id = text("id");
    product.icon = text("icon");
    product.name = text("name");
    product.backgroundImage = text("backgroundImage");
    product.serviceContent = text("serviceContent");
    product.installContent = text("installContent");
    product.customServiceUrl = text("customServiceUrl");
    product.customServiceUrl2 = text("customServiceUrl2");
    return product;
}
