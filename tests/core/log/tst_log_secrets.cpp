#include "core/common/redaction.h"
#include "core/log/components/colorful_console.h"
#include "core/log/components/qt_text_edit.h"
#include "core/log/components/rotating_file.h"
#include "core/log/log.h"
#include "core/log/log_secrets.h"
#include "core/log/secret_matcher.h"
#include "core/log/secret_spellings.h"
#include "tests/support/memory_sink.h"
#include "tests/support/widget_parts.h"

#include <QtTest>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Quote, backslash, slash, markup characters, a space, a letter outside
// ASCII, an emoji and a line break: every escaping a writer may apply.
const QString kLine1 = QString::fromUtf8("Qu\"ote\\Back/Sl7 &<>\u00e9\U0001F600");
const QString kLine2 = QStringLiteral("Second-Line-77");
const QString kSecret = kLine1 + u'\n' + kLine2;
// Pieces found in every spelling of it: none may reach a sink.
const QStringList kPieces{QStringLiteral("Back"), QStringLiteral("Sl7"), QStringLiteral("Second-Line")};

QString QtQuotedByQt(const QString &text)
{
    QString quoted;
    QDebug(&quoted) << text;
    return quoted.trimmed();
}

QString FileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString StreamText(FILE *stream)
{
    std::fflush(stream);
    QByteArray bytes;
    std::rewind(stream);
    char buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, qsizetype(read));
    return QString::fromUtf8(bytes);
}

// The three sinks the program writes to, behind the real log manager.
class ProgramSinks
{
public:
    explicit ProgramSinks(bool async)
        : m_console(std::tmpfile())
        , m_file(QStringLiteral("FileLog"), m_dir.filePath(QStringLiteral("app.log")),
                 MakeFmtLogFormatter(QStringLiteral("[{level}] {message}")), 1 << 24, 5)
        , m_consoleSink(QStringLiteral("ColorfulConsoleLog"), MakeFmtLogFormatter(QStringLiteral("[{level}] {message}")))
        , m_panel(QStringLiteral("TextEditLog"), &m_edit, MakeFmtLogFormatter(QStringLiteral("[{level}] {message}")))
    {
        m_consoleSink.setStream(m_console);
        LogManager &manager = LogManager::instance();
        manager.addComponent(&m_file);
        manager.addComponent(&m_consoleSink);
        manager.addComponent(&m_panel);
        LogManager::Settings settings;
        settings.async = async;
        settings.installQtMessageHandler = false;
        manager.initialize(settings);
    }
    ~ProgramSinks()
    {
        LogManager::instance().shutdown();
        std::fclose(m_console);
    }

    // Every record written so far, as each sink shows it: the logger thread
    // has written them, and the panel has taken them in by the time a record
    // holding the marker has reached it.
    QStringList shown(const QString &marker)
    {
        LogManager::instance().shutdown(); // writes what is queued
        QTest::qWaitFor([&] { return BlockTexts(m_edit.document()).join(u'\n').contains(marker); }, 30000);
        return {FileText(m_file.filePath()), StreamText(m_console), BlockTexts(m_edit.document()).join(u'\n')};
    }

private:
    QTemporaryDir m_dir;
    FILE *m_console;
    QTextEdit m_edit;
    RotatingFileLogComponent m_file;
    ColorfulConsoleLogComponent m_consoleSink;
    QtTextEditLogComponent m_panel;
};

QStringList Spans(const SecretMatcher &matcher, const QString &text)
{
    SecretMatcher::Spans spans;
    matcher.find(text, spans);
    QStringList found;
    for (const SecretMatcher::Span &span : spans)
        found.append(text.mid(span.begin, span.end - span.begin));
    return found;
}

} // namespace

class TestLogSecrets : public QObject
{
    Q_OBJECT

private slots:
    void init() { LogSecrets::instance().resetForTests(); }
    void cleanup() { ResetLogManager(); }

