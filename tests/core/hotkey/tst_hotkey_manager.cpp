// HotkeyManager over the fake platform: conflict rules, their messages, and
// actions triggered by hotkey messages.

#include "core/hotkey_manager.h"

#include "core/log/log.h"
#include "core/log/log_component.h"
#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "tests/support/memory_sink.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>

using Platform::FakePlatform;

// Needed before QList<ServiceHotkey> can be a QTest data column.
Q_DECLARE_METATYPE(QList<ServiceHotkey>)

namespace {

// An empty sequence string gives an empty QKeySequence, which the empty-sequence row relies on.
ServiceHotkey Entry(ActionType action, const char *sequence, bool enabled = true)
{
    return {action, QKeySequence(QString::fromLatin1(sequence)), enabled};
}

// Keeps the text of every log record.
class RecordingSink final : public ILogComponent
{
public:
    RecordingSink()
        : ILogComponent(QStringLiteral("Recording"), MakeFmtLogFormatter(QStringLiteral("{message}")))
    {
    }
    // Unregisters itself on destruction, so the log manager does not keep a pointer to the
    // destroyed fixture member.
    ~RecordingSink() override { unregisterComponent(); }

    bool write(const LogMessage &message) override
    {
        // Only log warnings are kept. Messages sent through qWarning or qCritical are matched
        // separately with QTest::ignoreMessage.
        if (message.level == LogLevel_Warning)
            warnings.append(message.message);
        return true;
    }

    QStringList warnings;
};

// Each setHotkeys row in which an enabled entry fails expects this once, at critical level.
constexpr char kCleared[] = "Failed to register action after clearing all up. This should not happen.";

} // namespace

// Shares one FakePlatform and the HotkeyManager singleton across tests. cleanup() unregisters
// everything, restores the active state and requires an empty system table.
class TestHotkeyManager : public QObject
{
    Q_OBJECT

private:
    FakePlatform m_platform;
    RecordingSink m_log;
    HotkeyManager *manager() { return HotkeyManager::instance(); }

    static void press(quint32 vk, quint32 modifiers) { FakePlatform::deliverHotkey(vk, modifiers); }

    // The actions that fire for each of the given presses.
    QList<ActionType> trigger(const QList<std::pair<quint32, quint32>> &presses)
    {
        // The spy exists before the presses. The fixed 20 ms wait lets the queued triggers arrive
        // and also gives no-trigger cases a definite end.
        QSignalSpy spy(manager(), &HotkeyManager::actionTriggered);
        for (const auto &[vk, modifiers] : presses)
            press(vk, modifiers);
        QTest::qWait(20);
        QList<ActionType> actions;
        for (const QList<QVariant> &args : spy)
            actions.append(args.first().value<ActionType>());
        return actions;
    }

