// Global hotkeys on a real X server (Xvfb): grabs on the root window, keys
// injected through XTEST on a connection of the test's own, key state polled
// from the server.

#include "core/hotkey/global_hotkey.h"
#include "core/hotkey_manager.h"
#include "core/platform/platform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
// After Qt: X11 macros clash with Qt names.
#include <X11/keysym.h>

namespace {

// Another X client: types keys through XTEST and can hold grabs of its own.
class OtherClient
{
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_symbols(xcb_key_symbols_alloc(m_connection))
    {
    }
    ~OtherClient()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    bool isValid() const { return !xcb_connection_has_error(m_connection) && m_symbols; }

    xcb_keycode_t keycode(xcb_keysym_t keysym) const
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        const xcb_keycode_t code = codes ? *codes : 0;
        std::free(codes);
        return code;
    }

    void key(xcb_keysym_t keysym, bool down)
    {
        xcb_test_fake_input(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(keysym),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_aux_sync();
        if (down)
            m_held.insert(keysym);
        else
            m_held.remove(keysym);
    }

    // After a case that stopped midway: no key held and CapsLock off, so
    // the next case starts from a quiet keyboard. True when anything changed.
    bool resetKeyboard()
    {
        const bool held = !m_held.isEmpty();
        for (xcb_keysym_t keysym : QSet<xcb_keysym_t>(m_held))
            key(keysym, false);
        const bool locked = capsLockOn();
        if (locked)
            tap(XK_Caps_Lock);
        return held || locked;
    }

    // The server's modifier state, as any client sees it with the pointer.
    bool capsLockOn()
    {
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, root()), nullptr);
        const bool on = reply && (reply->mask & XCB_MOD_MASK_LOCK);
        std::free(reply);
        return on;
    }

    void tap(xcb_keysym_t keysym)
    {
        key(keysym, true);
        key(keysym, false);
    }

    // True when the combination was free for this client to take.
    bool grab(xcb_keysym_t keysym, uint16_t modifiers)
    {
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 0, root(), modifiers, keycode(keysym),
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return !error;
    }

    void ungrab(xcb_keysym_t keysym, uint16_t modifiers)
    {
        xcb_ungrab_key(m_connection, keycode(keysym), root(), modifiers);
        xcb_aux_sync();
    }

    // The server repeats a held key after a delay; a slow run must not turn
    // one press into several.
    void setAutoRepeat(bool on)
    {
        const uint32_t mode = on ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF;
        xcb_change_keyboard_control(m_connection, XCB_KB_AUTO_REPEAT_MODE, &mode);
        xcb_aux_sync();
    }

    // Takes and gives back the combination with CapsLock and with NumLock.
    bool lockVariantsFree(xcb_keysym_t keysym, uint16_t modifiers)
    {
        bool free = true;
        for (uint16_t lock : {XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2}) {
            if (grab(keysym, modifiers | lock))
                ungrab(keysym, modifiers | lock);
            else
                free = false;
        }
        return free;
    }

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

private:
    // Waits until the server has handled everything sent so far.
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
    xcb_key_symbols_t *m_symbols;
    QSet<xcb_keysym_t> m_held;
};

class KeyRecorder : public QWidget
{
public:
    QList<std::pair<QEvent::Type, QKeyCombination>> keys;
    QStringList texts;

protected:
    void keyPressEvent(QKeyEvent *e) override { record(e); }
    void keyReleaseEvent(QKeyEvent *e) override { record(e); }

private:
    void record(QKeyEvent *e)
    {
        keys.append({e->type(), e->keyCombination()});
        texts.append(e->text());
    }
};

} // namespace

