#pragma once

#include <QString>

class QJsonDocument;

// The product the client presents, as the server's product document describes it.
struct Product
{
    QString id;
    QString icon;
    QString name;
    QString backgroundImage;
    QString serviceContent;
    QString installContent;
    QString customServiceUrl;
    QString customServiceUrl2;

    // Members that are missing or not JSON strings stay empty; a document that is not an object gives
    // an empty product.
    static Product fromJson(const QJsonDocument& document);
};
