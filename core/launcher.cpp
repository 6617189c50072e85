#include "core/launcher.h"

#include "core/log/private_files.h"
#include "core/common/redaction.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/config_manager.h"
#include "core/hotkey_manager.h"
#include "core/network/http_api_controller.h"
#include "core/launcher_p.h"
#include "core/log/components/colorful_console.h"
#include "core/log/components/rotating_file.h"
#include "core/log/log.h"
#include "core/log/log_formatter.h"
#include "core/log/qt_fmt.h"
#include "core/platform/platform.h"
#include "core/request_cycle.h"
#include "core/screenshot.h"
#include "core/widgets/markdown_viewer.h"
#include "core/widgets/running_settings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 kLogFileSize = 10 * 1024 * 1024;
constexpr qint32 kLogFileCount = 5;

// The services file and the settings file: one configuration folder, named
// after the application.
QString ConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

template <typename T>
void WriteErrors(const RequestCycle::Outcome<T> &outcome)
{
    for (const QString &error : outcome.errors)
        qCritical().noquote() << error;
}

// The overlay's lists out of step with the pending attachments: a state
// that must never occur, so the program ends.
[[noreturn]] void Fatal(const QString &text)
{
    qFatal("%s", qUtf8Printable(text));
}

} // namespace

QList<ServiceProxy> EnabledProxies(const QList<ServiceProxy> &proxies)
{
    QList<ServiceProxy> enabled;
    for (const ServiceProxy &proxy : proxies) {
        if (proxy.enabled)
            enabled.append(proxy);
    }
    return enabled;
}

// Launcher

Launcher::Launcher(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<LauncherPrivate>(this))
{
    d->apiController = new HttpApiController();
    d->apiController->initialize();

    initializeAppConfiguration();
    initializeLoggingSystem();

    // Widgets read the running settings through this source; it must be in
    // place before the overlay builds its menus.
    RunningSettings::SetAppConfigSource([] { return ConfigManager::instance()->appConfig(); });
    RunningSettings::SetServiceConfigSource([] { return ConfigManager::instance()->serviceConfig(); });
    d->viewer = new MarkdownViewer();
    d->viewer->setMoveStep({25, 25});

    ConfigManager *manager = ConfigManager::instance();
    if (QFile::exists(d->servicesPath)) {
        if (!manager->loadServiceConfigFromFileAsync(d->servicesPath, std::make_shared<ServiceConfig::YamlParser>(),
                                                     std::make_shared<ServiceConfig::InjaRenderer>(), false))
            qCritical() << "Failed to load service config at " << d->servicesPath;
    } else {
        qWarning() << "Service config at path " << d->servicesPath << " does not exist";
        if (ServiceConfig::ConfigPtr config = ServiceConfig::CreateDefaultConfig(d->servicesPath)) {
            manager->setServiceConfig(config);
            manager->saveServiceConfig(d->servicesPath);
        }
    }

    HotkeyManager::instance()->setHotkeys(manager->appConfig()->hotkeys);
    qDebug() << "Initialized hotkeys";

    createConnections();
    d->reportStartUpFindings();

    d->viewer->show();
    d->viewer->setExcludeFromCapture(manager->appConfig()->excludeFromCapture, true);
}

Launcher::~Launcher()
{
    while (d->undoLastAction()) {
    }

    qDebug() << "Before Hotkey manager shutdown";
    HotkeyManager::instance()->unregisterAll();

    qDebug() << "Before log manager shutdown";
    LogManager::instance().shutdown();

    d.reset();
}

void Launcher::initializeAppConfiguration()
{
    d->settingsPath = ConfigFolder() + QStringLiteral("/config/settings.toml");
    d->servicesPath = ConfigFolder() + QStringLiteral("/config/services.yaml");

    ConfigManager *manager = ConfigManager::instance();
    LauncherPrivate *p = d.get();
    connect(manager, &ConfigManager::appConfigLoaded, p, &LauncherPrivate::handleAppConfigLoaded);
    connect(manager, &ConfigManager::serviceConfigLoaded, p, &LauncherPrivate::handleServiceConfigLoaded);
    connect(manager, &ConfigManager::serviceConfigFailed, p,
            [p](const QString &, ConfigManager::FailureReason reason) { p->handleServiceConfigFailed(reason); });

    if (!manager->loadAppConfig(d->settingsPath, AppConfig::LoadMode_DefaultPerKey, false))
        LOG_ERROR << "Failed to load app config at " << d->settingsPath;

    // Without settings nothing below could start: the built-in defaults
    // stand in, recorded as read strictly, like a missing file.
    if (!manager->appConfig())
        manager->setAppConfig(AppConfig::CreateDefaultConfig(QString(), AppConfig::LoadMode_Strict));

    qInfo() << "Initialized app configuration at " << d->settingsPath << ".";
}

