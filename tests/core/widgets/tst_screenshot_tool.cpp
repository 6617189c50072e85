// The crop tool on the offscreen platform, whose screen grab composites the
// visible windows: the cut-out is checked against windows of known colours.

#include "core/widgets/screenshot_tool.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// A window filled with one colour at a fixed place on the screen.
class ColourWindow : public QWidget
{
public:
    // Frameless, so nothing but the filled client area is drawn for the window; the tests rely on
    // the colour starting at the rectangle's top-left corner.
    ColourWindow(const QColor &colour, const QRect &geometry)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        // The background is filled from the palette's Window role, which the next lines set to the
        // given colour.
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
        setGeometry(geometry);
    }
};

} // namespace

// Each slot builds its own ScreenshotTool, so no crop state carries over from one slot to the
// next.
class TestScreenshotTool : public QObject
{
    Q_OBJECT

private:
    // Shows the tool and waits until it takes the keyboard.
    static void showTool(ScreenshotTool &tool)
    {
        tool.show();
        QVERIFY(QTest::qWaitForWindowActive(&tool));
    }

    // Sends a press, a single move and a release, all in the tool's coordinates. The tool covers
    // the primary screen, as startsHiddenOverThePrimaryScreen checks, so the tests treat these
    // points as screen positions; cutOutHoldsTheScreensPixels checks that against windows at known
    // places.
    static void drag(ScreenshotTool &tool, QPoint from, QPoint to)
    {
        QTest::mousePress(&tool, Qt::LeftButton, {}, from);
        QTest::mouseMove(&tool, to);
        QTest::mouseRelease(&tool, Qt::LeftButton, {}, to);
    }

private slots:
    // Before show the tool is hidden but already named and given the cross cursor; its geometry is
    // compared with the primary screen's only once it is shown.
    void startsHiddenOverThePrimaryScreen()
    {
        ScreenshotTool tool;
        QCOMPARE(tool.objectName(), QStringLiteral("ScreenshotTool"));
        QVERIFY(tool.isHidden());
        QCOMPARE(tool.cursor().shape(), Qt::CrossCursor);
        showTool(tool);
        QCOMPARE(tool.geometry(), QGuiApplication::primaryScreen()->geometry());
        tool.hide();
    }