    void qtQuotingIsQts();
    void everySpellingIsMaskedInEverySink_data();
    void everySpellingIsMaskedInEverySink();
    void hostIsMaskedLowerCased();
    void ordinaryTextStaysReadable();
    void wholeWordRule_data();
    void wholeWordRule();
    void overlappingSecretsAreMaskedWhole();
    void lateEchoAfterAReload();
    void requestSecretsAreKeptForTheNewestRequests();
    void thousandsOfSecrets();
    void pastedKeyFile();
    void fatalRecordsAreMasked();
    void fatalTextOnStandardErrorIsMasked();
    void maskingWhileSecretsChange();
    void bodyExcerptMasksASecretAtTheCut();
};

// The quoted forms looked for are the ones QDebug writes.
void TestLogSecrets::qtQuotingIsQts()
{
    const QString sample = kSecret + QStringLiteral("\t\x01") + QChar(0x00AD) + QChar(0xD83D);
    QCOMPARE(QtQuotedByQt(sample), u'"' + SecretSpellings::QtQuoted(sample) + u'"');
}

// A secret as written, as JSON writers escape it, as QUrl writes it, a line
// of it on its own, and each of these as QDebug quotes it: masked in the log
// file, on the console and in the panel, written at once or through the
// logger thread.
void TestLogSecrets::everySpellingIsMaskedInEverySink_data()
{
    QTest::addColumn<bool>("async");
    QTest::addColumn<QString>("spelling");
    const QString escaped = QStringLiteral("Qu\\\"ote\\\\Back");
    const QMap<QString, QString> spellings{
        {"as written", kSecret},
        {"json_escape", escaped + QString::fromUtf8("/Sl7 &<>\u00e9\U0001F600\\nSecond-Line-77")},
        {"PHP", escaped + QStringLiteral("\\/Sl7 &<>\\u00e9\\ud83d\\ude00\\nSecond-Line-77")},
        {"Go", escaped + QString::fromUtf8("/Sl7 \\u0026\\u003c\\u003e\u00e9\U0001F600\\nSecond-Line-77")},
        {"Python", escaped + QStringLiteral("/Sl7 &<>\\u00e9\\ud83d\\ude00\\nSecond-Line-77")},
        {"upper-case hex", escaped + QStringLiteral("/Sl7 &<>\\u00E9\\uD83D\\uDE00\\nSecond-Line-77")},
        // The body it was sent, echoed by a service inside its JSON reply.
        {"json_escape, echoed in JSON", QStringLiteral("Qu\\\\\\\"ote\\\\\\\\Back/Sl7 &<>\\u00e9\\ud83d\\ude00\\\\nSecond-Line-77")},
        // Its UTF-8 read as Latin-1, as some servers read a header, then written as JSON.
        {"header read as Latin-1, echoed in JSON", escaped + QStringLiteral("/Sl7 &<>\\u00c3\\u00a9\\u00f0\\u009f\\u0098\\u0080\\nSecond-Line-77")},
        {"path, fully encoded", QStringLiteral("Qu%22ote%5CBack/Sl7%20&%3C%3E%C3%A9%F0%9F%98%80%0ASecond-Line-77")},
        {"one line on its own", kLine2},
    };
    for (const bool async : {false, true}) {
        for (auto it = spellings.cbegin(); it != spellings.cend(); ++it) {
            QTest::addRow("%s, %s", async ? "logger thread" : "at once", qPrintable(it.key())) << async << it.value();
            QTest::addRow("%s, %s, Qt-quoted", async ? "logger thread" : "at once", qPrintable(it.key()))
                << async << QtQuotedByQt(it.value());
        }
        // What QUrl itself shows of a path and a query holding it.
        QUrl url(QStringLiteral("http://service.example/"));
        url.setPath(QLatin1Char('/') + kSecret);
        QTest::addRow("%s, URL path", async ? "logger thread" : "at once") << async << url.toString();
        url.setPath(QStringLiteral("/"));
        url.setQuery(QStringLiteral("q=") + kSecret);
        QTest::addRow("%s, URL query", async ? "logger thread" : "at once") << async << url.toString();
        QTest::addRow("%s, URL query, fully encoded", async ? "logger thread" : "at once")
            << async << url.toString(QUrl::FullyEncoded);
        QTest::addRow("%s, URL query, Qt-quoted", async ? "logger thread" : "at once")
            << async << QtQuotedByQt(url.toString());
    }
}

