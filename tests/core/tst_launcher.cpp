#include "core/common/operation_status.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/config_manager.h"
#include "core/network/http_api_controller.h"
#include "core/launcher.h"
#include "core/launcher_p.h"
#include "core/platform/platform.h"
#include "core/widgets/chat_message_widget.h"
#include "core/widgets/log_panel.h"
#include "core/widgets/markdown_viewer.h"
#include "core/widgets/private/service_config_text_edit.h"
#include "core/widgets/settings.h"
#include "tests/core/config/file_size_limit.h"
#include "tests/support/event_loop.h"
#include "tests/support/held_reads.h"
#include "tests/support/held_renders.h"
#include "tests/support/message_log.h"
#include "tests/support/private_folders.h"
#include "tests/support/test_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// A service on 127.0.0.1 whose request body carries what the templates saw:
// the number of attachments, of earlier exchanges and the prompt; the reply
// shows the service's answer. The Authorization header holds a secret.
QString ServiceText(quint16 port, const QString &extraGlobal = QString(),
                    const QString &replySelector = QStringLiteral("answer: {{ ServiceReply.Body }}"),
                    const QString &body = QStringLiteral(
                        "{{ length(Files) }}|{{ length(Messages) }}|{{ default(CustomPrompt, \"none\") }}"))
{
    return QStringLiteral("globals:\n  SECRET: sekret-4711\n") + extraGlobal
        + QStringLiteral(
              "serviceProviders:\n- name: Local\n  services:\n  - name: Echo\n    baseUrl: 'http://127.0.0.1:%1/ask'\n"
              "    requests:\n    - name: Ask\n      method: POST\n      useProxies: false\n      ignoreSslErrors: false\n"
              "      headers: |\n        \"Content-Type\": \"text/plain\"\n"
              "        \"Authorization\": {{ concat(\"Bearer \", SECRET) | json_escape }}\n"
              "      body: '%3'\n"
              "      display:\n        request: {selector: '{{ default(CustomPrompt, \"asked\") }}'}\n"
              "        reply: {selector: '%2'}\n")
              .arg(QString::number(port), replySelector, body);
}

ServiceConfig::ConfigPtr Load(const QString &text, std::shared_ptr<ServiceConfig::ITemplateEngine> engine =
                                                       std::make_shared<ServiceConfig::InjaRenderer>())
{
    return ServiceConfig::LoadConfigFromData(text, std::make_shared<ServiceConfig::YamlParser>(), std::move(engine),
                                             std::nullopt, nullptr);
}

ScriptedResponse Answer(int status, const QByteArray &body)
{
    ScriptedResponse response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Internal Server Error";
    response.headers = {{"Content-Type", "text/plain"}};
    response.body = body;
    return response;
}

QString ConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/config/");
}

// A services file of the user's that does not load, with Windows line ends.
const QByteArray kBrokenServicesFile = "# my services\r\nserviceProviders: [ {name: P, services: [ {name: \r\n";

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The settings dialog as a user works it.
Settings *Dialog(const MarkdownViewer *viewer)
{
    return viewer->findChild<Settings *>();
}

QString LogFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/logs");
}

// What the log panel shows; the panel is one of the overlay's windows.
QString LogPanelText()
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *panel = qobject_cast<LogPanel *>(widget))
            return panel->findChild<QTextEdit *>()->toPlainText();
    }
    return {};
}

QString StatusLine(const MarkdownViewer *viewer)
{
    return Dialog(viewer)->findChild<QLabel *>(QStringLiteral("statusLabel"))->text();
}

void EditServiceText(const MarkdownViewer *viewer, const QString &text)
{
    Dialog(viewer)->findChild<ServiceConfigTextEdit *>()->setFileText(text);
}

QStringList TabTitles(const MarkdownViewer *viewer)
{
    const auto *tabs = Dialog(viewer)->findChild<QTabWidget *>();
    QStringList titles;
    for (int tab = 0; tab < tabs->count(); ++tab)
        titles << tabs->tabText(tab);
    return titles;
}

void ClickDialogButton(const MarkdownViewer *viewer, const QString &text)
{
    for (QAbstractButton *button : Dialog(viewer)->findChild<QDialogButtonBox *>()->buttons()) {
        if (button->text().remove(QLatin1Char('&')) == text)
            return button->click();
    }
    QFAIL(qPrintable(QStringLiteral("no button %1").arg(text)));
}

} // namespace

class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void saveAfterAFailedStartUpLoadKeepsTheFile();
    void firstStartWritesBothFiles();
    void filesArePrivate_data();
    void filesArePrivate();
    void unreadableSettingsAreKept_data();
    void unreadableSettingsAreKept();
    void keysReadableByOthersAreReported_data();
    void keysReadableByOthersAreReported();
    void happyPath();
    void serviceError();
    void blankAnswerIsReported_data();
    void blankAnswerIsReported();
    void secondPromptWhileInFlightAndUndo();
    void undoCancelsARequestBeingRendered();
    void newerSendsFollowTheOneBeingRendered_data();
    void newerSendsFollowTheOneBeingRendered();
    void undoCancelsTheNewestSendFirst();
    void sendWaitsForTheReplyBeingRendered();
    void sendThatWaitedAndFailsLeavesTheReplysStatus();
    void sendWaitingForACalledOffReplyGoesOut();
    void undoCancelsAReplyBeingRendered();
    void newConversationCarriesEarlierExchanges();
    void deletedBubblesLeaveTheirIds();
    void replyForAnUnknownExchangeIsDropped();
    void headersLineIsRedacted();
    void secretsAreMaskedWhereverTheyStand();
    void errorsQuoteNoPieceOfASecret_data();
    void errorsQuoteNoPieceOfASecret();

    void deeplyNestedReplyFailsOnlyItsExchange();
    void deeplyNestedGlobalFailsTheStartUpLoad();

    void attachmentsFromFiles();
    void sendWaitsForFilesStillRead();
    void undoWhileAFileIsRead();
    void screenshotsAreNamedAndSaved();

    void editedTextThatFailsToLoadEndsFailed();
    void dialogAppliesAnEditedText();
    void emptyServiceTextIsRefused();
    void failedSaveLeavesTheNextApplyUnwritten_data();
    void failedSaveLeavesTheNextApplyUnwritten();
    void failedSaveIsShownInTheDialog_data();
    void failedSaveIsShownInTheDialog();
    void reloadRefusedDuringRequest();

    void secondInstanceExits();
    void quitShutsDown();

private:
    LauncherPrivate *d() const { return m_launcher->d.get(); }
    MarkdownViewer *viewer() const { return m_launcher->d->viewer; }
    void useService(TestServer &server, std::shared_ptr<ServiceConfig::ITemplateEngine> engine = nullptr);
    // Sends a typed prompt and waits until it is recorded and the service has seen it.
    void send(TestServer &server, const QString &prompt);
    // The body template probe rendered by the launcher's renderer over the
    // record as it stands: the record as the templates read it. Once it is
    // back, so is everything the renderer was asked before.
    QByteArray renderOverRecord(const QString &probe);
    qsizetype bubbleCount() const { return viewer()->findChildren<ChatMessageWidget *>().size(); }
    QColor bubbleColor(int messageId) const;
    QString writeFile(const QString &name, const QByteArray &content);

    std::unique_ptr<Launcher> m_launcher;
    std::unique_ptr<QSignalSpy> m_serviceLoadFailures;
    TestServer m_service;
    TestServer m_silent{TestServer::Mode::Silent};
    QTemporaryDir m_files;
};

void TestLauncher::initTestCase()
{
    QVERIFY(m_service.start());
    QVERIFY(m_silent.start());
    QVERIFY(!QFile::exists(ConfigFolder()));
    // The first start finds a services file that does not load; the second
    // (firstStartWritesBothFiles) starts from nothing.
    QVERIFY(QDir().mkpath(ConfigFolder()));
    QFile services(ConfigFolder() + QStringLiteral("services.yaml"));
    QVERIFY(services.open(QIODevice::WriteOnly));
    QCOMPARE(services.write(kBrokenServicesFile), kBrokenServicesFile.size());
    services.close();
    m_serviceLoadFailures = std::make_unique<QSignalSpy>(ConfigManager::instance(), &ConfigManager::serviceConfigFailed);
    m_launcher = std::make_unique<Launcher>();
}

void TestLauncher::cleanup()
{
    if (!m_launcher)
        return;
    AttachmentReader &reader = d()->attachmentReader;
    while (d()->cancelSendUnderWay() || reader.dropLastAttachment() || d()->removeMimeData(-1)) {
    }
    reader.setReadFunction({});
    d()->apiController->cancelRequest();
}

void TestLauncher::useService(TestServer &server, std::shared_ptr<ServiceConfig::ITemplateEngine> engine)
{
    const QString text = ServiceText(server.port());
    ConfigManager::instance()->setServiceConfig(engine ? Load(text, std::move(engine)) : Load(text));
    QCOMPARE(viewer()->requestInfo().requestName, QStringLiteral("Ask"));
}