void Launcher::initializeLoggingSystem()
{
    const AppConfig::ConstConfigPtr config = ConfigManager::instance()->appConfig();
    LogManager::Settings settings;
    settings.async = config->asyncMode;
    settings.maxQueueSize = config->maxQueueSize;
    settings.level = config->minLevel;
    settings.installQtMessageHandler = true;

    LogManager &logManager = LogManager::instance();
    if (IsStdoutAvailable()) {
        d->consoleLogComponent = std::make_unique<ColorfulConsoleLogComponent>(
            QStringLiteral("ColorfulConsoleLog"),
            MakeFmtLogFormatter(QStringLiteral("[{timestamp}] [{level}] [{function}] [{line}]: {message}")));
        if (logManager.addComponent(d->consoleLogComponent.get()))
            LOG_DEBUG << "Initialized console log component";
        else
            LOG_WARNING << "Failed to add console log component";
    } else {
        LOG_DEBUG << "No console attached";
    }

    const QString logPath =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/logs/app.log");
    d->fileLogComponent = std::make_unique<RotatingFileLogComponent>(
        QStringLiteral("FileLog"), logPath,
        MakeFmtLogFormatter(QStringLiteral("[{timestamp}] [{level}] [{file}] [{function}] [{line}] {message}")),
        kLogFileSize, kLogFileCount);
    if (logManager.addComponent(d->fileLogComponent.get()))
        LOG_DEBUG << "Initialized file log component, path: " << logPath;
    else
        LOG_ERROR << "Failed to add rotating file log component";

    if (!logManager.initialize(settings))
        LOG_FATAL << "Failed to initialize logging system";
    LOG_DEBUG << "Initialized logging system";
}

void Launcher::createConnections()
{
    LauncherPrivate *p = d.get();
    HttpApiController *api = d->apiController;
    MarkdownViewer *viewer = d->viewer;

    connect(api, &HttpApiController::replyReady, p, &LauncherPrivate::handleReplyReady);
    connect(api, &HttpApiController::errorOccurred, p, &LauncherPrivate::handleErrorOccurred);
    connect(api, &HttpApiController::proxySucceeded, p, &LauncherPrivate::handleProxySucceeded);
    connect(api, &HttpApiController::proxyFailed, p, &LauncherPrivate::handleProxyFailed);
    connect(viewer, &MarkdownViewer::filesChosen, p, &LauncherPrivate::handleFilesChosen);
    connect(&p->attachmentReader, &AttachmentReader::fileRead, p, &LauncherPrivate::handleFileRead);
    connect(&p->attachmentReader, &AttachmentReader::attachmentReady, p, &LauncherPrivate::handleAttachmentReady);
    connect(viewer, &MarkdownViewer::messageSent, p, &LauncherPrivate::handleMessageSent);
    connect(viewer, &MarkdownViewer::messageRemoved, p, &LauncherPrivate::handleMessageRemoved);
    connect(viewer, &MarkdownViewer::screenshotPreviewClicked, p, &LauncherPrivate::handleScreenshotPreviewClicked);
    connect(viewer, &MarkdownViewer::screenshotReady, p, &LauncherPrivate::handleScreenshotReady);
    connect(viewer, &MarkdownViewer::fileMenuItemClicked, p, &LauncherPrivate::handleFileMenuItemClicked);
    connect(viewer, &MarkdownViewer::settingsOkClicked, p, &LauncherPrivate::handleSettingsOk);
    connect(viewer, &MarkdownViewer::settingsApplyClicked, p, &LauncherPrivate::handleSettingsApply);
    connect(viewer, &MarkdownViewer::settingsSaveClicked, p, &LauncherPrivate::handleSettingsSave);
    connect(viewer, &MarkdownViewer::settingsCancelClicked, p, &LauncherPrivate::handleSettingsCancel);
    connect(HotkeyManager::instance(), &HotkeyManager::actionTriggered, p, &LauncherPrivate::handleActionTriggered);
    connect(&p->renderer, &ConversationRenderer::requestRendered, p, &LauncherPrivate::handleRequestRendered);
    connect(&p->renderer, &ConversationRenderer::replyRendered, p, &LauncherPrivate::handleReplyRendered);
    qDebug() << "Created connections";
}

