// The service-configuration page: the editor's keys and paste, the syntax
// check and its marks, and what the page hands out.

#include "core/config/config_loader.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/widgets/private/service_config_page.h"
#include "core/widgets/private/service_config_text_edit.h"
#include "core/widgets/private/line_chunks.h"
#include "tests/support/fake_config_parts.h"
#include "tests/support/line_chunks_parts.h"
#include "tests/support/message_log.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

using namespace ServiceConfig;

namespace {

// Builds a configuration from text with the YAML parser and the Inja renderer and asserts that it
// loaded, so it takes only valid texts.
ConstConfigPtr Load(const QString &text)
{
    ConstConfigPtr config = LoadConfigFromData(text, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>(),
                                                std::nullopt, nullptr);
    Q_ASSERT(config);
    return config;
}

// Starts a check as the button does, then swaps in one that waits at the gate,
// so the test decides when it ends.
void StartHeldCheck(ServiceConfigPage &tab, const std::shared_ptr<Gate> &gate)
{
    tab.onCheckServiceConfig();
    // The check the page started is replaced by one on the editor's file text whose engine waits
    // at the gate.
    tab.loader()->loadFromText(tab.editor()->fileText(), std::make_shared<YamlParser>(), GatedEngine(gate));
    // Blocks until the gated engine is entered, so the check is surely in flight when the caller
    // goes on.
    gate->entered.acquire();
}

// The first argument of each emission, in order.
QStringList Texts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts.append(args.at(0).toString());
    return texts;
}

} // namespace

class TestServiceConfigPage : public QObject
{
    Q_OBJECT

private slots:
    void tabKey_data();
    void tabKey();
    void pasteIsPlainText();
    void check_data();
    void check();
    void cancelByButton();
    void lateCancelKeepsNewerStatusLine();
    void changeMark();
    void showConfigAndText();
    void handsOut_data();
    void handsOut();
    void fileTextIsTheFilesText();
    void longValueRoundTrip();
    void appliedTextKeepsTheEditor();
    void failedFileIsShownAndNotHandedOut();
    void emptyTextIsNeverHandedOut();
    void unknownStatus();
};

void TestServiceConfigPage::tabKey_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    // Tab inserts four spaces at the cursor, between a and b.
    QTest::newRow("tab") << Qt::KeyboardModifiers() << int(Qt::Key_Tab) << "a    b";
    // Control+Tab and Shift+Tab insert nothing.
    QTest::newRow("control+tab") << Qt::KeyboardModifiers(Qt::ControlModifier) << int(Qt::Key_Tab) << "ab";
    QTest::newRow("shift+tab") << Qt::KeyboardModifiers(Qt::ShiftModifier) << int(Qt::Key_Backtab) << "ab";
}

void TestServiceConfigPage::tabKey()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, key);
    QFETCH(QString, text);
    ServiceConfigTextEdit edit;
    edit.setPlainText(QStringLiteral("ab"));
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(1);
    edit.setTextCursor(cursor);
    QTest::keyClick(&edit, Qt::Key(key), modifiers);
    QCOMPARE(edit.toPlainText(), text);
}

void TestServiceConfigPage::pasteIsPlainText()
{
    ServiceConfigTextEdit edit;
    // The clipboard takes ownership of the MIME data.
    auto *mime = new QMimeData;
    // Both HTML and plain text are offered; paste must take the plain text.
    mime->setHtml(QStringLiteral("<b style=\"color:red\">key</b>: <i>value</i>"));
    mime->setText(QStringLiteral("key: value"));
    QGuiApplication::clipboard()->setMimeData(mime);
    edit.paste();
    QCOMPARE(edit.toPlainText(), QStringLiteral("key: value"));
    // Every fragment of the pasted line has normal weight, no italic and no foreground colour of
    // its own.
    for (QTextBlock::iterator it = edit.document()->begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        QCOMPARE(format.fontWeight(), QFont::Normal);
        QVERIFY(!format.fontItalic());
        QVERIFY(!format.hasProperty(QTextFormat::ForegroundBrush));
    }
}