void TestLogSecrets::everySpellingIsMaskedInEverySink()
{
    QFETCH(bool, async);
    QFETCH(QString, spelling);
    LogSecrets::instance().addConfigurationSecrets({kSecret});
    QApplication::processEvents();
    ProgramSinks sinks(async);
    LOG_WARNING << "Response body: " << spelling << " (end)";
    // As Qt's messages come: a whole record.
    LogManager::instance().log(
        LogMessage(LogLevel_Warning, QStringLiteral("Qt says ") + spelling + QStringLiteral(" (last)"), "f.cpp", 1, "fn"));
    for (const QString &shown : sinks.shown(QStringLiteral("(last)"))) {
        for (const QString &piece : kPieces)
            QVERIFY2(!shown.contains(piece), qPrintable(shown));
        QVERIFY2(shown.contains(u"Response body: ") && shown.contains(u" (end)") && shown.contains(u"Qt says ")
                     && shown.contains(u"***"),
                 qPrintable(shown));
    }
}

// QUrl writes a host in lower case.
void TestLogSecrets::hostIsMaskedLowerCased()
{
    LogSecrets::instance().addConfigurationSecrets({QStringLiteral("HostTOK8899ab")});
    QString line;
    QDebug(&line) << QUrl(QStringLiteral("http://HostTOK8899ab.localhost/v1"));
    QCOMPARE(LogSecrets::instance().masked(line), QStringLiteral("QUrl(\"http://***.localhost/v1\") "));
    // Only a secret that could be a host is looked for so: a short one would
    // mask ordinary words.
    LogSecrets::instance().addConfigurationSecrets({QStringLiteral("Ab12")});
    QCOMPARE(LogSecrets::instance().masked(QStringLiteral("ab12 Ab12")), QStringLiteral("ab12 ***"));
}

// What only names things, and words that merely contain a short secret.
void TestLogSecrets::ordinaryTextStaysReadable()
{
    LogSecrets &secrets = LogSecrets::instance();
    const QHash<QString, QString> headers{
        {QStringLiteral("Authorization"),
         QStringLiteral("Digest username=\"bob\", realm=\"api.example.com\", nonce=\"dcd98b7102dd2f0e\", "
                        "uri=\"/v1/chat/completions\", qop=auth, nc=00000001, "
                        "response=\"6629fae49393a05397450978507c4ef1\"")}};
    secrets.addRequestSecrets(RequestCredentials::of(QUrl(QStringLiteral("https://api.example.com/v1")), headers));
    secrets.addConfigurationSecrets({QStringLiteral("test")});
    QCOMPARE(secrets.masked(QStringLiteral("realm api.example.com, uri /v1/chat/completions, qop auth, "
                                           "response 6629fae49393a05397450978507c4ef1, max_tokens 2000, "
                                           "a contest, a test")),
             QStringLiteral("realm api.example.com, uri /v1/chat/completions, qop auth, response ***, "
                            "max_tokens 2000, a contest, a ***"));
    QVERIFY(!secrets.maskedText(QStringLiteral("nothing known here")));
}

// A value shorter than eight characters counts only where it stands as a
// whole word, the same for letters of any script, in text of any encoding.
void TestLogSecrets::wholeWordRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("alone") << "key test." << "key ***.";
    QTest::newRow("inside a word") << "contest tests" << "contest tests";
    QTest::newRow("underscore") << "_test test_" << "_test test_";
    QTest::newRow("accented letter after") << QString::fromUtf8("test\u00e9") << QString::fromUtf8("test\u00e9");
    QTest::newRow("CJK before") << QString::fromUtf8("\u6f22test") << QString::fromUtf8("\u6f22test");
    QTest::newRow("letter beyond the BMP before") << QString::fromUtf8("\U0001D400test")
                                                  << QString::fromUtf8("\U0001D400test");
    QTest::newRow("emoji around") << QString::fromUtf8("\U0001F600test\U0001F600")
                                  << QString::fromUtf8("\U0001F600***\U0001F600");
    QTest::newRow("quoted") << "\"test\"" << "\"***\"";
}

void TestLogSecrets::wholeWordRule()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    LogSecrets::instance().addConfigurationSecrets({QStringLiteral("test")});
    QCOMPARE(LogSecrets::instance().masked(text), shown);
}