// LauncherPrivate: configuration

LauncherPrivate::LauncherPrivate(QObject *parent)
    : QObject(parent)
{
}

LauncherPrivate::~LauncherPrivate()
{
    pendingFiles.clear();
    entries.clear();
    fileLogComponent.reset();
    consoleLogComponent.reset();
    delete apiController;
    delete viewer;
}

void LauncherPrivate::setStatus(OperationStatus status)
{
    if (viewer)
        viewer->setLastOperationStatus(status);
}

void LauncherPrivate::handleAppConfigLoaded(const AppConfig::ConstConfigPtr &config)
{
    if (!config)
        return;
    // Written first, after the load, when a Save (handleSettingsSave) marked
    // the file or there is no file yet. Only a missing file is written unasked:
    // a file that exists but did not read is the user's text, left as it is
    // until they save. Settings a Save could not write are not handed to the
    // dialog as its saved state: it keeps the edits marked and says why.
    const bool saveAsked = std::exchange(saveAppConfigAfterLoad, false);
    std::optional<QString> notWritten;
    if (saveAsked || !QFileInfo::exists(settingsPath)) {
        QString why;
        if (!ConfigManager::instance()->saveAppConfig(settingsPath, &why) && saveAsked)
            notWritten = why;
    }
    if (viewer) {
        if (notWritten)
            viewer->showNotSaved(Settings::SavedFile::Settings, *notWritten);
        else
            viewer->resetSettings(SettingsView(config, nullptr));
        viewer->setExcludeFromCapture(config->excludeFromCapture, true);
        SetExcludeDialogsFromCapture(config->excludeFromCapture);
    }

    LogManager::instance().setAsync(config->asyncMode);
    LogManager::instance().setMaxQueueSize(config->maxQueueSize);
    LogManager::instance().setLogLevel(config->minLevel);

    apiController->setProxies(EnabledProxies(config->proxies));
    HotkeyManager::instance()->setHotkeys(config->hotkeys);

    qDebug() << "App config loaded succesfully";
    setStatus(notWritten ? OperationStatus::Failed : OperationStatus::Succeeded);
}

void LauncherPrivate::reportStartUpFindings()
{
    // The reader's own message came before the log file and the log panel
    // existed; the user must find it there too.
    const AppConfig::ConstConfigPtr config = ConfigManager::instance()->appConfig();
    if (config && !config->readError.isEmpty())
        qCritical().noquote() << AppConfig::UnreadableSettingsText(config->readError);
}

void LauncherPrivate::reportReadableKeys(const ServiceConfig::Config &config)
{
    if (readableKeysChecked || config.path() != servicesPath)
        return;
    readableKeysChecked = true;
    // A file the program has not written yet (the user's own, or one an
    // earlier version wrote) may let others read it, and keys that others
    // can read deserve a word. The keys are the values the file gives, not
    // its lines: the built-in text names every key in its templates.
    if (IsReadableByOthers(servicesPath) && HoldsCredentials(config)) {
        qWarning().noquote() << QStringLiteral("%1 holds API keys and can be read by other users of this computer; "
                                               "chmod 600 keeps them to you")
                                    .arg(servicesPath);
    }
}

void LauncherPrivate::handleServiceConfigLoaded(const ServiceConfig::ConstConfigPtr &config)
{
    if (!config)
        return;
    loadingEditedServiceConfig = false;
    reportReadableKeys(*config);
    viewer->setRequestsData(config->requestsLookUpData());

    // Written first, after the load, when a Save (handleSettingsSave) marked
    // the file; as with the settings, a configuration the Save could not
    // write is not handed to the dialog.
    std::optional<QString> notWritten;
    if (std::exchange(saveServiceConfigAfterLoad, false))
        notWritten = writeServiceConfig();
    if (!notWritten)
        viewer->resetSettings(SettingsView(nullptr, config));

    qDebug() << "Service config loaded succesfully";
    setStatus(notWritten ? OperationStatus::Failed : OperationStatus::Succeeded);
}

std::optional<QString> LauncherPrivate::writeServiceConfig()
{
    QString why;
    serviceConfigUnwritten = !ConfigManager::instance()->saveServiceConfig(servicesPath, &why);
    if (!serviceConfigUnwritten)
        return std::nullopt;
    viewer->showNotSaved(Settings::SavedFile::Services, why);
    return why;
}

