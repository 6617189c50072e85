#pragma once

#include <QObject>

class QAbstractTextDocumentLayout;

// Lays a long text document out for its view in slices of bounded time.
//
// Qt lays a document out lazily: a first screenful at once, the rest in steps on a timer,
// each step twice as long as the one before, up to 200,000 characters. For highlighted code
// such a step takes 80 to 130 ms, in which the view answers nothing. The pacer takes those
// steps over: at each tick of the layout's timer it has the layout go on a few thousand
// characters at a time until its slice of time is used, and lets the event loop run between
// slices. What is laid out, in which order, and when the layout reports its size stay Qt's;
// only the length of a step changes. A timer it does not recognise goes to the layout as it
// would without the pacer.
//
// The pacer is a child of the layout it paces and goes with it.
class LayoutPacer : public QObject
{
    Q_OBJECT

public:
    // The longest the layout works on one tick, unless a test moves it (setSliceMs): at least
    // one step is made at every tick whatever the slice.
    static constexpr int DefaultSliceMs = 15;
    // How far the layout goes at a time: a few milliseconds of code.
    static constexpr int StepCharacters = 8000;

    // Paces this layout; a layout paced already keeps its pacer.
    static void pace(QAbstractTextDocumentLayout *layout);

    static int sliceMs();
    static void setSliceMs(int ms);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit LayoutPacer(QAbstractTextDocumentLayout *layout);

    void layOutSlice();

    QAbstractTextDocumentLayout *m_layout;
};
