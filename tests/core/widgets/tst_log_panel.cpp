// The log panel on the offscreen platform: its lines, the level chooser, Pause, Clear,
// placement beside its parent, and a second panel that finds the sink's name taken.

#include "core/log/components/qt_text_edit.h"
#include "core/log/log.h"
#include "core/widgets/log_panel.h"
#include "tests/support/event_loop.h"
#include "tests/support/widget_parts.h"

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace {

QStringList Lines(const LogPanel &panel)
{
    return BlockTexts(Part<QTextEdit>(panel, "logTextEdit")->document());
}

// WCAG's relative luminance and contrast ratio.
double Luminance(const QColor &color)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double Contrast(const QColor &a, const QColor &b)
{
    const double first = Luminance(a);
    const double second = Luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The colour the panel shows at a point of its log view over a desktop of
// one colour: the panel is translucent, so the desktop shows through.
QColor ShownOver(const LogPanel &panel, const QColor &desktop, QPoint inView)
{
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(desktop);
    const_cast<LogPanel &>(panel).render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const auto *view = Part<QTextEdit>(panel, "logTextEdit");
    return image.pixelColor(view->mapTo(&panel, inView));
}

} // namespace

class LogPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LogManager::Settings settings;
        settings.async = false;
        settings.installQtMessageHandler = false;
        QVERIFY(LogManager::instance().initialize(settings));
    }
    void init() { m_panel = std::make_unique<LogPanel>(); }
    void cleanup() { m_panel.reset(); }

    void linesShowAsWrittenInTheirColour()
    {
        m_panel->appendMessage(QStringLiteral("<b>bold</b> & more"), QColor(0, 255, 255));
        LOG_WARNING << "a record";
        ProcessAll();
        QCOMPARE(Lines(*m_panel), (QStringList{"<b>bold</b> & more", "[WARNING] a record"}));
        const QTextDocument *document = Part<QTextEdit>(*m_panel, "logTextEdit")->document();
        const QTextCharFormat first = document->firstBlock().begin().fragment().charFormat();
        QCOMPARE(first.foreground().color().name(), QStringLiteral("#00ffff"));
        QVERIFY(first.fontWeight() != QFont::Bold);
    }

    // Every level's lines read at 4.5:1 or better (WCAG's figure for text) on
    // the panel's grey over any desktop, white and black alike, and keep the
    // hue their level has always had.
    void levelColoursReadOverAnyDesktop_data()
    {
        QTest::addColumn<LogLevel>("level");
        QTest::addColumn<int>("hue");
        QTest::newRow("trace") << LogLevel_Trace << -1;
        QTest::newRow("debug") << LogLevel_Debug << 180;
        QTest::newRow("info") << LogLevel_Info << -1;
        QTest::newRow("warning") << LogLevel_Warning << 60;
        QTest::newRow("error") << LogLevel_Error << 0;
        QTest::newRow("fatal") << LogLevel_Fatal << 300;
    }

    void levelColoursReadOverAnyDesktop()
    {
        QFETCH(LogLevel, level);
        QFETCH(int, hue);
        m_panel->resize(400, 300);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        LogManager::instance().log(LogMessage(level, QStringLiteral("a line"), "f.cpp", 1, "fn"));
        ProcessAll();
        const auto *view = Part<QTextEdit>(*m_panel, "logTextEdit");
        QCOMPARE(Lines(*m_panel).size(), 1);
        const QColor text = view->document()->firstBlock().begin().fragment().charFormat().foreground().color();
        QCOMPARE(text.hsvHue(), hue);

        // Below the one line, where only the panel's background is drawn.
        const QPoint below(view->width() / 2, view->height() - 20);
        for (const QColor desktop : {QColor(Qt::white), QColor(Qt::black)}) {
            const QColor background = ShownOver(*m_panel, desktop, below);
            const double contrast = Contrast(text, background);
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 on %2 over %3: %4:1")
                                                     .arg(text.name(), background.name(), desktop.name())
                                                     .arg(contrast, 0, 'f', 2)));
        }
    }

    // A click or selection of the user's in the view does not decide where lines go.
    void linesGoAtTheEndWhateverTheUserSelected()
    {
        m_panel->appendMessage(QStringLiteral("first"), Qt::white);
        m_panel->appendMessage(QStringLiteral("second"), Qt::white);
        auto *view = Part<QTextEdit>(*m_panel, "logTextEdit");
        QTextCursor selection(view->document());
        selection.setPosition(1);
        selection.setPosition(3, QTextCursor::KeepAnchor);
        view->setTextCursor(selection);
        m_panel->appendMessage(QStringLiteral("third"), Qt::white);
        QCOMPARE(Lines(*m_panel), (QStringList{"first", "second", "third"}));
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("ir"));
    }

    void pauseAndResume()
    {
        auto *pause = Part<QPushButton>(*m_panel, "pauseButton");
        QSignalSpy changed(m_panel.get(), &LogPanel::loggingChanged);
        LOG_INFO << "waiting when paused";
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(pause->text(), QStringLiteral("Resume"));
        LOG_INFO << "while paused";
        m_panel->appendMessage(QStringLiteral("own line while paused"), Qt::white);
        ProcessAll();
        QVERIFY(Lines(*m_panel).isEmpty());

        m_panel->toggleLogging();
        QCOMPARE(pause->text(), QStringLiteral("Pause"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed[0][0].toBool(), true);
        QCOMPARE(changed[1][0].toBool(), false);
        LOG_INFO << "after resuming";
        ProcessAll();
        QCOMPARE(Lines(*m_panel), QStringList{"[INFO] after resuming"});
    }

    void levelChooser()
    {
        auto *chooser = Part<QComboBox>(*m_panel, "levelComboBox");
        QCOMPARE(chooser->count(), 6);
        QCOMPARE(chooser->itemText(3), QStringLiteral("Warn"));
        QCOMPARE(m_panel->getLogLevel(), LogLevel_Trace);
        chooser->setCurrentIndex(3);
        QCOMPARE(m_panel->getLogLevel(), LogLevel_Warning);
        LOG_TRACE << "trace";
        LOG_DEBUG << "debug";
        LOG_INFO << "info";
        LOG_WARNING << "warning";
        LOG_ERROR << "error";
        ProcessAll();
        QCOMPARE(Lines(*m_panel), (QStringList{"[WARNING] warning", "[ERROR] error"}));

        m_panel->setLogLevel(LogLevel_Error);
        QCOMPARE(m_panel->getLogLevel(), LogLevel_Error);
        QCOMPARE(chooser->currentIndex(), 3);
        LOG_WARNING << "dropped";
        ProcessAll();
        QCOMPARE(Lines(*m_panel).size(), 2);
    }

    void clearKeepsTheLineLimit()
    {
        for (int i = 0; i < 1100; ++i)
            LOG_INFO << "before " << i;
        ProcessAll();
        QCOMPARE(Lines(*m_panel).size(), 1000);
        QTest::mouseClick(Part<QPushButton>(*m_panel, "clearButton"), Qt::LeftButton);
        QVERIFY(Lines(*m_panel).isEmpty());
        for (int i = 0; i < 1005; ++i)
            LOG_INFO << "after " << i;
        ProcessAll();
        const QStringList lines = Lines(*m_panel);
        QCOMPARE(lines.size(), 1000);
        QCOMPARE(lines.first(), QStringLiteral("[INFO] after 5"));
        QCOMPARE(lines.last(), QStringLiteral("[INFO] after 1004"));
    }

    void secondPanelFindsTheNameTaken()
    {
        QTest::ignoreMessage(QtCriticalMsg, "Failed to add text edit component");
        LogPanel second;
        QCOMPARE(Lines(second), QStringList{"Failed to initialized text edit component. This panel is now useless."});
        const QTextDocument *document = Part<QTextEdit>(second, "logTextEdit")->document();
        QCOMPARE(document->firstBlock().begin().fragment().charFormat().foreground().color(),
                 QtTextEditLogComponent::colorForLevel(LogLevel_Error));
        LOG_INFO << "only for the first";
        ProcessAll();
        QCOMPARE(Lines(second).size(), 1);
        QCOMPARE(Lines(*m_panel), QStringList{"[INFO] only for the first"});
    }

    void opensBesideItsParent()
    {
        m_panel.reset();
        QWidget viewer;
        viewer.setGeometry(100, 50, 700, 740);
        auto *panel = new LogPanel(&viewer);
        QCOMPARE(panel->objectName(), QStringLiteral("LogPanel"));
        QCOMPARE(panel->pos(), QPoint(810, 50));
        QCOMPARE(panel->height(), 740);
        QVERIFY(panel->minimumSize() == QSize(400, 300));
    }

private:
    std::unique_ptr<LogPanel> m_panel;
};

QTEST_MAIN(LogPanelTest)
#include "tst_log_panel.moc"