void LauncherPrivate::handleServiceConfigFailed(int reason)
{
    // Loads started elsewhere (start-up, reload) keep the configuration in
    // force without a word from here; the dialog's edited text must not end
    // with the success its settings half reported.
    if (!loadingEditedServiceConfig)
        return;
    loadingEditedServiceConfig = false;
    const QString why = RequestCycle::ServiceConfigFailureText(reason);
    qCritical().noquote() << "Failed to load the edited service config, the previous one stays in force:" << why;
    viewer->showServiceConfigFailure(why);
    setStatus(OperationStatus::Failed);
}

void LauncherPrivate::handleSettingsOk(const SettingsView &view)
{
    handleSettingsApply(view);
}

void LauncherPrivate::handleSettingsSave(const SettingsView &view)
{
    qDebug() << "Saving settings";
    // Nothing is written here. The two flags mark the files, the view is
    // applied as Apply does, and the configuration manager's loaded signals
    // bring the applied settings back to handleAppConfigLoaded and
    // handleServiceConfigLoaded, which write them; an edited service
    // configuration text is written only once its load has succeeded.
    saveAppConfigAfterLoad = true;
    saveServiceConfigAfterLoad = true;
    if (!view.appConfig || view.appConfig->readError.isEmpty())
        return applySettings(view);
    // The save replaces the file that could not be read (keeping it as a
    // backup), so the settings published with it no longer say so.
    auto written = std::make_shared<AppConfig::Config>(*view.appConfig);
    written->readError.clear();
    SettingsView saved = view;
    saved.appConfig = std::move(written);
    applySettings(saved);
}

void LauncherPrivate::handleSettingsCancel()
{
    qDebug() << "Settings cancelled";
    viewer->resetSettings();
}

void LauncherPrivate::handleSettingsApply(const SettingsView &view)
{
    // Apply and Ok change the running configuration only: a mark that an
    // earlier Save left, when its text never loaded, must not write this one.
    saveServiceConfigAfterLoad = false;
    applySettings(view);
}

void LauncherPrivate::applySettings(const SettingsView &view)
{
    ConfigManager *manager = ConfigManager::instance();
    if (view.appConfig)
        manager->setAppConfig(view.appConfig);

    const ServiceConfig::ConstConfigPtr current = manager->serviceConfig();
    qDebug() << "Before checking new service config";
    LOG_DEBUG.format("Is loaded config nullptr: {}, is manager->serviceConfig() nullptr: {}",
                     view.serviceConfig == nullptr, current == nullptr);

    switch (RequestCycle::ServiceConfigChangeFor(view, current)) {
    case RequestCycle::ServiceConfigChange::PublishChecked:
        qDebug() << "Set service config from loaded config";
        manager->setServiceConfig(view.serviceConfig);
        break;
    case RequestCycle::ServiceConfigChange::LoadText:
        qDebug() << "Set service config from raw config";
        // Marked before the start: a load that ends at once (a refused start,
        // or a text so short that it is done before its result is chained)
        // reports its failure inside this call.
        loadingEditedServiceConfig = true;
        if (!manager->loadServiceConfigFromDataAsync(*view.serviceConfigRaw,
                                                     std::make_shared<ServiceConfig::YamlParser>(),
                                                     std::make_shared<ServiceConfig::InjaRenderer>(), false)) {
            loadingEditedServiceConfig = false;
            qCritical() << "Failed to start service config loading from data";
            setStatus(OperationStatus::Failed);
        }
        break;
    case RequestCycle::ServiceConfigChange::RefuseEmpty:
        qCritical() << "Refused an empty service config: it would remove every service, the previous one stays in "
                       "force";
        setStatus(OperationStatus::Failed);
        break;
    case RequestCycle::ServiceConfigChange::Keep:
        // Nothing new to publish, so nothing to write until the next
        // publication; but a Save after one that could not write tries again.
        if (saveServiceConfigAfterLoad && serviceConfigUnwritten && current) {
            saveServiceConfigAfterLoad = false;
            if (writeServiceConfig()) {
                setStatus(OperationStatus::Failed);
            } else {
                viewer->resetSettings(SettingsView(nullptr, current));
            }
        }
        break;
    }
}