void TestLauncher::send(TestServer &server, const QString &prompt)
{
    const qsizetype before = server.requests.size();
    const int counter = d()->requestCounter;
    emit viewer()->messageSent(prompt);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Processing);
    // Rendered on the renderer's thread, then sent and recorded.
    QTRY_COMPARE(d()->requestCounter, counter + 1);
    // The silent service never reads a whole request: it only holds it.
    if (&server != &m_silent)
        QTRY_COMPARE(server.requests.size(), before + 1);
}

QByteArray TestLauncher::renderOverRecord(const QString &probe)
{
    const ServiceConfig::ConstConfigPtr config = ConfigManager::instance()->serviceConfig();
    std::optional<ServiceConfig::HttpRequest> request = config->findRequest(viewer()->requestInfo());
    if (!request)
        return {};
    request->body = probe;
    quint64 render = 0;
    std::optional<QByteArray> body;
    const QMetaObject::Connection connection = connect(
        &d()->renderer, &ConversationRenderer::requestRendered, this,
        [&](quint64 id, const RequestCycle::Outcome<HttpServiceRequest> &outcome) {
            if (id == render)
                body = outcome.value ? outcome.value->body : QByteArray("(no render)");
        });
    render = d()->renderer.renderRequest({config, *request, d()->entries, d()->pendingFiles, std::nullopt});
    const bool answered = QTest::qWaitFor([&] { return body.has_value(); });
    disconnect(connection);
    return answered ? *body : QByteArray("(no answer)");
}

QColor TestLauncher::bubbleColor(int messageId) const
{
    const OptionalRef<ChatMessage> message = viewer()->findChatMessage(messageId);
    return message ? message->get().color : QColor();
}

QString TestLauncher::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_files.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

void TestLauncher::saveAfterAFailedStartUpLoadKeepsTheFile()
{
    const QString servicesFile = ConfigFolder() + QStringLiteral("services.yaml");
    QTRY_COMPARE(m_serviceLoadFailures->count(), 1);
    QVERIFY(!ConfigManager::instance()->serviceConfig());
    Dialog(viewer())->show();
    auto *editor = Dialog(viewer())->findChild<ServiceConfigTextEdit *>();
    QCOMPARE(editor->fileText(), QString::fromUtf8(kBrokenServicesFile));

    // Save after an edit elsewhere hands out nothing for the services and
    // writes the settings only.
    QSignalSpy saved(viewer(), &MarkdownViewer::settingsSaveClicked);
    Dialog(viewer())->findChild<QCheckBox *>()->toggle();
    ClickDialogButton(viewer(), QStringLiteral("Save"));
    QCOMPARE(saved.count(), 1);
    const auto view = saved.first().first().value<SettingsView>();
    QVERIFY(!view.serviceConfigRaw && !view.serviceConfig);
    QVERIFY(QFile::exists(ConfigFolder() + QStringLiteral("settings.toml")));
    QCOMPARE(ReadBytes(servicesFile), kBrokenServicesFile);

    // An edited text that still does not load is not written either.
    EditServiceText(viewer(), editor->fileText() + QStringLiteral("x"));
    ClickDialogButton(viewer(), QStringLiteral("Save"));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    QVERIFY2(StatusLine(viewer()).startsWith(QStringLiteral("Service config not applied")),
             qPrintable(StatusLine(viewer())));
    QCOMPARE(ReadBytes(servicesFile), kBrokenServicesFile);
    QVERIFY(!ConfigManager::instance()->serviceConfig());

    // The mended text is published and written.
    const QString mended = ServiceText(m_service.port());
    EditServiceText(viewer(), mended);
    ClickDialogButton(viewer(), QStringLiteral("Save"));
    QTRY_COMPARE(ReadBytes(servicesFile), mended.toUtf8());
    QCOMPARE(ConfigManager::instance()->serviceConfig()->rawData(), mended);
    Dialog(viewer())->hide();
}

void TestLauncher::firstStartWritesBothFiles()
{
    m_launcher.reset();
    QVERIFY(QDir(ConfigFolder()).removeRecursively());
    m_launcher = std::make_unique<Launcher>();

    QVERIFY(QFile::exists(ConfigFolder() + QStringLiteral("settings.toml")));
    const std::optional<QString> written = ReadTextFile(ConfigFolder() + QStringLiteral("services.yaml"));
    QVERIFY(written);
    QCOMPARE(*written, *ReadTextFile(QStringLiteral(":/others/service-config-default.txt")));
    const auto requests = ConfigManager::instance()->serviceConfig()->requestsLookUpData();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(viewer()->requestInfo(), requests.first());
    QVERIFY(viewer()->isVisible());
}

// The umask is 022 (set in main): what the program creates is still
// owner-only.
void TestLauncher::filesArePrivate_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("mode");
    QTest::newRow("settings") << ConfigFolder() + QStringLiteral("settings.toml") << 0600;
    QTest::newRow("services") << ConfigFolder() + QStringLiteral("services.yaml") << 0600;
    QTest::newRow("configuration folder") << ConfigFolder() << 0700;
    QTest::newRow("log file") << LogFolder() + QStringLiteral("/app.log") << 0600;
    QTest::newRow("log folder") << LogFolder() << 0700;
    QTest::newRow("data folder") << QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) << 0700;
}

void TestLauncher::filesArePrivate()
{
    QFETCH(QString, path);
    QFETCH(int, mode);
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), mode);
}

void TestLauncher::unreadableSettingsAreKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a typo") << QByteArray("[General]\nexcludeFromCapture = flase\n[[Proxies]]\nname = 'mine'\n")
                            << QStringLiteral("settings.toml could not be read: ");
    QTest::newRow("not UTF-8") << QByteArray("[General]\n# caf\xe9\n")
                               << QStringLiteral("settings.toml could not be read: not valid UTF-8");
}

// Start-up leaves a settings file it cannot read as it is, runs on the
// defaults, says so everywhere, and keeps the file as a backup on Save.
void TestLauncher::unreadableSettingsAreKept()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString settingsFile = ConfigFolder() + QStringLiteral("settings.toml");
    const QString backup = settingsFile + QStringLiteral(".bak");
    m_launcher.reset();
    QFile::remove(backup);
    QFile file(settingsFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();

    m_launcher = std::make_unique<Launcher>();
    QCOMPARE(ReadBytes(settingsFile), content);
    const AppConfig::ConstConfigPtr running = ConfigManager::instance()->appConfig();
    QCOMPARE(running->hotkeys, AppConfig::CreateDefaultConfig(QString(), AppConfig::LoadMode_Strict)->hotkeys);
    QVERIFY(running->proxies.isEmpty());
    QVERIFY2(StatusLine(viewer()).startsWith(reason), qPrintable(StatusLine(viewer())));
    QVERIFY(StatusLine(viewer()).endsWith(QStringLiteral("; the program runs on the defaults until you save")));
    QTRY_VERIFY(LogPanelText().contains(reason));
    QTRY_VERIFY(ReadBytes(LogFolder() + QStringLiteral("/app.log")).contains(reason.toUtf8()));

    // A reload reads the file as start-up did and reports the same.
    QSignalSpy published(ConfigManager::instance(), &ConfigManager::appConfigLoaded);
    d()->reloadConfig();
    QTRY_COMPARE(published.count(), 1);
    QTRY_VERIFY(LogPanelText().contains(QStringLiteral("Error with parsing app config file")));
    QVERIFY2(StatusLine(viewer()).startsWith(reason), qPrintable(StatusLine(viewer())));
    QCOMPARE(ReadBytes(settingsFile), content);

    ClickDialogButton(viewer(), QStringLiteral("Save"));
    QCOMPARE(ReadBytes(backup), content);
    QVERIFY(AppConfig::LoadConfigFromFile(settingsFile, AppConfig::LoadMode_Strict));
    QCOMPARE(StatusLine(viewer()), QStringLiteral("Config has been reset"));
    QTRY_VERIFY(LogPanelText().contains(QStringLiteral("could not be read; it is kept as")));
}

void TestLauncher::keysReadableByOthersAreReported_data()
{
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("warned");
    QTest::newRow("world-readable") << false << 0644 << true;
    QTest::newRow("owner only") << false << 0600 << false;
    // Its templates name every key, but it gives none a value.
    QTest::newRow("built-in, world-readable") << true << 0644 << false;
}

