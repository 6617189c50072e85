/*
 * Tests the sink that shows formatted records in a QTextEdit. A write does not touch the widget:
 * records are queued and inserted when the event loop runs, one block per record, at most 1000
 * blocks with the oldest dropped first. Overlong messages are cut with a note of how much was left
 * out, markup and block breaks are shown as text, and each level has its own colour. Pausing drops
 * records, and the owner can add lines of its own. init gives each test a fresh read-only edit and
 * sink; cleanup destroys the sink before the widget.
 */
#include "core/log/components/qt_text_edit.h"
#include "tests/support/event_loop.h"
#include "tests/support/memory_sink.h"
#include "tests/support/widget_parts.h"

#include <QtTest>

#include <QApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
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
        // The cap counts blocks, not the visual lines a wrapped block fills.
        m_edit->resize(80, 200); // narrow: records wrap over several visual lines
        for (int i = 1; i <= 1001; ++i)
            m_sink->write(Record(QStringLiteral("line %1 with enough words to wrap around").arg(i)));
        ProcessAll();
        const QStringList blocks = Blocks(*m_edit);
        QCOMPARE(blocks.size(), 1000);
        // 1001 records with room for 1000, so record 1, the oldest, was dropped.
        QCOMPARE(blocks.first(), QStringLiteral("[INFO] line 2 with enough words to wrap around"));
        QCOMPARE(blocks.last(), QStringLiteral("[INFO] line 1001 with enough words to wrap around"));
    }

    // Markup shows as written, and what would start a block or a frame stays in the line.
    void markupIsShownAsText()
    {
        // \n and U+2029 would start new blocks, and U+FDD0 is a non-character.
        m_sink->write(Record(QStringLiteral("<b>bold</b> & <i>\nsecond line\u2029third\ufdd0"), LogLevel_Warning));
        ProcessAll();
        const QStringList blocks = Blocks(*m_edit);
        QCOMPARE(blocks.size(), 1);
        // Both breaks become U+2028 line separators inside the one block, and U+FDD0 becomes
        // U+FFFD.
        QCOMPARE(blocks.first(), QStringLiteral("[WARNING] <b>bold</b> & <i>\u2028second line\u2028third\ufffd"));
        const QTextCharFormat format = m_edit->document()->firstBlock().begin().fragment().charFormat();
        QCOMPARE(format.foreground().color(), QColor(255, 255, 0));
    }

    void levelFilterAndColours()
    {
        m_sink->setLevel(LogLevel_Warning);
        // A filtered record still counts as handled, so write returns true.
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
        // Nothing is inserted until the event loop runs.
        QVERIFY(m_edit->document()->isEmpty());
        ProcessAll();
        QCOMPARE(Blocks(*m_edit), QStringList{"[INFO] later"});
    }

    void clearedByOwnerStartsAgain()
    {
        for (int i = 0; i < 5; ++i)
            m_sink->write(Record(QString::number(i)));
        ProcessAll();
        // The owner empties the widget behind the sink's back; the next record must still become
        // the only block.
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
        // The record written before the pause was still waiting and is dropped as well.
        QVERIFY(m_edit->document()->isEmpty());
        m_sink->setPaused(false);
        m_sink->write(Record(QStringLiteral("after")));
        m_sink->appendLine(QStringLiteral("<i>own</i>"), QColor(1, 2, 3));
        ProcessAll();
        // The owner's line comes first although it was added after the write, so it does not wait
        // behind queued records, and its markup shows as text.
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
        // The sink inserts without moving the widget's cursor, so the user's selection keeps
        // exactly the same text.
        QCOMPARE(m_edit->textCursor().selectedText(), selected);
        QCOMPARE(Blocks(*m_edit).size(), 11);
        QCOMPARE(Blocks(*m_edit).last(), QStringLiteral("[INFO] more 9"));
    }

    void burstIsInsertedInBoundedPasses_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qsizetype>("filler"); // characters after each record's number
        QTest::newRow("short records") << 5000 << qsizetype(0);
        // Each record is cut to kShownCharacters, so this row bounds the characters inserted in a
        // pass, not just the lines.
        QTest::newRow("records longer than a line shows") << 1500 << 5 * QtTextEditLogComponent::kShownCharacters;
    }

    void burstIsInsertedInBoundedPasses()
    {
        QFETCH(int, count);
        QFETCH(qsizetype, filler);
        std::thread producer([this, count, filler] {
            for (int i = 1; i <= count; ++i)
                m_sink->write(Record(QString::number(i) + QString(filler, u'x')));
        });
        // The whole burst is queued from another thread before the event loop gets any chance to
        // insert it.
        producer.join();
        // One pass of the event loop inserts a bounded share of the burst, in
        // lines and in characters...
        QCoreApplication::sendPostedEvents(m_sink.get(), QEvent::MetaCall);
        const qsizetype afterOnePass = Blocks(*m_edit).size();
        QVERIFY(afterOnePass > 0);
        QVERIFY2(afterOnePass < 1000, qPrintable(QString::number(afterOnePass)));
        const int characters = m_edit->document()->characterCount();
        QVERIFY2(characters < 25 * QtTextEditLogComponent::kShownCharacters, qPrintable(QString::number(characters)));
        // ...and the newest records are the ones that end up shown.
        QTRY_VERIFY_WITH_TIMEOUT(m_edit->document()->lastBlock().text().startsWith(QStringLiteral("[INFO] %1").arg(count)), 120000);
        const QStringList blocks = Blocks(*m_edit);
        QCOMPARE(blocks.size(), 1000);
        // The 1000 newest records are kept, so the first block shown is record count - 999.
        QVERIFY(blocks.first().startsWith(QStringLiteral("[INFO] %1").arg(count - 999)));
        QVERIFY(blocks.last().startsWith(QStringLiteral("[INFO] %1").arg(count)));
    }

    // Making room in a full view and appending are edits of their own: the
    // layout lays out again the stretch an edit changed, and one stretch from
    // the first line to the last would be the whole view.
    void fullViewChangesOnlyAtItsEnds()
    {
        for (int i = 0; i < 1000; ++i)
            m_sink->write(Record(QStringLiteral("line %1").arg(i)));
        QTRY_COMPARE(m_edit->document()->blockCount(), 1000);
        QSignalSpy changes(m_edit->document(), &QTextDocument::contentsChange);
        m_sink->write(Record(QStringLiteral("newest")));
        QTRY_COMPARE(m_edit->document()->lastBlock().text(), QStringLiteral("[INFO] newest"));
        QVERIFY(!changes.isEmpty());
        for (const QList<QVariant> &change : std::as_const(changes)) {
            // Argument 2 of contentsChange is the number of characters added; a rewrite of the
            // whole view would add far more than one line and its separator.
            const int added = change.at(2).toInt();
            QVERIFY2(added <= QStringLiteral("[INFO] newest").size() + 1, qPrintable(QString::number(added)));
        }
        QCOMPARE(m_edit->document()->firstBlock().text(), QStringLiteral("[INFO] line 1"));
    }

    // A line shows at most kShownCharacters and kShownLineBreaks of a message,
    // or of a line of the owner's, and says how many characters more there
    // are (a character of two UTF-16 units counts once, and is not cut in two).
    void longLinesAreCut_data()
    {
        constexpr qsizetype kShown = QtTextEditLogComponent::kShownCharacters;
        const QString message = QStringLiteral(" \u2026 [%1 of this message not shown; the log file has it whole]");
        const QString line = QStringLiteral(" \u2026 [%1 of this line not shown]");
        const QString face = QStringLiteral("\U0001F600");
        QTest::addColumn<int>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("record") << int(ThroughWrite) << QString(kShown + 2, u'a')
                                << QStringLiteral("[INFO] ") + QString(kShown, u'a') + message.arg(u"2 more characters");
        QTest::newRow("record one character too long") << int(ThroughWrite) << QString(kShown + 1, u'a')
                                                       << QStringLiteral("[INFO] ") + QString(kShown, u'a') + message.arg(u"1 more character");
        // The face would be character kShown but takes two units, so the cut falls before it and
        // the rest is the face plus three b's, 4 characters.
        QTest::newRow("two units at the cut") << int(ThroughWrite) << QString(kShown - 1, u'a') + face + QString(3, u'b')
                                              << QStringLiteral("[INFO] ") + QString(kShown - 1, u'a') + message.arg(u"4 more characters");
        QTest::newRow("owner's line") << int(OwnLine) << QString(kShown + 5, u'z')
                                      << QString(kShown, u'z') + line.arg(u"5 more characters");
        // A line given already formatted gets no [INFO] prefix, and the count 2 * kShown is
        // written with the locale's digit grouping.
        QTest::newRow("formatted line") << int(FormattedLine) << QString(3 * kShown, u'f')
                                        << QString(kShown, u'f') + line.arg(QLocale().toString(2 * kShown) + QStringLiteral(" more characters"));
        constexpr qsizetype kBreaks = QtTextEditLogComponent::kShownLineBreaks;
        const QString shownBreaks = QString(QStringLiteral("l") + QChar(QChar::LineSeparator)).repeated(kBreaks);
        // kBreaks + 10 copies make 2 * kBreaks + 20 characters; kBreaks of l and a break plus one
        // l are shown, leaving 19.
        QTest::newRow("line breaks") << int(ThroughWrite) << QStringLiteral("l\n").repeated(kBreaks + 10)
                                     << QStringLiteral("[INFO] ") + shownBreaks + u'l' + message.arg(u"19 more characters");
        // U+2028 and U+2029 both count as line breaks and both show as line separators.
        QTest::newRow("line breaks of every kind") << int(ThroughWrite) << QStringLiteral("l\u2028l\u2029").repeated(kBreaks)
                                                   << QStringLiteral("[INFO] ") + shownBreaks + u'l' + message.arg(u"99 more characters");
    }

    void longLinesAreCut()
    {
        QFETCH(int, path);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        switch (path) {
        case ThroughWrite: m_sink->write(Record(text)); break;
        case OwnLine: m_sink->appendLine(text, Qt::white); break;
        case FormattedLine: m_sink->appendLogToWidget(text, LogLevel_Info); break;
        }
        ProcessAll();
        QCOMPARE(Blocks(*m_edit), QStringList{shown});
    }

    // The view holds at most its lines times what a line shows, however long
    // the records.
    void viewIsBoundedInCharacters()
    {
        for (int i = 1; i <= 1100; ++i)
            m_sink->write(Record(QString::number(i) + QString(10 * QtTextEditLogComponent::kShownCharacters, u'x')));
        QTRY_VERIFY_WITH_TIMEOUT(m_edit->document()->lastBlock().text().startsWith(QStringLiteral("[INFO] 1100")), 120000);
        const QStringList blocks = Blocks(*m_edit);
        QCOMPARE(blocks.size(), 1000);
        const qsizetype longest = std::max_element(blocks.begin(), blocks.end(), [](const QString &a, const QString &b) {
                                      return a.size() < b.size();
                                  })->size();
        // Ten times kShownCharacters each, yet every block stays within kShownCharacters plus the
        // prefix and the note.
        QVERIFY2(longest < QtTextEditLogComponent::kShownCharacters + 100, qPrintable(QString::number(longest)));
    }

    void registrationAndDestruction()
    {
        QtTextEditLogComponent withoutEdit(QStringLiteral("TextEditLog"), nullptr,
                                           MakeFmtLogFormatter(QStringLiteral("{message}")));
        LogManager &manager = LogManager::instance();
        // A sink with no widget is refused.
        QVERIFY(!manager.addComponent(&withoutEdit));
        QVERIFY(manager.addComponent(m_sink.get()));
        manager.initialize(AsyncSettings());
        LOG_INFO << "queued to the widget";
        manager.shutdown();
        ProcessAll();
        // The sink can be added again once the manager has shut down.
        QVERIFY(manager.addComponent(m_sink.get()));
        m_sink->write(Record(QStringLiteral("never shown")));
        m_sink.reset(); // unregisters and drops what it had not shown yet
        // Destroying the sink also removes it from the manager.
        QVERIFY(manager.findComponent(QStringLiteral("TextEditLog")) == nullptr);
        ProcessAll();
        QCOMPARE(Blocks(*m_edit), QStringList{"[INFO] queued to the widget"});
    }

private:
    // Which entry point longLinesAreCut feeds its text through.
    enum Path { ThroughWrite, OwnLine, FormattedLine };

    std::unique_ptr<QTextEdit> m_edit;
    std::unique_ptr<QtTextEditLogComponent> m_sink;
};

// Creates a full QApplication, which the QTextEdit needs.
QTEST_MAIN(TextEditSinkTest)
#include "tst_text_edit_sink.moc"
