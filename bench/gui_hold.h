#pragma once

// How long a change holds the GUI thread: the call itself, the longest stretch the event
// loop stood still from the call until the change is done (the call included), and the
// whole time. Several runs of one case are kept together.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

struct Hold
{
    double call = 0;    // ms
    double longest = 0; // ms
    double total = 0;   // ms
};

struct Holds
{
    std::vector<double> call, longest, total;

    void add(const Hold &hold)
    {
        call.push_back(hold.call);
        longest.push_back(hold.longest);
        total.push_back(hold.total);
    }
};

// Runs change(), then the event loop until done() holds. The loop sleeps while there is
// nothing to do, as the program's own does; a beat of 1 ms wakes it.
inline Hold Measure(const std::function<void()> &change, const std::function<bool()> &done)
{
    const auto ms = [](const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; };
    Hold hold;
    QElapsedTimer timer;
    timer.start();
    change();
    hold.call = ms(timer);
    hold.longest = hold.call;
    double last = hold.call;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.start(1);
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double now = ms(timer);
        hold.longest = std::max(hold.longest, now - last);
        last = now;
    }
    hold.total = ms(timer);
    return hold;
}

// Notes when a widget paints.
class PaintWatch : public QObject
{
public:
    bool painted = false;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Runs change() and the event loop until the widget has painted after it, or has not for
// half a second (a change that shows nothing new), and then settled() holds.
inline Hold MeasureUntilPainted(PaintWatch &watch, const std::function<void()> &change,
                                const std::function<bool()> &settled = [] { return true; })
{
    watch.painted = false;
    QElapsedTimer since;
    since.start();
    return Measure(change, [&] { return (watch.painted || since.hasExpired(500)) && settled(); });
}

// Keeps the program's own messages out of the figures: debug and info lines go, and a
// warning shows its first 200 characters (a view that logs what it was given would
// otherwise print a mebibyte between two figures).
inline void QuietQtMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        std::fprintf(stderr, "%s\n", qUtf8Printable(message.left(200)));
    });
}