// A services file with keys that others can read is named in the log, and
// keeps its mode.
void TestLauncher::keysReadableByOthersAreReported()
{
    QFETCH(bool, builtIn);
    QFETCH(int, mode);
    QFETCH(bool, warned);
    const QString servicesFile = ConfigFolder() + QStringLiteral("services.yaml");
    m_launcher.reset();
    QFile file(servicesFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const ServiceConfig::ConfigPtr defaults = ServiceConfig::CreateDefaultConfig();
    QVERIFY(defaults);
    file.write((builtIn ? defaults->rawData() : ServiceText(m_service.port())).toUtf8());
    file.close();
    QVERIFY(::chmod(QFile::encodeName(servicesFile).constData(), mode_t(mode)) == 0);

    QSignalSpy loaded(ConfigManager::instance(), &ConfigManager::serviceConfigLoaded);
    m_launcher = std::make_unique<Launcher>();
    QTRY_COMPARE(loaded.count(), 1);
    QTRY_VERIFY(LogPanelText().contains(QStringLiteral("Service config loaded succesfully")));
    const QString warning = servicesFile + QStringLiteral(" holds API keys and can be read by other users");
    QCOMPARE(LogPanelText().count(warning), warned ? 1 : 0);
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(servicesFile).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), mode);
}

void TestLauncher::happyPath()
{
    useService(m_service);
    m_service.enqueue(Answer(200, "forty-two"));
    const int before = d()->requestCounter;

    MessageLog log;
    send(m_service, QStringLiteral("what is it?"));
    const RecordedRequest &sent = m_service.requests.last();
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.body, QByteArray("0|") + QByteArray::number(d()->collectMessages().size() - 1)
                            + QByteArray("|what is it?"));

    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    const RequestEntry entry = d()->entries.value(before + 1);
    QCOMPARE(entry.id, before + 1);
    QCOMPARE(entry.request.id, before + 1);
    QVERIFY(!entry.failed);
    QCOMPARE(entry.customPrompt, std::optional<QString>(QStringLiteral("what is it?")));
    QCOMPARE(entry.statusCode, 200);
    QCOMPARE(entry.replyText, QStringLiteral("answer: forty-two"));
    QCOMPARE(entry.reply.body, QByteArray("forty-two"));

    const OptionalRef<ChatMessage> user = viewer()->findChatMessage(entry.requestMessageId);
    QVERIFY(user);
    QCOMPARE(user->get().role, int(ChatMessage::Role_User));
    QCOMPARE(user->get().color, QColor(0, 120, 215, 25));
    QCOMPARE(user->get().text, QStringLiteral("what is it?"));
    const OptionalRef<ChatMessage> reply = viewer()->findChatMessage(entry.replyMessageId);
    QVERIFY(reply);
    QCOMPARE(reply->get().role, int(ChatMessage::Role_Reply));
    QCOMPARE(reply->get().text, QStringLiteral("answer: forty-two"));
    QVERIFY(!viewer()->isEmpty());

    // The cycle's lines in its order, those of the render (made on the
    // renderer's thread) before those of the send.
    const QStringList lines = log.lines();
    qsizetype at = -1;
    for (const QString &step : {QStringLiteral("Send current request in 1 mode"),
                                QStringLiteral("Gonna parse rendered headers"),
                                QStringLiteral("Create user message with id"), QStringLiteral("Sending request Ask"),
                                QStringLiteral("Headers: "), QStringLiteral("Request Id: %1;").arg(entry.id)}) {
        qsizetype next = at + 1;
        while (next < lines.size() && !lines[next].contains(step))
            ++next;
        QVERIFY2(next < lines.size(), qPrintable(step + QStringLiteral(" out of order in:\n") + lines.join(u'\n')));
        at = next;
    }
    QVERIFY(entry.requestMessageId < entry.replyMessageId);
}

void TestLauncher::serviceError()
{
    useService(m_service);
    m_service.enqueue(Answer(500, "broken"));
    MessageLog log;
    send(m_service, QStringLiteral("fail please"));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    const RequestEntry entry = d()->entries.value(d()->requestCounter);
    QVERIFY(entry.failed);
    QCOMPARE(bubbleColor(entry.requestMessageId), QColor(Qt::darkRed));
    QVERIFY2(log.contains(QStringLiteral("Service error (500)")), qPrintable(log.joined()));

    // The failed exchange is left out of the next request's "Messages".
    const int messagesBefore = int(d()->collectMessages().size());
    m_service.enqueue(Answer(200, "fine"));
    send(m_service, QStringLiteral("again"));
    QCOMPARE(m_service.requests.last().body, QByteArray("0|") + QByteArray::number(messagesBefore) + "|again");
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
}

// A reply the service gave as a success whose selector finds no text is shown as it
// is (empty, Succeeded), and the log panel says why: which request, and how the body
// starts, cut and without the request's secret.
void TestLauncher::blankAnswerIsReported_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QByteArray>("blank");
    QTest::addColumn<QByteArray>("answered");
    QTest::addColumn<QString>("bodyStart");
    // Gemini's answer to a blocked prompt: no candidates. This one also quotes the request's
    // credential and is longer than the part of a body the log shows.
    const QByteArray refused = R"({"promptFeedback": {"blockReason": "SAFETY"}, "echo": "Bearer sekret-4711", "pad": ")"
        + QByteArray(6000, 'x') + R"("})";
    QTest::newRow("Gemini without candidates")
        << QStringLiteral("{{ get(json_parse(ServiceReply.Body), \"candidates.0.content.parts.0.text\") }}") << refused
        << QByteArray(R"({"candidates": [{"content": {"parts": [{"text": "fine"}]}}]})")
        << QStringLiteral(R"({"promptFeedback": {"blockReason": "SAFETY"}, "echo": "***", "pad": "xxx)");
    QTest::newRow("blank text") << QStringLiteral("{{ ServiceReply.Body }}") << QByteArray(" \t ") << QByteArray("fine")
                                << QStringLiteral(" \t ");
}

void TestLauncher::blankAnswerIsReported()
{
    QFETCH(QString, selector);
    QFETCH(QByteArray, blank);
    QFETCH(QByteArray, answered);
    QFETCH(QString, bodyStart);
    ConfigManager::instance()->setServiceConfig(Load(ServiceText(m_service.port(), QString(), selector)));
    const auto warnings = [] {
        return LogPanelText().split(u'\n').filter(QStringLiteral("holds no text for its selector, the answer is empty"));
    };
    const qsizetype before = warnings().size();

    m_service.enqueue(Answer(200, blank));
    send(m_service, QStringLiteral("why?"));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    const RequestEntry entry = d()->entries.value(d()->requestCounter);
    QVERIFY(!entry.failed);
    QCOMPARE(entry.replyText.trimmed(), QString());
    QVERIFY(viewer()->findChatMessage(entry.replyMessageId));
    QTRY_COMPARE(warnings().size(), before + 1);
    const QString line = warnings().last();
    QVERIFY2(line.contains(QStringLiteral("[WARNING] Request %1 (Ask): the reply (HTTP 200)").arg(entry.id)), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("Reply body: ") + bodyStart), qPrintable(line));
    QVERIFY2(!line.contains(QStringLiteral("sekret")), qPrintable(line));
    if (blank.size() > HttpApiController::kLoggedErrorBodySize) {
        // The record ends where the body was cut; the panel shows less of it, and says so.
        QVERIFY2(line.endsWith(QStringLiteral(" of this message not shown; the log file has it whole]")),
                 qPrintable(line.right(100)));
        QTRY_VERIFY(ReadBytes(LogFolder() + QStringLiteral("/app.log"))
                        .contains(QStringLiteral("... [cut, %1 bytes in all]\n").arg(blank.size()).toUtf8()));
    }

    // An answer with text is not reported. (The panel shows records in order: once the
    // marker is there, so is anything logged before it.)
    m_service.enqueue(Answer(200, answered));
    send(m_service, QStringLiteral("again"));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    QCOMPARE(d()->entries.value(d()->requestCounter).replyText, QStringLiteral("fine"));
    qWarning("blank answer check done");
    QTRY_VERIFY(LogPanelText().contains(QStringLiteral("blank answer check done")));
    QCOMPARE(warnings().size(), before + 1);
}