void LauncherPrivate::reloadConfig()
{
    if (apiController->status() == HttpApiController::RequestStatus::Processing) {
        qCritical() << "Cannot reload config during network request processing... Cancel the request or wait for "
                       "finishing";
        setStatus(OperationStatus::Failed);
        return;
    }
    ConfigManager *manager = ConfigManager::instance();
    // Read as at start-up, so that an unreadable file or a skipped entry is
    // reported the same way.
    if (!manager->loadAppConfigAsync(settingsPath, AppConfig::LoadMode_DefaultPerKey, false))
        qCritical() << "Failed to reaload app config, maybe already loading.";
    if (!manager->loadServiceConfigFromFileAsync(servicesPath, std::make_shared<ServiceConfig::YamlParser>(),
                                                 std::make_shared<ServiceConfig::InjaRenderer>(), false))
        qCritical() << "Config already loading... Wait for finishing or cancel it.";
}

void LauncherPrivate::handleActionTriggered(ActionType action)
{
    if (viewer->handleAction(action))
        return;
    switch (action) {
    case ActionType::Quit:
        QCoreApplication::quit();
        break;
    case ActionType::TakeScreenshot:
        addScreenshot(GrabPrimaryScreen(viewer));
        break;
    case ActionType::UndoLastAction:
        undoLastAction();
        break;
    case ActionType::SendCurrentRequest:
        sendCurrentRequest(0, std::nullopt);
        break;
    case ActionType::ReloadConfig:
        reloadConfig();
        break;
    case ActionType::Test1:
        qDebug() << "Test1 pressed";
        break;
    default:
        qDebug().noquote() << QStringLiteral("No handler for %1 action").arg(static_cast<int>(action));
        break;
    }
}

// LauncherPrivate: requests and replies

QVariantList LauncherPrivate::collectMessages()
{
    return RequestCycle::CollectMessages(entries);
}

ChatMessage LauncherPrivate::createUserMessage(const QString &displayText, const QList<MimeData> &files)
{
    ChatMessage message = RequestCycle::UserMessage(displayText, files);
    message.id = viewer->appendChatMessage(message);
    return message;
}

ChatMessage LauncherPrivate::createReplyMessage(const RenderedReply &reply)
{
    ChatMessage message = RequestCycle::ReplyMessage(reply);
    message.id = viewer->appendChatMessage(message);
    return message;
}

void LauncherPrivate::markFailed(RequestEntry &entry, bool report)
{
    entry.failed = true;
    const OptionalRef<ChatMessage> message = viewer->findChatMessage(entry.requestMessageId);
    if (!message) {
        qWarning() << "Failed to find user message with id " << entry.requestMessageId;
        return;
    }
    if (report)
        qTrace() << "Changing user message message color. Request message id: " << message->get().id;
    message->get().color = QColor(Qt::darkRed);
    viewer->update();
}

bool LauncherPrivate::cancelReplyRender()
{
    if (!replyRender)
        return false;
    renderer.cancel(replyRender->render);
    const auto exchange = entries.find(replyRender->reply.id);
    replyRender.reset();
    if (exchange != entries.end())
        markFailed(*exchange, false);
    return true;
}

bool LauncherPrivate::cancelSendUnderWay()
{
    // The newest send, waiting or being rendered: nothing of it went out or
    // was recorded. Those before it go on as they were.
    if (!sends.isEmpty()) {
        const PendingSend cancelled = sends.takeLast();
        if (cancelled.render)
            renderer.cancel(cancelled.render);
        return true;
    }
    // Answered, its reply not shown yet: cancelled as if still in flight.
    return cancelReplyRender();
}

void LauncherPrivate::advanceSends()
{
    while (!sends.isEmpty()) {
        const PendingSend &first = sends.first();
        // Rendering already, or the files chosen before it, or a reply that
        // has come, are not in yet.
        if (first.render || replyRender || attachmentReader.isReadingUpTo(first.reads))
            return;
        if (renderFirstSend())
            return;
        sends.removeFirst();
    }
}

void LauncherPrivate::requestNotMade(std::optional<OperationStatus> status, OperationStatus statusBefore)
{
    qCritical() << "Failed to create http request. Change configuration";
    // A request that could not be made leaves the status as it was, unless
    // the step that failed says otherwise.
    if (status)
        setStatus(*status);
    else if (viewer->getLastOperationStatus() == OperationStatus::Processing)
        setStatus(statusBefore);
}

void LauncherPrivate::sendCurrentRequest(int mode, const std::optional<QString> &prompt)
{
    qTrace().noquote() << QStringLiteral("Send current request in %1 mode, with prompt param - %2")
                              .arg(mode)
                              .arg(prompt.value_or(QStringLiteral("[no prompt]")));

    PendingSend send;
    send.mode = mode;
    send.prompt = prompt;
    send.statusBefore = viewer->getLastOperationStatus();
    send.reads = attachmentReader.mark();
    sends.append(std::move(send));
    advanceSends();
    // Shown as working while it waits; undo can still cancel it then.
    if (!sends.isEmpty())
        setStatus(OperationStatus::Processing);
}