void TestServiceConfigPage::check_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("statusLine");
    QTest::newRow("valid") << kValidServiceConfigText << "Succeeded" << "Syntax's alright";
    QTest::newRow("broken YAML") << "a: [1" << "Failed" << "Syntax check failed";
    // An unclosed {{ in a global fails in the template step, ahead of an otherwise valid text.
    QTest::newRow("template error") << "globals:\n  A: \"{{ B \"\n" + kValidServiceConfigText << "Failed" << "Syntax check failed";
}

void TestServiceConfigPage::check()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QString, statusLine);
    ServiceConfigPage tab;
    // The saved config is shown by reset and then replaced in the editor, so a failed check can be
    // compared against it.
    const ConstConfigPtr saved = Load(kValidServiceConfigText);
    tab.setSavedConfig(saved);
    tab.reset();
    tab.editor()->setFileText(text);
    QSignalSpy lines(&tab, &ServiceConfigPage::statusTextChanged);

    tab.checkButton()->click();
    // Both lines come from the click itself, before any event is handled.
    QCOMPARE(Texts(lines), (QStringList{"Checking service config syntax...", "Checking config"}));
    QCOMPARE(tab.checkStatus(), QStringLiteral("Processing"));
    // While the check runs the editor is read-only and the button offers to cancel.
    QVERIFY(tab.editor()->isReadOnly());
    QCOMPARE(tab.checkButton()->text(), QStringLiteral("Cancel"));

    // QTRY_COMPARE runs the event loop until the check reports its end.
    QTRY_COMPARE(tab.checkStatus(), status);
    QCOMPARE(lines.constLast().at(0).toString(), statusLine);
    QVERIFY(!tab.editor()->isReadOnly());
    QCOMPARE(tab.checkButton()->text(), QStringLiteral("Check Syntax"));
    // On success the loader holds the checked text as its config.
    if (status == QLatin1String("Succeeded"))
        QCOMPARE(tab.loader()->config()->rawData(), text);
    else
        QCOMPARE(tab.loader()->config(), saved); // a failed check keeps what the loader held
}

void TestServiceConfigPage::cancelByButton()
{
    MessageLog log;
    ServiceConfigPage tab;
    tab.showText(kValidServiceConfigText);
    auto gate = std::make_shared<Gate>();
    StartHeldCheck(tab, gate);
    QSignalSpy lines(&tab, &ServiceConfigPage::statusTextChanged);

    tab.checkButton()->click();
    // The click cancels the loader at once, as its log line shows.
    QVERIFY(log.contains(QStringLiteral("Service Config Loader canceled")));
    QVERIFY(tab.editor()->isReadOnly()); // nothing changes until the loader reports
    gate->release.release();
    QTRY_COMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    // The only status line after the cancel is "Check Syntax", sent once the loader reports idle.
    QCOMPARE(Texts(lines), QStringList{"Check Syntax"});
    QCOMPARE(tab.checkButton()->text(), QStringLiteral("Check Syntax"));
    QVERIFY(!tab.editor()->isReadOnly());
}

void TestServiceConfigPage::lateCancelKeepsNewerStatusLine()
{
    ServiceConfigPage tab;
    tab.setSavedConfig(Load(kValidServiceConfigText));
    tab.showText(QStringLiteral("a: b\n"));
    auto gate = std::make_shared<Gate>();
    StartHeldCheck(tab, gate);
    QSignalSpy lines(&tab, &ServiceConfigPage::statusTextChanged);

    tab.reset(); // cancels the check; the dialog writes its own status line now
    gate->release.release();
    // Waits for the cancelled check to report idle.
    QTRY_COMPARE(tab.loader()->status(), OperationStatus::Idle);
    // The late idle report must not write a status line over the dialog's own.
    QVERIFY2(lines.isEmpty(), qPrintable(Texts(lines).join(u',')));
    QVERIFY(!tab.editor()->isReadOnly());
    QCOMPARE(tab.checkButton()->text(), QStringLiteral("Check Syntax"));
    // reset brought back the saved text in place of the shown one.
    QCOMPARE(tab.editor()->fileText(), kValidServiceConfigText);
}