    // An invalid expected size stands for a cancelled crop. Both end pixels count, so 100 to 104
    // gives 5. A side of 4 (100 to 103) cancels even when the other side is 51, and the reversed
    // drag gives the same size as the forward one.
    void selectionSize_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("click") << QPoint(100, 100) << QPoint(100, 100) << QSize();
        QTest::newRow("5x5") << QPoint(100, 100) << QPoint(104, 104) << QSize(5, 5);
        QTest::newRow("5x5 reversed") << QPoint(104, 104) << QPoint(100, 100) << QSize(5, 5);
        QTest::newRow("4 wide") << QPoint(100, 100) << QPoint(103, 150) << QSize();
        QTest::newRow("4 high") << QPoint(100, 100) << QPoint(150, 103) << QSize();
    }

    // In either outcome the tool hides after the release, and exactly one of the two signals
    // fires; the taken signal's first argument is the cut-out QPixmap.
    void selectionSize()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QSize, expected);
        ScreenshotTool tool;
        QSignalSpy taken(&tool, &ScreenshotTool::screenshotTaken);
        QSignalSpy cancelled(&tool, &ScreenshotTool::cancelled);
        showTool(tool);
        drag(tool, from, to);
        QVERIFY(tool.isHidden());
        if (expected.isValid()) {
            QCOMPARE(taken.count(), 1);
            QCOMPARE(cancelled.count(), 0);
            QCOMPARE(taken.at(0).at(0).value<QPixmap>().size(), expected);
        } else {
            QCOMPARE(taken.count(), 0);
            QCOMPARE(cancelled.count(), 1);
        }
    }

    // Both drag directions over the same corners cut the same pixels, and the
    // pixels are the screen's, not the dimmed picture the tool paints.
    void cutOutHoldsTheScreensPixels()
    {
        // Side by side: red spans x 100 to 199 and blue x 200 to 299, both over y 100 to 199.
        ColourWindow red(Qt::red, QRect(100, 100, 100, 100));
        ColourWindow blue(Qt::blue, QRect(200, 100, 100, 100));
        red.show();
        blue.show();
        // The tools are shown only after both windows are exposed, so their grabs include the two
        // colours.
        QVERIFY(QTest::qWaitForWindowExposed(&red));
        QVERIFY(QTest::qWaitForWindowExposed(&blue));

        QList<QImage> images;
        // The forward, reversed and corner-swapped drags all span x 150 to 249 and y 120 to 179.
        for (const auto &[from, to] : {std::pair{QPoint(150, 120), QPoint(249, 179)},
                                       std::pair{QPoint(249, 179), QPoint(150, 120)},
                                       std::pair{QPoint(150, 179), QPoint(249, 120)}}) {
            ScreenshotTool tool;
            QSignalSpy taken(&tool, &ScreenshotTool::screenshotTaken);
            showTool(tool);
            drag(tool, from, to);
            QCOMPARE(taken.count(), 1);
            images.append(taken.at(0).at(0).value<QPixmap>().toImage());
        }
        const QImage &image = images.first();
        // 249 - 150 + 1 = 100 wide and 179 - 120 + 1 = 60 high. Image column 49 is screen x 199
        // (red) and column 50 is x 200 (blue); an exact colour match fails if any dimming reached
        // the cut-out.
        QCOMPARE(image.size(), QSize(100, 60));
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(image.pixelColor(49, 59), QColor(Qt::red));
        QCOMPARE(image.pixelColor(50, 0), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(99, 59), QColor(Qt::blue));
        // QImage equality compares every pixel, so all three drags must cut the same area.
        QCOMPARE(images.at(1), image);
        QCOMPARE(images.at(2), image);
    }

    // A key other than Escape is ignored. Escape in mid-drag hides and cancels at once, and the
    // release that follows neither cancels again nor takes a screenshot.
    void escapeCancels()
    {
        ScreenshotTool tool;
        QSignalSpy taken(&tool, &ScreenshotTool::screenshotTaken);
        QSignalSpy cancelled(&tool, &ScreenshotTool::cancelled);
        showTool(tool);
        QTest::keyClick(&tool, Qt::Key_A);
        QVERIFY(tool.isVisible());
        QTest::mousePress(&tool, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(&tool, QPoint(100, 100));
        QTest::keyClick(&tool, Qt::Key_Escape);
        QVERIFY(tool.isHidden());
        QCOMPARE(cancelled.count(), 1);
        QTest::mouseRelease(&tool, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(taken.count(), 0);
    }

    // A left release without a press and a whole right-button click leave the tool open and
    // silent. During a left drag a right release does not end it; the left release does, and 10 to
    // 100 inclusive gives 91 by 91.
    void otherButtonsChangeNothing()
    {
        ScreenshotTool tool;
        QSignalSpy taken(&tool, &ScreenshotTool::screenshotTaken);
        QSignalSpy cancelled(&tool, &ScreenshotTool::cancelled);
        showTool(tool);
        QTest::mouseRelease(&tool, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mousePress(&tool, Qt::RightButton, {}, QPoint(10, 10));
        QTest::mouseRelease(&tool, Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(tool.isVisible());
        QCOMPARE(taken.count() + cancelled.count(), 0);

        QTest::mousePress(&tool, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(&tool, QPoint(100, 100));
        QTest::mouseRelease(&tool, Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(tool.isVisible());
        QTest::mouseRelease(&tool, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(taken.count(), 1);
        QCOMPARE(taken.at(0).at(0).value<QPixmap>().size(), QSize(91, 91));
    }

    // The group toggle hides a running crop silently and brings it back with
    // a fresh grab; a finished crop is not brought back.
    void groupToggle()
    {
        // The tool is a child of the viewer, so the viewer's toggleVisibility reaches it and the
        // viewer deletes it.
        OverlayWidget viewer(QStringLiteral("Viewer"), nullptr, false);
        auto *tool = new ScreenshotTool(&viewer, false);
        QSignalSpy cancelled(tool, &ScreenshotTool::cancelled);
        viewer.show();
        showTool(*tool);
        // Created but not yet shown, so the tool's first grab cannot contain it.
        ColourWindow green(Qt::green, QRect(0, 0, 50, 50));

        viewer.toggleVisibility();
        QVERIFY(tool->isHidden());
        QCOMPARE(cancelled.count(), 0);

        // Shown only while the tool is hidden; a green pixel at (10, 10) after the next toggle
        // proves that the tool grabbed the screen again.
        green.show();
        QVERIFY(QTest::qWaitForWindowExposed(&green));
        viewer.toggleVisibility();
        QVERIFY(tool->isVisible());
        QSignalSpy taken(tool, &ScreenshotTool::screenshotTaken);
        drag(*tool, QPoint(10, 10), QPoint(20, 20));
        QCOMPARE(taken.count(), 1);
        QCOMPARE(taken.at(0).at(0).value<QPixmap>().toImage().pixelColor(0, 0), QColor(Qt::green));

        // After a finished crop, a toggle away and back shows the viewer only.
        viewer.toggleVisibility();
        viewer.toggleVisibility();
        QVERIFY(viewer.isVisible());
        QVERIFY(tool->isHidden());

        // Crop, toggle away, crop again and finish: still not brought back.
        showTool(*tool);
        // Two toggles during a crop bring it back. The crop is then hidden again, shown directly
        // while the viewer is hidden, and finished; after that the next toggle shows the viewer
        // without the tool.
        viewer.toggleVisibility();
        viewer.toggleVisibility();
        QVERIFY(tool->isVisible());
        viewer.toggleVisibility();
        showTool(*tool);
        drag(*tool, QPoint(10, 10), QPoint(20, 20));
        viewer.toggleVisibility();
        QVERIFY(viewer.isVisible());
        QVERIFY(tool->isHidden());
    }
};

QTEST_MAIN(TestScreenshotTool)
#include "tst_screenshot_tool.moc"
