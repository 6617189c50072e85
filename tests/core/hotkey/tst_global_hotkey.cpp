// GlobalHotkey and its back end over the fake platform: the Windows key model
// (virtual keys, MOD_* flags, ids), shared registrations, refusals, paused
// mode and release polling.

#include "core/hotkey/global_hotkey.h"
#include "core/hotkey/global_hotkey_p.h"
#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "core/platform/virtual_keys.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <memory>

using NativeShortcut = GlobalHotkey::NativeShortcut;
using Platform::FakePlatform;

namespace {

// Records the key events a window receives.
class KeyRecorder : public QWindow
{
public:
    // Copies each field out of the QKeyEvent, so the checks can run after the event object is
    // gone.
    struct Key
    {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
        int count;
    };
    // Kept in arrival order. pausedPostsKeysToFocusWindow expects a press followed by a release
    // for each posted hotkey.
    QList<Key> keys;

protected:
    void keyPressEvent(QKeyEvent *e) override { record(e); }
    void keyReleaseEvent(QKeyEvent *e) override { record(e); }

private:
    void record(QKeyEvent *e)
    {
        keys.append({e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), e->count()});
    }
};

} // namespace

// One FakePlatform serves the whole run. cleanup() requires each test to leave the system table
// empty, and it resets refusals, unregister errors, held keys and the paused flag for the next
// test.
class TestGlobalHotkey : public QObject
{
    Q_OBJECT

private:
    // Installed in initTestCase before anything creates the back end. Its hotkeys table maps each
    // hotkey id to the modifier flags and virtual key that were registered.
    FakePlatform m_platform;
    GlobalHotkeyPrivate *backend() { return GlobalHotkeyPrivate::instance(); }

    // Acts as the system reporting a hotkey press with a virtual key and MOD_* flags. Handling is
    // queued, so the tests wait with QTRY or qWait before checking signals.
    static void press(quint32 vk, quint32 modifiers) { FakePlatform::deliverHotkey(vk, modifiers); }

private slots:
    void initTestCase()
    {
        // Before the back end exists: it takes the platform on creation.
        Platform::SetCurrent(&m_platform);
        // First used from another thread, the back end and its poll timer
        // still belong to the GUI thread (releasePolling shows the timer).
        GlobalHotkeyPrivate *created = nullptr;
        // The lambda writes created by reference. The test reads it only after wait() has returned
        // true, when the worker has finished.
        QThread *worker = QThread::create([&created] { created = GlobalHotkeyPrivate::instance(); });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        QVERIFY(created);
        // The singleton was first asked for on the worker, yet it lives in the GUI thread.
        QCOMPARE(created->thread(), thread());
    }

    void cleanup()
    {
        // Fails the test that just ran if any registration is still in the fake table, so each
        // test must unregister or destroy its hotkeys.
        QVERIFY2(m_platform.hotkeys.empty(), "a test left a system registration behind");
        m_platform.refusedHotkeys.clear();
        m_platform.unregisterError.clear();
        m_platform.keysDown.clear();
        GlobalHotkey::setGlobalHotkeysActive(true);
    }

