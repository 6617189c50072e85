#include "tests/support/memory_sink.h"

#include <QtTest>

class LogStatementsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ResetLogManager();
        QVERIFY(LogManager::instance().addComponent(&m_sink));
        LogManager::instance().initialize(SyncSettings());
    }
    void cleanup()
    {
        ResetLogManager();
        m_sink.records.clear();
        m_sink.messages.clear();
    }

    void levelNames_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::newRow("trace") << 0 << "TRACE";
        QTest::newRow("warning") << int(LogLevel_Warning) << "WARNING";
        QTest::newRow("fatal") << int(LogLevel_Fatal) << "FATAL";
        QTest::newRow("max") << int(LogLevel_Max) << "UNKNOWN";
        QTest::newRow("negative") << -1 << "UNKNOWN";
        QTest::newRow("large") << 1000 << "UNKNOWN";
    }
    void levelNames()
    {
        QFETCH(int, level);
        QFETCH(QString, name);
        QCOMPARE(LogLevelToString(static_cast<LogLevel>(level)), name);
        QCOMPARE(QString::fromStdString(fmt::format("{}", static_cast<LogLevel>(level))), name);
    }

    void fmtFormattersHonourSpecifications()
    {
        const QString text = QStringLiteral("abcdef");
        QCOMPARE(fmt::format("{:>8}", LogLevel_Info), std::string("    INFO"));
        QCOMPARE(fmt::format("{:.3}", text), std::string("abc"));
        QCOMPARE(fmt::format("[{:*^10}]", QStringView(text)), std::string("[**abcdef**]"));
        QCOMPARE(fmt::format("{:.{}}", text, 2), std::string("ab"));
        // Precision counts characters, not UTF-8 bytes.
        QCOMPARE(fmt::format("{:.2}", QStringLiteral("жжж")), std::string("жж"));
    }

    void streamedOperandsAreJoinedWithoutSeparators()
    {
        LOG_ERROR << "Negative (" << -5 << ") max queue size has no sense.";
        const QString cyrillicAndEmoji = QStringLiteral("Привет 🙂");
        LOG_INFO << cyrillicAndEmoji << QStringView(cyrillicAndEmoji) << true << 'c' << 2.5;
        LOG_WARNING("{} and {}", cyrillicAndEmoji, 7) << " then " << LogLevel_Debug;
        LOG_DEBUG;
        QCOMPARE(m_sink.messages,
                 QStringList({"Negative (-5) max queue size has no sense.",
                              cyrillicAndEmoji + cyrillicAndEmoji + "truec2.5",
                              cyrillicAndEmoji + " and 7 then DEBUG", QString()}));
        QCOMPARE(m_sink.records[0].level, LogLevel_Error);
        QCOMPARE(m_sink.records[3].level, LogLevel_Debug);
    }

    void recordCarriesSourceLocationAndThread()
    {
        const int line = __LINE__ + 1;
        LOG_INFO << "here";
        QCOMPARE(m_sink.records.size(), 1);
        const LogMessage &record = m_sink.records.first();
        QCOMPARE(record.line, line);
        QVERIFY(record.file.endsWith(QStringLiteral("tst_log_statements.cpp")));
        QVERIFY2(record.function.contains(QStringLiteral("LogStatementsTest::recordCarriesSourceLocationAndThread()")),
                 qPrintable(record.function));
        QVERIFY(record.category.isEmpty());
        QCOMPARE(record.thread, QThread::currentThread());
        QVERIFY(record.timestamp.isValid());
    }

    void statementUnderIfElseBindsAsWritten()
    {
        bool flag = false;
        if (flag)
            LOG_INFO << "then";
        else
            LOG_INFO << "else";
        QCOMPARE(m_sink.messages, QStringList{"else"});
    }

    void suppressedStatementDoesNotEvaluateOperands()
    {
        LogManager::instance().setLogLevel(LogLevel_Warning);
        int evaluated = 0;
        const auto sideEffect = [&] { return ++evaluated; };
        LOG_INFO << sideEffect();
        LOG_WARNING << sideEffect();
        QCOMPARE(evaluated, 1);
        QCOMPARE(m_sink.messages, QStringList{"1"});
    }

    void fatalStatementReturns()
    {
        bool after = false;
        LOG_FATAL << "fatal";
        after = true;
        QVERIFY(after);
        QCOMPARE(m_sink.records.first().level, LogLevel_Fatal);
    }

    void badRuntimeFormatDoesNotThrow()
    {
        LOG_ERROR(fmt::runtime("{} {}"), 1);
        QCOMPARE(m_sink.messages.size(), 1);
        QVERIFY(m_sink.messages.first().contains(QStringLiteral("format error")));
    }

private:
    MemorySink m_sink;
};

QTEST_GUILESS_MAIN(LogStatementsTest)
#include "tst_log_statements.moc"