bool LauncherPrivate::renderFirstSend()
{
    PendingSend &send = sends.first();
    const ServiceConfig::ConstConfigPtr config = ConfigManager::instance()->serviceConfig();
    const auto found = RequestCycle::FindRequest(config, viewer->requestInfo());
    WriteErrors(found);
    if (!found.value) {
        requestNotMade(found.status, send.statusBefore);
        return false;
    }

    // A send that waited may find its own Processing, or what came meanwhile
    // (a reply shown): that is what a failed render goes back to.
    const OperationStatus now = viewer->getLastOperationStatus();
    if (now != OperationStatus::Processing)
        send.statusBefore = now;
    send.files = pendingFiles;
    send.render = renderer.renderRequest({config, *found.value, entries, pendingFiles, send.prompt});
    setStatus(OperationStatus::Processing);
    return true;
}

void LauncherPrivate::handleRequestRendered(quint64 render, const RequestCycle::Outcome<HttpServiceRequest> &outcome)
{
    if (sends.isEmpty() || sends.first().render != render)
        return;
    const PendingSend rendered = sends.takeFirst();
    WriteErrors(outcome);
    if (outcome.value)
        sendRendered(rendered, *outcome.value);
    else
        requestNotMade(outcome.status, rendered.statusBefore);
    // The next send is rendered over the record with this one in it.
    advanceSends();
}

void LauncherPrivate::sendRendered(const PendingSend &pending, HttpServiceRequest request)
{
    if (pending.mode == 0) {
        viewer->clearChatMessages();
        entries.clear();
        renderer.clear();
    }

    // The exchange in flight is aborted: answered already (its reply being rendered), or not.
    const bool replyCalledOff = cancelReplyRender();
    if (!replyCalledOff && apiController->status() == HttpApiController::RequestStatus::Processing) {
        const auto inFlight = entries.find(requestCounter);
        if (inFlight != entries.end())
            markFailed(*inFlight, false);
    }

    // The attachments it was rendered with, which may have changed since.
    const ChatMessage userMessage = createUserMessage(request.requestDisplayText, pending.files);
    qTrace() << "Create user message with id " << userMessage.id;

    request.id = ++requestCounter;
    apiController->sendRequest(request);
    qDebug().noquote() << QStringLiteral("Sending request %1 (id - %2)").arg(request.name).arg(request.id);
    qDebug().noquote() << "Headers: {" << DescribeHeaders(request.headers) << "}";

    RequestEntry entry;
    entry.id = request.id;
    entry.requestMessageId = static_cast<int>(userMessage.id);
    entry.request = std::move(request);
    // The renderer keeps the body, converted for the templates; the
    // controller has its own copy to send.
    entry.request.body = QByteArray();
    entry.customPrompt = pending.prompt;
    entry.files = pending.files;
    qTrace().noquote() << QStringLiteral("Request Id: %1;\nRequest Message Id: %2;\nCustom Prompt: %3;\n"
                                         "Files Count: %4;\nMessages Count: %5;\nSending Mode: %6;\nMethod: %7;")
                              .arg(entry.id)
                              .arg(entry.requestMessageId)
                              .arg(pending.prompt.value_or(QStringLiteral("[None]")))
                              .arg(entry.files.size())
                              .arg(std::count_if(entries.cbegin(), entries.cend(),
                                                 [](const RequestEntry &earlier) { return !earlier.failed; }))
                              .arg(pending.mode)
                              .arg(entry.request.method);
    entries.insert(entry.id, entry);
    renderer.keepRequest(pending.render, entry.id);

    setStatus(OperationStatus::Processing);
}

void LauncherPrivate::handleReplyReady(const HttpServiceReply &reply)
{
    const ServiceConfig::ConstConfigPtr config = ConfigManager::instance()->serviceConfig();
    if (!config)
        qFatal("Cannot handle service reply with an empty config");

    const auto found = entries.find(reply.id);
    if (found == entries.end()) {
        qWarning() << "Failed to find request entry with id " << reply.id << ", the reply is dropped";
        return;
    }

    // The selector of the request selected now, rendered off the GUI thread:
    // it may parse a reply of tens of MiB. The exchange stays in flight.
    const auto selected = RequestCycle::FindRequest(config, viewer->requestInfo());
    if (!selected.value) {
        WriteErrors(selected);
        qCritical() << "Failed to create service reply";
        found->failed = true;
        setStatus(OperationStatus::Failed);
        return;
    }
    cancelReplyRender(); // an older one would be for an exchange no longer in flight
    ReplyRender pending;
    pending.reply = reply;
    pending.render =
        renderer.renderReply({config, selected.value->display.reply.selector, entries, reply.id, reply});
    replyRender = std::move(pending);
}

