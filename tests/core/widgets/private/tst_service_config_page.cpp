// The service-configuration page: the editor's keys and paste, the syntax
// check and its marks, and what the page hands out.

#include "core/config/config_loader.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/widgets/private/service_config_page.h"
#include "core/widgets/private/service_config_text_edit.h"
#include "tests/support/fake_config_parts.h"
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
    tab.loader()->loadFromText(tab.editor()->toPlainText(), std::make_shared<YamlParser>(), GatedEngine(gate));
    gate->entered.acquire();
}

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
    void editorFormOfTheTextIsNotAChange();
    void failedFileIsShownAndNotHandedOut();
    void emptyTextIsNeverHandedOut();
    void unknownStatus();
};

void TestServiceConfigPage::tabKey_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("tab") << Qt::KeyboardModifiers() << int(Qt::Key_Tab) << "a    b";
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
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b style=\"color:red\">key</b>: <i>value</i>"));
    mime->setText(QStringLiteral("key: value"));
    QGuiApplication::clipboard()->setMimeData(mime);
    edit.paste();
    QCOMPARE(edit.toPlainText(), QStringLiteral("key: value"));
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
    QTest::newRow("template error") << "globals:\n  A: \"{{ B \"\n" + kValidServiceConfigText << "Failed" << "Syntax check failed";
}

void TestServiceConfigPage::check()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QString, statusLine);
    ServiceConfigPage tab;
    const ConstConfigPtr saved = Load(kValidServiceConfigText);
    tab.setSavedConfig(saved);
    tab.reset();
    tab.editor()->setPlainText(text);
    QSignalSpy lines(&tab, &ServiceConfigPage::statusTextChanged);

    tab.checkButton()->click();
    QCOMPARE(Texts(lines), (QStringList{"Checking service config syntax...", "Checking config"}));
    QCOMPARE(tab.checkStatus(), QStringLiteral("Processing"));
    QVERIFY(tab.editor()->isReadOnly());
    QCOMPARE(tab.checkButton()->text(), QStringLiteral("Cancel"));

    QTRY_COMPARE(tab.checkStatus(), status);
    QCOMPARE(lines.constLast().at(0).toString(), statusLine);
    QVERIFY(!tab.editor()->isReadOnly());
    QCOMPARE(tab.checkButton()->text(), QStringLiteral("Check Syntax"));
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
    QVERIFY(log.contains(QStringLiteral("Service Config Loader canceled")));
    QVERIFY(tab.editor()->isReadOnly()); // nothing changes until the loader reports
    gate->release.release();
    QTRY_COMPARE(tab.checkStatus(), QStringLiteral("Idle"));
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
    QTRY_COMPARE(tab.loader()->status(), OperationStatus::Idle);
    QVERIFY2(lines.isEmpty(), qPrintable(Texts(lines).join(u',')));
    QVERIFY(!tab.editor()->isReadOnly());
    QCOMPARE(tab.checkButton()->text(), QStringLiteral("Check Syntax"));
    QCOMPARE(tab.editor()->toPlainText(), kValidServiceConfigText);
}

void TestServiceConfigPage::changeMark()
{
    ServiceConfigPage tab;
    QSignalSpy marks(&tab, &ServiceConfigPage::changeMarkUpdated);
    tab.editor()->insertPlainText(QStringLiteral("x")); // nothing saved: every edit is a change
    QCOMPARE(tab.checkStatus(), QStringLiteral("Changed"));

    tab.setSavedConfig(Load(kValidServiceConfigText));
    tab.reset();
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    QVERIFY(!tab.isChanged());
    tab.editor()->moveCursor(QTextCursor::End);
    tab.editor()->insertPlainText(QStringLiteral("#"));
    QCOMPARE(tab.checkStatus(), QStringLiteral("Changed"));
    QVERIFY(tab.isChanged());
    tab.editor()->textCursor().deletePreviousChar();
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle")); // the loader's status
    QVERIFY(!tab.isChanged());
    QCOMPARE(marks.count(), 4);
}

