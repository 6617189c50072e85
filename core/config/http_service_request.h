#pragma once

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QUrl>

// One request rendered from the service configuration, ready to be sent.
struct HttpServiceRequest
{
    qint32 id = 0;
    QString name;
    QUrl url;
    QString method;
    QHash<QString, QString> headers;
    QByteArray body;
    bool ignoreSslErrors = false;
    bool useProxies = false;
    QString requestDisplayText;
    QString replySelector;
};
Q_DECLARE_METATYPE(HttpServiceRequest)
