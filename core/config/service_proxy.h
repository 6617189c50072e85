/*
 * A named QNetworkProxy with flags for enabling it and ignoring SSL errors. It compares member by
 * member and is usable in QVariant.
 */
#pragma once

#include <QList>
#include <QMetaType>
#include <QNetworkProxy>
#include <QString>

// One proxy of the application settings.
struct ServiceProxy
{
    QString name;
    bool ignoreSslErrors = false;
    bool enabled = false;
    QNetworkProxy proxy;

    friend bool operator==(const ServiceProxy &, const ServiceProxy &) = default;
};
Q_DECLARE_METATYPE(ServiceProxy)
