// The log panel on the offscreen platform: its lines, the level chooser, Pause, Clear,
// placement beside its parent, a second panel that finds the sink's name taken, and a
// record too long to show whole.

#include "core/log/components/qt_text_edit.h"
#include "core/log/components/rotating_file.h"
#include "core/log/log.h"
#include "core/log/secrets/log_secrets.h"
#include "core/widgets/log_panel.h"
#include "tests/support/event_loop.h"
#include "tests/support/widget_parts.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace {

// Collects the text of each block in the panel's log view, found by its object name "logTextEdit",
// so every entry of the list is one line the panel shows, in the order it shows them.
QStringList Lines(const LogPanel &panel)
{
    return BlockTexts(Part<QTextEdit>(panel, "logTextEdit")->document());
}

// WCAG's relative luminance and contrast ratio.
double Luminance(const QColor &color)
{
    // Turns an sRGB channel in 0..1 into linear light: up to 0.04045 it is a straight division by
    // 12.92, above it the power curve with exponent 2.4; for example 0.5 gives ((0.5 + 0.055) /
    // 1.055)^2.4, about 0.214.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    // The three weights add up to 1, so white has luminance 1.0 and black 0.0, and green counts
    // most towards how light a colour looks.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double Contrast(const QColor &a, const QColor &b)
{
    const double first = Luminance(a);
    const double second = Luminance(b);
    // The lighter luminance always goes on top, so the order of the two colours does not matter
    // and the ratio is at least 1; black against white gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The colour the panel shows at a point of its log view over a desktop of
// one colour: the panel is translucent, so the desktop shows through.
QColor ShownOver(const LogPanel &panel, const QColor &desktop, QPoint inView)
{
    // The image is the panel's size and is filled with the desktop colour before the panel is
    // drawn on it, so whatever the panel paints translucently blends over that colour, as it would
    // on screen.
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(desktop);
    // render is not const, hence the cast. The flags leave out DrawWindowBackground, so only what
    // the widgets paint themselves lands on the desktop colour.
    const_cast<LogPanel &>(panel).render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const auto *view = Part<QTextEdit>(panel, "logTextEdit");
    // The point is given in the view's coordinates and mapped into the panel's. Rendering started
    // at the image's origin, so panel coordinates are image pixels.
    return image.pixelColor(view->mapTo(&panel, inView));
}

// Whether shown holds `length` or more consecutive characters of text.
bool ShowsPieceOf(const QString &shown, const QString &text, qsizetype length)
{
    // Slides a window `length` characters wide along text, one character at a time; a text of 10
    // characters and a length of 6 gives the windows starting at 0 to 4. A text shorter than
    // `length` gives no window, and the answer is false.
    for (qsizetype i = 0; i + length <= text.size(); ++i) {
        // A view of the window avoids building a new string at each of the many positions.
        if (shown.contains(QStringView(text).mid(i, length)))
            return true;
    }
    return false;
}

// Hex digits: a line of them offers no break opportunity anywhere.
QString HexDigits(qsizetype length)
{
    // Repeats the sixteen digits once more than length needs and cuts the result: length 20
    // repeats them twice (32 characters) and keeps 20, and length 0 keeps nothing.
    return QStringLiteral("0123456789abcdef").repeated(length / 16 + 1).left(length);
}

} // namespace

// init gives each test a new panel, and the log manager it listens to is set up once, in
// initTestCase, for all of them.
class LogPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The manager delivers records synchronously, so a record logged by a test reaches the
        // panel once ProcessAll has run. It does not take over Qt's message handler, which stays
        // as QTest installed it.
        LogManager::Settings settings;
        settings.async = false;
        settings.installQtMessageHandler = false;
        QVERIFY(LogManager::instance().initialize(settings));
    }
    // A new panel for each test, and cleanup destroys it, so each test starts with an empty view
    // and the next panel can take the sink's name again (secondPanelFindsTheNameTaken shows what
    // happens when the name is held).
    void init() { m_panel = std::make_unique<LogPanel>(); }
    void cleanup() { m_panel.reset(); }

    void linesShowAsWrittenInTheirColour()
    {
        // Markup given to appendMessage is shown as typed and not as rich text: the line reads
        // "<b>bold</b> & more" in the given cyan, in normal weight.
        m_panel->appendMessage(QStringLiteral("<b>bold</b> & more"), QColor(0, 255, 255));
        // A record that comes through the manager is shown with its level in brackets before the
        // message.
        LOG_WARNING << "a record";
        ProcessAll();
        QCOMPARE(Lines(*m_panel), (QStringList{"<b>bold</b> & more", "[WARNING] a record"}));
        const QTextDocument *document = Part<QTextEdit>(*m_panel, "logTextEdit")->document();
        // The first fragment of the first block carries the format of the first line appended, so
        // its colour and weight are those of that line.
        const QTextCharFormat first = document->firstBlock().begin().fragment().charFormat();
        QCOMPARE(first.foreground().color().name(), QStringLiteral("#00ffff"));
        QVERIFY(first.fontWeight() != QFont::Bold);
    }

    // Every level's lines read at 4.5:1 or better (WCAG's figure for text) on
    // the panel's grey over any desktop, white and black alike, and keep the
    // hue their level has always had.
    void levelColoursReadOverAnyDesktop_data()
    {
        // A hue of -1 is what QColor::hsvHue gives for a colour without hue, a grey, so the trace
        // and info rows require grey text; the other rows pin a hue (180, 60, 0 and 300 degrees).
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
        // The panel is shown and exposed before anything is logged, so the view has its real size
        // when it is rendered below.
        m_panel->resize(400, 300);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        // One record at the level under test, given straight to the manager with a file, line and
        // function of its own.
        LogManager::instance().log(LogMessage(level, QStringLiteral("a line"), "f.cpp", 1, "fn"));
        ProcessAll();
        const auto *view = Part<QTextEdit>(*m_panel, "logTextEdit");
        // Exactly one line must be shown, so the point chosen below lies under all text.
        QCOMPARE(Lines(*m_panel).size(), 1);
        const QColor text = view->document()->firstBlock().begin().fragment().charFormat().foreground().color();
        // The colour of the line's first fragment is the one the contrast check below measures.
        QCOMPARE(text.hsvHue(), hue);

        // Below the one line, where only the panel's background is drawn.
        const QPoint below(view->width() / 2, view->height() - 20);
        // The panel is translucent, so the background it shows differs over a white and over a
        // black desktop; the text must read at 4.5:1 on both.
        for (const QColor desktop : {QColor(Qt::white), QColor(Qt::black)}) {
            const QColor background = ShownOver(*m_panel, desktop, below);
            const double contrast = Contrast(text, background);
            // On failure the message names the text colour, the background as shown, the desktop
            // and the ratio to two decimals, for example "#ff0000 on #333333 over #000000:
            // 3.10:1".
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 on %2 over %3: %4:1")
                                                     .arg(text.name(), background.name(), desktop.name())
                                                     .arg(contrast, 0, 'f', 2)));
        }
    }

    // A click or selection of the user's in the view does not decide where lines go.
    void linesGoAtTheEndWhateverTheUserSelected()
    {
        // Two lines, then a selection of characters 1 to 3, which lie inside "first" and read
        // "ir".
        m_panel->appendMessage(QStringLiteral("first"), Qt::white);
        m_panel->appendMessage(QStringLiteral("second"), Qt::white);
        auto *view = Part<QTextEdit>(*m_panel, "logTextEdit");
        QTextCursor selection(view->document());
        selection.setPosition(1);
        selection.setPosition(3, QTextCursor::KeepAnchor);
        // The selection is set as the view's own cursor, as a click and drag of the user's would
        // set it.
        view->setTextCursor(selection);
        m_panel->appendMessage(QStringLiteral("third"), Qt::white);
        // The third line still goes after the last, not at the user's cursor.
        QCOMPARE(Lines(*m_panel), (QStringList{"first", "second", "third"}));
        // Appending leaves the user's selection where it was.
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("ir"));
    }

    void pauseAndResume()
    {
        // Clicking this button pauses the panel, and its text switches between "Pause" and
        // "Resume".
        auto *pause = Part<QPushButton>(*m_panel, "pauseButton");
        // The spy counts every change between paused and logging, with its argument.
        QSignalSpy changed(m_panel.get(), &LogPanel::loggingChanged);
        // Logged before the click, but the panel shows nothing after the pause: this line is not
        // among the lines checked below.
        LOG_INFO << "waiting when paused";
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(pause->text(), QStringLiteral("Resume"));
        LOG_INFO << "while paused";
        // While paused the panel drops even lines given to it directly.
        m_panel->appendMessage(QStringLiteral("own line while paused"), Qt::white);
        ProcessAll();
        QVERIFY(Lines(*m_panel).isEmpty());

        // toggleLogging resumes just as a second click on the button would, and the button reads
        // "Pause" again.
        m_panel->toggleLogging();
        QCOMPARE(pause->text(), QStringLiteral("Pause"));
        // One signal for each change: true after pausing, false after resuming.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed[0][0].toBool(), true);
        QCOMPARE(changed[1][0].toBool(), false);
        LOG_INFO << "after resuming";
        ProcessAll();
        // Lines logged while paused are not shown after resuming, only those logged afterwards.
        QCOMPARE(Lines(*m_panel), QStringList{"[INFO] after resuming"});
    }

    void levelChooser()
    {
        auto *chooser = Part<QComboBox>(*m_panel, "levelComboBox");
        // Six levels; the fourth, at index 3, is labelled "Warn" and stands for LogLevel_Warning.
        QCOMPARE(chooser->count(), 6);
        QCOMPARE(chooser->itemText(3), QStringLiteral("Warn"));
        // A new panel shows every level, from Trace up.
        QCOMPARE(m_panel->getLogLevel(), LogLevel_Trace);
        chooser->setCurrentIndex(3);
        QCOMPARE(m_panel->getLogLevel(), LogLevel_Warning);
        LOG_TRACE << "trace";
        LOG_DEBUG << "debug";
        LOG_INFO << "info";
        LOG_WARNING << "warning";
        LOG_ERROR << "error";
        ProcessAll();
        // With the chooser at Warning, only the warning and the error records are shown.
        QCOMPARE(Lines(*m_panel), (QStringList{"[WARNING] warning", "[ERROR] error"}));

        // setLogLevel changes the level the panel filters by, but not the chooser, which stays at
        // index 3.
        m_panel->setLogLevel(LogLevel_Error);
        QCOMPARE(m_panel->getLogLevel(), LogLevel_Error);
        QCOMPARE(chooser->currentIndex(), 3);
        LOG_WARNING << "dropped";
        ProcessAll();
        // A warning is now below the level and is dropped, so the two earlier lines are still all
        // there is.
        QCOMPARE(Lines(*m_panel).size(), 2);
    }

    void clearKeepsTheLineLimit()
    {
        // 1100 records with a limit of 1000 lines: the view keeps only the newest 1000.
        for (int i = 0; i < 1100; ++i)
            LOG_INFO << "before " << i;
        ProcessAll();
        QCOMPARE(Lines(*m_panel).size(), 1000);
        QTest::mouseClick(Part<QPushButton>(*m_panel, "clearButton"), Qt::LeftButton);
        // Clear empties the view.
        QVERIFY(Lines(*m_panel).isEmpty());
        // 1005 records after Clear: the limit still holds, so the first five are dropped and the
        // view runs from "after 5" to "after 1004".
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
        // m_panel already holds the sink's name, so this panel fails to add its component and Qt
        // reports a critical message, which is expected here.
        QTest::ignoreMessage(QtCriticalMsg, "Failed to add text edit component");
        LogPanel second;
        // The failed panel shows one line, in the colour of the error level, and nothing else.
        QCOMPARE(Lines(second), QStringList{"Failed to initialized text edit component. This panel is now useless."});
        const QTextDocument *document = Part<QTextEdit>(second, "logTextEdit")->document();
        QCOMPARE(document->firstBlock().begin().fragment().charFormat().foreground().color(),
                 QtTextEditLogComponent::colorForLevel(LogLevel_Error));
        // A record reaches only the first panel; the second keeps its one line.
        LOG_INFO << "only for the first";
        ProcessAll();
        QCOMPARE(Lines(second).size(), 1);
        QCOMPARE(Lines(*m_panel), QStringList{"[INFO] only for the first"});
    }

    // A record of a mebibyte with no break opportunity, with a secret where the panel cuts:
    // the line says it was cut and shows no piece of the secret, the file holds the whole
    // record, masked. The secret is there whole, or only its start (what is not itself a
    // secret, so the record keeps it, but ends what the panel keeps).
    void longRecordIsCutAfterMasking_data()
    {
        // kShown is how many characters of a record the panel shows; every row places the secret,
        // or part of it, against that cut.
        constexpr qsizetype kShown = QtTextEditLogComponent::kShownCharacters;
        const qsizetype secret = Secret().size();
        QTest::addColumn<qsizetype>("secretAt");
        QTest::addColumn<qsizetype>("secretTaken");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("cut");
        // A mebibyte, 1,048,576 characters, far beyond what is shown, so these rows are always
        // cut.
        constexpr qsizetype kMiB = qsizetype(1) << 20;
        // The secret starts 10 characters before the cut and runs on past it.
        QTest::newRow("across the cut") << kShown - 10 << secret << kMiB << true;
        // The secret ends exactly where the panel cuts.
        QTest::newRow("ending at the cut") << kShown - secret << secret << kMiB << true;
        // The secret starts exactly at the cut.
        QTest::newRow("starting at the cut") << kShown << secret << kMiB << true;
        // Only the secret's first 20 characters, which masking leaves as they are; starting 12
        // before the cut, they run 8 characters past it.
        QTest::newRow("its start ends what is kept") << kShown - 12 << qsizetype(20) << kMiB << true;
        // The first 16 characters, starting 8 before the cut, so exactly 8 of them lie within what
        // is kept.
        QTest::newRow("eight of its first characters end what is kept") << kShown - 8 << qsizetype(16) << kMiB << true;
        // One character over what is shown: the record is cut, with the secret ending 5 characters
        // before the cut.
        QTest::newRow("one character too many") << kShown - secret - 5 << secret << kShown + 1 << true;
        // Exactly as long as is shown: the record appears whole, with no cut and no note.
        QTest::newRow("as long as is shown: whole") << kShown - secret - 5 << secret << kShown << false;
    }

    void longRecordIsCutAfterMasking()
    {
        QFETCH(qsizetype, secretAt);
        QFETCH(qsizetype, secretTaken);
        QFETCH(qsizetype, length);
        QFETCH(bool, cut);
        // Registers the secret so that masking replaces it in both the panel and the file.
        LogSecrets::instance().addConfigurationSecrets({Secret()});
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // A file sink beside the panel, writing "[level] [file] message" with a rotation size of
        // 64 MiB, far above one record, so the record lands in app.log in one piece.
        RotatingFileLogComponent file(QStringLiteral("FileLog"), folder.filePath(QStringLiteral("app.log")),
                                      MakeFmtLogFormatter(QStringLiteral("[{level}] [{file}] {message}")),
                                      qint64(64) << 20, 2);
        // Added to the manager, so the record below goes to both the file and the panel.
        QVERIFY(LogManager::instance().addComponent(&file));

        // `length` is what the record is once masked: a whole secret is masked as "***".
        const bool whole = secretTaken == Secret().size();
        const QString message = HexDigits(secretAt) + Secret().left(secretTaken)
            + HexDigits(length - secretAt - (whole ? 3 : secretTaken));
        LogManager::instance().log(LogMessage(LogLevel_Trace, message, "f.cpp", 1, "fn"));
        ProcessAll();
        // Shuts the file sink down before its file is read below.
        file.shutdown();
        // What masking makes of the same message, computed apart from the sinks, is what both the
        // line and the file are compared with.
        const QString masked = LogSecrets::instance().masked(message);
        // The secret is removed after the expected text is computed, so the next row starts with
        // no secrets.
        LogSecrets::instance().resetForTests();
        QCOMPARE(masked.size(), length);
        const QStringList lines = Lines(*m_panel);
        QCOMPARE(lines.size(), 1);
        const QString line = lines.first();
        // No six characters in a row of the secret appear in the line. Any six of its characters
        // hold a letter that is no hex digit, so the filler around it can never match by chance.
        QVERIFY2(!ShowsPieceOf(line, Secret(), 6), qPrintable(line.right(300)));
        if (cut) {
            constexpr qsizetype kShown = QtTextEditLogComponent::kShownCharacters;
            // How many characters of the masked record are not shown; for a mebibyte that is
            // 1,048,576 - kShown.
            const qsizetype more = masked.size() - kShown;
            // The note that ends a cut line, with the count in the locale's form and "character"
            // in the singular only for 1, as in the row that is one character too long.
            const QString rest = QStringLiteral(" \u2026 [%1 more %2 of this message not shown; the log file has it whole]")
                                     .arg(QLocale().toString(more), more == 1 ? u"character" : u"characters");
            QVERIFY2(line.endsWith(rest), qPrintable(line.right(300)));
            // The line is at most the level prefix, the characters shown and the note.
            QVERIFY(line.size() <= QStringLiteral("[TRACE] ").size() + kShown + rest.size());
            // Only the start up to two secret lengths before the cut must match the masked record
            // exactly, which leaves the panel room to end what it keeps short of any part of the
            // secret.
            QVERIFY(line.startsWith(QStringLiteral("[TRACE] ") + masked.left(kShown - 2 * Secret().size())));
        } else {
            // Short enough records are shown whole after the prefix, with no note.
            QCOMPARE(line, QStringLiteral("[TRACE] ") + masked);
        }

        QFile log(folder.filePath(QStringLiteral("app.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(log.readAll());
        // The file holds the whole masked record, with the prefix the formatter gives ("[TRACE]
        // [f.cpp] ") and a newline.
        QVERIFY(written.contains(QStringLiteral("[TRACE] [f.cpp] ") + masked + u'\n'));
        // A whole secret must not be in the file; a start of one may be, since masking leaves it.
        if (whole)
            QVERIFY(!written.contains(Secret()));
    }

    void opensBesideItsParent()
    {
        // The test's own panel goes first, so this one can take the sink's name.
        m_panel.reset();
        QWidget viewer;
        viewer.setGeometry(100, 50, 700, 740);
        // Given a parent at x 100, 700 wide, the panel opens 10 pixels to its right, at 100 + 700
        // + 10 = 810, level with its top (50) and as tall (740).
        auto *panel = new LogPanel(&viewer);
        QCOMPARE(panel->objectName(), QStringLiteral("LogPanel"));
        QCOMPARE(panel->pos(), QPoint(810, 50));
        QCOMPARE(panel->height(), 740);
        // The panel cannot be made smaller than 400 by 300.
        QVERIFY(panel->minimumSize() == QSize(400, 300));
    }

private:
    // Any six characters of it hold a letter that is no hex digit.
    static QString Secret() { return QStringLiteral("Zq7Fr6No3Ea6Ho6Sp1Qo5Br"); }

    // Created by init and destroyed by cleanup, so a panel lives for one test function only.
    std::unique_ptr<LogPanel> m_panel;
};

QTEST_MAIN(LogPanelTest)
#include "tst_log_panel.moc"