void TestLauncher::secondPromptWhileInFlightAndUndo()
{
    useService(m_silent);
    send(m_silent, QStringLiteral("first"));
    const RequestEntry first = d()->entries.value(d()->requestCounter);
    const int messagesWithFirst = int(d()->collectMessages().size());

    send(m_silent, QStringLiteral("second"));
    // Rendered before the first was marked: it still counts the first.
    // The record keeps the body once, as the templates read it.
    QVERIFY(d()->entries.value(d()->requestCounter).request.body.isEmpty());
    QCOMPARE(renderOverRecord(QStringLiteral("{{ last(Messages).ServiceRequest.Body }}")),
             QByteArray("0|") + QByteArray::number(messagesWithFirst) + "|second");
    QVERIFY(d()->entries.value(first.id).failed);
    QCOMPARE(bubbleColor(first.requestMessageId), QColor(Qt::darkRed));
    const RequestEntry second = d()->entries.value(d()->requestCounter);
    QVERIFY(!second.failed);

    d()->handleFilesChosen({writeFile(QStringLiteral("one.txt"), "1"), writeFile(QStringLiteral("two.txt"), "2")});
    QTRY_VERIFY(!d()->attachmentReader.isReading());
    viewer()->setMarkdownText(QStringLiteral("# shown"));

    MessageLog log;
    // The request in flight is cancelled.
    QVERIFY(d()->undoLastAction());
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Canceled);
    QVERIFY(d()->entries.value(second.id).failed);
    QCOMPARE(bubbleColor(second.requestMessageId), QColor(Qt::darkRed));
    QCOMPARE(d()->apiController->status() == HttpApiController::RequestStatus::Processing, false);
    // Then the attachments, last first.
    QVERIFY(d()->undoLastAction());
    QCOMPARE(d()->pendingFiles.size(), 1);
    QCOMPARE(d()->pendingFiles.first().sourceName, QStringLiteral("one.txt"));
    QCOMPARE(viewer()->counter(), 1);
    QVERIFY(d()->undoLastAction());
    QVERIFY(d()->pendingFiles.isEmpty());
    // Then the page.
    QVERIFY(d()->undoLastAction());
    QVERIFY(viewer()->isEmpty());
    // Then nothing, and the status stays.
    viewer()->setLastOperationStatus(OperationStatus::Succeeded);
    QVERIFY(!d()->undoLastAction());
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    QCOMPARE(log.matching(QStringLiteral("Cancelled current request")).size(), 1);
    QCOMPARE(log.matching(QStringLiteral("Deleted last screenshot")).size(), 2);
    QCOMPARE(log.matching(QStringLiteral("Cleared text")).size(), 1);
    QCOMPARE(log.matching(QStringLiteral("Nothing to do")).size(), 1);
}

// A render of a request or of a reply runs on the renderer's thread; undo
// calls it off there, and it is never reported.
void TestLauncher::undoCancelsARequestBeingRendered()
{
    HeldRenders held(QStringLiteral("CustomPrompt"));
    useService(m_service, held.engine());
    viewer()->setLastOperationStatus(OperationStatus::Succeeded);
    const QList<int> recorded = d()->entries.keys();
    const int counter = d()->requestCounter;
    const qsizetype sentBefore = m_service.requests.size();
    const qsizetype bubblesBefore = bubbleCount();

    MessageLog log;
    emit viewer()->messageSent(QStringLiteral("slow"));
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Processing);
    QTRY_COMPARE(held.entered(), 1);
    // The overlay goes on while the body renders.
    bool turned = false;
    QTimer::singleShot(0, d(), [&turned] { turned = true; });
    QTRY_VERIFY(turned);
    QVERIFY2(!held.ranOut(), "the GUI thread waited for the render");

    QVERIFY(d()->undoLastAction());
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Canceled);
    QCOMPARE(log.count(QStringLiteral("Cancelled current request")), 1);

    // Released, the render ends without a trace: nothing is sent, shown or recorded.
    held.release();
    QTRY_COMPARE(held.returned(), 1);
    QCOMPARE(renderOverRecord(QStringLiteral("probe")), QByteArray("probe"));
    QCOMPARE(d()->requestCounter, counter);
    QCOMPARE(d()->entries.keys(), recorded);
    QCOMPARE(m_service.requests.size(), sentBefore);
    QCOMPARE(bubbleCount(), bubblesBefore);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Canceled);
    QVERIFY2(!log.contains(QStringLiteral("Failed to create http request")), qPrintable(log.joined()));
    QVERIFY2(!log.contains(QStringLiteral("Inja rendering failed")), qPrintable(log.joined()));
}

void TestLauncher::newerSendsFollowTheOneBeingRendered_data()
{
    QTest::addColumn<QStringList>("prompts");
    QTest::newRow("two") << QStringList{"older", "newer"};
    QTest::newRow("three Returns") << QStringList{"first Return", "second Return", "third Return"};
}

// Prompts typed while the one before is rendered are not lost: each goes out
// after the one before, rendered over the record with it (sent, no reply
// yet), and aborts it as a newer request does.
void TestLauncher::newerSendsFollowTheOneBeingRendered()
{
    QFETCH(QStringList, prompts);
    HeldRenders held(QStringLiteral("CustomPrompt"));
    TestServer service;
    QVERIFY(service.start());
    service.setDefaultResponse(Answer(200, "answered"));
    // Each body names the exchanges in "Messages" with their replies, then its prompt.
    const QString body = QStringLiteral(
        "{% for m in Messages %}{{ default(m.CustomPrompt, \"-\") }}={{ m.ServiceReply.Body }};{% endfor %}"
        "|{{ CustomPrompt }}");
    ConfigManager::instance()->setServiceConfig(Load(
        ServiceText(service.port(), QString(), QStringLiteral("answer: {{ ServiceReply.Body }}"), body), held.engine()));
    const int counter = d()->requestCounter;
    const qsizetype bubblesBefore = bubbleCount();

    MessageLog log;
    emit viewer()->messageSent(prompts.first());
    QTRY_COMPARE(held.entered(), 1);
    for (const QString &prompt : prompts.mid(1))
        emit viewer()->messageSent(prompt);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Processing);
    held.release();

    // The light ends as the newest's answer.
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    QVERIFY2(!held.ranOut(), "the GUI thread waited for a render");
    const int count = int(prompts.size());
    QCOMPARE(d()->requestCounter, counter + count);
    QStringList sent;
    for (int id = counter + 1; id <= counter + count; ++id)
        sent << QStringLiteral("Sending request Ask (id - %1)").arg(id);
    QCOMPARE(log.matching(QStringLiteral("Sending request Ask")), sent);
    QVERIFY2(!log.contains(QStringLiteral("Service error")), qPrintable(log.joined()));

    // Each older exchange recorded and failed, its bubble dark red, in the order typed.
    int lastBubble = -1;
    for (int i = 0; i < count; ++i) {
        const RequestEntry entry = d()->entries.value(counter + 1 + i);
        QCOMPARE(entry.customPrompt, std::optional<QString>(prompts[i]));
        QCOMPARE(entry.failed, i + 1 < count);
        QCOMPARE(bubbleColor(entry.requestMessageId),
                 i + 1 < count ? QColor(Qt::darkRed) : QColor(0, 120, 215, 25));
        QVERIFY(entry.requestMessageId > lastBubble);
        lastBubble = entry.requestMessageId;
    }
    const RequestEntry newest = d()->entries.value(counter + count);
    QCOMPARE(newest.replyText, QStringLiteral("answer: answered"));
    QVERIFY(newest.replyMessageId > newest.requestMessageId);
    QCOMPARE(bubbleCount(), bubblesBefore + count + 1);

    // The newest carried the one before it with an empty reply, and none
    // that was failed by then. What reached the service came in order.
    const QByteArray newestBody = service.requests.last().body;
    QVERIFY2(newestBody.endsWith((prompts[count - 2] + QStringLiteral("=;|") + prompts.last()).toUtf8()),
             newestBody.constData());
    for (int i = 0; i + 2 < count; ++i)
        QVERIFY2(!newestBody.contains((prompts[i] + QStringLiteral("=")).toUtf8()), newestBody.constData());
    qsizetype previous = -1;
    for (const RecordedRequest &request : std::as_const(service.requests)) {
        const qsizetype index = prompts.indexOf(QString::fromUtf8(request.body.mid(request.body.lastIndexOf('|') + 1)));
        QVERIFY2(index > previous, request.body.constData());
        previous = index;
    }
}

// Undo calls off the newest send that has not gone out; the one before it,
// being rendered, still goes out and is answered.
void TestLauncher::undoCancelsTheNewestSendFirst()
{
    HeldRenders held(QStringLiteral("CustomPrompt"));
    useService(m_service, held.engine());
    m_service.enqueue(Answer(200, "kept"));
    const int counter = d()->requestCounter;
    const qsizetype sentBefore = m_service.requests.size();

    emit viewer()->messageSent(QStringLiteral("kept"));
    QTRY_COMPARE(held.entered(), 1);
    emit viewer()->messageSent(QStringLiteral("taken back"));
    MessageLog log;
    QVERIFY(d()->undoLastAction());
    QCOMPARE(log.count(QStringLiteral("Cancelled current request")), 1);
    held.release();

    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    QCOMPARE(d()->requestCounter, counter + 1);
    QCOMPARE(m_service.requests.size(), sentBefore + 1);
    QVERIFY2(m_service.requests.last().body.endsWith("|kept"), m_service.requests.last().body.constData());
    const RequestEntry kept = d()->entries.value(counter + 1);
    QVERIFY(!kept.failed);
    QCOMPARE(kept.replyText, QStringLiteral("answer: kept"));
}

