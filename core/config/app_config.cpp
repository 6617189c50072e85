#include "core/config/app_config.h"

#include "core/common/action_type.h"
#include "core/config/atomic_write.h"
#include "core/config/proxy_endpoint.h"
#include "core/config/toml_library.h"
#include "core/config/toml_text.h"
#include "core/log/log.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMap>
#include <QNetworkProxy>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <typeinfo>

namespace AppConfig {

namespace {

constexpr std::string_view kLevelPrefix = "LogLevel_";

// The level name as the settings file spells it: the enumerator without its prefix.
std::string_view levelFileName(std::size_t index)
{
    return kLogLevelEnumNames[index].substr(kLevelPrefix.size());
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toUtf8(const QString &text)
{
    return text.toStdString();
}

// ReadValue<T>: one value at a dotted path, std::nullopt when it is absent or
// not exactly of the wanted TOML type. Exact types matter: toml++'s ordinary
// read would accept 8192.0 as an integer and 1 as a boolean.
template <typename T>
std::optional<T> ReadValue(const toml::table &root, std::string_view key,
                           std::optional<ConfigLoadMode> mode = std::nullopt,
                           QList<SkippedEntry> *skipped = nullptr);

template <>
std::optional<bool> ReadValue<bool>(const toml::table &root, std::string_view key,
                                    std::optional<ConfigLoadMode>, QList<SkippedEntry> *)
{
    return toml::at_path(root, key).value_exact<bool>();
}

template <>
std::optional<qint32> ReadValue<qint32>(const toml::table &root, std::string_view key,
                                        std::optional<ConfigLoadMode>, QList<SkippedEntry> *)
{
    const auto value = toml::at_path(root, key).value_exact<std::int64_t>();
    if (!value)
        return std::nullopt;
    constexpr auto low = std::numeric_limits<qint32>::min();
    constexpr auto high = std::numeric_limits<qint32>::max();
    if (*value < low || *value > high) {
        qWarning() << "Failed to convert " << typeid(std::int64_t).name() << " into "
                   << typeid(int).name() << ". Overflow: "
                   << QString(*value > high ? QStringLiteral("positive") : QStringLiteral("negative"));
        return std::nullopt;
    }
    return static_cast<qint32>(*value);
}

template <>
std::optional<QString> ReadValue<QString>(const toml::table &root, std::string_view key,
                                          std::optional<ConfigLoadMode>, QList<SkippedEntry> *)
{
    const auto value = toml::at_path(root, key).value_exact<std::string>();
    if (!value)
        return std::nullopt;
    return fromUtf8(*value);
}

template <>
std::optional<LogLevel> ReadValue<LogLevel>(const toml::table &root, std::string_view key,
                                            std::optional<ConfigLoadMode>, QList<SkippedEntry> *)
{
    const auto value = toml::at_path(root, key).value_exact<std::string>();
    if (!value)
        return std::nullopt;
    for (std::size_t i = 0; i < kLogLevelEnumNames.size(); ++i) {
        if (levelFileName(i) == *value)
            return static_cast<LogLevel>(i);
    }
    return std::nullopt;
}

// The element as one line of TOML, an inline table for a table, so that it
// can be shown to the user and written back as it was.
QString InlineToml(const toml::node &element)
{
    toml::table wrapper;
    element.visit([&wrapper](const auto &value) { wrapper.insert("e", value); });
    if (auto *table = wrapper["e"].as_table())
        table->is_inline(true);
    const std::string printed = PrintToml(std::move(wrapper));
    constexpr std::string_view prefix = "e = ";
    std::string_view text = printed;
    if (text.substr(0, prefix.size()) == prefix)
        text.remove_prefix(prefix.size());
    return fromUtf8(text);
}

// Puts a skipped element back into a list as it was read.
void AppendSkipped(toml::array &array, const SkippedEntry &entry)
{
    const SafeTomlText text = MakeSafeTomlText(QByteArray("e = ") + entry.text.toUtf8());
    std::optional<toml::table> parsed;
    if (text.text) {
        try {
            parsed = toml::parse(std::string_view(*text.text));
        } catch (const toml::parse_error &) {
        }
    }
    toml::node *node = parsed ? parsed->get("e") : nullptr;
    if (!node) {
        qWarning() << "Cannot write back the settings entry" << entry.text;
        return;
    }
    if (auto *table = node->as_table())
        table->is_inline(false);
    node->visit([&array](const auto &value) { array.push_back(value); });
}

// The list as the file holds it: the entries in order, and each skipped
// element back before the entry it stood before when the file was read.
template <typename Entry, typename ToTable>
toml::array WriteList(const QList<Entry> &entries, const QList<SkippedEntry> &skipped, ToTable toTable)
{
    const qsizetype count = entries.size();
    toml::array array;
    const auto putSkippedAt = [&](qsizetype index) {
        for (const SkippedEntry &entry : skipped) {
            if (std::clamp<qsizetype>(entry.position, 0, count) == index)
                AppendSkipped(array, entry);
        }
    };
    for (qsizetype i = 0; i < count; ++i) {
        putSkippedAt(i);
        array.push_back(toTable(entries.at(i)));
    }
    putSkippedAt(count);
    return array;
}

// What the step for one list element did with it.
struct ElementOutcome
{
    enum Kind { Taken, Unusable, Conflict };
    Kind kind = Taken;
    QString reason; // why an unusable element was not used
};

// Reads the array at `key` element by element: `step` adds the entry of one
// table to the list, or says that it cannot be used or conflicts with an
// earlier entry. What the load mode makes of that is decided here, for every
// list alike: outside the per-key mode either ends the whole list; in it an
// unusable element is skipped and kept in `skipped`, a conflict is left to
// the step's adjustment. Elements that are not tables are skipped in every
// mode.
template <typename Entry, typename Step>
std::optional<QList<Entry>> ReadList(const toml::table &root, std::string_view key,
                                     std::optional<ConfigLoadMode> mode, QList<SkippedEntry> *skipped,
                                     Step step)
{
    const auto *array = toml::at_path(root, key).as_array();
    if (!array)
        return std::nullopt;
    const bool perKey = mode.value_or(LoadMode_Strict) == LoadMode_DefaultPerKey;

    QList<Entry> list;
    for (const toml::node &element : *array) {
        const auto *table = element.as_table();
        const ElementOutcome outcome =
            table ? step(*table, list, perKey)
                  : ElementOutcome{ElementOutcome::Unusable, QStringLiteral("the entry is not a table")};
        if (outcome.kind == ElementOutcome::Taken)
            continue;
        if (!perKey && table)
            return std::nullopt;
        if (outcome.kind == ElementOutcome::Unusable && skipped)
            skipped->append(SkippedEntry{InlineToml(element), outcome.reason, list.size()});
    }
    return list;
}

ElementOutcome ReadProxy(const toml::table &table, QList<ServiceProxy> &proxies)
{
    const auto name = ReadValue<QString>(table, "name");
    const auto endpoint = ReadValue<QString>(table, "endpoint");
    if (!name || !endpoint) {
        return {ElementOutcome::Unusable, name ? QStringLiteral("the entry has no endpoint text")
                                               : QStringLiteral("the entry has no name text")};
    }
    const auto proxy = ParseProxyEndpoint(*endpoint);
    if (!proxy)
        return {ElementOutcome::Unusable, ProxyEndpointFault(*endpoint)};

    ServiceProxy entry;
    entry.name = *name;
    entry.ignoreSslErrors = ReadValue<bool>(table, "ignoreSslErrors").value_or(false);
    entry.enabled = ReadValue<bool>(table, "enabled").value_or(true);
    entry.proxy = *proxy;

    // A later entry of the same name replaces the earlier one in its place.
    auto same = std::find_if(proxies.begin(), proxies.end(),
                             [&](const ServiceProxy &p) { return p.name == entry.name; });
    if (same != proxies.end())
        *same = entry;
    else
        proxies.append(entry);
    return {};
}

template <>
std::optional<QList<ServiceProxy>> ReadValue<QList<ServiceProxy>>(const toml::table &root,
                                                                  std::string_view key,
                                                                  std::optional<ConfigLoadMode> mode,
                                                                  QList<SkippedEntry> *skipped)
{
    auto proxies = ReadList<ServiceProxy>(root, key, mode, skipped,
                                          [](const toml::table &table, QList<ServiceProxy> &list, bool) {
                                              return ReadProxy(table, list);
                                          });
    if (proxies && proxies->isEmpty())
        qDebug() << "No proxies have been added";
    return proxies;
}

// Qt reads a key name it does not know (a typo such as "Ctrl+Rjturn") as an
// unknown key, which is written back as nothing.
bool IsUnreadableShortcut(const QString &text, const QKeySequence &keys)
{
    if (text.trimmed().isEmpty())
        return false;
    if (keys.isEmpty())
        return true;
    for (int i = 0; i < keys.count(); ++i) {
        if (keys[i].key() == Qt::Key_unknown)
            return true;
    }
    return false;
}

// Without a Quit hotkey the user could not end the program: take Ctrl+Q for it.
void ensureQuitHotkey(QList<ServiceHotkey> &hotkeys)
{
    const bool hasQuit = std::any_of(hotkeys.cbegin(), hotkeys.cend(), [](const ServiceHotkey &h) {
        return h.action == ActionType::Quit;
    });
    if (hasQuit)
        return;
    const QKeySequence quitKeys = QKeySequence::fromString(QStringLiteral("Ctrl+Q"), QKeySequence::PortableText);
    const QString quitName = ActionTypeToString(ActionType::Quit);
    for (ServiceHotkey &hotkey : hotkeys) {
        if (hotkey.shortcut == quitKeys) {
            qWarning() << "Action \"Quit\" not found. Replacing hotkey (" << ActionTypeToString(hotkey.action)
                       << ", " << hotkey.shortcut << ") with (" << quitName << quitKeys << ")";
            hotkey.action = ActionType::Quit;
            return;
        }
    }
    qWarning() << "Action \"Quit\" not found. Adding hotkey (" << quitName << ", " << quitKeys << ")";
    hotkeys.append(ServiceHotkey{ActionType::Quit, quitKeys, false});
}

// One hotkey element. `merged` counts, per list position, the later entries
// that repeated that entry's action or key sequence and were folded into it.
ElementOutcome ReadHotkey(const toml::table &table, QList<ServiceHotkey> &hotkeys, bool perKey,
                          QMap<qsizetype, int> &merged)
{
    const auto actionName = toml::at_path(table, "action").value_exact<std::string>();
    const auto action = actionName ? ActionTypeFromString(*actionName) : std::nullopt;
    const auto shortcut = ReadValue<QString>(table, "shortcut");
    if ((!action || !shortcut) && !perKey) {
        LOG_WARNING << "Failed to action and shortcut";
        return {ElementOutcome::Unusable, {}};
    }
    if (!action) {
        LOG_WARNING << "Failed to read action";
        return {ElementOutcome::Unusable, actionName ? QStringLiteral("there is no action \"%1\"")
                                                           .arg(fromUtf8(*actionName))
                                                     : QStringLiteral("the entry has no action text")};
    }
    if (!shortcut) {
        LOG_WARNING << "Failed to read shortcut";
        return {ElementOutcome::Unusable, QStringLiteral("the entry has no shortcut text")};
    }
    auto enabled = ReadValue<bool>(table, "enabled");
    if (!enabled) {
        LOG_TRACE << "No enabled. Defaulting to true";
        enabled = true;
    }
    const QKeySequence keys = QKeySequence::fromString(*shortcut, QKeySequence::NativeText);
    if (IsUnreadableShortcut(*shortcut, keys)) {
        qWarning().noquote() << QStringLiteral("Cannot read the shortcut \"%1\" of action \"%2\": the entry is not "
                                               "used and stays in the file as it is")
                                    .arg(*shortcut, ActionTypeToString(*action));
        return {ElementOutcome::Unusable,
                QStringLiteral("the shortcut \"%1\" names a key that does not exist").arg(*shortcut)};
    }

    const qsizetype sameAction = std::find_if(hotkeys.cbegin(), hotkeys.cend(),
                                              [&](const ServiceHotkey &h) { return h.action == *action; })
        - hotkeys.cbegin();
    const qsizetype sameKeys = std::find_if(hotkeys.cbegin(), hotkeys.cend(),
                                            [&](const ServiceHotkey &h) { return h.shortcut == keys; })
        - hotkeys.cbegin();
    const bool actionTaken = sameAction < hotkeys.size();
    const bool keysTaken = sameKeys < hotkeys.size();
    if (!actionTaken && !keysTaken) {
        hotkeys.append(ServiceHotkey{*action, keys, *enabled});
        return {};
    }
    // A conflict: the earlier entry takes what is new in this one.
    if (keysTaken && !actionTaken)
        hotkeys[sameKeys].action = *action;
    else if (actionTaken && !keysTaken)
        hotkeys[sameAction].shortcut = keys;
    ++merged[actionTaken ? sameAction : sameKeys];
    return {ElementOutcome::Conflict, {}};
}

template <>
std::optional<QList<ServiceHotkey>> ReadValue<QList<ServiceHotkey>>(const toml::table &root,
                                                                    std::string_view key,
                                                                    std::optional<ConfigLoadMode> mode,
                                                                    QList<SkippedEntry> *skipped)
{
    QMap<qsizetype, int> merged;
    auto hotkeys = ReadList<ServiceHotkey>(root, key, mode, skipped,
                                           [&merged](const toml::table &table, QList<ServiceHotkey> &list,
                                                     bool perKey) { return ReadHotkey(table, list, perKey, merged); });
    if (!hotkeys)
        return std::nullopt;
    // One line per kept entry, however many times it was repeated.
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        const ServiceHotkey &kept = hotkeys->at(it.key());
        qWarning().noquote() << QStringLiteral("Hotkey action \"%1\": entries that repeat its action or shortcut "
                                               "are dropped (%2); kept: \"%1\" on %3")
                                    .arg(ActionTypeToString(kept.action))
                                    .arg(it.value())
                                    .arg(kept.shortcut.toString(QKeySequence::PortableText));
    }
    ensureQuitHotkey(*hotkeys);
    return hotkeys;
}

// The document of a settings file, or why there is none.
struct ParsedFile
{
    std::optional<toml::table> root;
    QString error;
};

ParsedFile ParseFile(const QString &path)
{
    // Read through QFile so that a folder or an unreadable file is a clean failure.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    // The parser never sees the file's own bytes: see MakeSafeTomlText.
    const SafeTomlText text = MakeSafeTomlText(file.readAll());
    if (!text.text)
        return {std::nullopt, text.error};
    const std::string source = toUtf8(path);
    try {
        return {toml::parse(std::string_view(*text.text), std::string_view(source)), {}};
    } catch (const toml::parse_error &error) {
        return {std::nullopt, fromUtf8(error.description())};
    }
}

// Before a file that does not read is replaced, it is kept beside the new one:
// the user's text is never lost to a save. False, with the reason in
// `errorString`, when it could not be kept.
bool KeepUnreadableFile(const QString &path, QString *errorString)
{
    if (!QFileInfo::exists(path) || ParseFile(path).root)
        return true;
    const QString backup = path + QStringLiteral(".bak");
    // The older backup is replaced only by a complete copy: on a full disk it
    // stays, and so does the file. The write says why it failed.
    QFile file(path);
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (file.error() != QFileDevice::NoError) {
        qCritical() << "Cannot read the unreadable settings file" << path << "to keep it as" << backup << ":"
                    << file.errorString() << "; it is not overwritten";
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    if (!WriteFileAtomically(backup, content, {}, errorString)) {
        qCritical() << "Cannot keep the unreadable settings file" << path << "as" << backup
                    << "; it is not overwritten";
        return false;
    }
    qWarning() << "The settings file" << path << "could not be read; it is kept as" << backup
               << "before the new settings are written";
    return true;
}

} // namespace

ConfigPtr CreateDefaultConfig(const QString &path, ConfigLoadMode mode)
{
    static const std::pair<ActionType, const char *> defaults[] = {
        {ActionType::Quit, "Ctrl+Q"},
        {ActionType::ToggleVisibility, "Ctrl+H"},
        {ActionType::TogglePageMode, "Ctrl+K"},
        {ActionType::ToggleLogPanel, "Ctrl+L"},
        {ActionType::TakeScreenshot, "Ctrl+S"},
        {ActionType::Crop, "Ctrl+O"},
        {ActionType::MoveUp, "Ctrl+Up"},
        {ActionType::MoveDown, "Ctrl+Down"},
        {ActionType::MoveLeft, "Ctrl+Left"},
        {ActionType::MoveRight, "Ctrl+Right"},
        {ActionType::UndoLastAction, "Ctrl+Backspace"},
        {ActionType::SendCurrentRequest, "Ctrl+Enter"},
        {ActionType::ReloadConfig, "Ctrl+R"},
    };
    auto config = std::make_shared<Config>();
    for (const auto &[action, keys] : defaults) {
        config->hotkeys.append(ServiceHotkey{
            action, QKeySequence::fromString(QString::fromLatin1(keys), QKeySequence::NativeText), true});
    }
    config->path = path;
    config->loadMode = mode;
    return config;
}

ConfigPtr ReadConfig(const toml::table &root, ConfigLoadMode mode, const std::optional<QString> &path,
                     const CancellationCheck &isCanceled)
{
    const QString filePath = path.value_or(QString());
    Config result;
    result.path = filePath;
    result.loadMode = mode;

    // Reads one key into its field; false ends the whole read with `outcome`.
    ConfigPtr outcome;
    auto step = [&](auto &field, std::string_view key, QList<SkippedEntry> *skipped = nullptr) -> bool {
        if (isCanceled && isCanceled()) {
            qWarning() << "App config loading canceled";
            outcome = nullptr;
            return false;
        }
        using Field = std::decay_t<decltype(field)>;
        const auto value = ReadValue<Field>(root, key, mode, skipped);
        if (value) {
            field = *value;
            return true;
        }
        if (mode == LoadMode_Strict) {
            outcome = nullptr;
            return false;
        }
        if (mode == LoadMode_DefaultOnError) {
            outcome = CreateDefaultConfig(filePath, LoadMode_DefaultOnError);
            return false;
        }
        return true;
    };

    if (!step(result.excludeFromCapture, "General.excludeFromCapture")
        || !step(result.saveScreenshots, "General.saveScreenshots")
        || !step(result.asyncMode, "Logging.asyncMode")
        || !step(result.maxQueueSize, "Logging.maxQueueSize")
        || !step(result.minLevel, "Logging.minLevel")
        || !step(result.proxies, "Proxies", &result.skippedProxies)
        || !step(result.hotkeys, "Hotkeys", &result.skippedHotkeys))
        return outcome;
    return std::make_shared<Config>(std::move(result));
}

ConfigPtr LoadConfigFromFileImpl(const QString &path, ConfigLoadMode mode, const CancellationCheck &isCanceled)
{
    if (!QFileInfo::exists(path)) {
        qWarning() << "AppConfig file not found at:" << path;
        switch (mode) {
        case LoadMode_Strict:
            qInfo() << "File doesn't exist, default mode is chosen, returning nullptr";
            return nullptr;
        case LoadMode_DefaultOnError:
        case LoadMode_DefaultPerKey:
            qInfo() << "Using default application configuration as app config file doesn't exist.";
            return CreateDefaultConfig(QString(), LoadMode_Strict);
        }
        qCritical() << "Unrecognized ConfigLoadMode, software issue. Contact developers immediately.";
        return nullptr;
    }

    const ParsedFile parsed = ParseFile(path);
    if (!parsed.root) {
        qCritical() << "Error with parsing app config file at " << path << "(description:" << parsed.error << ")";
        if (mode == LoadMode_Strict)
            return nullptr;
        ConfigPtr defaults = CreateDefaultConfig(QString(), LoadMode_Strict);
        defaults->readError = parsed.error;
        return defaults;
    }
    if (parsed.root->empty())
        qWarning() << "The settings file" << path << "is empty: it sets no proxies and no hotkeys";
    return ReadConfig(*parsed.root, mode, path, isCanceled);
}

ConfigPtr LoadConfigFromFile(const QString &path, ConfigLoadMode mode)
{
    return LoadConfigFromFileImpl(path, mode);
}

QFuture<ConfigPtr> LoadConfigFromFileAsync(const QString &path, ConfigLoadMode mode)
{
    return QtConcurrent::run(QThreadPool::globalInstance(), [path, mode](QPromise<ConfigPtr> &promise) {
        promise.addResult(LoadConfigFromFileImpl(path, mode, [&promise] { return promise.isCanceled(); }));
    });
}

bool SaveConfigToFile(const QString &path, const ConstConfigPtr &config, QString *errorString)
{
    if (!config) {
        qWarning() << "SaveConfigToFile failed: provided config pointer is null.";
        if (errorString)
            *errorString = QStringLiteral("there are no settings to write");
        return false;
    }

    toml::array hotkeys = WriteList(config->hotkeys, config->skippedHotkeys, [](const ServiceHotkey &hotkey) {
        return toml::table{
            {"action", toUtf8(ActionTypeToString(hotkey.action))},
            {"shortcut", toUtf8(hotkey.shortcut.toString(QKeySequence::PortableText))},
            {"enabled", hotkey.enabled},
        };
    });
    toml::array proxies = WriteList(config->proxies, config->skippedProxies, [](const ServiceProxy &proxy) {
        return toml::table{
            {"name", toUtf8(proxy.name)},
            {"endpoint", toUtf8(ProxyEndpointToString(proxy.proxy))},
            {"enabled", proxy.enabled},
            {"ignoreSslErrors", proxy.ignoreSslErrors},
        };
    });
    // Only Trace…Max have names; anything else would read past the table.
    std::size_t level = static_cast<std::size_t>(config->minLevel);
    if (config->minLevel < LogLevel_Trace || config->minLevel > LogLevel_Max) {
        LOG_WARNING("Unknown minimum log level {}, writing \"Trace\" instead",
                    static_cast<qint32>(config->minLevel));
        level = LogLevel_Trace;
    }

    toml::table root;
    root.insert("General", toml::table{
                               {"excludeFromCapture", config->excludeFromCapture},
                               {"saveScreenshots", config->saveScreenshots},
                           });
    root.insert("Logging", toml::table{
                               {"asyncMode", config->asyncMode},
                               {"maxQueueSize", static_cast<std::int64_t>(config->maxQueueSize)},
                               {"minLevel", std::string(levelFileName(level))},
                           });
    root.insert("Proxies", std::move(proxies));
    root.insert("Hotkeys", std::move(hotkeys));

    // A text file ends with a line break: a table appended by hand (cat >>)
    // then starts on a line of its own instead of breaking the last one.
    const std::string text = PrintToml(std::move(root)) + '\n';
    if (!KeepUnreadableFile(path, errorString))
        return false;
    return WriteFileAtomically(path, text, {}, errorString);
}

QString UnreadableSettingsText(const QString &reason)
{
    return QStringLiteral("settings.toml could not be read: %1; the program runs on the defaults until you save")
        .arg(reason);
}

} // namespace AppConfig
