#pragma once

#include "core/config/service_config.h"
#include "core/common/operation_status.h"

#include <QFutureWatcher>
#include <QObject>

namespace ServiceConfig {

// Checks service-configuration text in the background (the settings dialog's
// syntax check) and keeps the configuration of the last successful check.
class ConfigLoader : public QObject
{
    Q_OBJECT

public:
    using Status = OperationStatus;

    explicit ConfigLoader(QObject *parent = nullptr);
    ~ConfigLoader() override;

    void loadFromText(const QString &text, std::shared_ptr<IConfigParser> parser,
                      std::shared_ptr<ITemplateEngine> renderer);
    void cancel();
    void setConfig(ConstConfigPtr config);

    Status status() const;
    ConstConfigPtr config() const;

signals:
    void statusChanged(ServiceConfig::ConfigLoader::Status newStatus);

private slots:
    void onLoadingFinished();

private:
    void setStatus(Status status);

    QFutureWatcher<ConfigPtr> m_watcher;
    ConstConfigPtr m_config;
    Status m_status = Status::Idle;
};

} // namespace ServiceConfig