void TestServiceConfigPage::changeMark()
{
    ServiceConfigPage tab;
    QSignalSpy marks(&tab, &ServiceConfigPage::changeMarkUpdated);
    tab.editor()->insertPlainText(QStringLiteral("x")); // nothing saved: every edit is a change
    QCOMPARE(tab.checkStatus(), QStringLiteral("Changed"));

    tab.setSavedConfig(Load(kValidServiceConfigText));
    // reset shows the saved config with an idle, unchanged status.
    tab.reset();
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    QVERIFY(!tab.isChanged());
    tab.editor()->moveCursor(QTextCursor::End);
    tab.editor()->insertPlainText(QStringLiteral("#"));
    QCOMPARE(tab.checkStatus(), QStringLiteral("Changed"));
    QVERIFY(tab.isChanged());
    // Deleting the # makes the text equal to the saved one again, so the mark goes and the status
    // falls back to the loader's.
    tab.editor()->textCursor().deletePreviousChar();
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle")); // the loader's status
    QVERIFY(!tab.isChanged());
    // Four updates, as many as the times the change state flipped above.
    QCOMPARE(marks.count(), 4);
}

void TestServiceConfigPage::showConfigAndText()
{
    ServiceConfigPage tab;
    const ConstConfigPtr saved = Load(kValidServiceConfigText);
    tab.setSavedConfig(saved);
    const ConstConfigPtr other = Load(QString(kValidServiceConfigText).replace(QStringLiteral("name: R"), QStringLiteral("name: Q")));
    // A shown config counts as unchanged even though it differs from the saved one.
    tab.showConfig(other);
    QCOMPARE(tab.editor()->fileText(), other->rawData());
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    QVERIFY(!tab.isChanged());
    // Without a config, the saved one is shown.
    tab.showConfig(nullptr);
    QCOMPARE(tab.editor()->fileText(), saved->rawData());

    // Any text can be shown, even broken YAML, and the loader holds no config then.
    tab.showText(QStringLiteral("anything: [1"));
    QCOMPARE(tab.editor()->fileText(), QStringLiteral("anything: [1"));
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    QVERIFY(!tab.loader()->config());
}

void TestServiceConfigPage::handsOut_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("checked text") << "checked";
    QTest::newRow("restored to the saved text") << "saved";
    QTest::newRow("other text") << "raw";
}

void TestServiceConfigPage::handsOut()
{
    QFETCH(QString, kind);
    ServiceConfigPage tab;
    const ConstConfigPtr saved = Load(kValidServiceConfigText);
    tab.setSavedConfig(saved);
    tab.reset();
    // The saved text with a comment added, so it differs from the saved config.
    const QString edited = kValidServiceConfigText + QStringLiteral("# edited\n");
    tab.editor()->setFileText(edited);
    if (kind == QLatin1String("checked")) {
        tab.checkButton()->click();
        QTRY_COMPARE(tab.checkStatus(), QStringLiteral("Succeeded"));
    } else if (kind == QLatin1String("saved")) {
        // Typed back to the saved text exactly, which hands out the saved config again.
        tab.editor()->setFileText(kValidServiceConfigText);
    }

    SettingsView view;
    // In each case here the view gets just one of the two: a config when the text was checked or
    // matches the saved one, the raw text otherwise.
    tab.fillView(view);
    if (kind == QLatin1String("checked")) {
        QCOMPARE(view.serviceConfig, tab.loader()->config());
        QCOMPARE(view.serviceConfig->rawData(), edited);
    } else if (kind == QLatin1String("saved")) {
        QCOMPARE(view.serviceConfig, saved);
    }
    if (kind == QLatin1String("raw")) {
        QVERIFY(!view.serviceConfig);
        QCOMPARE(view.serviceConfigRaw, std::optional<QString>(edited));
    } else {
        QVERIFY(!view.serviceConfigRaw);
    }
}

