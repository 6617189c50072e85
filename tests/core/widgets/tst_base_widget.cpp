// The window base over the fake platform: capture exclusion of a window and
// of the implementers below it, recursive moves, and the clickable label.

#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "core/widgets/base_widget.h"
#include "core/widgets/interactive_label.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using Platform::FakePlatform;

namespace {

// A window of its own below its parent, so that it has a native handle.
class ChildWindow : public BaseWidget
{
public:
    ChildWindow(const QString &name, QWidget *parent)
        : BaseWidget(name, parent, false)
    {
        // Qt::Window makes it a top-level window even though it has a parent, so it can get a
        // native handle of its own, unlike a plain child widget.
        setWindowFlag(Qt::Window);
    }
};

// Counts the moves that reach it.
class CountingWidget : public ChildWindow
{
public:
    using ChildWindow::ChildWindow;

    // Every call is counted, recursive or not, before BaseWidget moves the widget. The test
    // expects one call per recursive move of an ancestor, so a double visit shows up as 2.
    void moveBy(int dx, int dy, bool recursive) override
    {
        ++moves;
        BaseWidget::moveBy(dx, dy, recursive);
    }

    int moves = 0;
};

// internalWinId reads the handle without creating one, while winId would create it. This lets the
// test see whether the code under test made the widget native.
bool HasNativeWindow(const QWidget &widget)
{
    return widget.internalWinId() != 0;
}

} // namespace

class TestBaseWidget : public QObject
{
    Q_OBJECT

private:
    // One fake is shared by all tests through Platform::SetCurrent. init resets it by assignment,
    // so its counters and refused set start empty while the registered address stays the same.
    FakePlatform m_platform;

    bool excludedBySystem(QWidget &window) const
    {
        return m_platform.isWindowExcludedFromCapture(window.winId());
    }

private slots:
    void initTestCase() { Platform::SetCurrent(&m_platform); }
    void cleanupTestCase() { Platform::SetCurrent(nullptr); }
    void init() { m_platform = FakePlatform(); }

    void repeatedRequestAsksNothingOfTheSystem()
    {
        BaseWidget fresh(nullptr, false);
        // A request that matches the current state (false on a fresh widget) returns true, makes
        // no platform call and does not make the widget native.
        QVERIFY(fresh.setExcludeFromCapture(false, false));
        QCOMPARE(m_platform.captureExclusionCalls, 0);
        QVERIFY(!HasNativeWindow(fresh));

        BaseWidget window(QStringLiteral("Window"), nullptr, true);
        // Passing true as the last constructor argument excludes the window at construction, which
        // costs one platform call; asking for true again adds none.
        QCOMPARE(m_platform.captureExclusionCalls, 1);
        QVERIFY(window.isExcludedFromCapture());
        QVERIFY(excludedBySystem(window));
        QVERIFY(window.setExcludeFromCapture(true, false));
        QCOMPARE(m_platform.captureExclusionCalls, 1);
    }

    // Excluding a child window must not turn the plain widgets beside it (the
    // parent's bars and pages) into native child windows.
    void excludingAChildWindowLeavesItsSiblingsPlain()
    {
        BaseWidget root(QStringLiteral("Root"), nullptr, false);
        QWidget bar(&root);
        QWidget label(&bar);
        ChildWindow child(QStringLiteral("Child"), &root);
        QVERIFY(child.setExcludeFromCapture(true, false));
        QVERIFY(HasNativeWindow(child));
        QVERIFY(m_platform.isWindowExcludedFromCapture(child.internalWinId()));
        QVERIFY(!HasNativeWindow(bar));
        QVERIFY(!HasNativeWindow(label));
        // The attribute is checked as well as the handle, so a sibling marked native but not yet
        // created would still fail the test.
        QVERIFY(!bar.testAttribute(Qt::WA_NativeWindow));
    }

