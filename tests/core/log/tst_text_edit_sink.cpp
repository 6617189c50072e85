#include "core/log/components/qt_text_edit.h"
#include "tests/support/event_loop.h"
#include "tests/support/memory_sink.h"
#include "tests/support/widget_parts.h"

#include <QtTest>

#include <QApplication>
#include <QTextBlock>
#include <QTextEdit>

#include <thread>

namespace {

LogMessage Record(const QString &text, LogLevel level = LogLevel_Info)
{
    return LogMessage(level, text, "f.cpp", 1, "fn");
}

QStringList Blocks(const QTextEdit &edit)
{
    return BlockTexts(edit.document());
}

} // namespace

class TextEditSinkTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_edit = std::make_unique<QTextEdit>();
        m_edit->setReadOnly(true);
        m_sink = std::make_unique<QtTextEditLogComponent>(
            QStringLiteral("TextEditLog"), m_edit.get(), MakeFmtLogFormatter(QStringLiteral("[{level}] {message}")));
        QVERIFY(m_sink->initialize());
    }
    void cleanup()
    {
        m_sink.reset(); // the owner deletes the sink before the widget
        m_edit.reset();
        ResetLogManager();
    }

    void oneBlockPerRecordCappedAtTheMaximum()
    {
        m_edit->resize(80, 200); // narrow: records wrap over several visual lines
        for (int i = 1; i <= 1001; ++i)
            m_sink->write(Record(QStringLiteral("line %1 with enough words to wrap around").arg(i)));
        ProcessAll();
        const QStringList blocks = Blocks(*m_edit);
        QCOMPARE(blocks.size(), 1000);
        QCOMPARE(blocks.first(), QStringLiteral("[INFO] line 2 with enough words to wrap around"));
        QCOMPARE(blocks.last(), QStringLiteral("[INFO] line 1001 with enough words to wrap around"));
    }

    void markupIsShownAsText()
    {
        m_sink->write(Record(QStringLiteral("<b>bold</b> & <i>\nsecond line"), LogLevel_Warning));
        ProcessAll();
        const QStringList blocks = Blocks(*m_edit);
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first(),
                 QStringLiteral("[WARNING] <b>bold</b> & <i>") + QChar(QChar::LineSeparator) + QStringLiteral("second line"));
        const QTextCharFormat format = m_edit->document()->firstBlock().begin().fragment().charFormat();
        QCOMPARE(format.foreground().color(), QColor(255, 255, 0));
    }

    void levelFilterAndColours()
    {
        m_sink->setLevel(LogLevel_Warning);
        QVERIFY(m_sink->write(Record(QStringLiteral("info"), LogLevel_Info)));
        QVERIFY(m_sink->write(Record(QStringLiteral("error"), LogLevel_Error)));
        ProcessAll();
        QCOMPARE(Blocks(*m_edit), QStringList{"[ERROR] error"});
        QCOMPARE(QtTextEditLogComponent::colorForLevel(LogLevel_Max),
                 QtTextEditLogComponent::colorForLevel(LogLevel_Trace));
        QCOMPARE(QtTextEditLogComponent::colorForLevel(LogLevel_Debug).name(), QStringLiteral("#00ffff"));
    }

    void shownOnlyAfterTheEventLoopRuns()
    {
        m_sink->write(Record(QStringLiteral("later")));
        QVERIFY(m_edit->document()->isEmpty());
        ProcessAll();
        QCOMPARE(Blocks(*m_edit), QStringList{"[INFO] later"});
    }

    void clearedByOwnerStartsAgain()
    {
        for (int i = 0; i < 5; ++i)
            m_sink->write(Record(QString::number(i)));
        ProcessAll();
        m_edit->clear();
        m_sink->write(Record(QStringLiteral("fresh")));
        ProcessAll();
        QCOMPARE(Blocks(*m_edit), QStringList{"[INFO] fresh"});
    }

    void pausedDropsRecords()
    {
        m_sink->write(Record(QStringLiteral("waiting when paused")));
        m_sink->setPaused(true);
        m_sink->write(Record(QStringLiteral("while paused")));
        ProcessAll();
        QVERIFY(m_edit->document()->isEmpty());
        m_sink->setPaused(false);
        m_sink->write(Record(QStringLiteral("after")));
        m_sink->appendLine(QStringLiteral("<i>own</i>"), QColor(1, 2, 3));
        ProcessAll();
        QCOMPARE(Blocks(*m_edit), (QStringList{"<i>own</i>", "[INFO] after"}));
        QCOMPARE(m_edit->document()->firstBlock().begin().fragment().charFormat().foreground().color(),
                 QColor(1, 2, 3));
    }

    void userSelectionIsLeftAlone()
    {
        m_sink->write(Record(QStringLiteral("select me")));
        ProcessAll();
        QTextCursor selection(m_edit->document());
        selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        m_edit->setTextCursor(selection);
        const QString selected = m_edit->textCursor().selectedText();
        for (int i = 0; i < 10; ++i)
            m_sink->write(Record(QStringLiteral("more %1").arg(i)));
        ProcessAll();
        QCOMPARE(m_edit->textCursor().selectedText(), selected);
        QCOMPARE(Blocks(*m_edit).size(), 11);
        QCOMPARE(Blocks(*m_edit).last(), QStringLiteral("[INFO] more 9"));
    }

    void burstIsInsertedInBoundedPasses()
    {
        std::thread producer([this] {
            for (int i = 1; i <= 5000; ++i)
                m_sink->write(Record(QString::number(i)));
        });
        producer.join();
        // One pass of the event loop inserts a bounded share of the burst...
        QCoreApplication::sendPostedEvents(m_sink.get(), QEvent::MetaCall);
        const qsizetype afterOnePass = Blocks(*m_edit).size();
        QVERIFY(afterOnePass > 0);
        QVERIFY2(afterOnePass < 1000, qPrintable(QString::number(afterOnePass)));
        // ...and the newest records are the ones that end up shown.
        ProcessAll();
        const QStringList blocks = Blocks(*m_edit);
        QCOMPARE(blocks.size(), 1000);
        QCOMPARE(blocks.first(), QStringLiteral("[INFO] 4001"));
        QCOMPARE(blocks.last(), QStringLiteral("[INFO] 5000"));
    }

    void registrationAndDestruction()
    {
        QtTextEditLogComponent withoutEdit(QStringLiteral("TextEditLog"), nullptr,
                                           MakeFmtLogFormatter(QStringLiteral("{message}")));
        LogManager &manager = LogManager::instance();
        QVERIFY(!manager.addComponent(&withoutEdit));
        QVERIFY(manager.addComponent(m_sink.get()));
        manager.initialize(AsyncSettings());
        LOG_INFO << "queued to the widget";
        manager.shutdown();
        ProcessAll();
        QVERIFY(manager.addComponent(m_sink.get()));
        m_sink->write(Record(QStringLiteral("never shown")));
        m_sink.reset(); // unregisters and drops what it had not shown yet
        QVERIFY(manager.findComponent(QStringLiteral("TextEditLog")) == nullptr);
        ProcessAll();
        QCOMPARE(Blocks(*m_edit), QStringList{"[INFO] queued to the widget"});
    }

private:
    std::unique_ptr<QTextEdit> m_edit;
    std::unique_ptr<QtTextEditLogComponent> m_sink;
};

QTEST_MAIN(TextEditSinkTest)
#include "tst_text_edit_sink.moc"