    QList<uint> registeredKeys() const
    {
        QList<uint> keys;
        // Keys are taken from the fake table and sorted, so the comparisons do not depend on id
        // order.
        for (const auto &[id, registration] : m_platform.hotkeys)
            keys.append(registration.virtualKey);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

private slots:
    void initTestCase()
    {
        Platform::SetCurrent(&m_platform);
        // Created from another thread, it still triggers actions on the GUI
        // thread (the trigger tests show it).
        HotkeyManager *created = nullptr;
        QThread *worker = QThread::create([&created] { created = HotkeyManager::instance(); });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        // The instance made on the worker is the same singleton the tests use, and it belongs to
        // the GUI thread.
        QCOMPARE(created, manager());
        QCOMPARE(created->thread(), thread());
        // From here on, log warnings land in m_log.warnings. init() clears them before each test.
        QVERIFY(StartCapturingLog(m_log));
    }

    void cleanupTestCase() { LogManager::instance().shutdown(); }

    void init() { m_log.warnings.clear(); }

    void cleanup()
    {
        manager()->unregisterAll();
        manager()->setGlobalHotkeysActive(true);
        QVERIFY(m_platform.hotkeys.empty());
        m_platform.refusedHotkeys.clear();
    }

    void actionTypeNames()
    {
        // 19 still names Max, while values outside the enum give an empty string. Parsing is
        // exact: wrong case or a trailing space yields nothing.
        QCOMPARE(ActionTypeToString(ActionType::Quit), QStringLiteral("Quit"));
        QCOMPARE(ActionTypeToString(ActionType::ReloadConfig), QStringLiteral("ReloadConfig"));
        QCOMPARE(ActionTypeToString(ActionType(19)), QStringLiteral("Max"));
        QCOMPARE(ActionTypeToString(ActionType(20)), QString());
        QCOMPARE(ActionTypeToString(ActionType(-1)), QString());
        QCOMPARE(ActionTypeFromString(QStringLiteral("Max")), ActionType::Max);
        QCOMPARE(ActionTypeFromString(QStringLiteral("Test6")), ActionType::Test6);
        QVERIFY(!ActionTypeFromString(QStringLiteral("quit")));
        QVERIFY(!ActionTypeFromString(QStringLiteral("Quit ")));
        QCOMPARE(QMetaType::fromName("ActionType"), QMetaType::fromType<ActionType>());
    }

    void registerSameTwice()
    {
        QVERIFY(manager()->registerAction(ActionType::Quit, QKeySequence("Ctrl+Q")));
        const int calls = m_platform.registerCalls;
        // The same action with the same sequence succeeds again without another call to the
        // platform.
        QVERIFY(manager()->registerAction(ActionType::Quit, QKeySequence("Ctrl+Q")));
        QCOMPARE(m_platform.registerCalls, calls);
        QCOMPARE(trigger({{0x51, Platform::ModControl}}), QList<ActionType>{ActionType::Quit});
    }

    void conflicts_data()
    {
        QTest::addColumn<ActionType>("second");
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("warning");
        // Quit already holds Ctrl+Q. Giving Quit a second sequence and giving Ctrl+Q to another
        // action both fail, with a log warning naming the action and the sequence.
        QTest::newRow("action holds another sequence")
            << ActionType::Quit << "Ctrl+W" << "Failed to register hotkey(Quit, Ctrl+W)";
        QTest::newRow("sequence held by another action")
            << ActionType::Crop << "Ctrl+Q" << "Failed to register hotkey(Crop, Ctrl+Q)";
    }

    void conflicts()
    {
        QFETCH(ActionType, second);
        QFETCH(QString, sequence);
        QFETCH(QString, warning);
        QVERIFY(manager()->registerAction(ActionType::Quit, QKeySequence("Ctrl+Q")));
        QVERIFY(!manager()->registerAction(second, QKeySequence(sequence)));
        QCOMPARE(m_log.warnings, QStringList{warning});
        // Quit keeps Ctrl+Q and nothing else was registered.
        QCOMPARE(registeredKeys(), QList<uint>{0x51});
        QCOMPARE(trigger({{0x51, Platform::ModControl}}), QList<ActionType>{ActionType::Quit});
    }

    void emptySequence()
    {
        // An empty sequence is rejected with a qWarning, and nothing reaches the platform.
        QTest::ignoreMessage(QtWarningMsg, "Attempting to register empty key sequence ");
        QVERIFY(!manager()->registerAction(ActionType::Crop, QKeySequence()));
        QVERIFY(m_platform.hotkeys.empty());
    }

    void refusedBySystemStillCounts()
    {
        m_platform.refusedHotkeys[{Platform::ModAlt, 0x50}] = "Hot key is already registered.";
        QTest::ignoreMessage(QtWarningMsg,
                             "Failed to register Alt+P. Error: Hot key is already registered.");
        // The system refused Alt+P, yet registerAction succeeds and the manager records the action
        // as holding the sequence. The fake table stays empty.
        QVERIFY(manager()->registerAction(ActionType::TakeScreenshot, QKeySequence("Alt+P")));
        // Held: the same action with the same sequence is no conflict.
        QVERIFY(manager()->registerAction(ActionType::TakeScreenshot, QKeySequence("Alt+P")));
        QVERIFY(m_platform.hotkeys.empty());
    }

    void setHotkeys_data()
    {
        QTest::addColumn<QList<ServiceHotkey>>("entries");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QList<uint>>("keys");
        // The messages column goes through qWarning or qCritical. The warnings column is what the
        // log sink recorded.
        QTest::addColumn<QStringList>("warnings"); // through the log

        QTest::newRow("disabled entry is skipped silently")
            << QList<ServiceHotkey>{Entry(ActionType::Quit, "Ctrl+Q"),
                                    Entry(ActionType::Crop, "Ctrl+K", false)}
            << QStringList{} << QList<uint>{0x51} << QStringList{};
        // Crop gets Ctrl+K and MoveUp fails on it, but MoveDown still registers. The sorted keys
        // are 0x4A (J) and 0x4B (K).
        QTest::newRow("shared sequence: first wins, rest still registered")
            << QList<ServiceHotkey>{Entry(ActionType::Crop, "Ctrl+K"),
                                    Entry(ActionType::MoveUp, "Ctrl+K"),
                                    Entry(ActionType::MoveDown, "Ctrl+J")}
            << QStringList{kCleared} << QList<uint>{0x4A, 0x4B}
            << QStringList{"Failed to register hotkey(MoveUp, Ctrl+K)"};
        QTest::newRow("second entry for an action")
            << QList<ServiceHotkey>{Entry(ActionType::Quit, "Ctrl+Q"),
                                    Entry(ActionType::Quit, "Ctrl+W")}
            << QStringList{kCleared} << QList<uint>{0x51}
            << QStringList{"Failed to register hotkey(Quit, Ctrl+W)"};
        // The empty entry fails with a qWarning followed by the critical message, and Crop is
        // still registered.
        QTest::newRow("empty sequence")
            << QList<ServiceHotkey>{Entry(ActionType::Quit, ""),
                                    Entry(ActionType::Crop, "Ctrl+K")}
            << QStringList{"Attempting to register empty key sequence ", kCleared}
            << QList<uint>{0x4B} << QStringList{};
        QTest::newRow("empty list") << QList<ServiceHotkey>{} << QStringList{}
                                    << QList<uint>{} << QStringList{};
    }

    void setHotkeys()
    {
        QFETCH(QList<ServiceHotkey>, entries);
        QFETCH(QStringList, messages);
        QFETCH(QList<uint>, keys);

        // Whatever was registered before is replaced.
        QVERIFY(manager()->registerAction(ActionType::ReloadConfig, QKeySequence("Ctrl+R")));
        QFETCH(QStringList, warnings);
        for (const QString &message : messages)
            QTest::ignoreMessage(message == kCleared ? QtCriticalMsg : QtWarningMsg, qPrintable(message));
        manager()->setHotkeys(entries);
        QCOMPARE(registeredKeys(), keys);
        QCOMPARE(m_log.warnings, warnings);
    }

    void triggersAndPause()
    {
        // Pausing stops presses from triggering actions, and resuming brings them back. An empty
        // list removes every hotkey, so nothing triggers.
        manager()->setHotkeys({Entry(ActionType::Crop, "Ctrl+K"), Entry(ActionType::MoveLeft, "Alt+Left")});
        QCOMPARE(trigger({{0x4B, Platform::ModControl}, {0x25, Platform::ModAlt}}),
                 (QList<ActionType>{ActionType::Crop, ActionType::MoveLeft}));

        manager()->setGlobalHotkeysActive(false);
        QCOMPARE(trigger({{0x4B, Platform::ModControl}}), QList<ActionType>{});
        manager()->setGlobalHotkeysActive(true);
        QCOMPARE(trigger({{0x4B, Platform::ModControl}}), QList<ActionType>{ActionType::Crop});

        manager()->setHotkeys({});
        QCOMPARE(trigger({{0x4B, Platform::ModControl}}), QList<ActionType>{});
    }
};

QTEST_MAIN(TestHotkeyManager)
#include "tst_hotkey_manager.moc"
