#pragma once

#include "core/config/app_config.h"
#include "core/config/service_config.h"

#include <QFuture>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

#include <functional>
#include <memory>

class TestConfigManager;

// Owns the application settings and the service configuration: loads them
// (on the caller's thread or the global thread pool), cancels loads, saves
// them and publishes every new configuration. A published configuration is
// never changed, only replaced.
class ConfigManager : public QObject
{
    Q_OBJECT

public:
    enum FailureReason {
        Reason_WrongArgument,
        Reason_ConfigNotSet,
        Reason_AlreadyLoading,
        Reason_Canceled,
        Reason_ExceptionRaised,
        Reason_Other,
        Reason_Max
    };
    Q_ENUM(FailureReason)

    static ConfigManager *instance();
    ~ConfigManager() override;

    AppConfig::ConstConfigPtr appConfig() const;

    bool loadAppConfig(const QString &path, AppConfig::ConfigLoadMode mode, bool force = false);
    bool loadAppConfigAsync(const QString &path, AppConfig::ConfigLoadMode mode, bool force = false);
    bool cancelAppConfigLoading();
    // False after a failure signal; `errorString` then says why the file was not written.
    bool saveAppConfig(const QString &path, QString *errorString = nullptr);
    // Stores a copy; the caller's record is never kept.
    void setAppConfig(const AppConfig::ConstConfigPtr &config);
    // Stores this very record.
    void setAppConfig(const AppConfig::ConfigPtr &config);

    ServiceConfig::ConstConfigPtr serviceConfig() const;

    // The parser and the engine belong to the load; give each load new ones.
    bool loadServiceConfigFromFileAsync(const QString &path, std::shared_ptr<ServiceConfig::IConfigParser> parser,
                                        std::shared_ptr<ServiceConfig::ITemplateEngine> engine, bool force = false);
    // A configuration loaded from text has an empty path.
    bool loadServiceConfigFromDataAsync(const QString &text, std::shared_ptr<ServiceConfig::IConfigParser> parser,
                                        std::shared_ptr<ServiceConfig::ITemplateEngine> engine, bool force = false);
    bool cancelServiceConfigLoading();
    bool saveServiceConfig(const QString &path, QString *errorString = nullptr);
    // Stores a clone with its own parser and engine.
    void setServiceConfig(const ServiceConfig::ConstConfigPtr &config);
    // Stores this very configuration.
    void setServiceConfig(const ServiceConfig::ConfigPtr &config);

signals:
    void appConfigLoaded(const AppConfig::ConstConfigPtr &config);
    void appConfigSaved(const AppConfig::ConstConfigPtr &config);
    void appConfigFailed(const QString &path, ConfigManager::FailureReason reason);
    void serviceConfigLoaded(const ServiceConfig::ConstConfigPtr &config);
    void serviceConfigSaved(const ServiceConfig::ConstConfigPtr &config);
    void serviceConfigFailed(const QString &path, ConfigManager::FailureReason reason);

private:
    friend class TestConfigManager; // swaps the loaders to reach their failure paths

    template <typename ConfigPtrT, typename ConstConfigPtrT>
    struct ConfigState
    {
        using Ptr = ConfigPtrT;
        using ConstPtr = ConstConfigPtrT;

        explicit ConfigState(const QString &stateName) : name(stateName) {}

        const QString name;
        QString path;
        Ptr config;
        mutable QReadWriteLock lock;
        QFuture<Ptr> future;
        // Counts the loads started; a load publishes only while it is the newest.
        quint64 generation = 0;
    };
    using AppState = ConfigState<AppConfig::ConfigPtr, AppConfig::ConstConfigPtr>;
    using ServiceState = ConfigState<ServiceConfig::ConfigPtr, ServiceConfig::ConstConfigPtr>;

    template <typename State>
    struct Signals
    {
        void (ConfigManager::*loaded)(const typename State::ConstPtr &);
        void (ConfigManager::*saved)(const typename State::ConstPtr &);
        void (ConfigManager::*failed)(const QString &, ConfigManager::FailureReason);
    };

    ConfigManager();

    template <typename State>
    typename State::ConstPtr configImpl(const State &state) const;
    template <typename State, typename Loader>
    bool loadConfigImpl(State &state, const QString &path, bool force, const Loader &loader,
                        const Signals<State> &signalSet);
    template <typename State, typename Loader>
    bool loadConfigAsyncImpl(State &state, const QString &path, bool force, const Loader &loader,
                             const Signals<State> &signalSet);
    template <typename State>
    void chainPublication(State &state, const QString &path, quint64 generation, QFuture<typename State::Ptr> future,
                          const Signals<State> &signalSet);
    template <typename State>
    void reportSuperseded(const State &state, const QString &path, const Signals<State> &signalSet);
    template <typename State>
    bool cancelConfigLoadingImpl(State &state);
    template <typename State, typename Saver>
    bool saveConfigImpl(State &state, const QString &path, const Saver &saver, const Signals<State> &signalSet,
                        QString *errorString);
    template <typename State>
    void storeConfig(State &state, const typename State::Ptr &config, const Signals<State> &signalSet);

    static const Signals<AppState> s_appSignals;
    static const Signals<ServiceState> s_serviceSignals;

    AppState m_appState{QStringLiteral("App Config")};
    ServiceState m_serviceState{QStringLiteral("Service Config")};

    // The loaders behind the app-settings loads; tests replace them.
    std::function<AppConfig::ConfigPtr(const QString &, AppConfig::ConfigLoadMode)> m_appLoader;
    std::function<QFuture<AppConfig::ConfigPtr>(const QString &, AppConfig::ConfigLoadMode)> m_appAsyncLoader;
};