void TestLauncher::sendWaitsForTheReplyBeingRendered()
{
    // The reply selector holds; each body lists the earlier exchanges' replies.
    HeldRenders held(QStringLiteral("answer:"));
    const QString body = QStringLiteral(
        "{% for m in Messages %}{{ m.ServiceReply.Body }};{% endfor %}|{{ default(CustomPrompt, \"none\") }}");
    ConfigManager::instance()->setServiceConfig(Load(
        ServiceText(m_service.port(), QString(), QStringLiteral("answer: {{ ServiceReply.Body }}"), body), held.engine()));
    m_service.enqueue(Answer(200, "first answer"));
    m_service.enqueue(Answer(200, "second answer"));
    const int counter = d()->requestCounter;
    const qsizetype sentBefore = m_service.requests.size();

    emit viewer()->messageSent(QStringLiteral("one"));
    QTRY_COMPARE(held.entered(), 1);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Processing);
    // The next prompt waits for the reply that has come to be shown.
    emit viewer()->messageSent(QStringLiteral("two"));
    held.release();

    QTRY_COMPARE(m_service.requests.size(), sentBefore + 2);
    QVERIFY2(m_service.requests.last().body.endsWith("first answer;|two"), m_service.requests.last().body.constData());
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    const RequestEntry first = d()->entries.value(counter + 1);
    const RequestEntry second = d()->entries.value(counter + 2);
    QVERIFY(!first.failed);
    QCOMPARE(first.replyText, QStringLiteral("answer: first answer"));
    // In the chat: the first reply comes before the second question.
    QVERIFY(first.replyMessageId > 0);
    QVERIFY(first.replyMessageId < second.requestMessageId);
    QCOMPARE(second.replyText, QStringLiteral("answer: second answer"));
}

void TestLauncher::sendThatWaitedAndFailsLeavesTheReplysStatus()
{
    // The second prompt's body does not render; it waits for the first
    // prompt's reply, which turns the light green meanwhile.
    HeldRenders held(QStringLiteral("answer:"));
    const QString body =
        QStringLiteral("{% if default(CustomPrompt, \"\") == \"broken\" %}{{ no_such_variable }}{% endif %}ok");
    ConfigManager::instance()->setServiceConfig(Load(
        ServiceText(m_service.port(), QString(), QStringLiteral("answer: {{ ServiceReply.Body }}"), body), held.engine()));
    m_service.enqueue(Answer(200, "fine"));
    const int counter = d()->requestCounter;

    send(m_service, QStringLiteral("works"));
    QTRY_COMPARE(held.entered(), 1);
    MessageLog log;
    emit viewer()->messageSent(QStringLiteral("broken"));
    held.release();
    QTRY_VERIFY(log.contains(QStringLiteral("Failed to create http request. Change configuration")));
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    QCOMPARE(d()->requestCounter, counter + 1);
    QCOMPARE(d()->entries.value(counter + 1).replyText, QStringLiteral("answer: fine"));
}

// A reply comes while the next prompt is being rendered, and a prompt sent then waits for that
// reply. The rendered prompt goes out and calls the reply off: the prompt that waited for it
// goes out next, rather than wait for a reply that will never be shown.
void TestLauncher::sendWaitingForACalledOffReplyGoesOut()
{
    useService(m_silent);
    send(m_silent, QStringLiteral("first"));
    const int first = d()->requestCounter;
    HeldRenders held(QStringLiteral("CustomPrompt"));
    useService(m_silent, held.engine());

    emit viewer()->messageSent(QStringLiteral("one"));
    QTRY_COMPARE(held.entered(), 1);
    HttpServiceReply late;
    late.id = first;
    late.body = "late answer";
    emit d()->apiController->replyReady(late);
    QVERIFY(d()->replyRender);
    emit viewer()->messageSent(QStringLiteral("two"));
    held.release();

    QTRY_COMPARE(d()->requestCounter, first + 2);
    QCOMPARE(d()->entries.value(first + 1).customPrompt, std::optional<QString>(QStringLiteral("one")));
    QCOMPARE(d()->entries.value(first + 2).customPrompt, std::optional<QString>(QStringLiteral("two")));
    QVERIFY(d()->entries.value(first).failed);
    QVERIFY(d()->sends.isEmpty());
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Processing);
}

void TestLauncher::undoCancelsAReplyBeingRendered()
{
    HeldRenders held(QStringLiteral("answer:"));
    useService(m_service, held.engine());
    m_service.enqueue(Answer(200, "never shown"));
    send(m_service, QStringLiteral("ask"));
    QTRY_COMPARE(held.entered(), 1);
    const RequestEntry entry = d()->entries.value(d()->requestCounter);
    const qsizetype bubblesBefore = bubbleCount();

    MessageLog log;
    // Answered, but not shown yet: still in flight for undo.
    QVERIFY(d()->undoLastAction());
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Canceled);
    QCOMPARE(log.count(QStringLiteral("Cancelled current request")), 1);
    QVERIFY(d()->entries.value(entry.id).failed);
    QCOMPARE(bubbleColor(entry.requestMessageId), QColor(Qt::darkRed));

    held.release();
    QTRY_COMPARE(held.returned(), 1);
    QCOMPARE(renderOverRecord(QStringLiteral("probe")), QByteArray("probe"));
    QCOMPARE(d()->entries.value(entry.id).replyMessageId, -1);
    QVERIFY(d()->entries.value(entry.id).replyText.isEmpty());
    QCOMPARE(bubbleCount(), bubblesBefore);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Canceled);
    QVERIFY2(!log.contains(QStringLiteral("Failed to create service reply")), qPrintable(log.joined()));
}

void TestLauncher::newConversationCarriesEarlierExchanges()
{
    useService(m_service);
    m_service.enqueue(Answer(200, "a"));
    send(m_service, QStringLiteral("one"));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    const int earlier = int(d()->collectMessages().size());
    QVERIFY(earlier >= 1);

    m_service.enqueue(Answer(200, "b"));
    const qsizetype before = m_service.requests.size();
    d()->handleActionTriggered(ActionType::SendCurrentRequest);
    QTRY_COMPARE(m_service.requests.size(), before + 1);
    // Rendered before the record was cleared; no prompt from an action.
    QCOMPARE(m_service.requests.last().body, QByteArray("0|") + QByteArray::number(earlier) + "|none");
    QCOMPARE(d()->entries.size(), 1);
    QVERIFY(!d()->entries.first().customPrompt);
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);

    m_service.enqueue(Answer(200, "c"));
    send(m_service, QStringLiteral("next"));
    QCOMPARE(m_service.requests.last().body, QByteArray("0|1|next"));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
}

void TestLauncher::deletedBubblesLeaveTheirIds()
{
    useService(m_service);
    m_service.enqueue(Answer(200, "x"));
    send(m_service, QStringLiteral("keep me"));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    const RequestEntry entry = d()->entries.value(d()->requestCounter);

    emit viewer()->messageRemoved(viewer()->findChatMessage(entry.replyMessageId)->get());
    emit viewer()->messageRemoved(viewer()->findChatMessage(entry.requestMessageId)->get());
    QCOMPARE(d()->entries.value(entry.id).replyMessageId, -1);
    QCOMPARE(d()->entries.value(entry.id).requestMessageId, -1);

    const QVariantMap last = d()->collectMessages().last().toMap();
    QCOMPARE(last.value("Id").toInt(), entry.id);
    QVERIFY(!last.contains("ReplyMessageId"));
    QVERIFY(!last.contains("RequestMessageId"));

    MessageLog log;
    ChatMessage stranger;
    stranger.id = 99999;
    emit viewer()->messageRemoved(stranger);
    QVERIFY(log.contains(QStringLiteral("Failed to find entry with request or reply message ids - ")));
}

void TestLauncher::replyForAnUnknownExchangeIsDropped()
{
    useService(m_service);
    HttpServiceReply reply;
    reply.id = 424242;
    reply.statusCode = 200;
    const OperationStatus status = viewer()->getLastOperationStatus();
    MessageLog log;
    d()->handleReplyReady(reply);
    QVERIFY(!d()->entries.contains(424242));
    QCOMPARE(viewer()->getLastOperationStatus(), status);
    QVERIFY(log.contains(QStringLiteral("Failed to find request entry with id")));
}

void TestLauncher::headersLineIsRedacted()
{
    useService(m_service);
    m_service.enqueue(Answer(200, "ok"));
    MessageLog log;
    send(m_service, QStringLiteral("secret?"));
    QCOMPARE(m_service.requests.last().header("Authorization"), QByteArray("Bearer sekret-4711"));
    const QStringList headers = log.matching(QStringLiteral("Headers: "));
    QCOMPARE(headers.size(), 1);
    QVERIFY2(!headers.first().contains(QStringLiteral("sekret")), qPrintable(headers.first()));
    QVERIFY2(headers.first().contains(QStringLiteral("Content-Type: text/plain")), qPrintable(headers.first()));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
}

