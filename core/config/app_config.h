#pragma once

#include "core/config/service_hotkey.h"
#include "core/config/service_proxy.h"
#include "core/log/log_level.h"

#include <QFuture>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace toml {
inline namespace v3 {
class table;
}
} // namespace toml

namespace AppConfig {

// How the reader treats a missing file, bad TOML or a bad key.
enum ConfigLoadMode : qint32 {
    LoadMode_Strict = 0,         // any trouble gives no record
    LoadMode_DefaultOnError = 1, // any trouble gives the built-in defaults
    LoadMode_DefaultPerKey = 2   // a bad key keeps its default, a bad list entry is skipped
};

// The application settings, kept in "settings.toml".
struct Config
{
    bool excludeFromCapture = true;
    bool saveScreenshots = true;
    bool asyncMode = true;
    qint32 maxQueueSize = 8192;
    LogLevel minLevel = LogLevel_Trace;
    QList<ServiceProxy> proxies;
    QList<ServiceHotkey> hotkeys;
    // Not stored in the file: how and from where the record was read.
    ConfigLoadMode loadMode = LoadMode_Strict;
    QString path;

    friend bool operator==(const Config &, const Config &) = default;
};

using ConfigPtr = std::shared_ptr<Config>;
using ConstConfigPtr = std::shared_ptr<const Config>;

// Asked before each key is read; true stops the read.
using CancellationCheck = std::function<bool()>;

// A default record with the 13 default hotkeys and the given path and mode.
ConfigPtr CreateDefaultConfig(const QString &path, ConfigLoadMode mode);

// Reads the settings file on the caller's thread; null when the mode gives no record.
ConfigPtr LoadConfigFromFile(const QString &path, ConfigLoadMode mode);

// Reads the settings file on the global thread pool; cancel through the future.
QFuture<ConfigPtr> LoadConfigFromFileAsync(const QString &path, ConfigLoadMode mode);

ConfigPtr LoadConfigFromFileImpl(const QString &path, ConfigLoadMode mode,
                                 const CancellationCheck &isCanceled = {});

ConfigPtr ReadConfig(const toml::table &root, ConfigLoadMode mode,
                     const std::optional<QString> &path = std::nullopt,
                     const CancellationCheck &isCanceled = {});

// Writes the whole settings file; the old file stays unless the new one was
// written completely.
bool SaveConfigToFile(const QString &path, const ConstConfigPtr &config);

} // namespace AppConfig

Q_DECLARE_METATYPE(AppConfig::ConfigLoadMode)
Q_DECLARE_METATYPE(AppConfig::ConstConfigPtr)
