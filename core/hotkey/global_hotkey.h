#pragma once

#include <QKeySequence>
#include <QMetaType>
#include <QObject>

// A system-wide key combination: while registered, pressing it anywhere on the
// desktop emits activated(), and letting go of its key emits released().
// All hotkeys of the process share one back end (GlobalHotkeyPrivate).
class GlobalHotkey : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool registered READ isRegistered WRITE setRegistered NOTIFY registeredChanged)
    Q_PROPERTY(QKeySequence shortcut READ shortcut WRITE setShortcut RESET resetShortcut)

public:
    // A combination in the system's terms: a Windows virtual-key code and
    // MOD_* flags (MOD_ALT 0x1, MOD_CONTROL 0x2, MOD_SHIFT 0x4, MOD_WIN 0x8).
    struct NativeShortcut
    {
        quint32 key = 0;
        quint32 modifier = 0;
        bool valid = false;

        NativeShortcut() = default;
        NativeShortcut(quint32 key, quint32 modifier)
            : key(key)
            , modifier(modifier)
            , valid(true)
        {
        }

        // The Qt combination this stands for (Qt::Key_unknown without one).
        QKeyCombination toKeyCombination() const;

        friend bool operator==(const NativeShortcut &, const NativeShortcut &) = default;
    };

    explicit GlobalHotkey(QObject *parent = nullptr);
    explicit GlobalHotkey(const QKeySequence &shortcut, bool autoRegister = false,
                          QObject *parent = nullptr);
    ~GlobalHotkey() override;

    // Empty while no key is set.
    QKeySequence shortcut() const;
    Qt::Key keyCode() const { return m_keyCode; }
    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }
    NativeShortcut nativeShortcut() const { return m_nativeShortcut; }
    bool isRegistered() const { return m_registered; }

    // Off: registered combinations reach the focused window as ordinary key
    // presses instead of activating (used while a shortcut is being typed).
    static void setGlobalHotkeysActive(bool active);
    static bool isGlobalHotkeysActive();

public slots:
    bool setRegistered(bool registered);
    bool setShortcut(const QKeySequence &shortcut, bool autoRegister = false);
    bool setShortcut(Qt::Key keyCode, Qt::KeyboardModifiers modifiers, bool autoRegister = false);
    bool resetShortcut();
    bool setNativeShortcut(GlobalHotkey::NativeShortcut nativeShortcut, bool autoRegister = false);

signals:
    void activated();
    void released();
    void registeredChanged(bool registered);

private:
    friend class GlobalHotkeyPrivate;

    void clearShortcut();

    Qt::Key m_keyCode = Qt::Key_unknown;
    Qt::KeyboardModifiers m_modifiers;
    NativeShortcut m_nativeShortcut;
    bool m_registered = false;
};

Q_DECLARE_METATYPE(GlobalHotkey::NativeShortcut)

inline size_t qHash(const GlobalHotkey::NativeShortcut &shortcut, size_t seed = 0) noexcept
{
    return qHashMulti(seed, shortcut.key, shortcut.modifier);
}
