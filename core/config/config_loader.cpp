#include "core/config/config_loader.h"

#include "core/config/service_config_loader.h"

#include <QDebug>
#include <QThreadPool>

#include <utility>

namespace ServiceConfig {

namespace {

// A configuration of thousands of lines takes milliseconds to take apart;
// let a pool thread do it rather than the thread that reports the result.
void ReleaseInBackground(ConstConfigPtr config)
{
    if (!config || config.use_count() > 1)
        return;
    QThreadPool::globalInstance()->start([config = std::move(config)]() mutable { config.reset(); });
}

} // namespace

ConfigLoader::ConfigLoader(QObject *parent)
    : QObject(parent)
{
    m_watcher.setFuture(QFuture<ConfigPtr>());
    connect(&m_watcher, &QFutureWatcher<ConfigPtr>::finished, this, &ConfigLoader::onLoadingFinished);
}

ConfigLoader::~ConfigLoader()
{
    cancel();
    // A check still running ends on its own; nothing reaches this object again.
    m_watcher.disconnect(this);
}

void ConfigLoader::loadFromText(const QString &text, std::shared_ptr<IConfigParser> parser,
                                std::shared_ptr<ITemplateEngine> renderer)
{
    if (m_status == Status::Processing) {
        qWarning("ConfigLoader::loadFromText called while already loading. Cancelling previous operation.");
        m_watcher.cancel();
    }
    setStatus(Status::Processing);
    m_watcher.setFuture(LoadConfigFromDataAsync(text, std::move(parser), std::move(renderer)));
}

void ConfigLoader::cancel()
{
    if (m_status != Status::Processing)
        return;
    qDebug("Is loading, has been canceled");
    m_watcher.cancel();
}

void ConfigLoader::setConfig(ConstConfigPtr config)
{
    cancel();
    m_config = std::move(config);
}

ConfigLoader::Status ConfigLoader::status() const
{
    return m_status;
}

ConstConfigPtr ConfigLoader::config() const
{
    return m_config;
}

void ConfigLoader::onLoadingFinished()
{
    const QFuture<ConfigPtr> future = m_watcher.future();
    // Qt reports a task that threw as canceled too: look for the error first.
    if (const std::optional<QString> error = FutureErrorText(future)) {
        qWarning().noquote() << QStringLiteral("Config check failed: ") + *error;
        setStatus(Status::Failed);
        return;
    }
    if (future.isCanceled() || future.resultCount() == 0) {
        setStatus(Status::Idle);
        return;
    }
    if (ConfigPtr config = future.result()) {
        ConstConfigPtr previous = std::exchange(m_config, std::move(config));
        setStatus(Status::Succeeded);
        ReleaseInBackground(std::move(previous));
    } else {
        setStatus(Status::Failed);
    }
}

void ConfigLoader::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

} // namespace ServiceConfig