    void refusalOfTheWindowLeavesDescendantsAlone()
    {
        BaseWidget root(QStringLiteral("Root"), nullptr, false);
        ChildWindow child(QStringLiteral("Child"), &root);
        // Refusing the root's handle makes the very first system call fail. The expected log names
        // the window by its object name in quotes.
        m_platform.refusedCaptureWindows.insert(root.winId());

        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Failed to exclude from capture window +\"Root\"$")));
        QVERIFY(!root.setExcludeFromCapture(true));
        QVERIFY(!root.isExcludedFromCapture());
        // The walk stops at the refusal, so neither the root's recorded state nor the child's
        // changes.
        QVERIFY(!child.isExcludedFromCapture());
        QVERIFY(!excludedBySystem(child));
    }

    void refusalInTheMiddleStopsTheWalk_data()
    {
        QTest::addColumn<bool>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("exclude") << true << QStringLiteral("Failed to exclude from capture window");
        QTest::newRow("unexclude") << false << QStringLiteral("Failed to UNexclude from capture window");
    }

    void refusalInTheMiddleStopsTheWalk()
    {
        QFETCH(bool, value);
        QFETCH(QString, message);
        // The root starts in the opposite state and each child is set to it alone, so every step
        // of the walk is a real change that needs a system call.
        BaseWidget root(QStringLiteral("Root"), nullptr, !value);
        ChildWindow first(QStringLiteral("First"), &root);
        ChildWindow second(QStringLiteral("Second"), &root);
        ChildWindow third(QStringLiteral("Third"), &root);
        for (ChildWindow *window : {&first, &second, &third})
            QVERIFY(window->setExcludeFromCapture(!value, false));
        // The middle child is refused. In the "exclude" row the root and First become excluded,
        // Second fails, and Third is never reached, so it stays unexcluded.
        m_platform.refusedCaptureWindows.insert(second.winId());

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(message + QStringLiteral(" +\"Second\"$")));
        QVERIFY(!root.setExcludeFromCapture(value));
        QCOMPARE(root.isExcludedFromCapture(), value);
        QCOMPARE(first.isExcludedFromCapture(), value);
        QCOMPARE(excludedBySystem(first), value);
        QCOMPARE(second.isExcludedFromCapture(), !value);
        QCOMPARE(third.isExcludedFromCapture(), !value);
        QCOMPARE(excludedBySystem(third), !value);
    }

    // A widget inside a window is captured with its window: it records the
    // state but never becomes a native window of its own.
    void implementersBelowPlainWidgetsAreReached()
    {
        BaseWidget root(QStringLiteral("Root"), nullptr, false);
        auto *plain = new QWidget(&root);
        auto *window = new ChildWindow(QStringLiteral("Window"), plain);
        // Inner is a BaseWidget without Qt::Window: it records the state but is never made native.
        // Window sits under a plain QWidget and is still reached.
        auto *inner = new BaseWidget(QStringLiteral("Inner"), plain, false);

        QVERIFY(root.setExcludeFromCapture(true));
        QVERIFY(window->isExcludedFromCapture());
        QVERIFY(excludedBySystem(*window));
        QVERIFY(inner->isExcludedFromCapture());
        QVERIFY(!HasNativeWindow(*inner));
        QVERIFY(!HasNativeWindow(*plain));
    }

    void toggleGivesDescendantsTheWindowsNewState()
    {
        BaseWidget root(QStringLiteral("Root"), nullptr, false);
        ChildWindow excluded(QStringLiteral("Excluded"), &root);
        ChildWindow normal(QStringLiteral("Normal"), &root);
        QVERIFY(excluded.setExcludeFromCapture(true, false));

        // Toggling with the default argument flips the root to excluded and gives every descendant
        // that new state, so Normal becomes excluded too.
        QVERIFY(root.toggleExcludeFromCapture());
        QVERIFY(root.isExcludedFromCapture());
        QVERIFY(excluded.isExcludedFromCapture());
        QVERIFY(normal.isExcludedFromCapture());

        // With false as the argument only the root goes back, and Normal keeps its exclusion.
        QVERIFY(root.toggleExcludeFromCapture(false));
        QVERIFY(!root.isExcludedFromCapture());
        QVERIFY(normal.isExcludedFromCapture());
    }

    void recursiveMoveVisitsEveryImplementerOnce_data()
    {
        QTest::addColumn<QPoint>("offset");
        QTest::newRow("zero") << QPoint(0, 0);
        QTest::newRow("step") << QPoint(25, -25);
    }

    void recursiveMoveVisitsEveryImplementerOnce()
    {
        QFETCH(QPoint, offset);
        BaseWidget root(QStringLiteral("Root"), nullptr, false);
        root.move(100, 100);
        auto *direct = new CountingWidget(QStringLiteral("Direct"), &root);
        auto *nested = new CountingWidget(QStringLiteral("Nested"), direct);
        auto *plain = new QWidget(&root);
        // BelowPlain sits under a plain QWidget. moveBy leaves that widget in place but must look
        // through it to reach the implementer below.
        auto *belowPlain = new CountingWidget(QStringLiteral("BelowPlain"), plain);
        const QList<CountingWidget *> all{direct, nested, belowPlain};
        QList<QPoint> before;
        for (CountingWidget *w : all) {
            w->move(10, 20);
            before.append(w->pos());
        }
        const QPoint plainBefore = plain->pos();

        root.moveBy(offset.x(), offset.y());
        QCOMPARE(root.pos(), QPoint(100, 100) + offset);
        for (qsizetype i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i]->moves, 1);
            QCOMPARE(all[i]->pos(), before[i] + offset);
        }
        QCOMPARE(plain->pos(), plainBefore);

        root.moveBy(1, 1, false);
        // A non-recursive move of the root reaches no descendant, so Direct's count stays at the
        // one from the recursive move.
        QCOMPARE(direct->moves, 1);
    }

    void objectNames()
    {
        BaseWidget unnamed(nullptr, false);
        QVERIFY(unnamed.objectName().isEmpty());
        BaseWidget named(QStringLiteral("Named"), nullptr, false);
        QCOMPARE(named.objectName(), QStringLiteral("Named"));
        QObject *asObject = &named;
        // qobject_cast to the interface works on BaseWidget, which needs IBaseWidget to be
        // declared as a Qt interface. A QLabel does not implement it and casts to null.
        QCOMPARE(qobject_cast<IBaseWidget *>(asObject), static_cast<IBaseWidget *>(&named));
        QLabel notAnImplementer;
        QVERIFY(!qobject_cast<IBaseWidget *>(&notAnImplementer));
    }

    void labelReportsLeftPressesOnly_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("clicks");
        QTest::newRow("left") << Qt::LeftButton << 1;
        QTest::newRow("right") << Qt::RightButton << 0;
        QTest::newRow("middle") << Qt::MiddleButton << 0;
    }

    void labelReportsLeftPressesOnly()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, clicks);
        InteractiveLabel label(QStringLiteral("text"), nullptr);
        QCOMPARE(label.text(), QStringLiteral("text"));
        QSignalSpy spy(&label, &InteractiveLabel::clicked);
        // Both press and release are sent. clicked must fire once for the left button and never
        // for the others.
        QTest::mousePress(&label, button);
        QTest::mouseRelease(&label, button);
        QCOMPARE(spy.count(), clicks);
    }
};

QTEST_MAIN(TestBaseWidget)
#include "tst_base_widget.moc"