void TestLogSecrets::overlappingSecretsAreMaskedWhole()
{
    const auto matcher = SecretMatcher::build({{QStringLiteral("abcdefgh"), false},
                                               {QStringLiteral("efghijkl"), false},
                                               {QStringLiteral("xxabcdefghyy"), false},
                                               {QStringLiteral("mnopqrst"), false}});
    QCOMPARE(Spans(*matcher, QStringLiteral("abcdefghijkl")), QStringList{"abcdefghijkl"});
    QCOMPARE(Spans(*matcher, QStringLiteral("xxabcdefghyy")), QStringList{"xxabcdefghyy"});
    QCOMPARE(Spans(*matcher, QStringLiteral("abcdefghmnopqrst ab")), QStringList{"abcdefghmnopqrst"});
    QCOMPARE(Spans(*matcher, QStringLiteral("abcdefg hijkl")), QStringList{});
}

// A reply to a request sent under the configuration before the last reload
// may come late and echo its key.
void TestLogSecrets::lateEchoAfterAReload()
{
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({QStringLiteral("old-key-0123456789")});
    secrets.addConfigurationSecrets({QStringLiteral("new-key-9876543210")});
    QCOMPARE(secrets.masked(QStringLiteral("late reply: old-key-0123456789")), QStringLiteral("late reply: ***"));
    QCOMPARE(secrets.masked(QStringLiteral("new-key-9876543210")), QStringLiteral("***"));
}

// A request's own credentials stay known while one of the newest reports
// carried them; the configuration's for good.
void TestLogSecrets::requestSecretsAreKeptForTheNewestRequests()
{
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({QStringLiteral("configured-key-01")});
    secrets.addRequestSecrets({QStringLiteral("first-request-token"), QStringLiteral("reused-url-token")});
    for (int i = 1; i < LogSecrets::kRequestWindow; ++i) {
        QStringList values{QStringLiteral("request-token-%1").arg(i, 4, 10, QLatin1Char('0'))};
        // Reports that carry only the configuration's keys do not count.
        secrets.addRequestSecrets({QStringLiteral("configured-key-01")});
        if (i % 16 == 0)
            values.append(QStringLiteral("reused-url-token"));
        secrets.addRequestSecrets(values);
    }
    QCOMPARE(secrets.masked(QStringLiteral("first-request-token")), QStringLiteral("***"));
    secrets.addRequestSecrets({QStringLiteral("one-request-too-many")});
    QCOMPARE(secrets.masked(QStringLiteral("first-request-token")), QStringLiteral("first-request-token"));
    QCOMPARE(secrets.masked(QStringLiteral("request-token-0001 reused-url-token configured-key-01 one-request-too-many")),
             QStringLiteral("*** *** *** ***"));
}

// A large set, as thousands of credentials make it: every one is found, a
// few added afterwards too, and text without them stays as it is.
void TestLogSecrets::thousandsOfSecrets()
{
    LogSecrets &secrets = LogSecrets::instance();
    QStringList keys;
    for (int i = 0; i < 3000; ++i)
        keys.append(QStringLiteral("sk-proj-%1-%2").arg(i).arg(qHash(i) % 100000, 5, 10, QLatin1Char('0')));
    secrets.addConfigurationSecrets(keys);
    secrets.addConfigurationSecrets({QStringLiteral("late-added-key-1")});
    secrets.addConfigurationSecrets({QStringLiteral("late-added-key-2")});
    QCOMPARE(secrets.configurationValueCount(), 3002);
    for (const int i : {0, 1, 1499, 2999}) {
        QCOMPARE(secrets.masked(QStringLiteral("a %1 b").arg(keys.at(i))), QStringLiteral("a *** b"));
    }
    QCOMPARE(secrets.masked(QStringLiteral("late-added-key-1,late-added-key-2")), QStringLiteral("***,***"));
    const QString plain = QStringLiteral("sk-proj- is a prefix only, sk-proj-12 too");
    QCOMPARE(secrets.masked(plain), plain);
}

