#include "core/widgets/layout_pacer.h"

#include <QAbstractEventDispatcher>
#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimerEvent>

#include <algorithm>

namespace {

int s_sliceMs = LayoutPacer::DefaultSliceMs;

bool IsLaidOut(const QTextBlock &block)
{
    // A hidden block is never laid out; it does not hold the layout back.
    return !block.isVisible() || (block.layout() && block.layout()->lineCount() > 0);
}

// The first block not laid out yet: the layout goes from the top down, so the blocks before
// it are all laid out.
QTextBlock FirstNotLaidOut(const QTextDocument *document)
{
    int laidOut = 0;
    int total = document->blockCount();
    while (laidOut < total) {
        const int middle = laidOut + (total - laidOut) / 2;
        if (IsLaidOut(document->findBlockByNumber(middle)))
            laidOut = middle + 1;
        else
            total = middle;
    }
    return document->findBlockByNumber(laidOut);
}

// Whether the timer is the layout's own stepping timer: the one of its timers that repeats
// at an interval. The other one, reporting the size laid out so far, fires at once.
bool IsSteppingTimer(QObject *layout, int timerId)
{
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(layout->thread());
    if (!dispatcher)
        return false;
    const QList<QAbstractEventDispatcher::TimerInfo> timers = dispatcher->registeredTimers(layout);
    return std::any_of(timers.cbegin(), timers.cend(), [timerId](const QAbstractEventDispatcher::TimerInfo &timer) {
        return timer.timerId == timerId && timer.interval > 0;
    });
}

} // namespace

LayoutPacer::LayoutPacer(QAbstractTextDocumentLayout *layout)
    : QObject(layout)
    , m_layout(layout)
{
    layout->installEventFilter(this);
}

int LayoutPacer::sliceMs()
{
    return s_sliceMs;
}

void LayoutPacer::setSliceMs(int ms)
{
    s_sliceMs = ms;
}

void LayoutPacer::pace(QAbstractTextDocumentLayout *layout)
{
    if (layout && !layout->findChild<LayoutPacer *>(QString(), Qt::FindDirectChildrenOnly))
        new LayoutPacer(layout);
}

bool LayoutPacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_layout || event->type() != QEvent::Timer)
        return false;
    if (!IsSteppingTimer(watched, static_cast<QTimerEvent *>(event)->timerId()))
        return false;
    // Once the text is laid out to its end, the layout's own step finds nothing left to do and
    // finishes: it stops its timer and reports the whole size.
    if (IsLaidOut(m_layout->document()->lastBlock()))
        return false;
    layOutSlice();
    return true;
}

void LayoutPacer::layOutSlice()
{
    QElapsedTimer clock;
    clock.start();
    const QTextDocument *document = m_layout->document();
    const QTextBlock last = document->lastBlock();
    const int end = document->characterCount() - 1;
    int position = FirstNotLaidOut(document).position();
    // Asking where a block stands lays the text out down to it, in Qt's own way.
    do {
        position = std::min(position + StepCharacters, end);
        m_layout->blockBoundingRect(document->findBlock(position));
    } while (!IsLaidOut(last) && !clock.hasExpired(s_sliceMs));
}
