// The layout pacer on the offscreen platform: a paced view ends with the layout Qt gives
// unpaced, and no tick of the layout's timer lays out more than a few steps.

#include "core/widgets/layout_pacer.h"
#include "core/widgets/safe_text_browser.h"
#include "tests/support/shown_document.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimerEvent>

#include <algorithm>

namespace {

bool LaidOutToTheEnd(const QTextEdit &view)
{
    const QTextBlock last = view.document()->lastBlock();
    return last.layout() && last.layout()->lineCount() > 0;
}

// Where the text laid out so far ends: the start of the first block not laid out.
int LaidOutUpTo(const QTextDocument *document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.layout() || block.layout()->lineCount() == 0)
            return block.position();
    }
    return document->characterCount();
}

QString CodeLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("    int value_%1 = compute(%1, \"a string\"); // why\n").arg(i);
    return text;
}

QString MarkdownAnswer(int repeats)
{
    QString text;
    for (int i = 0; i < repeats; ++i) {
        text += QStringLiteral("## Part %1\n\nA paragraph with **bold**, `code` and a [link](https://example.org).\n\n"
                               "| a | b |\n|---|---|\n| %1 | two |\n\n- one\n- two\n\n```cpp\nint x = %1;\n```\n\n")
                    .arg(i);
    }
    return text;
}

// Records, at every tick of a layout's timers, how far the text was laid out.
class TickWatch : public QObject
{
public:
    explicit TickWatch(QAbstractTextDocumentLayout *layout)
        : m_layout(layout)
    {
        layout->installEventFilter(this);
    }
    int longestTick() const { return m_longest; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_layout && event->type() == QEvent::Timer) {
            const int upTo = LaidOutUpTo(m_layout->document());
            m_longest = std::max(m_longest, upTo - m_last);
            m_last = upTo;
        }
        return false;
    }

private:
    QAbstractTextDocumentLayout *m_layout;
    int m_last = 0;
    int m_longest = 0;
};

} // namespace

class LayoutPacerTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { LayoutPacer::setSliceMs(0); }
    void cleanup() { LayoutPacer::setSliceMs(LayoutPacer::DefaultSliceMs); }

    // The same text in a paced and an unpaced view: once both are through, every block stands
    // where it stands unpaced, and the scroll range covers the whole text.
    void endsAsQtsOwnLayout_data()
    {
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<int>("size");
        QTest::newRow("lines of code") << false << 20000;
        QTest::newRow("headings, tables, lists and code") << true << 1500;
    }
    void endsAsQtsOwnLayout()
    {
        QFETCH(bool, markdown);
        QFETCH(int, size);
        QTextEdit paced, plain;
        for (QTextEdit *view : {&paced, &plain}) {
            view->setReadOnly(true);
            view->resize(500, 400);
            view->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&paced));
        for (QTextEdit *view : {&paced, &plain}) {
            auto *document = new QTextDocument(view);
            if (markdown)
                document->setMarkdown(MarkdownAnswer(size));
            else
                document->setPlainText(CodeLines(size));
            view->setDocument(document);
        }
        LayoutPacer::pace(paced.document()->documentLayout());
        QTRY_VERIFY_WITH_TIMEOUT(LaidOutToTheEnd(paced) && LaidOutToTheEnd(plain), 120000);
        QTRY_COMPARE(paced.verticalScrollBar()->maximum(), plain.verticalScrollBar()->maximum());

        QAbstractTextDocumentLayout *pacedLayout = paced.document()->documentLayout();
        QAbstractTextDocumentLayout *plainLayout = plain.document()->documentLayout();
        QCOMPARE(pacedLayout->documentSize(), plainLayout->documentSize());
        const int blocks = paced.document()->blockCount();
        for (int number = 0; number < blocks; number += std::max(1, blocks / 200)) {
            const QRectF pacedBlock = pacedLayout->blockBoundingRect(paced.document()->findBlockByNumber(number));
            const QRectF plainBlock = plainLayout->blockBoundingRect(plain.document()->findBlockByNumber(number));
            QVERIFY2(pacedBlock == plainBlock, qPrintable(QStringLiteral("block %1").arg(number)));
        }
    }

    // Qt alone would lay out up to 200,000 characters on one tick; an answer's view goes a step
    // at a time (with no time to spare, one step a tick; a step ends at a block's end, and Qt
    // lays out a little beyond where it is asked to).
    void noTickLaysOutMoreThanAFewSteps()
    {
        SafeTextBrowser view;
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setMarkdownDocument(QStringLiteral("```\n") + CodeLines(30000) + QStringLiteral("```\n"));
        QVERIFY(DocumentShown(&view));
        const TickWatch watch(view.document()->documentLayout());
        QTRY_VERIFY_WITH_TIMEOUT(LaidOutToTheEnd(view), 120000);
        QVERIFY2(watch.longestTick() <= 4 * LayoutPacer::StepCharacters,
                 qPrintable(QStringLiteral("%1 characters laid out on one tick").arg(watch.longestTick())));
    }
};

QTEST_MAIN(LayoutPacerTest)
#include "tst_layout_pacer.moc"