// A secret of the configuration is masked by its value in every line about the
// request, wherever a template put it: in the URL's path as bot APIs put their
// tokens, in a header whose name says nothing, in the body a service quotes
// back. A quoted secret of 20 digits, above the signed 64-bit range, is one too;
// a number written plainly stays readable.
void TestLauncher::secretsAreMaskedWhereverTheyStand()
{
    const QString token = QStringLiteral("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw");
    const QString password = QStringLiteral("12345678901234567890");
    const QString text =
        QStringLiteral("globals:\n  BOT_TOKEN: '%2'\n  DB_PASSWORD: '%3'\n  MAX_TOKENS: 2000\n"
                       "serviceProviders:\n- name: Local\n  services:\n  - name: Echo\n"
                       "    baseUrl: 'http://127.0.0.1:%1/bot{{ BOT_TOKEN }}/send/{{ MAX_TOKENS }}'\n"
                       "    requests:\n    - name: Ask\n      method: POST\n      useProxies: false\n"
                       "      ignoreSslErrors: false\n"
                       "      headers: '{\"X-Db\": \"{{ DB_PASSWORD }}\", \"X-Max\": \"{{ MAX_TOKENS }}\"}'\n"
                       "      body: 'pass={{ DB_PASSWORD }}&max={{ MAX_TOKENS }}'\n"
                       "      display:\n        request: {selector: asked}\n        reply: {selector: answered}\n")
            .arg(QString::number(m_service.port()), token, password);
    ConfigManager::instance()->setServiceConfig(Load(text));
    QCOMPARE(viewer()->requestInfo().serviceName, QStringLiteral("Echo"));
    ScriptedResponse echo = Answer(400, {});
    echo.echoRequest = true;
    m_service.enqueue(echo);
    MessageLog log;
    send(m_service, QStringLiteral("go"));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    const RecordedRequest &sent = m_service.requests.last();
    QCOMPARE(sent.header("X-Db"), password.toUtf8());
    QVERIFY(QString::fromUtf8(sent.target).contains(token));

    const QString all = log.joined();
    QVERIFY2(!all.contains(token) && !all.contains(password), qPrintable(all));
    const QStringList urlLine = log.matching(QStringLiteral("Method (POST), name (Ask), url ("));
    QCOMPARE(urlLine.size(), 1);
    QVERIFY2(urlLine.first().contains(QStringLiteral("/bot***/send/2000), verb(POST)")), qPrintable(urlLine.first()));
    for (const QString &lead : {QStringLiteral("Gonna parse rendered headers: "), QStringLiteral("Headers: {")}) {
        const QStringList lines = log.matching(lead);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("X-Db: ***; X-Max: 2000")), qPrintable(lines.first()));
    }
    const QStringList echoed = log.matching(QStringLiteral("Response body:"));
    QCOMPARE(echoed.size(), 1);
    QVERIFY2(echoed.first().contains(QStringLiteral("pass=***&max=2000")), qPrintable(echoed.first()));
}

// Errors that quote what they failed on: a reply that is not JSON and was cut
// in the middle of the request it repeats, a pasted key cut short, a key read
// as a number, a header given a list. The exchange fails; no line of the log
// holds a piece of eight characters of any key, though such pieces are no
// key the log knows.
void TestLauncher::errorsQuoteNoPieceOfASecret_data()
{
    QTest::addColumn<QString>("fields"); // the request's body, headers and reply selector
    QTest::addColumn<bool>("sent");
    QTest::newRow("reply that is not JSON")
        << "      body: 'x'\n      display:\n        request: {selector: asked}\n"
           "        reply: {selector: '{{ json_parse(ServiceReply.Body).echo }}'}\n"
        << true;
    QTest::newRow("pasted key cut short")
        << "      body: '{{ json_parse(SA_KEY).private_key }}'\n      display:\n        request: {selector: asked}\n"
           "        reply: {selector: answered}\n"
        << false;
    QTest::newRow("key read as a number")
        << "      body: '{{ int(API_KEY) }}'\n      display:\n        request: {selector: asked}\n"
           "        reply: {selector: answered}\n"
        << false;
    QTest::newRow("header given a list")
        << "      body: 'x'\n      headers: '{\"X-Db\": [\"{{ LIST_PASSWORD }}\"]}'\n      display:\n"
           "        request: {selector: asked}\n        reply: {selector: answered}\n"
        << false;
}

void TestLauncher::errorsQuoteNoPieceOfASecret()
{
    QFETCH(QString, fields);
    QFETCH(bool, sent);
    const QString token = QStringLiteral("BOTtok9Qx7Lm2Pz");
    const QString password = QStringLiteral("12345678901234567891");
    const QStringList secrets{token, password, QStringLiteral("sk-IntKey0123456789"),
                              QStringLiteral("SAprivKEY9911abcdefgh"), QStringLiteral("ListPw5522qq")};
    const QString text =
        QStringLiteral("globals:\n  BOT_TOKEN: '%2'\n  DB_PASSWORD: '%3'\n  API_KEY: '%4'\n"
                       "  SA_KEY: '{\"private_key\": \"%5'\n  LIST_PASSWORD: '%6'\n"
                       "serviceProviders:\n- name: Local\n  services:\n  - name: Errors\n"
                       "    baseUrl: 'http://127.0.0.1:%1/bot{{ BOT_TOKEN }}/send/n{{ DB_PASSWORD }}'\n"
                       "    requests:\n    - name: Fails\n      method: POST\n      useProxies: false\n"
                       "      ignoreSslErrors: false\n")
            .arg(QString::number(m_service.port()), secrets[0], secrets[1], secrets[2], secrets[3], secrets[4])
        + fields;
    ConfigManager::instance()->setServiceConfig(Load(text));
    QCOMPARE(viewer()->requestInfo().serviceName, QStringLiteral("Errors"));
    // A reply cut in the middle of the request it repeats, password included.
    if (sent)
        m_service.enqueue(Answer(200, ("{\"echo\": \"POST /bot" + token + "/send/n" + password.left(12)).toUtf8()));
    MessageLog log;
    const qsizetype before = m_service.requests.size();
    emit viewer()->messageSent(QStringLiteral("go"));
    // A request not made leaves the light as it was; a reply not read turns it red.
    const QString failure = sent ? QStringLiteral("Failed to render http reply")
                                 : QStringLiteral("Failed to create http request");
    QTRY_VERIFY2(log.contains(failure), qPrintable(log.joined()));
    if (sent)
        QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    QCOMPARE(m_service.requests.size(), before + (sent ? 1 : 0));

    const QString all = log.joined();
    for (const QString &secret : secrets) {
        for (qsizetype at = 0; at + 8 <= secret.size(); ++at)
            QVERIFY2(!all.contains(secret.mid(at, 8)), qPrintable(secret.mid(at, 8) + u'\n' + all));
    }
}