class TestX11Hotkey : public QObject
{
    Q_OBJECT

private:
    OtherClient m_client;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_client.isValid());
    }

    void init() { m_client.setAutoRepeat(false); }

    void cleanup()
    {
        // The hotkey layer polls for the release of a hotkey it reported:
        // it must see the keys go up before the next case presses them.
        if (m_client.resetKeyboard())
            QTest::qWait(150);
        GlobalHotkey::setGlobalHotkeysActive(true);
    }

    void keyboardLayout()
    {
        Platform::IPlatform *platform = Platform::Current();
        QCOMPARE(platform->keyScan(u'q'), 0x51);
        QCOMPARE(platform->keyScan(u'Q'), 0x151);
        QCOMPARE(platform->keyScan(u'!'), 0x131);
        QCOMPARE(platform->keyScan(u'.'), 0xBE);
        QCOMPARE(platform->keyScan(u'\u4e2d'), -1);
    }

    void pressAndRelease_data()
    {
        QTest::addColumn<bool>("capsLock");
        QTest::newRow("plain") << false;
        QTest::newRow("with CapsLock on") << true;
    }

    void pressAndRelease()
    {
        QFETCH(bool, capsLock);
        GlobalHotkey hotkey(QKeySequence("Ctrl+Q"), true);
        QVERIFY(hotkey.isRegistered());
        QVERIFY(!m_client.lockVariantsFree(XK_q, XCB_MOD_MASK_CONTROL));
        QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
        QSignalSpy released(&hotkey, &GlobalHotkey::released);

        if (capsLock)
            m_client.tap(XK_Caps_Lock);
        m_client.key(XK_Control_L, true);
        m_client.key(XK_q, true);
        QTRY_COMPARE(activated.size(), 1);
        QTest::qWait(150);
        QCOMPARE(released.size(), 0);
        // Q let go while Ctrl is still held.
        m_client.key(XK_q, false);
        QTRY_COMPARE(released.size(), 1);
        m_client.key(XK_Control_L, false);
        if (capsLock)
            m_client.tap(XK_Caps_Lock);
        QCOMPARE(activated.size(), 1);

        // Unregistered: the combination is given back to the server.
        QVERIFY(hotkey.setRegistered(false));
        QVERIFY(m_client.lockVariantsFree(XK_q, XCB_MOD_MASK_CONTROL));
        m_client.key(XK_Control_L, true);
        m_client.tap(XK_q);
        m_client.key(XK_Control_L, false);
        QTest::qWait(100);
        QCOMPARE(activated.size(), 1);
    }

    void heldByAnotherClient()
    {
        QVERIFY(m_client.grab(XK_w, XCB_MOD_MASK_CONTROL));
        QTest::ignoreMessage(QtWarningMsg, "Failed to register Ctrl+W. Error: BadAccess "
                                           "(attempt to access private resource denied)");
        GlobalHotkey hotkey(QKeySequence("Ctrl+W"), true);
        QVERIFY(!hotkey.isRegistered());
        // All or nothing: the CapsLock and NumLock variants, which were free,
        // were given back.
        QVERIFY(m_client.lockVariantsFree(XK_w, XCB_MOD_MASK_CONTROL));
        m_client.ungrab(XK_w, XCB_MOD_MASK_CONTROL);
        QVERIFY(hotkey.setRegistered(true));
    }

    void noKeyOnTheKeyboard()
    {
        // A Latin-1 key that the US layout lacks registers as its own value.
        QTest::ignoreMessage(QtWarningMsg, "Failed to register \u00C8. Error: No key of the "
                                           "keyboard gives virtual key 0xC8");
        GlobalHotkey hotkey(QKeySequence(Qt::Key_Egrave), true);
        QVERIFY(!hotkey.isRegistered());
    }

    void heldKeyRepeats()
    {
        m_client.setAutoRepeat(true);
        QVERIFY(HotkeyManager::instance()->registerAction(ActionType::MoveRight,
                                                          QKeySequence("Ctrl+Right")));
        QSignalSpy triggered(HotkeyManager::instance(), &HotkeyManager::actionTriggered);
        m_client.key(XK_Control_L, true);
        m_client.key(XK_Right, true);
        QTRY_VERIFY_WITH_TIMEOUT(triggered.size() >= 3, 5000);
        m_client.key(XK_Right, false);
        m_client.key(XK_Control_L, false);
        QCOMPARE(triggered.first().first().value<ActionType>(), ActionType::MoveRight);
        HotkeyManager::instance()->unregisterAll();
    }

    // Only a key press on the root window that matches a grab is a hotkey:
    // with one registered, everything else must still be turned down.
    void nativeEvents_data()
    {
        QTest::addColumn<QByteArray>("eventType");
        QTest::addColumn<int>("responseType");
        QTest::addColumn<bool>("onRoot");
        QTest::addColumn<int>("keysym");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("hotkey");
        const QByteArray xcb = "xcb_generic_event_t";
        const int control = XCB_MOD_MASK_CONTROL;
        QTest::newRow("the grabbed combination") << xcb << int(XCB_KEY_PRESS) << true << int(XK_q) << control << true;
        QTest::newRow("with CapsLock and NumLock")
            << xcb << int(XCB_KEY_PRESS) << true << int(XK_q) << (control | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2) << true;
        QTest::newRow("not an X event") << QByteArray("windows_generic_MSG") << int(XCB_KEY_PRESS) << true
                                        << int(XK_q) << control << false;
        QTest::newRow("key release") << xcb << int(XCB_KEY_RELEASE) << true << int(XK_q) << control << false;
        QTest::newRow("another window") << xcb << int(XCB_KEY_PRESS) << false << int(XK_q) << control << false;
        QTest::newRow("another modifier")
            << xcb << int(XCB_KEY_PRESS) << true << int(XK_q) << (control | XCB_MOD_MASK_SHIFT) << false;
        QTest::newRow("another key") << xcb << int(XCB_KEY_PRESS) << true << int(XK_w) << control << false;
    }

    void nativeEvents()
    {
        QFETCH(QByteArray, eventType);
        QFETCH(int, responseType);
        QFETCH(bool, onRoot);
        QFETCH(int, keysym);
        QFETCH(int, state);
        QFETCH(bool, hotkey);
        GlobalHotkey registered(QKeySequence("Ctrl+Q"), true);
        QVERIFY(registered.isRegistered());

        xcb_key_press_event_t event{};
        event.response_type = uint8_t(responseType);
        event.detail = m_client.keycode(xcb_keysym_t(keysym));
        event.root = m_client.root();
        event.event = onRoot ? m_client.root() : m_client.root() + 1;
        event.state = uint16_t(state);
        quint32 vk = 0;
        quint32 modifiers = 0;
        Platform::IPlatform *platform = Platform::Current();
        QCOMPARE(platform->hotkeyFromNativeEvent(eventType.toStdString(), &event, vk, modifiers), hotkey);
        if (hotkey) {
            QCOMPARE(vk, 0x51u);
            QCOMPARE(modifiers, Platform::ModControl);
        }
        QVERIFY(!platform->hotkeyFromNativeEvent("xcb_generic_event_t", nullptr, vk, modifiers));
    }

    void pausedReachesFocusWindow()
    {
        KeyRecorder window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        GlobalHotkey hotkey(QKeySequence("Ctrl+H"), true);
        QVERIFY(hotkey.isRegistered());
        QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
        GlobalHotkey::setGlobalHotkeysActive(false);
        m_client.key(XK_Control_L, true);
        m_client.tap(XK_h);
        m_client.key(XK_Control_L, false);

        const std::pair<QEvent::Type, QKeyCombination> press{QEvent::KeyPress, Qt::CTRL | Qt::Key_H};
        const std::pair<QEvent::Type, QKeyCombination> release{QEvent::KeyRelease, Qt::CTRL | Qt::Key_H};
        QTRY_VERIFY(window.keys.contains(release));
        const qsizetype at = window.keys.indexOf(press);
        QVERIFY(at >= 0);
        QCOMPARE(window.texts.at(at), QStringLiteral("Ctrl+H"));
        QCOMPARE(activated.size(), 0);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestX11Hotkey test;
    const int result = QTest::qExec(&test, argc, argv);
    // As at the program's exit: nothing registered outlives the application.
    HotkeyManager::instance()->unregisterAll();
    return result;
}

#include "tst_x11_hotkey.moc"
