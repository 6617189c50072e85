#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

// Actions a hotkey can trigger. The names are written to the settings file
// and shown in the hotkey table, so they must never change.
enum class ActionType : qint32 {
    Quit,
    ToggleVisibility,
    TogglePageMode,
    ToggleLogPanel,
    TakeScreenshot,
    Crop,
    MoveUp,
    MoveDown,
    MoveLeft,
    MoveRight,
    UndoLastAction,
    SendCurrentRequest,
    ReloadConfig,
    Test1,
    Test2,
    Test3,
    Test4,
    Test5,
    Test6,
    Max
};
Q_DECLARE_METATYPE(ActionType)

inline constexpr std::array<std::string_view, 20> kActionTypeNames = {
    "Quit", "ToggleVisibility", "TogglePageMode", "ToggleLogPanel", "TakeScreenshot",
    "Crop", "MoveUp", "MoveDown", "MoveLeft", "MoveRight", "UndoLastAction",
    "SendCurrentRequest", "ReloadConfig", "Test1", "Test2", "Test3", "Test4",
    "Test5", "Test6", "Max"};

// The name of an action; empty for any value outside the table.
inline QString ActionTypeToString(ActionType action)
{
    const auto index = static_cast<qint32>(action);
    if (index < 0 || index >= static_cast<qint32>(kActionTypeNames.size()))
        return {};
    const auto name = kActionTypeNames[static_cast<size_t>(index)];
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Exact, case-sensitive look-up of a name; "Max" is a valid name.
inline std::optional<ActionType> ActionTypeFromString(std::string_view name)
{
    for (size_t i = 0; i < kActionTypeNames.size(); ++i) {
        if (kActionTypeNames[i] == name)
            return static_cast<ActionType>(i);
    }
    return std::nullopt;
}

inline std::optional<ActionType> ActionTypeFromString(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    return ActionTypeFromString(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

inline size_t qHash(ActionType action, size_t seed = 0) noexcept
{
    return qHash(static_cast<qint32>(action), seed);
}