// A reply whose answer nests 100,000 deep ended the program while the built-in
// Gemini selector printed it. Now the exchange fails as a selector that does
// not render does, and the chat goes on: the next prompt and a new
// conversation are sent and answered.
void TestLauncher::deeplyNestedReplyFailsOnlyItsExchange()
{
    const QString gemini = QStringLiteral("{{ get(json_parse(ServiceReply.Body), \"candidates.0.content.parts.0.text\") }}");
    ConfigManager::instance()->setServiceConfig(Load(ServiceText(m_service.port(), QString(), gemini)));
    const auto reply = [](const QByteArray &text) {
        return Answer(200, R"({"candidates": [{"content": {"parts": [{"text": )" + text + "}]}}]}");
    };
    MessageLog log;
    m_service.enqueue(reply(QByteArray(100'000, '[') + QByteArray(100'000, ']')));
    send(m_service, QStringLiteral("deep?"));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    const RequestEntry deep = d()->entries.value(d()->requestCounter);
    QVERIFY(deep.failed);
    QCOMPARE(deep.replyMessageId, -1);
    QVERIFY2(log.contains(QStringLiteral("json_parse: JSON nested deeper than 500 levels")), qPrintable(log.joined()));
    QVERIFY2(log.contains(QStringLiteral("Failed to render http reply. Change the configuration")),
             qPrintable(log.joined()));

    const int messages = int(d()->collectMessages().size());
    m_service.enqueue(reply("\"fine\""));
    send(m_service, QStringLiteral("again"));
    QCOMPARE(m_service.requests.last().body, QByteArray("0|") + QByteArray::number(messages) + "|again");
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    QCOMPARE(d()->entries.value(d()->requestCounter).replyText, QStringLiteral("fine"));

    m_service.enqueue(reply("\"new\""));
    const qsizetype before = m_service.requests.size();
    d()->handleActionTriggered(ActionType::SendCurrentRequest);
    QTRY_COMPARE(m_service.requests.size(), before + 1);
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    QCOMPARE(d()->entries.size(), 1);
    QCOMPARE(d()->entries.first().replyText, QStringLiteral("new"));
}

// A global that prints JSON nested 30,000 deep ended the program at every
// start, before the settings dialog could mend the file. Now the load fails,
// naming the global, and the program starts; as after any failed load, the
// configuration in force stays and no status is set.
void TestLauncher::deeplyNestedGlobalFailsTheStartUpLoad()
{
    const QString servicesFile = ConfigFolder() + QStringLiteral("services.yaml");
    const QByteArray kept = ReadBytes(servicesFile);
    QFile file(servicesFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("globals:\n  G: '{% for i in range(30000) %}[{% endfor %}{% for i in range(30000) %}]{% endfor %}'\n");
    file.close();

    m_launcher.reset();
    const ServiceConfig::ConstConfigPtr inForce = ConfigManager::instance()->serviceConfig();
    const qsizetype failures = m_serviceLoadFailures->count();
    MessageLog log;
    m_launcher = std::make_unique<Launcher>();
    QTRY_COMPARE(m_serviceLoadFailures->count(), failures + 1);
    QCOMPARE(ConfigManager::instance()->serviceConfig(), inForce);
    QVERIFY(viewer()->isVisible());
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Idle);
    QVERIFY2(log.contains(QStringLiteral("Failed to read global variable G: JSON nested deeper than 500 levels")),
             qPrintable(log.joined()));

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(kept);
}

void TestLauncher::attachmentsFromFiles()
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha");
    const QString empty = writeFile(QStringLiteral("empty.txt"), "");
    const QString c = writeFile(QStringLiteral("c.txt"), "gamma");
    const QString huge = m_files.filePath(QStringLiteral("huge.bin"));
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(MimeData::kMaxFileSize + 1));
    }

    MessageLog log;
    emit viewer()->filesChosen({a, empty, c, huge, a});
    QTRY_VERIFY(!d()->attachmentReader.isReading());
    QCOMPARE(log.count(QStringLiteral("Failed to load mime data from file at ")), 2);
    QVERIFY(log.contains(QStringLiteral("64 MiB")));
    QStringList names;
    for (const MimeData &mime : d()->pendingFiles)
        names << mime.sourceName;
    QCOMPARE(names, (QStringList{"a.txt", "c.txt", "a.txt"}));
    QCOMPARE(viewer()->screenshotPreviewsSize(), 3);
    QCOMPARE(viewer()->counter(), 3);
    QCOMPARE(d()->pendingFiles.first().data, QByteArray("alpha").toBase64());

    // The same name twice: either entry removes the first attachment.
    emit viewer()->fileMenuItemClicked(QStringLiteral("a.txt"));
    names.clear();
    for (const MimeData &mime : d()->pendingFiles)
        names << mime.sourceName;
    QCOMPARE(names, (QStringList{"c.txt", "a.txt"}));
    QCOMPARE(viewer()->screenshotPreviewsSize(), 2);

    emit viewer()->screenshotPreviewClicked(0);
    QCOMPARE(d()->pendingFiles.size(), 1);
    QCOMPARE(d()->pendingFiles.first().sourceName, QStringLiteral("a.txt"));
    QCOMPARE(viewer()->counter(), 1);
    QFile::remove(huge);

    // Files are read off the GUI thread; one chosen just before a send still goes with it.
    useService(m_service);
    m_service.enqueue(Answer(200, "ok"));
    emit viewer()->filesChosen({c});
    QVERIFY(d()->attachmentReader.isReading());
    send(m_service, QStringLiteral("both?"));
    QVERIFY2(m_service.requests.last().body.startsWith("2|"), m_service.requests.last().body.constData());
    QCOMPARE(viewer()->counter(), 2);
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
}

void TestLauncher::sendWaitsForFilesStillRead()
{
    useService(m_service);
    m_service.enqueue(Answer(200, "ok"));
    HeldReads held;
    d()->attachmentReader.setReadFunction(held.function());
    const qsizetype sentBefore = m_service.requests.size();

    emit viewer()->filesChosen({writeFile(QStringLiteral("held.txt"), "held")});
    emit viewer()->messageSent(QStringLiteral("with the file"));
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Processing);

    // The overlay goes on while the file is read, and nothing is sent yet.
    bool turned = false;
    QTimer::singleShot(0, d(), [&turned] { turned = true; });
    QTRY_VERIFY(turned);
    QTRY_COMPARE(held.entered(), 1);
    QVERIFY2(!held.ranOut(), "the GUI thread waited for the read");
    QCOMPARE(d()->pendingFiles.size(), 0);
    QCOMPARE(m_service.requests.size(), sentBefore);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Processing);
    QPixmap shot(8, 8);
    shot.fill(Qt::magenta);
    emit viewer()->screenshotReady(shot);

    // Once read, the file goes with the request, and the screenshot taken
    // after the send lands behind it.
    held.release();
    QTRY_COMPARE(m_service.requests.size(), sentBefore + 1);
    QVERIFY2(m_service.requests.last().body.startsWith("1|"), m_service.requests.last().body.constData());
    QCOMPARE(d()->pendingFiles.size(), 2);
    QCOMPARE(d()->pendingFiles.first().sourceName, QStringLiteral("held.txt"));
    QVERIFY(d()->pendingFiles.last().sourceName.startsWith(QStringLiteral("screenshot_")));
    QCOMPARE(d()->entries.value(d()->requestCounter).files.size(), 1);
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
}

void TestLauncher::undoWhileAFileIsRead()
{
    useService(m_service);
    HeldReads held;
    d()->attachmentReader.setReadFunction(held.function());
    const qsizetype sentBefore = m_service.requests.size();
    const int requestsBefore = d()->requestCounter;

    emit viewer()->filesChosen({writeFile(QStringLiteral("one.txt"), "1"), writeFile(QStringLiteral("two.txt"), "2")});
    emit viewer()->messageSent(QStringLiteral("never sent"));
    QTRY_COMPARE(held.entered(), 1);

    MessageLog log;
    // The waiting send is cancelled first, then the files go, last first.
    d()->handleActionTriggered(ActionType::UndoLastAction);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Canceled);
    QCOMPARE(log.count(QStringLiteral("Cancelled current request")), 1);
    d()->handleActionTriggered(ActionType::UndoLastAction);
    QCOMPARE(log.count(QStringLiteral("Deleted last screenshot")), 1);
    QVERIFY2(!held.ranOut(), "undo waited for the read");

    held.release();
    QTRY_VERIFY(!d()->attachmentReader.isReading());
    QCOMPARE(d()->pendingFiles.size(), 1);
    QCOMPARE(d()->pendingFiles.first().sourceName, QStringLiteral("one.txt"));
    QCOMPARE(d()->requestCounter, requestsBefore);
    QCOMPARE(m_service.requests.size(), sentBefore);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Canceled);
}

