// The log panel on the offscreen platform: its lines, the level chooser, Pause, Clear,
// placement beside its parent, and a second panel that finds the sink's name taken.

#include "core/log/components/qt_text_edit.h"
#include "core/log/log.h"
#include "core/widgets/log_panel.h"
#include "tests/support/event_loop.h"
#include "tests/support/widget_parts.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

namespace {

QStringList Lines(const LogPanel &panel)
{
    return BlockTexts(Part<QTextEdit>(panel, "logTextEdit")->document());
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
        QCOMPARE(document->firstBlock().begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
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
