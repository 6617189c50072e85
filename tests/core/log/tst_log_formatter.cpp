/*
 * Tests FmtLogFormatter pattern expansion, which covers named fields, fmt-style width, fill and
 * precision specifications, escaped braces, timestamp text built from settings().dateTimeFormat,
 * the settings shared with a wrapped LogFormatterBase, output for broken patterns and capture of
 * thread names. Record builds a record with a fixed timestamp and source location, so every
 * expected string is a constant. Rows marked qtRecord imitate a record that comes from a Qt
 * message, with no file, function or line and with a category set.
 */
#include "core/log/log.h"
#include "core/log/log_formatter.h"

#include <QtTest>

#include <thread>

namespace {

LogMessage Record(LogLevel level, const QString &text)
{
    LogMessage record(level, text, "src/widget.cpp", 42, "void Widget::run(int)");
    // A millisecond value of 41 shows in the expected text as ".041", which proves that
    // milliseconds are zero-padded to three digits.
    record.timestamp = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2, 41));
    return record;
}

} // namespace

class LogFormatterTest : public QObject
{
    Q_OBJECT

private slots:
    void patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("qtRecord");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file, Qt message")
            << "[{timestamp}] [{level}] [{file}] [{function}] [{line}] {message}" << true
            << "[2026-03-07 09:05:02.041] [WARNING] [] [] [0] x";
        QTest::newRow("console")
            << "[{timestamp}] [{level}] [{function}] [{line}]: {message}" << false
            << "[2026-03-07 09:05:02.041] [WARNING] [void Widget::run(int)] [42]: x";
        QTest::newRow("panel") << "[{level}] {message}" << false << "[WARNING] x";
        QTest::newRow("default") << "[{timestamp}] [{level}] {message}" << false
                                 << "[2026-03-07 09:05:02.041] [WARNING] x";
        QTest::newRow("specifications") << "{level:>8}|{line:05}|{message:*<3}|{file:.3}" << false
                                        << " WARNING|00042|x**|src";
        // A doubled brace gives one literal brace, and {category} reads the "cat" set in the
        // qtRecord branch.
        QTest::newRow("escaped braces") << "{{{level}}} {category}" << true << "{WARNING} cat";
        // The width is taken from {line}, which qtRecord sets to 0, so "x" comes out unpadded.
        QTest::newRow("dynamic width") << "{message:>{line}}" << true << "x";
    }
    void patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, qtRecord);
        QFETCH(QString, expected);
        LogMessage record = Record(LogLevel_Warning, QStringLiteral("x"));
        if (qtRecord) {
            record.file.clear();
            record.function.clear();
            record.line = 0;
            record.category = QStringLiteral("cat");
        }
        const auto formatter = MakeFmtLogFormatter(pattern);
        QCOMPARE(formatter->format(record), expected);
    }

    void timestampMatchesQtFormatting_data()
    {
        QTest::addColumn<QString>("dateTimeFormat");
        QTest::newRow("default") << "yyyy-MM-dd hh:mm:ss.zzz";
        QTest::newRow("custom") << "dd.MM.yy h:m:s ap";
    }
    void timestampMatchesQtFormatting()
    {
        QFETCH(QString, dateTimeFormat);
        const auto formatter = MakeFmtLogFormatter(QStringLiteral("{timestamp}"));
        formatter->settings().dateTimeFormat = dateTimeFormat;
        LogMessage record = Record(LogLevel_Info, {});
        // Neighbouring records (same second, next second, far apart) must not
        // share cached text wrongly.
        const QDateTime base(QDate(2026, 12, 31), QTime(23, 59, 59, 998));
        // The base time is 2 ms before a midnight. Offset 1 stays in the same second, offset 2
        // crosses into the next second and day, offset 1000 moves one second further, the large
        // negative offset goes 200 days back, and offset 5 returns near the start. Together they
        // catch any cached date text reused for a different second.
        for (qint64 offset : {0LL, 1LL, 2LL, 1000LL, -86400000LL * 200, 5LL}) {
            record.timestamp = base.addMSecs(offset);
            QCOMPARE(formatter->format(record), record.timestamp.toString(dateTimeFormat));
            // The same instant made at another offset from UTC reads differently.
            record.timestamp = record.timestamp.toOffsetFromUtc(5 * 3600 + 1800);
            QCOMPARE(formatter->format(record), record.timestamp.toString(dateTimeFormat));
        }
    }

    void basePatternIsNotExpanded()
    {
        LogFormatterBase base;
        // A plain LogFormatterBase returns the pattern text unchanged and performs no
        // substitution.
        QCOMPARE(base.format(Record(LogLevel_Info, QStringLiteral("x"))),
                 QStringLiteral("[{timestamp}] [{level}] {message}"));
        QCOMPARE(base.settings().dateTimeFormat, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    }

    void settingsReachTheWrappedFormatter()
    {
        auto base = std::make_shared<LogFormatterBase>();
        FmtLogFormatter formatter(base);
        // Editing the wrapper's settings() changes the wrapped base's settings, as the next
        // comparison shows, so the two share one settings object.
        formatter.settings().pattern = QStringLiteral("[{level}] {message}");
        QCOMPARE(base->settings().pattern, QStringLiteral("[{level}] {message}"));
        QCOMPARE(formatter.format(Record(LogLevel_Error, QStringLiteral("y"))), QStringLiteral("[ERROR] y"));
        formatter.setSettings({QStringLiteral("{line}"), QStringLiteral("hh")});
        QCOMPARE(base->settings().dateTimeFormat, QStringLiteral("hh"));
        QCOMPARE(formatter.format(Record(LogLevel_Error, QStringLiteral("y"))), QStringLiteral("42"));
    }

    void brokenPatternStillGivesTheMessage_data()
    {
        QTest::addColumn<QString>("pattern");
        // Each of these patterns fails to expand. The output must still carry the message text and
        // the word "error" instead of throwing or coming out empty.
        QTest::newRow("unknown name") << "[{nope}] {message}";
        QTest::newRow("unbalanced") << "[{level] {message}";
        QTest::newRow("bad format options") << "{message:d}";
    }
    void brokenPatternStillGivesTheMessage()
    {
        QFETCH(QString, pattern);
        const auto formatter = MakeFmtLogFormatter(pattern);
        const QString line = formatter->format(Record(LogLevel_Info, QStringLiteral("payload")));
        QVERIFY2(line.contains(QStringLiteral("payload")), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("error")), qPrintable(line));
    }

    void threadNamesOutliveTheThread()
    {
        LogMessage record;
        // The thread name is captured when the LogMessage is constructed on the worker, because
        // that thread's QThread object no longer exists when the record is formatted.
        std::thread worker([&] {
            QThread::currentThread()->setObjectName(QStringLiteral("PoolWorker"));
            record = LogMessage(LogLevel_Info, QStringLiteral("m"), "f", 1, "fn");
        });
        worker.join(); // its QThread object is gone now
        QThread::currentThread()->setObjectName(QStringLiteral("Formatting"));
        const auto formatter = MakeFmtLogFormatter(QStringLiteral("{thread} {processingThread}"));
        // {thread} gives the name stored in the record, and {processingThread} gives the name of
        // the thread that calls format.
        QCOMPARE(formatter->format(record), QStringLiteral("PoolWorker Formatting"));
    }

    void nonAsciiTextSurvives()
    {
        const QString text = QStringLiteral("ключ 🙂 ü");
        // Precision counts characters, not UTF-8 bytes, so ".4" keeps the four Cyrillic letters,
        // and the emoji in the full message survives unchanged.
        const auto formatter = MakeFmtLogFormatter(QStringLiteral("{message}|{message:.4}"));
        QCOMPARE(formatter->format(Record(LogLevel_Info, text)), text + QStringLiteral("|ключ"));
    }
};

QTEST_GUILESS_MAIN(LogFormatterTest)
#include "tst_log_formatter.moc"
