/*
 * Builds a service configuration from text in a fixed order of stages: create, initialize the
 * renderer, parse, preprocess, resolve, render globals, render proxies, then collect request
 * look-up data. Each stage is reported as a numbered step to an optional QPromise, and
 * cancellation is checked between stages. The asynchronous wrappers run that sequence on the
 * global thread pool, and the file variant rejects bytes that are not valid UTF-8 before it
 * starts. For the length of one load, the parser holds the promise's cancellation check and the
 * template engine holds one rendering budget. The built-in configuration is loaded once and cloned
 * for each caller; saving writes the kept raw text atomically.
 */
#include "core/config/service_config_loader.h"

#include "core/config/atomic_write.h"
#include "core/config/inja_renderer.h"
#include "core/config/request_renderer.h"
#include "core/config/utf8.h"
#include "core/config/yaml_parser.h"

#include <QDebug>
#include <QException>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

static void InitServiceConfigResources()
{
    // The resource lives in a static library: make sure its registration is linked in.
    Q_INIT_RESOURCE(qb_service_config);
}

namespace ServiceConfig {

void ReportLoadProgress(LoadProgress &progress, const QString &text)
{
    // The counter goes up before logging, so failure reports count as steps too. Without a promise
    // "Started" is skipped, so "Initializing config..." is logged as step 1 instead of step 2.
    ++progress.step;
    qDebug().noquote() << QStringLiteral("Config progress updated: %1, step - %2").arg(text).arg(progress.step);
    if (progress.promise)
        progress.promise->setProgressValueAndText(progress.step, text);
}

namespace {

// Stages 3 to 5 need both halves of the configuration.
bool HasParserAndRenderer(const Config &config)
{
    if (!config.parser()) {
        qDebug("Have no parser in config");
        return false;
    }
    if (!config.renderer()) {
        qDebug("Have no renderer in config");
        return false;
    }
    return true;
}

// Preprocessing and decoding a large configuration take long enough that a
// cancellation should not wait for their end. The check asks the load's
// promise, so the parser keeps it only while the load runs.
class ParserCancellation
{
public:
    ParserCancellation(std::shared_ptr<IConfigParser> parser, std::function<bool()> cancelled)
        : m_parser(std::move(parser))
    {
        if (m_parser)
            m_parser->setCancellationCheck(std::move(cancelled));
    }
    ~ParserCancellation()
    {
        if (m_parser)
            m_parser->setCancellationCheck({});
    }
    ParserCancellation(const ParserCancellation &) = delete;
    ParserCancellation &operator=(const ParserCancellation &) = delete;

private:
    const std::shared_ptr<IConfigParser> m_parser;
};

// While it lives, the engine renders the load's globals and proxies: against
// one budget for them all, and within the text the globals may hold.
class LoadBudget
{
public:
    explicit LoadBudget(ITemplateEngine &engine)
        : m_engine(engine)
    {
        m_engine.beginLoad(kMaxGlobalsText);
    }
    ~LoadBudget() { m_engine.endLoad(); }
    LoadBudget(const LoadBudget &) = delete;
    LoadBudget &operator=(const LoadBudget &) = delete;

private:
    ITemplateEngine &m_engine;
};

} // namespace

ConfigPtr LoadConfigFromData(const QString &data, std::shared_ptr<IConfigParser> parser,
                             std::shared_ptr<ITemplateEngine> renderer, std::optional<QString> path,
                             QPromise<ConfigPtr> *promise)
{
    LoadProgress progress{promise, 0};
    // Reports the failure text as one more step and returns nullptr, which the caller's ConfigPtr
    // return type accepts.
    const auto fail = [&](const char *text) {
        ReportLoadProgress(progress, QString::fromUtf8(text));
        return nullptr;
    };
    // Without a promise this is never true. The lambda copies the promise pointer, so it may only
    // be called while this function runs.
    const std::function<bool()> cancelled = [promise] { return promise && promise->isCanceled(); };

    if (promise) {
        promise->setProgressRange(0, 8);
        ReportLoadProgress(progress, QStringLiteral("Started"));
    }
    ConfigPtr config = Config::create(std::move(parser), std::move(renderer), std::move(path));
    if (!config)
        return fail("Failed to create config");
    // This is declared only after the config exists, because the parser comes from the config. Its
    // destructor clears the check on every return path, so the parser never keeps a pointer to a
    // finished promise.
    const ParserCancellation parserCancellation(config->parser(), cancelled);
    // A stage stopped by a newer load fails as cancelled, not as broken.
    const auto failedStage = [&](const char *reason) { return fail(cancelled() ? "Cancelled" : reason); };

    if (cancelled())
        return fail("Cancelled");
    ReportLoadProgress(progress, QStringLiteral("Initializing config..."));
    if (!HasParserAndRenderer(*config))
        return fail("Failed to initialize config");
    if (!config->renderer()->initialize()) {
        qDebug("Renderer failed to initialize");
        return fail("Failed to initialize config");
    }

    if (cancelled())
        return fail("Cancelled");
    ReportLoadProgress(progress, QStringLiteral("Parsing config..."));
    if (!HasParserAndRenderer(*config))
        return fail("Failed to parse config");
    if (!config->parser()->load(data)) {
        qDebug("Parser failed to load");
        return fail("Failed to parse config");
    }
    // The text is stored only after a successful parse. SaveConfigToFile later writes exactly this
    // text.
    config->setRawData(data);

    if (cancelled())
        return fail("Cancelled");
    ReportLoadProgress(progress, QStringLiteral("Preprocessing..."));
    if (!HasParserAndRenderer(*config))
        return fail("Failed to preprocess config");
    if (!config->parser()->preprocess()) {
        // A false result caused by cancellation is not a parser fault, so nothing is logged for
        // it.
        if (!cancelled())
            qDebug("Parser failed to preprocess");
        return failedStage("Failed to preprocess config");
    }

    if (cancelled())
        return fail("Cancelled");
    ReportLoadProgress(progress, QStringLiteral("Resolving..."));
    if (!config->resolve())
        return failedStage("Failed to resolve config");

    {
        // The inner scope limits the budget to the two rendering stages. endLoad also runs when
        // one of them returns early.
        const LoadBudget budget(*config->renderer());
        if (cancelled())
            return fail("Cancelled");
        ReportLoadProgress(progress, QStringLiteral("Rendering global variables..."));
        if (!config->renderGlobalVariables(cancelled))
            return failedStage("Failed to render global variables");

        if (cancelled())
            return fail("Cancelled");
        ReportLoadProgress(progress, QStringLiteral("Rendering proxies..."));
        if (!config->renderProxies(cancelled))
            return failedStage("Failed to render proxies");
    }

    if (cancelled())
        return fail("Cancelled");
    ReportLoadProgress(progress, QStringLiteral("Collecting request info..."));
    if (!config->collectRequestsLookUpData())
        return fail("Failed to collect request metadata");

    ReportLoadProgress(progress, QStringLiteral("Done"));
    return config;
}

QFuture<ConfigPtr> LoadConfigFromDataAsync(const QString &data, std::shared_ptr<IConfigParser> parser,
                                           std::shared_ptr<ITemplateEngine> renderer)
{
    // The lambda copies the text and is mutable, so the captured shared pointers can be moved into
    // the load.
    return QtConcurrent::run(QThreadPool::globalInstance(),
                             [data, parser = std::move(parser), renderer = std::move(renderer)](
                                 QPromise<ConfigPtr> &promise) mutable {
                                 promise.addResult(LoadConfigFromData(data, std::move(parser), std::move(renderer),
                                                                      std::nullopt, &promise));
                             });
}

QFuture<ConfigPtr> LoadConfigFromFileAsync(const QString &path, std::shared_ptr<IConfigParser> parser,
                                           std::shared_ptr<ITemplateEngine> renderer)
{
    return QtConcurrent::run(QThreadPool::globalInstance(),
                             [path, parser = std::move(parser), renderer = std::move(renderer)](
                                 QPromise<ConfigPtr> &promise) mutable {
                                 // Sets the progress back to 0 with the reason. No null result is
                                 // added to a cancelled future, which keeps "no result" meaning
                                 // cancelled.
                                 const auto fail = [&promise](const QString &progress) {
                                     promise.setProgressValueAndText(0, progress);
                                     if (!promise.isCanceled())
                                         promise.addResult(ConfigPtr()); // a bare nullptr would pick the pointer overload, which adds no result
                                 };
                                 QFile file(path);
                                 if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
                                     qWarning() << "Failed to open config file:" << path;
                                     return fail(QStringLiteral("File open failed"));
                                 }
                                 const QByteArray bytes = file.readAll();
                                 file.close();
                                 // Decoding would put replacement characters in place of the bad
                                 // bytes, and the next save would write them over the user's file.
                                 if (const std::optional<qsizetype> bad = FirstInvalidUtf8Byte(bytes)) {
                                     // The offending byte is logged as two hex digits next to its
                                     // offset. For example, a byte 0xff at offset 12 logs "byte
                                     // 0xff at offset 12".
                                     qCritical().noquote()
                                         << QStringLiteral("Refused to load %1: it is not valid UTF-8 (byte 0x%2 at offset %3)")
                                                .arg(path)
                                                .arg(uint(static_cast<unsigned char>(bytes[*bad])), 2, 16, QLatin1Char('0'))
                                                .arg(*bad);
                                     return fail(QStringLiteral("File is not valid UTF-8"));
                                 }
                                 // Passing the path lets the config know which file it came from.
                                 ConfigPtr config = LoadConfigFromData(QString::fromUtf8(bytes), std::move(parser),
                                                                       std::move(renderer), path, &promise);
                                 // A configuration without requests still loads; it only produces
                                 // a warning.
                                 if (config && config->requestsLookUpData().isEmpty())
                                     qWarning() << "The service configuration file" << path
                                                << "holds no requests: there is nothing to send";
                                 promise.addResult(std::move(config));
                             });
}

