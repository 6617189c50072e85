/*
 * Tests the coloured console sink by building a ColorfulConsoleLogComponent around a formatter
 * pattern, pointing it with setStream at a temporary FILE or a pipe, writing LogMessage records
 * and comparing the exact bytes read back. Record and ReadAll are the helpers shared by these
 * cases. The last case checks that IsStandardOutputUsable reflects whether descriptor 1 is open.
 */
#include "core/log/components/colorful_console.h"
#include "core/log/log.h"

#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

// Source location, line and function are fixed placeholders, so only the level and the text vary
// between records.
LogMessage Record(LogLevel level, const QString &text)
{
    return LogMessage(level, text, "f.cpp", 1, "fn");
}

QByteArray ReadAll(FILE *file)
{
    // The flush pushes any bytes the sink left in the stdio buffer into the file, and the rewind
    // moves back to its start, because after the sink's writes the position sits at the end and
    // fread would return nothing.
    std::fflush(file);
    std::rewind(file);
    QByteArray data;
    char buffer[512];
    size_t n = 0;
    // Reads 512-byte chunks until fread returns 0, at end of file or on error.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.append(buffer, static_cast<qsizetype>(n));
    return data;
}

} // namespace

class ConsoleSinkTest : public QObject
{
    Q_OBJECT

private slots:
    void colouredLines_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("trace") << int(LogLevel_Trace) << QByteArray("\x1b[90m[TRACE] x\n\x1b[0m");
        QTest::newRow("warning") << int(LogLevel_Warning) << QByteArray("\x1b[93m[WARNING] x\n\x1b[0m");
        QTest::newRow("fatal") << int(LogLevel_Fatal) << QByteArray("\x1b[95m[FATAL] x\n\x1b[0m");
        // LogLevel_Max lies past the last real level, so the expected line reads "[UNKNOWN]" and
        // has no escape sequences around it.
        QTest::newRow("out of range") << int(LogLevel_Max) << QByteArray("[UNKNOWN] x\n");
    }
    void colouredLines()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, expected);
        FILE *file = std::tmpfile();
        ColorfulConsoleLogComponent sink(QStringLiteral("ColorfulConsoleLog"),
                                         MakeFmtLogFormatter(QStringLiteral("[{level}] {message}")));
        sink.setStream(file);
        // The same write call is used for every level, and write must report true even when the
        // level is out of range.
        QVERIFY(sink.write(Record(static_cast<LogLevel>(level), QStringLiteral("x"))));
        QCOMPARE(ReadAll(file), expected);
        std::fclose(file);
    }

    void sinkLevelFilters()
    {
        FILE *file = std::tmpfile();
        ColorfulConsoleLogComponent sink(QStringLiteral("ColorfulConsoleLog"),
                                         MakeFmtLogFormatter(QStringLiteral("{message}")));
        sink.setStream(file);
        // With the sink's own level set to Error, the Info write still returns true but adds no
        // bytes, so only the "shown" line is expected.
        sink.setLevel(LogLevel_Error);
        QVERIFY(sink.write(Record(LogLevel_Info, QStringLiteral("hidden"))));
        QVERIFY(sink.write(Record(LogLevel_Error, QStringLiteral("shown"))));
        QCOMPARE(ReadAll(file), QByteArray("\x1b[91mshown\n\x1b[0m"));
        std::fclose(file);
    }

    void closedPipeDoesNotKillTheProcess()
    {
        int fds[2];
        // The read end is closed before any write, so every write goes to a pipe with no reader,
        // which would end the process by the default SIGPIPE action.
        QCOMPARE(::pipe(fds), 0);
        ::close(fds[0]);
        FILE *writeEnd = ::fdopen(fds[1], "w");
        ColorfulConsoleLogComponent sink(QStringLiteral("ColorfulConsoleLog"),
                                         MakeFmtLogFormatter(QStringLiteral("{message}")));
        QVERIFY(sink.initialize()); // ignores SIGPIPE
        sink.setStream(writeEnd);
        QVERIFY(sink.write(Record(LogLevel_Info, QStringLiteral("nobody reads this"))));
        // A second write checks that the sink keeps reporting success after a write that already
        // failed.
        QVERIFY(sink.write(Record(LogLevel_Info, QStringLiteral("nor this"))));
        std::fclose(writeEnd);
    }

    void standardOutputCheckLooksAtTheDescriptor()
    {
        QVERIFY(IsStandardOutputUsable());
        // Pending stdout data is flushed before descriptor 1 is closed, and dup keeps a copy so
        // that dup2 can put it back afterwards.
        std::fflush(stdout);
        const int saved = ::dup(1);
        ::close(1);
        // The result is stored and only asserted after descriptor 1 is restored, so that a failing
        // check reports with stdout working again.
        const bool usableWhileClosed = IsStandardOutputUsable();
        ::dup2(saved, 1);
        ::close(saved);
        QVERIFY(!usableWhileClosed);
        QVERIFY(IsStandardOutputUsable());
    }
};

QTEST_GUILESS_MAIN(ConsoleSinkTest)
#include "tst_console_sink.moc"