// The editor gives back the file's text as it is: CR LF and lone CR line
// ends, non-breaking spaces and U+2028 stay, and a new line takes the file's
// kind of line end. Edited back, it is the saved configuration again.
void TestServiceConfigPage::fileTextIsTheFilesText()
{
    ServiceConfigPage tab;
    QString text = kValidServiceConfigText;
    // CR LF line ends, a non-breaking space and U+2028 inside one value, and a last line split by
    // a lone CR with no break after it.
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"))
        .replace(QStringLiteral("body: b"), QStringLiteral("body: b\u00a0c\u2028d"))
        .append(QStringLiteral("# last\rline"));
    const ConstConfigPtr saved = Load(text);
    tab.setSavedConfig(saved);
    tab.reset();
    // The editor gives back the saved raw data unchanged.
    QCOMPARE(tab.editor()->fileText(), saved->rawData());

    tab.editor()->moveCursor(QTextCursor::End);
    // Return at the end inserts CR LF, as the expected text shows.
    QTest::keyClick(tab.editor(), Qt::Key_Return);
    QTest::keyClicks(tab.editor(), QStringLiteral("#"));
    QCOMPARE(tab.checkStatus(), QStringLiteral("Changed"));
    SettingsView view;
    tab.fillView(view);
    QCOMPARE(view.serviceConfigRaw, std::optional<QString>(text + QStringLiteral("\r\n#")));

    // Two backspaces remove the # and the line break, the CR LF going as one character in the
    // editor.
    QTest::keyClick(tab.editor(), Qt::Key_Backspace);
    QTest::keyClick(tab.editor(), Qt::Key_Backspace);
    // Back at the saved text, the status is the loader's idle again.
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    view = SettingsView();
    tab.fillView(view);
    QCOMPARE(view.serviceConfig, saved);
    QVERIFY(!view.serviceConfigRaw);
}