// Rethrowing is the only way to inspect an exception_ptr. QUnhandledException is caught first so
// that its inner exception is unwrapped recursively.
QString ExceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException &e) {
        // Qt wraps every exception that is not a QException.
        if (e.exception())
            return ExceptionText(e.exception());
        return QStringLiteral("Unknown exception");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

std::optional<QString> FutureErrorText(const QFuture<ConfigPtr> &future)
{
    try {
        // waitForFinished is not const, so it runs on a copy that shares the same state. It
        // rethrows the exception the task stored, which is how an error is detected here.
        QFuture<ConfigPtr>(future).waitForFinished();
    } catch (...) {
        return ExceptionText(std::current_exception());
    }
    return std::nullopt;
}

ConfigPtr CreateDefaultConfig(std::optional<QString> path)
{
    // call_once makes the first load thread-safe. If that load fails, builtIn stays null and every
    // later call returns null without trying again.
    static std::once_flag once;
    static ConfigPtr builtIn;
    std::call_once(once, [] {
        // The resource must be registered before the read below can find the file.
        InitServiceConfigResources();
        const std::optional<QString> text = ReadTextFile(QStringLiteral(":/others/service-config-default.txt"));
        if (!text)
            return;
        // With no promise this runs synchronously, with no progress and no cancellation.
        builtIn = LoadConfigFromData(*text, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>(),
                                     std::nullopt, nullptr);
    });
    if (!builtIn)
        return nullptr;
    // Each caller gets its own clone, so changes it makes, such as setting the path, never reach
    // the shared built-in instance.
    ConfigPtr copy = builtIn->clone();
    if (path)
        copy->setPath(*path);
    return copy;
}

bool SaveConfigToFile(const QString &path, ConstConfigPtr config, QString *errorString)
{
    if (!config) {
        qCritical().noquote() << QStringLiteral("Service config is null, cannot save to ") + path;
        if (errorString)
            *errorString = QStringLiteral("there is no service configuration");
        return false;
    }
    // The raw text as loaded or edited is written, not a rebuild from the parsed tree. The Text
    // mode flag lets Qt convert line endings for the platform.
    return WriteFileAtomically(path, config->rawData().toUtf8(), QIODevice::Text, errorString);
}

} // namespace ServiceConfig

std::optional<QString> ReadTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical().noquote() << QStringLiteral("Failed to read file at ") + path;
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

bool HoldsCredentials(const ServiceConfig::Config &config)
{
    // A config with no root returns false without examining any globals.
    return config.root() && !ServiceConfig::CredentialValues(config.root()->globals).isEmpty();
}