void TestServiceConfigPage::showConfigAndText()
{
    ServiceConfigPage tab;
    const ConstConfigPtr saved = Load(kValidServiceConfigText);
    tab.setSavedConfig(saved);
    const ConstConfigPtr other = Load(QString(kValidServiceConfigText).replace(QStringLiteral("name: R"), QStringLiteral("name: Q")));
    tab.showConfig(other);
    QCOMPARE(tab.editor()->toPlainText(), other->rawData());
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    QVERIFY(!tab.isChanged());
    tab.showConfig(nullptr);
    QCOMPARE(tab.editor()->toPlainText(), saved->rawData());

    tab.showText(QStringLiteral("anything: [1"));
    QCOMPARE(tab.editor()->toPlainText(), QStringLiteral("anything: [1"));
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
    const QString edited = kValidServiceConfigText + QStringLiteral("# edited\n");
    tab.editor()->setPlainText(edited);
    if (kind == QLatin1String("checked")) {
        tab.checkButton()->click();
        QTRY_COMPARE(tab.checkStatus(), QStringLiteral("Succeeded"));
    } else if (kind == QLatin1String("saved")) {
        tab.editor()->setPlainText(kValidServiceConfigText);
    }

    SettingsView view;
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

// A file with CR LF line ends or non-breaking spaces reads back from the
// editor with LF and plain spaces: that is still the saved configuration.
void TestServiceConfigPage::editorFormOfTheTextIsNotAChange()
{
    ServiceConfigPage tab;
    QString text = kValidServiceConfigText;
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).replace(QStringLiteral("body: b"), QStringLiteral("body: b\u00a0c"));
    const ConstConfigPtr saved = Load(text);
    tab.setSavedConfig(saved);
    tab.reset();
    QVERIFY(tab.editor()->toPlainText() != saved->rawData());

    tab.editor()->moveCursor(QTextCursor::End);
    tab.editor()->insertPlainText(QStringLiteral("#"));
    tab.editor()->textCursor().deletePreviousChar();
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    SettingsView view;
    tab.fillView(view);
    QCOMPARE(view.serviceConfig, saved);
    QVERIFY(!view.serviceConfigRaw);
}

void TestServiceConfigPage::failedFileIsShownAndNotHandedOut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("services.yaml"));
    const QByteArray broken = "serviceProviders:\n- name: [P\r\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();

    ServiceConfigPage tab;
    tab.setFilePath(path);
    tab.reset(); // nothing loaded
    QCOMPARE(tab.editor()->toPlainText(), QStringLiteral("serviceProviders:\n- name: [P\n"));
    QCOMPARE(tab.checkStatus(), QStringLiteral("Idle"));
    SettingsView view;
    tab.fillView(view);
    QVERIFY(!view.serviceConfigRaw);
    QVERIFY(!view.serviceConfig);

    // Mended by the user: now it is theirs to hand out.
    tab.editor()->setPlainText(kValidServiceConfigText);
    tab.fillView(view);
    QCOMPARE(view.serviceConfigRaw, std::optional<QString>(kValidServiceConfigText));
}

void TestServiceConfigPage::emptyTextIsNeverHandedOut()
{
    ServiceConfigPage tab;
    tab.setSavedConfig(Load(kValidServiceConfigText));
    tab.reset();
    QSignalSpy lines(&tab, &ServiceConfigPage::statusTextChanged);
    for (const QString &text : {QString(), QStringLiteral(" \n\t\n")}) {
        tab.editor()->setPlainText(text);
        SettingsView view;
        tab.fillView(view);
        QVERIFY(!view.serviceConfigRaw);
        QVERIFY(!view.serviceConfig);
    }
    QCOMPARE(Texts(lines).count(QStringLiteral("Empty service config is not applied")), 2);
}

void TestServiceConfigPage::unknownStatus()
{
    ServiceConfigPage tab;
    tab.onLoaderStatusChanged(OperationStatus::Max);
    QCOMPARE(tab.checkStatus(), QStringLiteral("Max"));
    QCOMPARE(tab.checkButton()->text(), QStringLiteral("Check Syntax"));
    tab.onLoaderStatusChanged(OperationStatus(42));
    QCOMPARE(tab.checkStatus(), QString());
}

QTEST_MAIN(TestServiceConfigPage)
#include "tst_service_config_page.moc"