// A file with a global of 1 MiB of hex digits on one line: shown, typed in
// at several places of that line, handed out and checked character for
// character as the file would hold it.
void TestServiceConfigPage::longValueRoundTrip()
{
    // HexLine(1 << 20) puts 1048576 characters on one line ahead of the valid config, and every LF
    // becomes CR LF.
    QString text = QStringLiteral("globals:\n  BLOB: \"") + HexLine(1 << 20) + QStringLiteral("\"\n")
                   + kValidServiceConfigText;
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const ConstConfigPtr saved = Load(text);
    ServiceConfigPage tab;
    tab.resize(800, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.setSavedConfig(saved);
    tab.reset();
    ServiceConfigTextEdit *editor = tab.editor();
    QCOMPARE(editor->fileText(), text);
    QVERIFY(!tab.isChanged());
    // The long line takes more than 500 blocks in the editor.
    QVERIFY(editor->document()->blockCount() > 500);

    // From the line's end back to its start, so that the block numbers of the places left stay.
    int last = 1;
    // Block 0 is "globals:" and block 1 starts the BLOB line; the loop stops at the line's last
    // chunk.
    while (LineChunks::ContinuesLine(editor->document()->findBlockByNumber(last + 1)))
        ++last;
    // The end and start of the line's last chunk, the end of the chunk before it, a point inside
    // block 300, the start of block 2, the end of block 1, and offset 9 of block 1, just after the
    // prefix and its opening quote.
    const QList<std::pair<int, int>> places{{last, -1}, {last, 0}, {last - 1, -1}, {300, 1000}, {2, 0},
                                            {1, -1}, {1, 9}};
    QString expected = text;
    for (const auto &[block, offset] : places) {
        QTextCursor cursor = editor->textCursor();
        // At the line's end one step back keeps the # before the value's closing quote.
        cursor.setPosition(BlockPosition(editor->document(), block, offset) - (offset < 0 && block == last ? 1 : 0));
        editor->setTextCursor(cursor);
        // The expected text grows at the cursor's file offset, so a chunk boundary adds nothing.
        expected.insert(FileOffset(editor->document(), cursor.position()), QStringLiteral("#"));
        QTest::keyClicks(editor, QStringLiteral("#"));
        QCOMPARE(editor->fileText(), expected);
    }
    QCOMPARE(tab.checkStatus(), QStringLiteral("Changed"));
    SettingsView view;
    tab.fillView(view);
    QCOMPARE(view.serviceConfigRaw, std::optional<QString>(expected));

    // The edited text, every # inside the value, still passes the check.
    tab.checkButton()->click();
    QTRY_COMPARE(tab.checkStatus(), QStringLiteral("Succeeded"));
    QCOMPARE(tab.loader()->config()->rawData(), expected);

    // reset brings back the saved text, and the saved config is handed out again.
    tab.reset();
    QCOMPARE(editor->fileText(), text);
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    view = SettingsView();
    tab.fillView(view);
    QCOMPARE(view.serviceConfig, saved);
}

// The configuration applied from the edited text comes back as the new saved
// one: the editor stays as the user left it, cursor and undo history.
void TestServiceConfigPage::appliedTextKeepsTheEditor()
{
    ServiceConfigPage tab;
    tab.setSavedConfig(Load(kValidServiceConfigText));
    tab.reset();
    tab.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(tab.editor(), QStringLiteral("# note"));
    const int position = tab.editor()->textCursor().position();
    // The edited text becomes the saved config, as after applying it.
    tab.setSavedConfig(Load(tab.editor()->fileText()));
    tab.reset();
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    // reset keeps the cursor and the undo history when the editor already shows the saved text.
    QCOMPARE(tab.editor()->textCursor().position(), position);
    QVERIFY(tab.editor()->document()->isUndoAvailable());
}

void TestServiceConfigPage::failedFileIsShownAndNotHandedOut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("services.yaml"));
    // Broken YAML with a CR LF break, written as bytes.
    const QByteArray broken = "serviceProviders:\n- name: [P\r\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();

    ServiceConfigPage tab;
    tab.setFilePath(path);
    tab.reset(); // nothing loaded
    // The editor shows the file's bytes decoded as UTF-8.
    QCOMPARE(tab.editor()->fileText(), QString::fromUtf8(broken));
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    SettingsView view;
    tab.fillView(view);
    // The unchanged text of a file that failed to load is handed out neither as config nor as raw
    // text.
    QVERIFY(!view.serviceConfigRaw);
    QVERIFY(!view.serviceConfig);

    // Mended by the user: now it is theirs to hand out.
    tab.editor()->setFileText(kValidServiceConfigText);
    // Once edited, the text goes out raw.
    tab.fillView(view);
    QCOMPARE(view.serviceConfigRaw, std::optional<QString>(kValidServiceConfigText));
}

void TestServiceConfigPage::emptyTextIsNeverHandedOut()
{
    ServiceConfigPage tab;
    tab.setSavedConfig(Load(kValidServiceConfigText));
    tab.reset();
    QSignalSpy lines(&tab, &ServiceConfigPage::statusTextChanged);
    // An empty text, and one of only spaces, a tab and line feeds.
    for (const QString &text : {QString(), QStringLiteral(" \n\t\n")}) {
        tab.editor()->setFileText(text);
        SettingsView view;
        tab.fillView(view);
        QVERIFY(!view.serviceConfigRaw);
        QVERIFY(!view.serviceConfig);
    }
    // Each refusal sends its own status line.
    QCOMPARE(Texts(lines).count(QStringLiteral("Empty service config is not applied")), 2);
}

void TestServiceConfigPage::unknownStatus()
{
    ServiceConfigPage tab;
    // Max is shown by its name and leaves the button as it is when idle.
    tab.onLoaderStatusChanged(OperationStatus::Max);
    QCOMPARE(tab.checkStatus(), QStringLiteral("Max"));
    QCOMPARE(tab.checkButton()->text(), QStringLiteral("Check Syntax"));
    // A value outside the enum gives an empty status.
    tab.onLoaderStatusChanged(OperationStatus(42));
    QCOMPARE(tab.checkStatus(), QString());
}

QTEST_MAIN(TestServiceConfigPage)
#include "tst_service_config_page.moc"
