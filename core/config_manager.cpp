/*
 * Keeps one application configuration and one service configuration, each in a state with its own
 * read-write lock, current pointer, path, running future and generation counter. Loads go through
 * loadConfigImpl, which runs the loader on the calling thread, or through loadConfigAsyncImpl,
 * which starts a future and hands it to chainPublication. Both kinds of load bump the generation
 * under the lock and store their result only if no newer load has bumped it since. Every store,
 * from a load or a set call, pins credentials with the log while holding the lock, logs any pin
 * failure after releasing it, then emits the loaded signal. Failures emit the failed signal with a
 * FailureReason, and saves emit saved or failed.
 */
#include "core/config_manager.h"

#include "core/config/request_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/log/log.h"
#include "core/log/secrets/log_secrets.h"

#include <QException>
#include <QReadLocker>
#include <QWriteLocker>

#include <exception>
#include <new>
#include <optional>

namespace {

// The text of an exception that left a future. Qt wraps anything that is not
// a QException into QUnhandledException, whose own what() says nothing.
QString describeException(const std::exception &error)
{
    // Only a QUnhandledException that holds a stored exception is unwrapped; anything else,
    // including a wrapper with nothing stored, reports its own what().
    const auto *wrapped = dynamic_cast<const QUnhandledException *>(&error);
    if (!wrapped || !wrapped->exception())
        return QString::fromUtf8(error.what());
    try {
        // Rethrowing is the only way to reach the stored exception's type; a non-standard
        // exception falls through to the generic text.
        std::rethrow_exception(wrapped->exception());
    } catch (const std::exception &inner) {
        return QString::fromUtf8(inner.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

// The service configuration in use keeps its credentials known to the log
// whatever is checked or loaded after it; the one before it no longer does.
// Called where the configuration is stored, under its lock, so that two
// stores pin in the order they happen. Never throws: the configuration is
// stored and announced whatever happens here; what failed (memory ran out)
// is returned for the caller to log once the lock is released.
std::optional<QString> PinSecretsOf(const AppConfig::ConfigPtr &) noexcept
{
    // Nothing is pinned for the application configuration; this overload lets the shared templates
    // call PinSecretsOf for either state.
    return std::nullopt;
}

std::optional<QString> PinSecretsOf(const ServiceConfig::ConfigPtr &config) noexcept
{
    try {
        // A null configuration or one without a root pins nothing and counts as success.
        if (config && config->root()) {
            LogSecrets::instance().pinConfigurationSecrets(
                ServiceConfig::ForTheLog(ServiceConfig::CredentialValues(config->root()->globals)));
        }
        return std::nullopt;
    } catch (const std::bad_alloc &) {
        // Literals: nothing may be allocated here.
        return QStringLiteral("out of memory");
    } catch (...) {
        return QStringLiteral("unexpected exception");
    }
}

// Logged once the configuration's lock is free: a sink may read it.
void ReportPinFailure(const QString &name, const std::optional<QString> &failure) noexcept
{
    // nullopt means pinning worked or was skipped, so there is nothing to log.
    if (!failure)
        return;
    try {
        LOG_ERROR("The {} in use is stored, but the log could not pin its secrets: {}", name, *failure);
    } catch (...) {
        // Memory is short: the store and its signal matter more than this line.
    }
}

} // namespace

// Member-function pointers to each kind's three signals, so one template emits appConfigLoaded or
// serviceConfigLoaded through this->*signalSet.loaded.
const ConfigManager::Signals<ConfigManager::AppState> ConfigManager::s_appSignals{
    &ConfigManager::appConfigLoaded, &ConfigManager::appConfigSaved, &ConfigManager::appConfigFailed};

const ConfigManager::Signals<ConfigManager::ServiceState> ConfigManager::s_serviceSignals{
    &ConfigManager::serviceConfigLoaded, &ConfigManager::serviceConfigSaved, &ConfigManager::serviceConfigFailed};

ConfigManager::ConfigManager()
    : m_appLoader(AppConfig::LoadConfigFromFile)
    , m_appAsyncLoader(AppConfig::LoadConfigFromFileAsync)
{
    // Registered so these types can be carried by queued signal connections.
    qRegisterMetaType<AppConfig::ConstConfigPtr>();
    qRegisterMetaType<ServiceConfig::ConstConfigPtr>();
    qRegisterMetaType<ConfigManager::FailureReason>();
}

ConfigManager::~ConfigManager() = default;

ConfigManager *ConfigManager::instance()
{
    // A function-local static is created on first call, thread-safely, and destroyed at program
    // exit.
    static ConfigManager manager;
    return &manager;
}

AppConfig::ConstConfigPtr ConfigManager::appConfig() const
{
    return configImpl(m_appState);
}

bool ConfigManager::loadAppConfig(const QString &path, AppConfig::ConfigLoadMode mode, bool force)
{
    // The lambda captures path and mode by reference; it runs inside loadConfigImpl before this
    // call returns, so the references stay valid.
    return loadConfigImpl(m_appState, path, force, [&] { return m_appLoader(path, mode); }, s_appSignals);
}

bool ConfigManager::loadAppConfigAsync(const QString &path, AppConfig::ConfigLoadMode mode, bool force)
{
    // The lambda only starts the load and returns its future, and it runs before
    // loadConfigAsyncImpl returns.
    return loadConfigAsyncImpl(m_appState, path, force, [&] { return m_appAsyncLoader(path, mode); }, s_appSignals);
}

bool ConfigManager::cancelAppConfigLoading()
{
    return cancelConfigLoadingImpl(m_appState);
}

bool ConfigManager::saveAppConfig(const QString &path, QString *errorString)
{
    return saveConfigImpl(m_appState, path, AppConfig::SaveConfigToFile, s_appSignals, errorString);
}

void ConfigManager::setAppConfig(const AppConfig::ConstConfigPtr &config)
{
    Q_ASSERT(config);
    // The const pointer is copied into a new Config because the state holds a mutable pointer.
    storeConfig(m_appState, std::make_shared<AppConfig::Config>(*config), s_appSignals);
}

void ConfigManager::setAppConfig(const AppConfig::ConfigPtr &config)
{
    Q_ASSERT(config);
    storeConfig(m_appState, config, s_appSignals);
}

ServiceConfig::ConstConfigPtr ConfigManager::serviceConfig() const
{
    return configImpl(m_serviceState);
}

bool ConfigManager::loadServiceConfigFromFileAsync(const QString &path,
                                                   std::shared_ptr<ServiceConfig::IConfigParser> parser,
                                                   std::shared_ptr<ServiceConfig::ITemplateEngine> engine, bool force)
{
    // parser and engine are moved out of this function's parameters; the lambda runs once, during
    // this call.
    return loadConfigAsyncImpl(
        m_serviceState, path, force,
        [&] { return ServiceConfig::LoadConfigFromFileAsync(path, std::move(parser), std::move(engine)); },
        s_serviceSignals);
}

bool ConfigManager::loadServiceConfigFromDataAsync(const QString &text,
                                                   std::shared_ptr<ServiceConfig::IConfigParser> parser,
                                                   std::shared_ptr<ServiceConfig::ITemplateEngine> engine, bool force)
{
    // A load from text has no file, so an empty path is stored and carried by the signals.
    return loadConfigAsyncImpl(
        m_serviceState, QString(), force,
        [&] { return ServiceConfig::LoadConfigFromDataAsync(text, std::move(parser), std::move(engine)); },
        s_serviceSignals);
}

bool ConfigManager::cancelServiceConfigLoading()
{
    return cancelConfigLoadingImpl(m_serviceState);
}

bool ConfigManager::saveServiceConfig(const QString &path, QString *errorString)
{
    return saveConfigImpl(m_serviceState, path, ServiceConfig::SaveConfigToFile, s_serviceSignals, errorString);
}

void ConfigManager::setServiceConfig(const ServiceConfig::ConstConfigPtr &config)
{
    Q_ASSERT(config);
    // clone() supplies the mutable copy the state needs, as the const setAppConfig does.
    storeConfig(m_serviceState, config->clone(), s_serviceSignals);
}

void ConfigManager::setServiceConfig(const ServiceConfig::ConfigPtr &config)
{
    Q_ASSERT(config);
    storeConfig(m_serviceState, config, s_serviceSignals);
}

template <typename State>
typename State::ConstPtr ConfigManager::configImpl(const State &state) const
{
    // Returns a copy of the shared pointer, so the caller keeps the configuration alive even after
    // a later store replaces it.
    QReadLocker locker(&state.lock);
    return state.config;
}

template <typename State>
void ConfigManager::storeConfig(State &state, const typename State::Ptr &config, const Signals<State> &signalSet)
{
    std::optional<QString> pinFailure;
    {
        QWriteLocker locker(&state.lock);
        // A direct store neither bumps the generation nor sets the path, so a load still running
        // will replace this configuration when it publishes.
        state.config = config;
        // Pinning under the lock makes two concurrent stores pin in the order they replaced the
        // pointer.
        pinFailure = PinSecretsOf(config);
    }
    ReportPinFailure(state.name, pinFailure);
    // Emitted after the lock is released, so slots may read the configuration without blocking on
    // the non-recursive lock.
    emit(this->*signalSet.loaded)(config);
}

template <typename State, typename Loader>
bool ConfigManager::loadConfigImpl(State &state, const QString &path, bool force, const Loader &loader,
                                   const Signals<State> &signalSet)
{
    quint64 generation = 0;
    {
        QWriteLocker locker(&state.lock);
        // Only a running asynchronous load is checked; overlapping synchronous loads are settled
        // by the generation alone.
        if (state.future.isRunning()) {
            if (!force) {
                locker.unlock();
                LOG_WARNING("Ignoring {} loading request, already in progress.", state.name);
                emit(this->*signalSet.failed)(path, Reason_AlreadyLoading);
                return false;
            }
            // The cancelled load's chain then reports it as canceled or, if it finished anyway, as
            // superseded.
            state.future.cancel();
        }
        // Bumping the generation makes every earlier load stale: a load holding 3 is dropped once
        // this one takes 4.
        generation = ++state.generation;
    }

    typename State::Ptr config;
    try {
        // The loader runs without the lock, so readers and other loads are not held up while it
        // works.
        config = loader();
    } catch (const std::exception &error) {
        LOG_ERROR("Exception raised during {} loading from {}: {}", state.name, path, describeException(error));
        emit(this->*signalSet.failed)(path, Reason_ExceptionRaised);
        return false;
    }
    if (!config) {
        LOG_ERROR("Failed to load {} at {}", state.name, path);
        emit(this->*signalSet.failed)(path, Reason_Other);
        return false;
    }

    std::optional<QString> pinFailure;
    {
        QWriteLocker locker(&state.lock);
        // Another load began while this loader ran; that one wins even if it has not finished yet.
        if (state.generation != generation) {
            locker.unlock();
            reportSuperseded(state, path, signalSet);
            return false;
        }
        state.config = config;
        state.path = path;
        pinFailure = PinSecretsOf(config);
    }
    ReportPinFailure(state.name, pinFailure);
    emit(this->*signalSet.loaded)(config);
    return true;
}

template <typename State, typename Loader>
bool ConfigManager::loadConfigAsyncImpl(State &state, const QString &path, bool force, const Loader &loader,
                                        const Signals<State> &signalSet)
{
    QFuture<typename State::Ptr> future;
    quint64 generation = 0;
    {
        QWriteLocker locker(&state.lock);
        if (state.future.isRunning()) {
            if (!force) {
                locker.unlock();
                LOG_WARNING("Ignoring {} loading request from {}, already in progress", state.name, path);
                emit(this->*signalSet.failed)(path, Reason_AlreadyLoading);
                return false;
            }
            state.future.cancel();
        }
        // Only exceptions from starting the load are caught here; those raised inside the task
        // reach onFailed.
        try {
            future = loader();
        } catch (const std::exception &error) {
            locker.unlock();
            LOG_ERROR("Exception raised during {} loading from {}: {}", state.name, path,
                      describeException(error));
            emit(this->*signalSet.failed)(path, Reason_ExceptionRaised);
            return false;
        }
        // From here on, cancel calls and isRunning checks apply to this load.
        state.future = future;
        generation = ++state.generation;
    }
    // Chained only after the lock is released: when the loader has already
    // finished, Qt runs the chain at once on this thread, and publishing takes
    // the same (non-recursive) lock.
    chainPublication(state, path, generation, future, signalSet);
    return true;
}

template <typename State>
void ConfigManager::chainPublication(State &state, const QString &path, quint64 generation,
                                     QFuture<typename State::Ptr> future, const Signals<State> &signalSet)
{
    using Ptr = typename State::Ptr;
    // The stages run one after another on the thread that finished the loader.
    // Qt still runs the next stage after a cancellation or failure handler, so
    // the flag keeps a load from being reported twice or published after all.
    auto reported = std::make_shared<bool>(false);

    // The future returned by then() is discarded; publication happens entirely inside the
    // continuations.
    future
        .onCanceled([this, &state, path, signalSet, reported]() -> Ptr {
            *reported = true;
            LOG_WARNING("Future of config {} has been canceled", state.name);
            emit(this->*signalSet.failed)(path, Reason_Canceled);
            // The null result passes to the later stages, which see the flag and stop.
            return nullptr;
        })
        .onFailed([this, &state, path, signalSet, reported](const std::exception &error) -> Ptr {
            // The flag keeps this stage from reporting a load again after the cancellation stage
            // has.
            if (!*reported) {
                *reported = true;
                LOG_ERROR("Future of config {} has exception raised: {}", state.name, describeException(error));
                emit(this->*signalSet.failed)(path, Reason_ExceptionRaised);
            }
            return nullptr;
        })
        .then(QtFuture::Launch::Sync, [this, &state, path, generation, signalSet, reported](Ptr config) {
            // Either handler set the flag, so nothing is published or emitted.
            if (*reported)
                return;
            std::optional<QString> pinFailure;
            {
                // Checked and stored under one lock. A newer load may have
                // started once this one's task had finished, and even have
                // published already: this older result must not replace it.
                QWriteLocker locker(&state.lock);
                // For example, load A with generation 1 finishes after a forced load B took 2: A
                // is dropped and reported as canceled, whatever B's outcome.
                if (state.generation != generation) {
                    locker.unlock();
                    reportSuperseded(state, path, signalSet);
                    return;
                }
                // A null result passes the generation check first, so a stale failure is reported
                // as superseded rather than as a load failure.
                if (config) {
                    state.config = config;
                    state.path = path;
                    pinFailure = PinSecretsOf(config);
                }
            }
            ReportPinFailure(state.name, pinFailure);
            if (!config) {
                LOG_ERROR("Config ({}) loading failed at path <{}>.", state.name, path);
                emit(this->*signalSet.failed)(path, Reason_Other);
                return;
            }
            emit(this->*signalSet.loaded)(config);
        });
}

template <typename State>
void ConfigManager::reportSuperseded(const State &state, const QString &path, const Signals<State> &signalSet)
{
    LOG_WARNING("Dropping {} loaded from {}: a newer load has started", state.name, path);
    emit(this->*signalSet.failed)(path, Reason_Canceled);
}

template <typename State>
bool ConfigManager::cancelConfigLoadingImpl(State &state)
{
    QWriteLocker locker(&state.lock);
    // A future that finished, never started or was already cancelled yields false and is only
    // logged at debug level.
    if (state.future.isCanceled() || !state.future.isRunning()) {
        LOG_DEBUG("Config {} not running or already canceled", state.name);
        return false;
    }
    // The generation stays as it is; the chain's onCanceled stage emits the failure.
    state.future.cancel();
    LOG_DEBUG("Config {} canceled", state.name);
    return true;
}

template <typename State, typename Saver>
bool ConfigManager::saveConfigImpl(State &state, const QString &path, const Saver &saver,
                                   const Signals<State> &signalSet, QString *errorString)
{
    // A snapshot taken under the read lock; saving runs without the lock, so a concurrent store
    // does not change what is written.
    const typename State::ConstPtr config = configImpl(state);
    if (!config) {
        LOG_ERROR("Failed to save {} at {}", state.name, path);
        // errorString may be null, and then the reason reaches only the log.
        if (errorString)
            *errorString = QStringLiteral("there is no %1 to save").arg(state.name);
        emit(this->*signalSet.failed)(path, Reason_ConfigNotSet);
        return false;
    }
    QString reason;
    // The saver returns its failure text through reason, which is logged and copied to
    // errorString.
    if (!saver(path, config, &reason)) {
        LOG_ERROR("Failed to save {} at {}: {}", state.name, path, reason);
        if (errorString)
            *errorString = reason;
        emit(this->*signalSet.failed)(path, Reason_Other);
        return false;
    }
    LOG_INFO("Successfully saved {} at {}", state.name, path);
    // Carries the configuration that was written, which a concurrent store may already have
    // replaced.
    emit(this->*signalSet.saved)(config);
    return true;
}