// A key file pasted into a global: masked whole as written and as
// json_escape writes it, and each of its lines on its own.
void TestLogSecrets::pastedKeyFile()
{
    QStringList lines{QStringLiteral("-----BEGIN PRIVATE KEY-----")};
    for (int i = 0; i < 26; ++i)
        lines.append(QString(64, QLatin1Char("ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i])).replace(10, 3, QStringLiteral("+/=")));
    lines.append(QStringLiteral("-----END PRIVATE KEY-----"));
    const QString key = lines.join(u'\n');
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({key});
    const QString escaped = QString(key).replace(u'\n', QStringLiteral("\\n"));
    QCOMPARE(secrets.masked(QStringLiteral("{\"private_key\": \"%1\"}").arg(escaped)),
             QStringLiteral("{\"private_key\": \"***\"}"));
    QCOMPARE(secrets.masked(QStringLiteral("last read: '%1'").arg(lines.at(13))), QStringLiteral("last read: '***'"));
    QString quoted;
    QDebug(&quoted) << escaped;
    QCOMPARE(secrets.masked(quoted), QStringLiteral("\"***\" "));
}

// LOG_FATAL only logs; its record is masked like any other.
void TestLogSecrets::fatalRecordsAreMasked()
{
    LogSecrets::instance().addConfigurationSecrets({kSecret});
    ProgramSinks sinks(true);
    LOG_FATAL << "Giving up on " << kLine2;
    for (const QString &shown : sinks.shown(QStringLiteral("Giving up")))
        QVERIFY2(shown.contains(u"[FATAL] Giving up on ***") && !shown.contains(kLine2), qPrintable(shown));
}

// A fatal message after the manager has shut down goes straight to standard
// error, masked as well; see the child half in main().
void TestLogSecrets::fatalTextOnStandardErrorIsMasked()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QB_SECRET_FATAL_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    const QString error = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(error.contains(u"late fatal: ***") && !error.contains(kLine2), qPrintable(error));
}

// Threads that log while the set changes see the secrets known before they
// started, and never a half-built matcher.
void TestLogSecrets::maskingWhileSecretsChange()
{
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({QStringLiteral("known-before-0123")});
    std::atomic<bool> stop{false};
    std::atomic<int> leaks{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([&] {
            while (!stop.load()) {
                if (secrets.masked(QStringLiteral("echo known-before-0123 end")) != u"echo *** end")
                    ++leaks;
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        secrets.addRequestSecrets({QStringLiteral("request-%1-abcdef").arg(i)});
        if (i % 10 == 0)
            secrets.addConfigurationSecrets({QStringLiteral("config-%1-abcdef").arg(i)});
    }
    stop = true;
    for (std::thread &logger : loggers)
        logger.join();
    QCOMPARE(leaks.load(), 0);
    QCOMPARE(secrets.masked(QStringLiteral("request-299-abcdef config-290-abcdef")), QStringLiteral("*** ***"));
}

// The start of a long body is shown; a secret that the cut would split is
// masked whole, not shown in part.
void TestLogSecrets::bodyExcerptMasksASecretAtTheCut()
{
    LogSecrets::instance().addConfigurationSecrets({QStringLiteral("CUT-SECRET-0123456789")});
    const QByteArray body = QByteArray(90, 'x') + "CUT-SECRET-0123456789" + QByteArray(200, 'y');
    const QString excerpt = LogSecrets::instance().excerpt(body, 100);
    QVERIFY2(!excerpt.contains(u"CUT-SECRET"), qPrintable(excerpt));
    QVERIFY2(excerpt.startsWith(QString(90, u'x') + QStringLiteral("***")) && excerpt.endsWith(u"... [cut, 311 bytes in all]"),
             qPrintable(excerpt));
}

// The child half of fatalTextOnStandardErrorIsMasked: qFatal ends this process.
static int RunFatalChild()
{
    LogSecrets::instance().addConfigurationSecrets({kSecret});
    LogManager &manager = LogManager::instance();
    LogManager::Settings settings;
    settings.async = false;
    manager.initialize(settings);
    manager.shutdown();
    qFatal("late fatal: %s", qPrintable(kLine2));
    return 0;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("QB_SECRET_FATAL_CHILD")) {
        QCoreApplication app(argc, argv);
        return RunFatalChild();
    }
    QApplication app(argc, argv);
    TestLogSecrets test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log_secrets.moc"