    // Each row gives a sequence, the expected virtual key, MOD_* flags and id. In these rows the
    // flags are 1 Alt, 2 Ctrl, 4 Shift and 8 Meta. Every expected id equals 0x7000 plus the flags
    // shifted left by eight plus the virtual key, for example Ctrl+Q: 0x7000 + 0x200 + 0x51 =
    // 0x7251.
    void conversion_data()
    {
        QTest::addColumn<QKeySequence>("sequence");
        QTest::addColumn<quint32>("vk");
        QTest::addColumn<quint32>("modifier");
        QTest::addColumn<int>("id");

        QTest::newRow("Ctrl+Q") << QKeySequence("Ctrl+Q") << 0x51u << 0x2u << 0x7251;
        QTest::newRow("Ctrl+Return") << QKeySequence(Qt::CTRL | Qt::Key_Return) << 0x0Du << 0x2u << 0x720D;
        // Enter converts to the same 0x0D key and the same id as Return, which is what lets
        // sharedRegistration share one system registration.
        QTest::newRow("Ctrl+Enter") << QKeySequence(Qt::CTRL | Qt::Key_Enter) << 0x0Du << 0x2u << 0x720D;
        QTest::newRow("Ctrl+Up") << QKeySequence(Qt::CTRL | Qt::Key_Up) << 0x26u << 0x2u << 0x7226;
        QTest::newRow("Print is VK_PRINT") << QKeySequence(Qt::Key_Print) << 0x2Au << 0u << 0x702A;
        QTest::newRow("all modifiers")
            << QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_F5)
            << 0x74u << 0xFu << 0x7F74;
        // KeypadModifier adds no flag, so only Alt's 0x1 remains: 0x7000 + 0x100 + 0x35 = 0x7135.
        QTest::newRow("keypad bit ignored")
            << QKeySequence(QKeyCombination(Qt::KeypadModifier | Qt::AltModifier, Qt::Key_5)) << 0x35u << 0x1u << 0x7135;
        // Key_Exclam is expected as 0x31 with only the Ctrl flag, so no Shift flag is added for
        // the shifted character.
        QTest::newRow("shifted character gives its plain key")
            << QKeySequence(Qt::CTRL | Qt::Key_Exclam) << 0x31u << 0x2u << 0x7231;
        QTest::newRow("F24") << QKeySequence(Qt::Key_F24) << 0x87u << 0u << 0x7087;
        QTest::newRow("layout key, not the table (Period)")
            << QKeySequence(Qt::Key_Period) << 0xBEu << 0u << 0x70BE;
        // The expected virtual key 0xC8 is Qt::Key_Egrave's own value.
        QTest::newRow("Latin-1 without a layout key is its own value")
            << QKeySequence(Qt::Key_Egrave) << 0xC8u << 0u << 0x70C8;
    }

    void conversion()
    {
        QFETCH(QKeySequence, sequence);
        QFETCH(quint32, vk);
        QFETCH(quint32, modifier);
        QFETCH(int, id);

        // With true the constructor registers at once, as the next check confirms.
        GlobalHotkey hotkey(sequence, true);
        QVERIFY(hotkey.isRegistered());
        QCOMPARE(hotkey.nativeShortcut(), NativeShortcut(vk, modifier));
        QCOMPARE(GlobalHotkeyPrivateWin::hotkeyId(hotkey.nativeShortcut()), id);
        QCOMPARE(m_platform.hotkeys.size(), size_t(1));
        QCOMPARE(m_platform.hotkeys.begin()->first, id);
        // The fake stores a registration as modifier first, then virtual key.
        QCOMPARE(m_platform.hotkeys.begin()->second, (FakePlatform::Registration{modifier, vk}));
    }

    // Goes the other way, from virtual key and flags back to a Qt key combination. 0x0D comes back
    // as Key_Return even though Key_Enter also converts to 0x0D.
    void toKeyCombination_data()
    {
        QTest::addColumn<quint32>("vk");
        QTest::addColumn<quint32>("modifier");
        QTest::addColumn<QKeyCombination>("combination");

        QTest::newRow("tab, first row") << 0x09u << 0x4u << (Qt::SHIFT | Qt::Key_Tab);
        QTest::newRow("return, first row") << 0x0Du << 0x2u << (Qt::CTRL | Qt::Key_Return);
        QTest::newRow("print") << 0x2Au << 0u << QKeyCombination(Qt::Key_Print);
        QTest::newRow("letter") << 0x48u << 0x9u << (Qt::ALT | Qt::META | Qt::Key_H);
        QTest::newRow("digit") << 0x37u << 0u << QKeyCombination(Qt::Key_7);
        // With no Qt key for 0xBA, the result is Key_unknown, and the Ctrl modifier is still kept.
        QTest::newRow("OEM key has no Qt key") << 0xBAu << 0x2u << (Qt::CTRL | Qt::Key_unknown);
    }

    void toKeyCombination()
    {
        QFETCH(quint32, vk);
        QFETCH(quint32, modifier);
        QFETCH(QKeyCombination, combination);
        QCOMPARE(NativeShortcut(vk, modifier).toKeyCombination(), combination);
    }

    void nativeShortcutValueSemantics()
    {
        // A default NativeShortcut is invalid, while (0, 0) is valid. Validity takes part in
        // equality, so the two compare unequal.
        QVERIFY(!NativeShortcut().valid);
        QVERIFY(NativeShortcut(0, 0).valid);
        QVERIFY(NativeShortcut() != NativeShortcut(0, 0));
        QCOMPARE(qHash(NativeShortcut(0x51, 2)), qHash(NativeShortcut(0x51, 2)));
        // The type is registered with the meta-type system under its qualified name.
        QCOMPARE(QMetaType::fromName("GlobalHotkey::NativeShortcut"),
                 QMetaType::fromType<NativeShortcut>());
    }

    // Two hotkeys whose sequences convert to the same native shortcut share one system
    // registration. Destroying one leaves it in place, and only destroying the last removes it.
    void sharedRegistration()
    {
        auto enter = std::make_unique<GlobalHotkey>(QKeySequence(Qt::CTRL | Qt::Key_Enter), true);
        auto ret = std::make_unique<GlobalHotkey>(QKeySequence(Qt::CTRL | Qt::Key_Return), true);
        QVERIFY(enter->isRegistered() && ret->isRegistered());
        QCOMPARE(m_platform.hotkeys.size(), size_t(1));

        QSignalSpy enterSpy(enter.get(), &GlobalHotkey::activated);
        QSignalSpy retSpy(ret.get(), &GlobalHotkey::activated);
        press(Vk::Return, Platform::ModControl);
        // Delivered queued, never inside the native event filter.
        QCOMPARE(enterSpy.size(), 0);
        QTRY_COMPARE(enterSpy.size(), 1);
        QTRY_COMPARE(retSpy.size(), 1);

        const int unregisterCalls = m_platform.unregisterCalls;
        enter.reset();
        // The unchanged unregisterCalls count shows the first destruction never reached the
        // platform.
        QCOMPARE(m_platform.unregisterCalls, unregisterCalls);
        QCOMPARE(m_platform.hotkeys.size(), size_t(1));
        press(Vk::Return, Platform::ModControl);
        QTRY_COMPARE(retSpy.size(), 2);

        ret.reset();
        QVERIFY(m_platform.hotkeys.empty());
    }

    void refusedRegistration()
    {
        // refusedHotkeys is keyed by {modifier, virtual key}. Its text appears after "Error:" in
        // the warning.
        m_platform.refusedHotkeys[{Platform::ModControl, 0x51}] = "Hot key is already registered.";
        QTest::ignoreMessage(QtWarningMsg,
                             "Failed to register Ctrl+Q. Error: Hot key is already registered.");
        GlobalHotkey hotkey(QKeySequence("Ctrl+Q"), true);
        QVERIFY(!hotkey.isRegistered());
        // The sequence is kept although the system refused it, so a later setRegistered(true) can
        // retry without setting it again.
        QCOMPARE(hotkey.shortcut(), QKeySequence("Ctrl+Q"));

        // Once the other program lets go, registering again works.
        m_platform.refusedHotkeys.clear();
        QSignalSpy changed(&hotkey, &GlobalHotkey::registeredChanged);
        // Each change of the registered state emits registeredChanged with the new value: true
        // here, false below.
        QVERIFY(hotkey.setRegistered(true));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toBool(), true);
        QVERIFY(hotkey.setRegistered(false));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().first().toBool(), false);
    }

    void refusedUnregistration()
    {
        GlobalHotkey hotkey(QKeySequence("Alt+U"), true);
        QVERIFY(hotkey.isRegistered());
        // Makes the next unregister call on the fake fail with this text.
        m_platform.unregisterError = "Access is denied.";
        QSignalSpy changed(&hotkey, &GlobalHotkey::registeredChanged);
        QTest::ignoreMessage(QtWarningMsg, "Failed to unregister Alt+U. Error: Access is denied.");
        // setRegistered reports the failure, yet the hotkey counts as unregistered and
        // registeredChanged fires once.
        QVERIFY(!hotkey.setRegistered(false));
        // Out of the table all the same, and the property says so.
        QVERIFY(!hotkey.isRegistered());
        QCOMPARE(changed.size(), 1);
        m_platform.unregisterError.clear();
        // The failed unregister left the entry in the fake table. Clearing it here keeps cleanup's
        // empty-table check from failing.
        m_platform.hotkeys.clear();
    }

    void setters()
    {
        GlobalHotkey hotkey;
        QVERIFY(hotkey.shortcut().isEmpty());
        // A default-constructed hotkey has no shortcut, so registering fails.
        QVERIFY(!hotkey.setRegistered(true)); // nothing to register

        QVERIFY(hotkey.setShortcut(QKeySequence("Ctrl+A")));
        QVERIFY(!hotkey.isRegistered());
        QVERIFY(hotkey.setRegistered(true));
        // Registered: changing needs autoRegister.
        QVERIFY(!hotkey.setShortcut(QKeySequence("Ctrl+B")));
        QCOMPARE(hotkey.shortcut(), QKeySequence("Ctrl+A"));
        // With autoRegister the hotkey moves to Ctrl+B. The table still holds one entry, now with
        // virtual key 0x42.
        QVERIFY(hotkey.setShortcut(QKeySequence("Ctrl+B"), true));
        QVERIFY(hotkey.isRegistered());
        QCOMPARE(m_platform.hotkeys.size(), size_t(1));
        QCOMPARE(m_platform.hotkeys.begin()->second.virtualKey, 0x42u);

        QTest::ignoreMessage(QtWarningMsg, "Keysequences with multiple shortcuts are not allowed! "
                                           "Only the first shortcut will be used!");
        // A sequence with several chords keeps only its first chord, and a warning is logged.
        QVERIFY(hotkey.setShortcut(QKeySequence("Ctrl+C, Ctrl+D"), true));
        QCOMPARE(hotkey.shortcut(), QKeySequence("Ctrl+C"));

        // Setting an empty sequence unregisters and clears the shortcut.
        QVERIFY(hotkey.setShortcut(QKeySequence()));
        QVERIFY(!hotkey.isRegistered());
        QVERIFY(hotkey.shortcut().isEmpty());
        QVERIFY(m_platform.hotkeys.empty());

        // Setting the native form directly registers without filling in shortcut(), which stays
        // empty.
        QVERIFY(hotkey.setNativeShortcut(NativeShortcut(0x70, Platform::ModShift), true));
        QVERIFY(hotkey.isRegistered());
        QVERIFY(hotkey.shortcut().isEmpty());
        // resetShortcut unregisters and leaves the native shortcut invalid.
        QVERIFY(hotkey.resetShortcut());
        QVERIFY(!hotkey.isRegistered());
        QVERIFY(!hotkey.nativeShortcut().valid);

        // Through the meta-object, as a property.
        QVERIFY(hotkey.setProperty("shortcut", QKeySequence("Meta+S")));
        QCOMPARE(hotkey.property("shortcut").value<QKeySequence>(), QKeySequence("Meta+S"));
        QVERIFY(hotkey.setProperty("registered", true));
        QVERIFY(hotkey.isRegistered());
    }

    void unmappableKey()
    {
        // Launch5 has no native key. The warning names the key and modifiers, and the hotkey keeps
        // no shortcut at all rather than the requested one.
        QTest::ignoreMessage(QtWarningMsg,
                             "Unable to map shortcut to native keys. Key: Qt::Key_Launch5 "
                             "Modifiers: QFlags<Qt::KeyboardModifier>(ControlModifier)");
        GlobalHotkey hotkey(QKeySequence(Qt::CTRL | Qt::Key_Launch5), true);
        QVERIFY(!hotkey.isRegistered());
        QVERIFY(hotkey.shortcut().isEmpty());
        QVERIFY(!hotkey.nativeShortcut().valid);
    }

    // keysDown stands for the keys physically held (0x51 Q, 0x11 Ctrl). released is emitted once
    // per activation, once polling sees the main key up.
    void releasePolling()
    {
        GlobalHotkey hotkey(QKeySequence("Ctrl+Q"), true);
        QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
        QSignalSpy released(&hotkey, &GlobalHotkey::released);

        m_platform.keysDown = {0x51, 0x11};
        press(0x51, Platform::ModControl);
        press(0x51, Platform::ModControl); // the keyboard repeats while Q is held
        QTRY_COMPARE(activated.size(), 2);
        // Waits long enough for several polls while Q is still down, and no release may arrive.
        QTest::qWait(120);
        QCOMPARE(released.size(), 0);

        // Q let go, Ctrl still held: only the main key counts.
        m_platform.keysDown = {0x11};
        // Two activations give two releases. The wait after it shows no more follow.
        QTRY_COMPARE(released.size(), 2);
        QTest::qWait(120);
        QCOMPARE(released.size(), 2);
    }

    // While global hotkeys are inactive, a hotkey press is not emitted as activated. Instead it
    // becomes a key press and a key release posted to the active window.
    void pausedPostsKeysToFocusWindow()
    {
        KeyRecorder window;
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        GlobalHotkey hotkey(QKeySequence("Ctrl+H"), true);
        // Registered only so its press reaches the back end. Its virtual key converts to
        // Key_unknown, so nothing is posted for it.
        GlobalHotkey oem(QKeySequence(Qt::CTRL | Qt::Key_Semicolon), true);
        QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
        GlobalHotkey::setGlobalHotkeysActive(false);
        QVERIFY(!GlobalHotkey::isGlobalHotkeysActive());

        press(0x48, Platform::ModControl);
        press(Vk::Oem1, Platform::ModControl); // no Qt key: dropped
        QTRY_COMPARE(window.keys.size(), 2);
        // The extra wait shows that the Oem1 press produced no events, not that they were merely
        // late.
        QTest::qWait(50);
        QCOMPARE(window.keys.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const KeyRecorder::Key &key = window.keys[i];
            QCOMPARE(key.type, i == 0 ? QEvent::KeyPress : QEvent::KeyRelease);
            QCOMPARE(key.key, int(Qt::Key_H));
            QCOMPARE(key.modifiers, Qt::ControlModifier);
            // The event text is the sequence's portable text, not a typed character.
            QCOMPARE(key.text, QStringLiteral("Ctrl+H"));
            QVERIFY(!key.autoRepeat);
            QCOMPARE(key.count, 1);
        }
        QCOMPARE(activated.size(), 0);

        GlobalHotkey::setGlobalHotkeysActive(true);
        press(0x48, Platform::ModControl);
        QTRY_COMPARE(activated.size(), 1);
        // Once active again, the press emits activated and posts nothing more to the window.
        QCOMPARE(window.keys.size(), 2);
    }

    // The hotkey is built on a worker and moved to the GUI thread. Its registration goes through
    // the GUI thread and blocks the worker until it is done.
    void otherThreadCallsThroughTheGuiThread()
    {
        std::unique_ptr<GlobalHotkey> hotkey;
        QThread *worker = QThread::create([&hotkey] {
            hotkey = std::make_unique<GlobalHotkey>(QKeySequence("Ctrl+T"), true);
            hotkey->moveToThread(qApp->thread());
        });
        worker->start();
        // A plain wait() would block the GUI thread that the worker's calls are waiting on.
        // QTRY_VERIFY keeps the event loop spinning instead.
        QTRY_VERIFY(worker->isFinished()); // the blocking calls need this loop running
        delete worker;
        QVERIFY(hotkey->isRegistered());
        // 0x7254 is Ctrl+T by the same rule: 0x7000 + 0x200 + 0x54.
        QCOMPARE(m_platform.hotkeys.count(0x7254), size_t(1));
        hotkey.reset();
    }
};

QTEST_MAIN(TestGlobalHotkey)
#include "tst_global_hotkey.moc"
