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

// An element of the file's "Proxies" or "Hotkeys" list that the reader could
// not use. It is kept as written, so that saving the settings puts it back
// into the file instead of erasing what the user wrote, and in its place:
// a proxy corrected in the file is tried where it stood.
struct SkippedEntry
{
    QString text;   // the element as TOML on one line (an inline table)
    QString reason; // why it was not used, in words for the user
    // How many entries of the list stood before it; it is written back before
    // the entry at this index (after the last one when the list is shorter).
    qsizetype position = 0;

    friend bool operator==(const SkippedEntry &, const SkippedEntry &) = default;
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
    // List elements the reader skipped; the writer puts them back unchanged.
    QList<SkippedEntry> skippedProxies;
    QList<SkippedEntry> skippedHotkeys;
    // Not stored in the file: how and from where the record was read.
    ConfigLoadMode loadMode = LoadMode_Strict;
    QString path;
    // Why an existing settings file could not be read; the record then holds
    // the built-in defaults and the file is left as it is.
    QString readError;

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

// Writes the whole settings file, the skipped list entries in their places; the old
// file stays unless the new one was written completely. An old file that does
// not read as TOML is first kept as "<path>.bak": an older backup is replaced
// only once the copy is complete, and nothing is written when the copy fails.
// Both files are owner-only after the write. On failure `errorString` holds
// the reason.
bool SaveConfigToFile(const QString &path, const ConstConfigPtr &config, QString *errorString = nullptr);

// What the user is told while the settings file cannot be read.
QString UnreadableSettingsText(const QString &reason);

} // namespace AppConfig

Q_DECLARE_METATYPE(AppConfig::ConfigLoadMode)
Q_DECLARE_METATYPE(AppConfig::ConstConfigPtr)