void LauncherPrivate::handleReplyRendered(quint64 render, const RequestCycle::Outcome<RenderedReply> &outcome)
{
    if (!replyRender || replyRender->render != render)
        return;
    const HttpServiceReply reply = std::move(replyRender->reply);
    replyRender.reset();
    const auto found = entries.find(reply.id);
    if (found == entries.end()) {
        advanceSends();
        return;
    }

    WriteErrors(outcome);
    if (!outcome.value) {
        qCritical() << "Failed to create service reply";
        found->failed = true;
        setStatus(outcome.status.value_or(OperationStatus::Failed));
        advanceSends();
        return;
    }

    const std::optional<QString> blank = RequestCycle::BlankReplyWarning(*found, reply, outcome.value->text);
    if (blank)
        qWarning().noquote() << *blank;
    found->reply = reply;
    found->statusCode = outcome.value->statusCode;
    found->replyText = outcome.value->text;
    const ChatMessage replyMessage = createReplyMessage(*outcome.value);
    // The bubble may have been added while the record changed under it; look
    // the exchange up again rather than keep an iterator across the call.
    if (const auto again = entries.find(reply.id); again != entries.end())
        again->replyMessageId = static_cast<int>(replyMessage.id);
    viewer->setMarkdownText(outcome.value->text);
    setStatus(OperationStatus::Succeeded);
    advanceSends();
}

void LauncherPrivate::handleErrorOccurred(const HttpServiceError &error)
{
    qDebug().noquote() << QStringLiteral("Service error (%1) - %2").arg(error.statusCode).arg(error.errorText);
    const auto found = entries.find(error.id);
    if (found == entries.end())
        qWarning() << "Failed to find request entry with id " << error.id;
    else
        markFailed(*found, true);
    setStatus(OperationStatus::Failed);
}

void LauncherPrivate::handleMessageSent(const QString &prompt)
{
    qTrace() << "Message prompt in handler: " << prompt;
    sendCurrentRequest(1, prompt);
}

void LauncherPrivate::handleMessageRemoved(const ChatMessage &message)
{
    for (RequestEntry &entry : entries) {
        if (entry.requestMessageId == message.id) {
            entry.requestMessageId = -1;
            qDebug().noquote()
                << QStringLiteral("Changing entry %1 request message id %2 to -1").arg(entry.id).arg(message.id);
            return;
        }
        if (entry.replyMessageId == message.id) {
            entry.replyMessageId = -1;
            qDebug().noquote()
                << QStringLiteral("Changing entry %1 reply message id %2 to -1").arg(entry.id).arg(message.id);
            return;
        }
    }
    qWarning() << "Failed to find entry with request or reply message ids - " << message.id;
}

void LauncherPrivate::handleProxySucceeded(const QString &name)
{
    LOG_DEBUG.format("Proxy {} succeeded", name);
    viewer->incProxySuccessCounter(name, 1);
}

void LauncherPrivate::handleProxyFailed(const QString &name)
{
    LOG_DEBUG.format("Proxy {} failed", name);
    viewer->incProxyFailedCounter(name, 1);
}

bool LauncherPrivate::undoLastAction()
{
    ConfigManager *manager = ConfigManager::instance();
    const bool appCancelled = manager->cancelAppConfigLoading();
    const bool serviceCancelled = manager->cancelServiceConfigLoading();
    if (appCancelled || serviceCancelled) {
        qInfo() << "Cancelled config loading";
    } else if (cancelSendUnderWay()) {
        qInfo() << "Cancelled current request";
    } else if (apiController->cancelRequest()) {
        const auto inFlight = entries.find(requestCounter);
        if (inFlight != entries.end())
            markFailed(*inFlight, false);
        qInfo() << "Cancelled current request";
    } else if (attachmentReader.dropLastAttachment() || removeMimeData(-1)) {
        // A file still being read, or a screenshot waiting behind it, was
        // added last: it goes first.
        qInfo() << "Deleted last screenshot";
    } else if (viewer->isEmpty()) {
        qInfo() << "Nothing to do";
        return false;
    } else {
        viewer->clearText();
        qInfo() << "Cleared text";
    }
    setStatus(OperationStatus::Canceled);
    return true;
}