void TestLauncher::screenshotsAreNamedAndSaved()
{
    QPixmap shot(40, 30);
    shot.fill(Qt::cyan);
    emit viewer()->screenshotReady(shot);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    QCOMPARE(d()->pendingFiles.size(), 1);
    const MimeData &mime = d()->pendingFiles.first();
    QVERIFY2(mime.sourceName.startsWith(QStringLiteral("screenshot_")) && mime.sourceName.endsWith(".png"),
             qPrintable(mime.sourceName));
    QCOMPARE(mime.sourcePath,
             QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/Screenshots/" + mime.sourceName);
    QCOMPARE(QImage(mime.sourcePath).size(), QSize(40, 30));

    emit viewer()->screenshotReady(QPixmap());
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    QCOMPARE(d()->pendingFiles.size(), 1);
}

void TestLauncher::editedTextThatFailsToLoadEndsFailed()
{
    useService(m_service);
    const ServiceConfig::ConstConfigPtr before = ConfigManager::instance()->serviceConfig();
    SettingsView view(ConfigManager::instance()->appConfig(), nullptr);
    view.serviceConfigRaw = QStringLiteral("serviceProviders: [ {name: P, services: [ {name: ");

    MessageLog log;
    d()->handleSettingsApply(view);
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    QVERIFY2(log.contains(QStringLiteral("Failed to load the edited service config")), qPrintable(log.joined()));
    QCOMPARE(ConfigManager::instance()->serviceConfig()->rawData(), before->rawData());

    // A good text afterwards is published and succeeds.
    view.serviceConfigRaw = ServiceText(m_service.port(), QStringLiteral("  EXTRA: 1\n"));
    d()->handleSettingsApply(view);
    QTRY_COMPARE(ConfigManager::instance()->serviceConfig()->rawData(), *view.serviceConfigRaw);
    // The publication reaches the launcher queued: wait until it is handed
    // on, or it would land in the middle of the next test.
    QTRY_COMPARE(Dialog(viewer())->findChild<ServiceConfigTextEdit *>()->fileText(), *view.serviceConfigRaw);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
}

void TestLauncher::dialogAppliesAnEditedText()
{
    useService(m_service);
    const QString before = ConfigManager::instance()->serviceConfig()->rawData();
    Dialog(viewer())->show();

    // A text that does not load: Failed, why on the status line, the old
    // configuration in force and the text kept in the editor to be mended.
    const QString broken = QStringLiteral("serviceProviders: [ {name: P, services: [ {name: ");
    EditServiceText(viewer(), broken);
    ClickDialogButton(viewer(), QStringLiteral("Apply"));
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    QCOMPARE(StatusLine(viewer()),
             QStringLiteral("Service config not applied: the text is not a valid service configuration"));
    QCOMPARE(ConfigManager::instance()->serviceConfig()->rawData(), before);
    QCOMPARE(Dialog(viewer())->findChild<ServiceConfigTextEdit *>()->fileText(), broken);

    // A good text is published and handed back.
    const QString changed = ServiceText(m_service.port(), QStringLiteral("  EXTRA: 1\n"));
    EditServiceText(viewer(), changed);
    ClickDialogButton(viewer(), QStringLiteral("Apply"));
    QTRY_COMPARE(ConfigManager::instance()->serviceConfig()->rawData(), changed);
    // Handed back, the text is the dialog's baseline: nothing left to hand out.
    QTRY_VERIFY(!Dialog(viewer())->retrieveSettings().serviceConfigRaw);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    QCOMPARE(StatusLine(viewer()), QStringLiteral("Config has been reset"));
    Dialog(viewer())->hide();
}

void TestLauncher::emptyServiceTextIsRefused()
{
    useService(m_service);
    const QString servicesFile = ConfigFolder() + QStringLiteral("services.yaml");
    const std::optional<QString> fileBefore = ReadTextFile(servicesFile);
    const QString raw = ConfigManager::instance()->serviceConfig()->rawData();
    SettingsView view(ConfigManager::instance()->appConfig(), nullptr);
    view.serviceConfigRaw = QString();

    MessageLog log;
    d()->handleSettingsSave(view);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    QVERIFY(log.contains(QStringLiteral("Refused an empty service config")));
    QCOMPARE(ConfigManager::instance()->serviceConfig()->rawData(), raw);
    QCOMPARE(ReadTextFile(servicesFile), fileBefore);
    d()->saveServiceConfigAfterLoad = false;
}

void TestLauncher::failedSaveLeavesTheNextApplyUnwritten_data()
{
    QTest::addColumn<QString>("savedText");
    QTest::newRow("text that does not load") << QStringLiteral("serviceProviders: [ {name: P, services: [ {name: ");
    QTest::newRow("empty text") << QString();
}

void TestLauncher::failedSaveLeavesTheNextApplyUnwritten()
{
    QFETCH(QString, savedText);
    useService(m_service);
    // Wait until the publication is handed on, so that it is not taken for
    // the one below.
    QTRY_COMPARE(Dialog(viewer())->findChild<ServiceConfigTextEdit *>()->fileText(),
                 ConfigManager::instance()->serviceConfig()->rawData());
    const QString servicesFile = ConfigFolder() + QStringLiteral("services.yaml");
    const std::optional<QString> fileBefore = ReadTextFile(servicesFile);

    SettingsView view(ConfigManager::instance()->appConfig(), nullptr);
    view.serviceConfigRaw = savedText;
    d()->handleSettingsSave(view);
    QTRY_COMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);

    // Apply changes the running configuration only, whatever the Save before
    // it asked for.
    view.serviceConfigRaw = ServiceText(m_service.port(), QStringLiteral("  APPLIED: \"%1\"\n").arg(QTest::currentDataTag()));
    d()->handleSettingsApply(view);
    QTRY_COMPARE(Dialog(viewer())->findChild<ServiceConfigTextEdit *>()->fileText(), *view.serviceConfigRaw);
    QCOMPARE(ReadTextFile(servicesFile), fileBefore);
}

void TestLauncher::failedSaveIsShownInTheDialog_data()
{
    QTest::addColumn<bool>("services");
    QTest::newRow("settings.toml") << false;
    QTest::newRow("services.yaml") << true;
}

// A file size limit fails the write as a full disk would, with the system's
// reason. The dialog says so and keeps the edits marked; the next Save writes
// them, though the change is in use already.
void TestLauncher::failedSaveIsShownInTheDialog()
{
    QFETCH(bool, services);
    useService(m_service);
    QTRY_COMPARE(Dialog(viewer())->findChild<ServiceConfigTextEdit *>()->fileText(),
                 ConfigManager::instance()->serviceConfig()->rawData());
    const QString file = ConfigFolder() + (services ? QStringLiteral("services.yaml") : QStringLiteral("settings.toml"));
    const QByteArray before = ReadBytes(file);
    Dialog(viewer())->show();

    // The limit lets the settings (about 1 KB) through, not the services text.
    const qsizetype limitBytes = 4096;
    const QString edited = ServiceText(m_service.port(), QStringLiteral("  PADDING: '%1'\n").arg(QString(8192, u'x')));
    int tab = Settings::ServiceConfigTab;
    if (services) {
        EditServiceText(viewer(), edited);
    } else {
        tab = Settings::GeneralTab;
        for (QCheckBox *check : Dialog(viewer())->findChildren<QCheckBox *>()) {
            if (check->text() == QStringLiteral("Save screenshots automatically"))
                check->toggle();
        }
    }
    QVERIFY(TabTitles(viewer()).at(tab).endsWith(QStringLiteral(" *")));

    const QString expected = QStringLiteral("Not saved: %1 could not be written (%2). The changes are in use until the "
                                            "program ends; Save again to keep them.")
                                 .arg(QFileInfo(file).fileName(), QString::fromLocal8Bit(strerror(EFBIG)));
    MessageLog log;
    {
        const FileSizeLimit limit(services ? limitBytes : 64);
        QVERIFY(limit.isActive());
        ClickDialogButton(viewer(), QStringLiteral("Save"));
        QTRY_COMPARE(StatusLine(viewer()), expected);
    }
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    QVERIFY(TabTitles(viewer()).at(tab).endsWith(QStringLiteral(" *")));
    QCOMPARE(ReadBytes(file), before);
    QVERIFY(!log.contains(QStringLiteral("Settings saved")));
    // In use all the same.
    if (services)
        QCOMPARE(ConfigManager::instance()->serviceConfig()->rawData(), edited);
    else
        QVERIFY(!ConfigManager::instance()->appConfig()->saveScreenshots);

    ClickDialogButton(viewer(), QStringLiteral("Save"));
    QTRY_COMPARE(StatusLine(viewer()), QStringLiteral("Config has been reset"));
    QVERIFY(!TabTitles(viewer()).at(tab).endsWith(QStringLiteral(" *")));
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Succeeded);
    if (services) {
        QCOMPARE(ReadBytes(file), edited.toUtf8());
    } else {
        QVERIFY(!AppConfig::LoadConfigFromFile(file, AppConfig::LoadMode_Strict)->saveScreenshots);
        auto restored = std::make_shared<AppConfig::Config>(*ConfigManager::instance()->appConfig());
        restored->saveScreenshots = true;
        ConfigManager::instance()->setAppConfig(restored);
    }
    Dialog(viewer())->hide();
}

void TestLauncher::reloadRefusedDuringRequest()
{
    useService(m_silent);
    send(m_silent, QStringLiteral("hold"));
    MessageLog log;
    d()->handleActionTriggered(ActionType::ReloadConfig);
    QCOMPARE(viewer()->getLastOperationStatus(), OperationStatus::Failed);
    QVERIFY(log.contains(QStringLiteral("Cannot reload config during network request processing")));

    d()->handleActionTriggered(ActionType::Test3);
    QVERIFY(log.contains(QStringLiteral("No handler for 15 action")));
}

void TestLauncher::secondInstanceExits()
{
    // This process holds the guard; the program started beside it gives up,
    // though its temporary folder is another (as another user's may be).
    QVERIFY(!IsAnotherInstanceRunning());
    QTemporaryDir otherTmp;
    QVERIFY(otherTmp.isValid());
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), otherTmp.path());
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(QB_PROGRAM), {});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(second.readAll().contains("App is already running, closing"), "no message");
}

void TestLauncher::quitShutsDown()
{
    // A render does not hold the quit, which calls it off; the configuration
    // it renders with lives as long as the render.
    HeldRenders rendering(QStringLiteral("Messages"), HeldRenders::Cancel::EndWhenCancelled);
    useService(m_service, rendering.engine());
    emit viewer()->messageSent(QStringLiteral("at quit"));
    QTRY_COMPARE(rendering.entered(), 1);
    // Nor does a read that does not end (a hung mount).
    HeldReads held;
    d()->attachmentReader.setReadFunction(held.function());
    emit viewer()->filesChosen({writeFile(QStringLiteral("stuck.txt"), "stuck")});
    QTRY_COMPARE(held.entered(), 1);

    QTimer::singleShot(0, d(), [this] { d()->handleActionTriggered(ActionType::Quit); });
    QCOMPARE(QApplication::exec(), 0);
    const QString logFile =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/logs/app.log");
    m_launcher.reset();
    QVERIFY2(!held.ranOut(), "quitting waited for the read");
    QVERIFY2(!rendering.ranOut(), "quitting waited for the render to end by itself");
    QCOMPARE(rendering.returned(), 1);
    held.release();
    QTRY_COMPARE(held.returned(), 1);
    QFile file(logFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QVERIFY2(lines.last().contains("ENDED"), lines.last().constData());
}

int main(int argc, char *argv[])
{
    // The usual umask, which lets everybody read what is created.
    ::umask(022);
    return RunWithPrivateFolders<TestLauncher>(argc, argv);
}

#include "tst_launcher.moc"
