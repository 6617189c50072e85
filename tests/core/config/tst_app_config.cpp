#include "core/config/app_config.h"
#include "core/config/toml_library.h"
#include "tests/core/config/file_size_limit.h"
#include "tests/support/message_log.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <typeinfo>

using namespace AppConfig;

namespace {

// What a read is expected to give.
enum Outcome {
    NoRecord,       // null
    BuiltIn,        // the defaults with an empty path and the strict mode
    DefaultOnError, // the defaults with the file's path and mode 1
    Record          // the record of the row, with the file's path and the mode used
};

const QByteArray kGeneral = "[General]\nexcludeFromCapture = false\nsaveScreenshots = true\n";
const QByteArray kLogging = "[Logging]\nasyncMode = false\nmaxQueueSize = 100\nminLevel = 'Info'\n";
const QByteArray kProxy = "[[Proxies]]\nname = 'p'\nendpoint = '10.0.0.1:8080'\n";
const QByteArray kHotkey = "[[Hotkeys]]\naction = 'Quit'\nshortcut = 'Ctrl+Q'\nenabled = true\n";

// A settings file: root-level keys first, then the tables, then arrays of tables.
QByteArray settings(const QByteArray &root, const QByteArray &general, const QByteArray &logging,
                    const QByteArray &arrays)
{
    return root + "\n" + general + "\n" + logging + "\n" + arrays;
}

QByteArray hotkey(const char *action, const char *keys, const char *extra = "")
{
    return QByteArray("[[Hotkeys]]\naction = '") + action + "'\nshortcut = '" + keys + "'\n" + extra;
}

ServiceHotkey key(ActionType action, const char *keys, bool enabled = true)
{
    return ServiceHotkey{action, QKeySequence::fromString(QString::fromLatin1(keys)), enabled};
}

ServiceProxy proxy(const QString &name, const QString &host, quint16 port, bool enabled = true,
                   bool ignoreSslErrors = false)
{
    return ServiceProxy{name, ignoreSslErrors, enabled, QNetworkProxy(QNetworkProxy::HttpProxy, host, port)};
}

// The values of kGeneral, kLogging, kProxy and kHotkey.
ConfigPtr fileRecord()
{
    auto config = std::make_shared<Config>();
    config->excludeFromCapture = false;
    config->asyncMode = false;
    config->maxQueueSize = 100;
    config->minLevel = LogLevel_Info;
    config->proxies = {proxy("p", "10.0.0.1", 8080)};
    config->hotkeys = {key(ActionType::Quit, "Ctrl+Q")};
    return config;
}

QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("settings.toml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the test file");
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// The file the defaults are written as.
QByteArray defaultsText()
{
    static const char *const hotkeys[][2] = {
        {"Quit", "Ctrl+Q"},        {"ToggleVisibility", "Ctrl+H"}, {"TogglePageMode", "Ctrl+K"},
        {"ToggleLogPanel", "Ctrl+L"}, {"TakeScreenshot", "Ctrl+S"}, {"Crop", "Ctrl+O"},
        {"MoveUp", "Ctrl+Up"},     {"MoveDown", "Ctrl+Down"},      {"MoveLeft", "Ctrl+Left"},
        {"MoveRight", "Ctrl+Right"}, {"UndoLastAction", "Ctrl+Backspace"},
        {"SendCurrentRequest", "Ctrl+Enter"}, {"ReloadConfig", "Ctrl+R"}};
    QByteArray text = "Proxies = []\n\n"
                      "[General]\nexcludeFromCapture = true\nsaveScreenshots = true\n\n"
                      "[Logging]\nasyncMode = true\nmaxQueueSize = 8192\nminLevel = 'Trace'";
    for (const auto &[action, keys] : hotkeys)
        text += QByteArray("\n\n[[Hotkeys]]\naction = '") + action + "'\nenabled = true\nshortcut = '" + keys + "'";
    return text + '\n';
}

} // namespace

class TestAppConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void defaults()
    {
        const ConfigPtr config = CreateDefaultConfig(QStringLiteral("/x/settings.toml"), LoadMode_DefaultPerKey);
        QCOMPARE(config->path, QStringLiteral("/x/settings.toml"));
        QCOMPARE(config->loadMode, LoadMode_DefaultPerKey);
        QCOMPARE(config->hotkeys.size(), 13);
        QCOMPARE(config->hotkeys.first(), key(ActionType::Quit, "Ctrl+Q"));
        QCOMPARE(config->hotkeys.at(11), key(ActionType::SendCurrentRequest, "Ctrl+Enter"));
        QCOMPARE(config->hotkeys.last(), key(ActionType::ReloadConfig, "Ctrl+R"));
        QVERIFY(config->proxies.isEmpty());
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("content"); // a null array: no file at all
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<ConstConfigPtr>("expected"); // for Record

        const QByteArray none;
        const QByteArray full = settings("", kGeneral, kLogging, kProxy + "\n" + kHotkey);
        const QByteArray badToml = "[General\nexcludeFromCapture = true\n";
        auto row = [](const char *name, const QByteArray &content, int mode, int outcome,
                      ConstConfigPtr expected = {}) {
            QTest::newRow(name) << content << mode << outcome << expected;
        };

        row("complete, strict", full, LoadMode_Strict, Record, fileRecord());
        row("complete, per key", full, LoadMode_DefaultPerKey, Record, fileRecord());
        row("no file, strict", none, LoadMode_Strict, NoRecord);
        row("no file, on error", none, LoadMode_DefaultOnError, BuiltIn);
        row("no file, per key", none, LoadMode_DefaultPerKey, BuiltIn);
        row("no file, unknown mode", none, 7, NoRecord);
        row("bad toml, strict", badToml, LoadMode_Strict, NoRecord);
        row("bad toml, on error", badToml, LoadMode_DefaultOnError, BuiltIn);
        row("bad toml, per key", badToml, LoadMode_DefaultPerKey, BuiltIn);

        // Exact types: toml++'s converting read would take 1 for true and 8192.0 for 8192.
        const QByteArray intForBool = settings("", "[General]\nexcludeFromCapture = 1\nsaveScreenshots = false\n",
                                               kLogging, kProxy + "\n" + kHotkey);
        auto intForBoolRecord = fileRecord();
        intForBoolRecord->excludeFromCapture = true;
        intForBoolRecord->saveScreenshots = false;
        row("integer for boolean, strict", intForBool, LoadMode_Strict, NoRecord);
        row("integer for boolean, on error", intForBool, LoadMode_DefaultOnError, DefaultOnError);
        row("integer for boolean, per key", intForBool, LoadMode_DefaultPerKey, Record, intForBoolRecord);

        auto logging = [&](const char *queue, const char *level) {
            return settings("", kGeneral,
                            QByteArray("[Logging]\nasyncMode = false\nmaxQueueSize = ") + queue
                                + "\nminLevel = " + level + "\n",
                            kProxy + "\n" + kHotkey);
        };
        auto withLogging = [](qint32 queue, LogLevel level) {
            auto config = fileRecord();
            config->maxQueueSize = queue;
            config->minLevel = level;
            return config;
        };
        row("float queue size, strict", logging("8192.0", "'Info'"), LoadMode_Strict, NoRecord);
        row("float queue size, per key", logging("100.0", "'Info'"), LoadMode_DefaultPerKey, Record,
            withLogging(8192, LogLevel_Info));
        row("queue size overflow, on error", logging("2147483648", "'Info'"), LoadMode_DefaultOnError,
            DefaultOnError);
        row("queue size overflow, per key", logging("2147483648", "'Info'"), LoadMode_DefaultPerKey, Record,
            withLogging(8192, LogLevel_Info));
        row("queue size underflow, per key", logging("-2147483649", "'Info'"), LoadMode_DefaultPerKey, Record,
            withLogging(8192, LogLevel_Info));
        row("negative queue size", logging("-5", "'Info'"), LoadMode_Strict, Record, withLogging(-5, LogLevel_Info));
        row("level in lower case, strict", logging("100", "'info'"), LoadMode_Strict, NoRecord);
        row("level in lower case, per key", logging("100", "'info'"), LoadMode_DefaultPerKey, Record,
            withLogging(100, LogLevel_Trace));
        row("level Max", logging("100", "'Max'"), LoadMode_Strict, Record, withLogging(100, LogLevel_Max));

        auto general = std::make_shared<Config>();
        general->excludeFromCapture = false;
        row("only General, per key", kGeneral, LoadMode_DefaultPerKey, Record, general);
        row("only General, strict", kGeneral, LoadMode_Strict, NoRecord);
        row("only General, on error", kGeneral, LoadMode_DefaultOnError, DefaultOnError);

        // Lists. In mode 2 a bad element is skipped; otherwise it spoils the file.
        auto lists = [&](const QByteArray &proxies, const QByteArray &hotkeys) {
            return settings("", kGeneral, kLogging, proxies + "\n" + hotkeys);
        };
        auto withLists = [](QList<ServiceProxy> proxies, QList<ServiceHotkey> hotkeys) {
            auto config = fileRecord();
            config->proxies = proxies;
            config->hotkeys = hotkeys;
            return config;
        };
        const QByteArray namelessProxy = "[[Proxies]]\nendpoint = '10.0.0.2:80'\n";
        row("proxy without name, strict", lists(namelessProxy + kProxy, kHotkey), LoadMode_Strict, NoRecord);
        row("proxy without name, per key", lists(namelessProxy + kProxy, kHotkey), LoadMode_DefaultPerKey, Record,
            fileRecord());
        const QByteArray hostNameProxy = "[[Proxies]]\nname = 'h'\nendpoint = 'localhost:8080'\n";
        row("proxy host name, on error", lists(hostNameProxy, kHotkey), LoadMode_DefaultOnError, DefaultOnError);
        row("proxy host name, per key", lists(hostNameProxy + kProxy, kHotkey), LoadMode_DefaultPerKey, Record,
            fileRecord());
        const QByteArray sameName = "[[Proxies]]\nname = 'a'\nendpoint = '10.0.0.1:1'\n"
                                    "[[Proxies]]\nname = 'b'\nendpoint = '10.0.0.2:2'\nenabled = false\n"
                                    "[[Proxies]]\nname = 'a'\nendpoint = '10.0.0.3:3'\nignoreSslErrors = true\n";
        row("proxies of one name", lists(sameName, kHotkey), LoadMode_Strict, Record,
            withLists({proxy("a", "10.0.0.3", 3, true, true), proxy("b", "10.0.0.2", 2, false)},
                      {key(ActionType::Quit, "Ctrl+Q")}));
        row("empty proxy list", settings("Proxies = []", kGeneral, kLogging, kHotkey), LoadMode_Strict, Record,
            withLists({}, {key(ActionType::Quit, "Ctrl+Q")}));
        row("proxies not tables", settings("Proxies = [1, 'x']", kGeneral, kLogging, kHotkey), LoadMode_Strict,
            Record, withLists({}, {key(ActionType::Quit, "Ctrl+Q")}));

        const QByteArray badAction = hotkey("Nope", "Ctrl+N");
        const QByteArray noShortcut = "[[Hotkeys]]\naction = 'Crop'\n";
        row("unknown action, strict", lists(kProxy, badAction + kHotkey), LoadMode_Strict, NoRecord);
        row("unknown action, per key", lists(kProxy, badAction + kHotkey), LoadMode_DefaultPerKey, Record,
            fileRecord());
        row("no shortcut, on error", lists(kProxy, noShortcut + kHotkey), LoadMode_DefaultOnError, DefaultOnError);
        row("no shortcut, per key", lists(kProxy, noShortcut + kHotkey), LoadMode_DefaultPerKey, Record,
            fileRecord());
        row("Max, Test3 and empty shortcut", lists(kProxy, kHotkey + hotkey("Max", "Ctrl+M") + hotkey("Test3", "")),
            LoadMode_Strict, Record,
            withLists({proxy("p", "10.0.0.1", 8080)},
                      {key(ActionType::Quit, "Ctrl+Q"), key(ActionType::Max, "Ctrl+M"),
                       key(ActionType::Test3, "")}));
        row("enabled missing or not boolean",
            lists(kProxy, kHotkey + hotkey("Crop", "Ctrl+O") + hotkey("Test1", "Ctrl+1", "enabled = 'no'\n")
                              + hotkey("Test2", "Ctrl+2", "enabled = false\n")),
            LoadMode_Strict, Record,
            withLists({proxy("p", "10.0.0.1", 8080)},
                      {key(ActionType::Quit, "Ctrl+Q"), key(ActionType::Crop, "Ctrl+O"),
                       key(ActionType::Test1, "Ctrl+1"), key(ActionType::Test2, "Ctrl+2", false)}));

        // Conflicts and the Quit fallback.
        const QByteArray sameKeys = hotkey("ToggleVisibility", "Ctrl+H") + hotkey("Crop", "Ctrl+H");
        row("same keys, strict", lists(kProxy, sameKeys), LoadMode_Strict, NoRecord);
        row("same keys, on error", lists(kProxy, sameKeys), LoadMode_DefaultOnError, DefaultOnError);
        row("same keys, per key", lists(kProxy, sameKeys), LoadMode_DefaultPerKey, Record,
            withLists({proxy("p", "10.0.0.1", 8080)},
                      {key(ActionType::Crop, "Ctrl+H"), key(ActionType::Quit, "Ctrl+Q", false)}));
        row("same action, per key", lists(kProxy, kHotkey + hotkey("Quit", "Ctrl+W", "enabled = false\n")),
            LoadMode_DefaultPerKey, Record,
            withLists({proxy("p", "10.0.0.1", 8080)}, {key(ActionType::Quit, "Ctrl+W")}));
        row("Ctrl+Q taken, no Quit", lists(kProxy, hotkey("Crop", "Ctrl+Q", "enabled = false\n")), LoadMode_Strict,
            Record, withLists({proxy("p", "10.0.0.1", 8080)}, {key(ActionType::Quit, "Ctrl+Q", false)}));
        row("empty hotkey list", settings("Hotkeys = []", kGeneral, kLogging, kProxy), LoadMode_Strict, Record,
            withLists({proxy("p", "10.0.0.1", 8080)}, {key(ActionType::Quit, "Ctrl+Q", false)}));
        row("no hotkey list, per key", lists(kProxy, ""), LoadMode_DefaultPerKey, Record,
            withLists({proxy("p", "10.0.0.1", 8080)}, {}));
        row("no hotkey list, strict", lists(kProxy, ""), LoadMode_Strict, NoRecord);
        row("hotkeys not an array, per key", settings("Hotkeys = 'Ctrl+Q'", kGeneral, kLogging, kProxy),
            LoadMode_DefaultPerKey, Record, withLists({proxy("p", "10.0.0.1", 8080)}, {}));

        // Text beyond ASCII in every kind of string, in a quoted key and in comments.
        const QByteArray unicode = "\"\xc3\xa9t\xc3\xa9\" = 1 # \xe2\x82\xac\n"
                                   "[[Proxies]] # caf\xc3\xa9\n"
                                   "name = '\xd0\x9f\xd1\x80\xd0\xbe\xd0\xba\xd1\x81\xd0\xb8 \"x\" \\ y'\n"
                                   "endpoint = '10.0.0.1:1'\n"
                                   "[[Proxies]]\nname = \"caf\\u00e9 \xc3\xa9 \xf0\x9f\x98\x80\"\nendpoint = '10.0.0.2:2'\n"
                                   "[[Proxies]]\nname = '''\n\xce\xa9 '' \\\n'''\nendpoint = '10.0.0.3:3'\n"
                                   "[[Proxies]]\nname = \"\"\"a \\\n   \xc3\xa9\"\"\"\nendpoint = '10.0.0.4:4'\n";
        row("text beyond ASCII", settings("", kGeneral, kLogging, unicode + "\n" + kHotkey), LoadMode_Strict,
            Record,
            withLists({proxy(QStringLiteral("Прокси \"x\" \\ y"), "10.0.0.1", 1),
                       proxy(QStringLiteral("café é 😀"), "10.0.0.2", 2),
                       proxy(QStringLiteral("Ω '' \\\n"), "10.0.0.3", 3), proxy(QStringLiteral("a é"), "10.0.0.4", 4)},
                      {key(ActionType::Quit, "Ctrl+Q")}));
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(int, outcome);
        QFETCH(ConstConfigPtr, expected);

        QTemporaryDir dir;
        const QString path = content.isNull() ? dir.filePath(QStringLiteral("settings.toml")) : writeFile(dir, content);
        const auto loadMode = static_cast<ConfigLoadMode>(mode);
        const ConfigPtr config = LoadConfigFromFile(path, loadMode);

        switch (outcome) {
        case NoRecord:
            QVERIFY(!config);
            break;
        case BuiltIn: {
            QVERIFY(config);
            // A file that exists but does not read says why.
            QCOMPARE(config->readError.isEmpty(), content.isNull());
            Config got = *config;
            got.readError.clear();
            QCOMPARE(got, *CreateDefaultConfig(QString(), LoadMode_Strict));
            break;
        }
        case DefaultOnError:
            QVERIFY(config);
            QCOMPARE(*config, *CreateDefaultConfig(path, LoadMode_DefaultOnError));
            break;
        case Record: {
            QVERIFY(config);
            Config want = *expected;
            want.path = path;
            want.loadMode = loadMode;
            // Skipped entries have a test of their own.
            want.skippedProxies = config->skippedProxies;
            want.skippedHotkeys = config->skippedHotkeys;
            QCOMPARE(config->proxies, want.proxies);
            QCOMPARE(config->hotkeys, want.hotkeys);
            QCOMPARE(*config, want);
            break;
        }
        }
    }

    // The texts the reader writes through Qt's message functions ("*" stands
    // for any text, %1 for the file's path).
    void messages_data()
    {
        QTest::addColumn<QByteArray>("content"); // a null array: no file at all
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");

        const QString overflow = QStringLiteral("Failed to convert  %2  into  %3 . Overflow:  \"%4\"")
                                     .arg(QString::fromLatin1(typeid(std::int64_t).name()),
                                          QString::fromLatin1(typeid(int).name()));
        auto queue = [](const char *size) {
            return settings("", kGeneral, QByteArray("[Logging]\nmaxQueueSize = ") + size + "\n", "");
        };
        QTest::newRow("not found") << QByteArray() << int(LoadMode_Strict) << int(QtWarningMsg)
                                   << QStringLiteral("AppConfig file not found at: \"%1\"");
        QTest::newRow("not found, strict") << QByteArray() << int(LoadMode_Strict) << int(QtInfoMsg)
                                           << QStringLiteral("File doesn't exist, default mode is chosen, returning nullptr");
        QTest::newRow("not found, per key")
            << QByteArray() << int(LoadMode_DefaultPerKey) << int(QtInfoMsg)
            << QStringLiteral("Using default application configuration as app config file doesn't exist.");
        QTest::newRow("bad toml") << QByteArray("[General\n") << int(LoadMode_DefaultOnError) << int(QtCriticalMsg)
                                  << QStringLiteral("Error with parsing app config file at  \"%1\" (description: * )");
        // Hostile files: the parser once aborted on the first and reached an
        // unreachable point on text beyond ASCII outside strings.
        auto parseFailure = [](const char *description) {
            return QStringLiteral("Error with parsing app config file at  \"%1\" (description: \"%2\" )")
                .replace(QStringLiteral("%2"), QString::fromUtf8(description));
        };
        QTest::newRow("grave accent after [")
            << QByteArray("\x5b\x60\x65", 3) << int(LoadMode_DefaultOnError) << int(QtCriticalMsg)
            << parseFailure("Error while parsing key: expected bare key starting character or string delimiter, saw '`'");
        QTest::newRow("control characters after a byte-order mark")
            << QByteArray("\xef\xbb\xbf\x6e\x65\x03\x00\x6c\x5d\x0a\x65\x78\x63\x6c\x75\x64\x65\x20\x3d"
                          "\x20\x74\x72\x75\x65\x0a\x69\x67\x75\x5b", 29)
            << int(LoadMode_DefaultOnError) << int(QtCriticalMsg)
            << parseFailure("control character U+0003 at line 1, column 3");
        QTest::newRow("letter beyond ASCII in a table header")
            << QByteArray("[General]\n[\xc3\xa9]\n") << int(LoadMode_DefaultOnError) << int(QtCriticalMsg)
            << parseFailure("unexpected character U+00E9 at line 2, column 2");
        QTest::newRow("not UTF-8") << QByteArray("a = 'caf\xe9'\n") << int(LoadMode_DefaultOnError)
                                   << int(QtCriticalMsg) << parseFailure("not valid UTF-8 at byte offset 8");
        QTest::newRow("shortcut that does not read") << hotkey("Crop", "Ctrl+Rjturn") << int(LoadMode_DefaultPerKey)
                                                     << int(QtWarningMsg)
                                                     << QStringLiteral("Cannot read the shortcut \"Ctrl+Rjturn\" of action "
                                                                       "\"Crop\": the entry is not used and stays in the "
                                                                       "file as it is");
        QTest::newRow("empty file") << QByteArray("") << int(LoadMode_DefaultPerKey) << int(QtWarningMsg)
                                    << QStringLiteral("The settings file \"%1\" is empty: it sets no proxies and no "
                                                      "hotkeys");
        QTest::newRow("overflow") << queue("2147483648") << int(LoadMode_DefaultPerKey) << int(QtWarningMsg)
                                  << overflow.arg(QStringLiteral("positive"));
        QTest::newRow("underflow") << queue("-2147483649") << int(LoadMode_DefaultPerKey) << int(QtWarningMsg)
                                   << overflow.arg(QStringLiteral("negative"));
        QTest::newRow("no proxies") << QByteArray("Proxies = []\n") << int(LoadMode_DefaultPerKey)
                                    << int(QtDebugMsg) << QStringLiteral("No proxies have been added");
        QTest::newRow("Quit replaces") << hotkey("Crop", "Ctrl+Q") << int(LoadMode_DefaultPerKey) << int(QtWarningMsg)
                                       << QStringLiteral("Action \"Quit\" not found. Replacing hotkey ( \"Crop\" ,  "
                                                         "QKeySequence(\"Ctrl+Q\") ) with ( \"Quit\" "
                                                         "QKeySequence(\"Ctrl+Q\") )");
        QTest::newRow("Quit added") << QByteArray("Hotkeys = []\n") << int(LoadMode_DefaultPerKey)
                                    << int(QtWarningMsg)
                                    << QStringLiteral("Action \"Quit\" not found. Adding hotkey ( \"Quit\" ,  "
                                                      "QKeySequence(\"Ctrl+Q\") )");
    }

    void messages()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(int, type);
        QFETCH(QString, text);

        QTemporaryDir dir;
        const QString path = content.isNull() ? dir.filePath(QStringLiteral("settings.toml")) : writeFile(dir, content);
        QString pattern = QRegularExpression::escape(text.arg(path));
        pattern.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
        QTest::ignoreMessage(QtMsgType(type), QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')));
        LoadConfigFromFile(path, static_cast<ConfigLoadMode>(mode));
    }

    void shortcutsThatReadRaiseNoWarning()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^Cannot read the shortcut")));
        QTemporaryDir dir;
        const QString path = writeFile(dir, defaultsText() + "\n" + hotkey("Test1", "") + hotkey("Test2", "Ctrl+K, Ctrl+X")
                                                + hotkey("Test3", "Meta+Shift+F12"));
        QCOMPARE(LoadConfigFromFile(path, LoadMode_Strict)->hotkeys.size(), 16);
    }

    void unreadableFile()
    {
        // Root reads any file, so a folder stands in for one that cannot be read.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.toml"));
        QVERIFY(QDir().mkpath(path));
        QVERIFY(!LoadConfigFromFile(path, LoadMode_Strict));
        const ConfigPtr config = LoadConfigFromFile(path, LoadMode_DefaultOnError);
        QVERIFY(config);
        QVERIFY(!config->readError.isEmpty());
        config->readError.clear();
        QCOMPARE(*config, *CreateDefaultConfig(QString(), LoadMode_Strict));
    }

    void cancellation()
    {
        const toml::table root = toml::parse(std::string_view(defaultsText().constData()));
        for (ConfigLoadMode mode : {LoadMode_Strict, LoadMode_DefaultOnError, LoadMode_DefaultPerKey}) {
            int checks = 0;
            QVERIFY(!ReadConfig(root, mode, QStringLiteral("p"), [&] { return ++checks == 3; }));
            QCOMPARE(checks, 3); // stopped before the third key

            checks = 0;
            QVERIFY(ReadConfig(root, mode, QStringLiteral("p"), [&] { return ++checks > 7; }));
            QCOMPARE(checks, 7); // asked once before each key
        }
    }

    void asyncLoad()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, defaultsText());
        QFuture<ConfigPtr> future = LoadConfigFromFileAsync(path, LoadMode_DefaultPerKey);
        future.waitForFinished();
        QCOMPARE(future.resultCount(), 1);
        QCOMPARE(*future.result(), *CreateDefaultConfig(path, LoadMode_DefaultPerKey));

        // No file in strict mode: the one result is null.
        future = LoadConfigFromFileAsync(dir.filePath(QStringLiteral("none.toml")), LoadMode_Strict);
        future.waitForFinished();
        QCOMPARE(future.resultCount(), 1);
        QVERIFY(!future.result());
    }

    // A list entry the reader cannot use is reported with its reason and
    // written back by a save, so the user's text is never erased.
    void skippedEntriesSurviveASave_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("isProxy");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        QTest::newRow("host-name proxy") << QByteArray("[[Proxies]]\nname = 'corp'\nendpoint = 'proxy.example.test:3128'\n")
                                         << true << QStringLiteral("the host is not an IPv4 address")
                                         << QStringLiteral("{ endpoint = 'proxy.example.test:3128', name = 'corp' }");
        QTest::newRow("proxy without endpoint") << QByteArray("[[Proxies]]\nname = 'half'\nenabled = false\n") << true
                                                << QStringLiteral("no endpoint")
                                                << QStringLiteral("{ enabled = false, name = 'half' }");
        QTest::newRow("unreadable shortcut") << hotkey("Crop", "Ctrl+Rjturn") << false
                                             << QStringLiteral("names a key that does not exist")
                                             << QStringLiteral("{ action = 'Crop', shortcut = 'Ctrl+Rjturn' }");
        QTest::newRow("unknown action") << hotkey("Fly", "Ctrl+F", "enabled = false\n") << false
                                        << QStringLiteral("there is no action \"Fly\"")
                                        << QStringLiteral("{ action = 'Fly', enabled = false, shortcut = 'Ctrl+F' }");
    }

    void skippedEntriesSurviveASave()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, isProxy);
        QFETCH(QString, reason);
        QFETCH(QString, shown);

        QTemporaryDir dir;
        const QString path = writeFile(dir, settings("", kGeneral, kLogging, kProxy + kHotkey + entry));
        const ConfigPtr loaded = LoadConfigFromFile(path, LoadMode_DefaultPerKey);
        QVERIFY(loaded);
        QCOMPARE(loaded->proxies, fileRecord()->proxies);
        QCOMPARE(loaded->hotkeys, fileRecord()->hotkeys);
        const QList<SkippedEntry> skipped = isProxy ? loaded->skippedProxies : loaded->skippedHotkeys;
        QCOMPARE((isProxy ? loaded->skippedHotkeys : loaded->skippedProxies).size(), 0);
        QCOMPARE(skipped.size(), 1);
        QCOMPARE(skipped.first().text, shown);
        QVERIFY2(skipped.first().reason.contains(reason), qPrintable(skipped.first().reason));

        QVERIFY(SaveConfigToFile(path, loaded));
        const ConfigPtr again = LoadConfigFromFile(path, LoadMode_DefaultPerKey);
        QCOMPARE(again->skippedProxies, loaded->skippedProxies);
        QCOMPARE(again->skippedHotkeys, loaded->skippedHotkeys);
        QCOMPARE(again->proxies, loaded->proxies);
        QCOMPARE(again->hotkeys, loaded->hotkeys);
        QVERIFY(!QFile::exists(path + QStringLiteral(".bak")));
    }

    // Numbers that toml++'s formatter cannot size in an array (infinity, NaN,
    // magnitudes of 0.1 or less, the smallest integer) once made it convert
    // out of range (undefined behaviour, fatal under the sanitizers) when a
    // skipped entry holding them was shown or saved. They are kept as written.
    void unsizableNumbersAreKept_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("isProxy");
        QTest::addColumn<QString>("shown");
        QTest::newRow("proxy without a name")
            << settings("", kGeneral, kLogging,
                        kProxy + "[[Proxies]]\nendpoint = '10.0.0.2:8080'\nweights = [inf, -inf, nan, +inf]\n" + kHotkey)
            << true << QStringLiteral("{ endpoint = '10.0.0.2:8080', weights = [ inf, -inf, nan, inf ] }");
        QTest::newRow("hotkey with an unknown action")
            << settings("", kGeneral, kLogging,
                        kProxy + kHotkey
                            + hotkey("Fly", "Ctrl+F",
                                     "limits = [0.0625, -1e-300, 0.0, -9223372036854775808, { deep = [[nan]] }]\n"))
            << false
            << QStringLiteral("{ action = 'Fly', limits = [ 0.0625, -1e-300, 0.0, -9223372036854775808, "
                              "{ deep = [ [ nan ] ] } ], shortcut = 'Ctrl+F' }");
        QTest::newRow("numbers standing for entries")
            << settings("Proxies = [-inf, { name = 'p', endpoint = '10.0.0.1:8080' }, 0.01]", kGeneral, kLogging,
                        kHotkey)
            << true << QStringLiteral("-inf|0.01");
        // Texts that look like what stands in for such numbers while printing.
        QTest::newRow("text like a stand-in")
            << settings("", kGeneral, kLogging,
                        kProxy + "[[Proxies]]\nendpoint = 'Q0'\nQQ1 = ['QQ0', nan, \"'Q1'\"]\n" + kHotkey)
            << true << QStringLiteral("{ QQ1 = [ 'QQ0', nan, \"'Q1'\" ], endpoint = 'Q0' }");
    }

    void unsizableNumbersAreKept()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, isProxy);
        QFETCH(QString, shown);

        QTemporaryDir dir;
        const QString path = writeFile(dir, file);
        const ConfigPtr loaded = LoadConfigFromFile(path, LoadMode_DefaultPerKey);
        QVERIFY(loaded);
        QCOMPARE(loaded->proxies, fileRecord()->proxies);
        QCOMPARE(loaded->hotkeys, fileRecord()->hotkeys);
        QStringList texts;
        for (const SkippedEntry &entry : isProxy ? loaded->skippedProxies : loaded->skippedHotkeys)
            texts << entry.text;
        QCOMPARE(texts.join(u'|'), shown);

        QVERIFY(SaveConfigToFile(path, loaded));
        const ConfigPtr again = LoadConfigFromFile(path, LoadMode_DefaultPerKey);
        QVERIFY(again);
        QCOMPARE(again->skippedProxies, loaded->skippedProxies);
        QCOMPARE(again->skippedHotkeys, loaded->skippedHotkeys);
        QCOMPARE(again->proxies, loaded->proxies);
    }

    // A skipped proxy is written back where it stood among the others, so once
    // corrected in the file it is tried in its old turn. Entries removed
    // before the save leave it after those that remain.
    void skippedEntryKeepsItsPlace_data()
    {
        QTest::addColumn<int>("skippedAt");
        QTest::addColumn<int>("removedBeforeSave");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first") << 0 << 0 << QStringList{"corp", "a", "b"};
        QTest::newRow("between") << 1 << 0 << QStringList{"a", "corp", "b"};
        QTest::newRow("last") << 2 << 0 << QStringList{"a", "b", "corp"};
        QTest::newRow("after the entries removed") << 2 << 1 << QStringList{"a", "corp"};
    }

    void skippedEntryKeepsItsPlace()
    {
        QFETCH(int, skippedAt);
        QFETCH(int, removedBeforeSave);
        QFETCH(QStringList, order);

        QList<QByteArray> entries = {"[[Proxies]]\nname = 'a'\nendpoint = '10.0.0.1:8080'\n",
                                     "[[Proxies]]\nname = 'b'\nendpoint = '10.0.0.2:8080'\n"};
        entries.insert(skippedAt, "[[Proxies]]\nname = 'corp'\nendpoint = 'proxy.example.test:3128'\n");
        QTemporaryDir dir;
        const QString path = writeFile(dir, settings("", kGeneral, kLogging, entries.join() + kHotkey));
        const ConfigPtr loaded = LoadConfigFromFile(path, LoadMode_DefaultPerKey);
        QVERIFY(loaded);
        QCOMPARE(loaded->skippedProxies.size(), 1);
        loaded->proxies.remove(loaded->proxies.size() - removedBeforeSave, removedBeforeSave);
        QVERIFY(SaveConfigToFile(path, loaded));

        const QByteArray corrected = readFile(path).replace("proxy.example.test", "10.0.0.9");
        const ConfigPtr again = LoadConfigFromFile(writeFile(dir, corrected), LoadMode_DefaultPerKey);
        QVERIFY(again);
        QVERIFY(again->skippedProxies.isEmpty());
        QStringList names;
        for (const ServiceProxy &proxy : again->proxies)
            names << proxy.name;
        QCOMPARE(names, order);
    }

    // Repeated entries for one action are folded into one, with one warning
    // that names the action and the entry kept, however many there are.
    void repeatedHotkeysWarn_data()
    {
        QTest::addColumn<QByteArray>("hotkeys");
        QTest::addColumn<QString>("warning");
        QByteArray many;
        for (int i = 0; i < 1000; ++i)
            many += hotkey("Crop", "Ctrl+O");
        QTest::newRow("action twice") << QByteArray(hotkey("Crop", "Ctrl+O") + hotkey("Crop", "Ctrl+J"))
                                      << QStringLiteral("Hotkey action \"Crop\": entries that repeat its action or "
                                                        "shortcut are dropped (1); kept: \"Crop\" on Ctrl+J");
        QTest::newRow("shortcut twice") << QByteArray(hotkey("Crop", "Ctrl+O") + hotkey("MoveUp", "Ctrl+O"))
                                        << QStringLiteral("Hotkey action \"MoveUp\": entries that repeat its action "
                                                          "or shortcut are dropped (1); kept: \"MoveUp\" on Ctrl+O");
        QTest::newRow("a thousand times") << many
                                          << QStringLiteral("Hotkey action \"Crop\": entries that repeat its action "
                                                            "or shortcut are dropped (999); kept: \"Crop\" on Ctrl+O");
    }

    void repeatedHotkeysWarn()
    {
        QFETCH(QByteArray, hotkeys);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const QString path = writeFile(dir, kHotkey + hotkeys);
        MessageLog log;
        QCOMPARE(LoadConfigFromFile(path, LoadMode_DefaultPerKey)->hotkeys.size(), 2);
        QCOMPARE(log.matching(QStringLiteral("Hotkey action")), QStringList{warning});
    }

    // Save never destroys a file it could not read: the file is kept as a
    // backup (replacing an older one) before the new one is written. Both are
    // owner-only afterwards, though earlier versions left them readable by
    // others.
    void saveKeepsAnUnreadableFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("olderBackup");
        QTest::addColumn<bool>("keptAsBackup");
        QTest::newRow("typo") << QByteArray("[General]\nexcludeFromCapture = flase\n") << false << true;
        QTest::newRow("not UTF-8") << QByteArray("# caf\xe9\n") << false << true;
        QTest::newRow("older backup replaced") << QByteArray("[General\n") << true << true;
        QTest::newRow("readable file") << QByteArray(kGeneral) << false << false;
    }

    void saveKeepsAnUnreadableFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, olderBackup);
        QFETCH(bool, keptAsBackup);
        QTemporaryDir dir;
        const QString path = writeFile(dir, content);
        QVERIFY(setMode(path, 0644));
        const QString backup = path + QStringLiteral(".bak");
        if (olderBackup) {
            QFile old(backup);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("older") == 5);
            old.close();
            QVERIFY(setMode(backup, 0644));
        }
        MessageLog log;
        QVERIFY(SaveConfigToFile(path, CreateDefaultConfig(QString(), LoadMode_Strict)));
        QCOMPARE(readFile(path), defaultsText());
        QCOMPARE(QFile::exists(backup), keptAsBackup);
        QCOMPARE(log.contains(QStringLiteral("could not be read; it is kept as")), keptAsBackup);
        if (keptAsBackup) {
            QCOMPARE(readFile(backup), content);
            QCOMPARE(modeOf(backup), 0600);
        }
        QCOMPARE(modeOf(path), 0600);
    }

    void writeDefaults()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a/b/settings.toml")); // folders made on the way
        QVERIFY(SaveConfigToFile(path, CreateDefaultConfig(QString(), LoadMode_Strict)));
        QCOMPARE(readFile(path), defaultsText());

        for (ConfigLoadMode mode : {LoadMode_Strict, LoadMode_DefaultOnError, LoadMode_DefaultPerKey})
            QCOMPARE(*LoadConfigFromFile(path, mode), *CreateDefaultConfig(path, mode));
    }

    void writeEmptyLists()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.toml"));
        QVERIFY(SaveConfigToFile(path, std::make_shared<Config>()));
        QVERIFY(readFile(path).startsWith("Hotkeys = []\nProxies = []\n\n[General]\n"));
        QCOMPARE(LoadConfigFromFile(path, LoadMode_Strict)->hotkeys,
                 QList<ServiceHotkey>{key(ActionType::Quit, "Ctrl+Q", false)});
    }

    void roundTrip()
    {
        auto config = std::make_shared<Config>();
        config->excludeFromCapture = false;
        config->saveScreenshots = false;
        config->asyncMode = false;
        config->maxQueueSize = -7;
        config->minLevel = LogLevel_Max;
        config->proxies = {proxy("it's \"quoted\"", "192.168.1.1", 65535, false, true),
                           proxy("line\nbreak", "127.0.0.1", 1)};
        config->hotkeys = {key(ActionType::Test6, "Ctrl+Shift+F1", false), key(ActionType::Quit, "Alt+Q"),
                           key(ActionType::Max, "")};

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.toml"));
        QVERIFY(SaveConfigToFile(path, config));
        const QByteArray text = readFile(path);
        QVERIFY(text.startsWith("[General]\n"));
        QVERIFY(text.contains("name = \"it's \\\"quoted\\\"\"\n"));

        config->path = path;
        config->loadMode = LoadMode_Strict;
        const ConfigPtr back = LoadConfigFromFile(path, LoadMode_Strict);
        QVERIFY(back);
        QCOMPARE(back->proxies, config->proxies);
        QCOMPARE(*back, *config);

        // The last line ends like every other, so a table appended by hand
        // (cat >> settings.toml) starts on a line of its own.
        QVERIFY(text.endsWith('\n') && !text.endsWith("\n\n"));
        QFile appended(path);
        QVERIFY(appended.open(QIODevice::Append));
        appended.write("[[Proxies]]\nname = 'added'\nendpoint = '10.0.0.1:3128'\n");
        appended.close();
        const ConfigPtr grown = LoadConfigFromFile(path, LoadMode_Strict);
        QVERIFY(grown);
        QCOMPARE(grown->proxies.size(), config->proxies.size() + 1);
    }

    void writeUnknownLevel()
    {
        auto config = CreateDefaultConfig(QString(), LoadMode_Strict);
        config->minLevel = static_cast<LogLevel>(42);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.toml"));
        QVERIFY(SaveConfigToFile(path, config));
        QCOMPARE(readFile(path), defaultsText());
    }

    void writeFailures()
    {
        QTemporaryDir dir;
        QVERIFY(!SaveConfigToFile(dir.filePath(QStringLiteral("s.toml")), nullptr));

        // A folder where the file should be.
        const QString folderPath = dir.filePath(QStringLiteral("folder.toml"));
        QVERIFY(QDir().mkpath(folderPath + QStringLiteral("/inside")));
        QVERIFY(!SaveConfigToFile(folderPath, CreateDefaultConfig(QString(), LoadMode_Strict)));
        QVERIFY(QFileInfo(folderPath + QStringLiteral("/inside")).isDir());

        // A file where a parent folder should be.
        const QString blocker = writeFile(dir, "old");
        QVERIFY(!SaveConfigToFile(blocker + QStringLiteral("/sub/s.toml"), CreateDefaultConfig({}, LoadMode_Strict)));
        QCOMPARE(readFile(blocker), QByteArray("old"));
    }

    // A file size limit makes writes fail as on a full disk: nothing is
    // replaced, no temporary file is left, and the log says why. An unreadable
    // file's copy does not fit either, so an older backup stays as it was.
    void fullDiskKeepsTheFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("failingFile");
        QTest::newRow("readable file") << QByteArray("# old settings") << QStringLiteral("settings.toml");
        QTest::newRow("unreadable file, older backup")
            << QByteArray("[General\n" + QByteArray(4096, '#')) << QStringLiteral("settings.toml.bak");
    }

    void fullDiskKeepsTheFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, failingFile);
        QTemporaryDir dir;
        const QString path = writeFile(dir, content);
        const QString backup = path + QStringLiteral(".bak");
        QFile older(backup);
        QVERIFY(older.open(QIODevice::WriteOnly) && older.write("older") == 5);
        older.close();

        MessageLog log;
        bool written = true;
        QString why;
        {
            const FileSizeLimit limit(64);
            QVERIFY(limit.isActive());
            written = SaveConfigToFile(path, CreateDefaultConfig(QString(), LoadMode_Strict), &why);
        }
        QVERIFY(!written);
        QCOMPARE(why, QString::fromLocal8Bit(strerror(EFBIG)));
        QCOMPARE(readFile(path), content);
        QCOMPARE(readFile(backup), QByteArray("older"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("settings.toml"), QStringLiteral("settings.toml.bak")}));
        const QStringList failure = log.matching(QStringLiteral("Failed to write file: \"%1\"").arg(dir.filePath(failingFile)));
        QCOMPARE(failure.size(), 1);
        QVERIFY2(failure.first().contains(QString::fromLocal8Bit(strerror(EFBIG))), qPrintable(failure.first()));
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