// LauncherPrivate: attachments

void LauncherPrivate::addMimeData(const MimeData &mime)
{
    viewer->addScreenshotPreview(mime.icon.value_or(QPixmap()));
    qInfo().noquote() << QStringLiteral("Added mime data (%1) from %2 of type %3 %4")
                             .arg(mime.sourceName, mime.sourcePath, mime.type.name(),
                                  mime.isBase64Encoded ? QStringLiteral("base64 encoded")
                                                       : QStringLiteral("not encoded"));
    viewer->addFileMenuItem(mime.sourceName);
    pendingFiles.append(mime);
    viewer->setCounter(static_cast<int>(pendingFiles.size()));
}

bool LauncherPrivate::removeMimeData(int index)
{
    if (pendingFiles.isEmpty())
        return false;
    if (index != -1 && (index < 0 || index >= pendingFiles.size())) {
        qCritical() << "Failed to delete screenshot at " << index;
        return false;
    }
    const MimeData removed = index == -1 ? pendingFiles.takeLast() : pendingFiles.takeAt(index);

    if (!viewer->deleteScreenshotPreview(index))
        Fatal(QStringLiteral("Failed to delete screenshot in overlay at index %1 Something's seriously wrong. "
                             "Screenshot preview size: %2")
                  .arg(index)
                  .arg(viewer->screenshotPreviewsSize()));
    if (!viewer->deleteFileMenuItem(removed.sourceName))
        Fatal(QStringLiteral("Failed to delete file menu item in overlay with the name: %1 Something's seriously "
                             "wrong. File menu list size: %2")
                  .arg(removed.sourceName)
                  .arg(viewer->fileMenuListSize()));

    viewer->setCounter(static_cast<int>(pendingFiles.size()));
    return true;
}

void LauncherPrivate::handleFilesChosen(const QStringList &paths)
{
    attachmentReader.read(paths);
}

void LauncherPrivate::handleFileRead(const QString &path, const std::optional<MimeData> &mime)
{
    if (mime) {
        qInfo() << "Loaded mime data from file at " << path;
        addMimeData(*mime);
    } else {
        qCritical() << "Failed to load mime data from file at " << path;
    }
    advanceSends();
}

void LauncherPrivate::handleAttachmentReady(const MimeData &mime)
{
    addMimeData(mime);
    advanceSends();
}

void LauncherPrivate::handleScreenshotReady(const QPixmap &screenshot)
{
    addScreenshot(screenshot);
}

void LauncherPrivate::handleScreenshotPreviewClicked(int index)
{
    if (!removeMimeData(index))
        Fatal(QStringLiteral("Failed to delete mime data at index %1. Something's seriously wrong. Current mime data "
                             "list size %2. Screenshot preview size: %3")
                  .arg(index)
                  .arg(pendingFiles.size())
                  .arg(viewer->screenshotPreviewsSize()));
}

void LauncherPrivate::handleFileMenuItemClicked(const QString &name)
{
    qInfo() << "File menu item clicked: " << name;
    qsizetype index = 0;
    while (index < pendingFiles.size() && pendingFiles[index].sourceName != name)
        ++index;
    if (!removeMimeData(static_cast<int>(index)))
        Fatal(QStringLiteral("Failed to delete mime data at index %1. Something's seriously wrong. Current mime data "
                             "list size %2. Screenshot preview size: %3. File menu list size: %4")
                  .arg(index)
                  .arg(pendingFiles.size())
                  .arg(viewer->screenshotPreviewsSize())
                  .arg(viewer->fileMenuListSize()));
}

void LauncherPrivate::addScreenshot(const QPixmap &screenshot)
{
    if (screenshot.isNull()) {
        qDebug() << "Failed to take screenshot";
        setStatus(OperationStatus::Failed);
        return;
    }
    const QString path = CreateScreenshotPath("png");
    qDebug() << "Screenshot path: " << path;

    if (ConfigManager::instance()->appConfig()->saveScreenshots && !SaveScreenshot(screenshot, path, "png"))
        qCritical() << "Failed to save a screenshot at " << path;

    if (const std::optional<MimeData> mime = MimeData::fromImage(screenshot.toImage(), path, true)) {
        // Added after the files chosen before it, as the user added them.
        attachmentReader.add(*mime);
        setStatus(OperationStatus::Succeeded);
    } else {
        qCritical() << "Failed to populate mime data from screenshot saved at " << path;
    }
}
