#pragma once

#include "core/config/service_config.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace ServiceConfig {

// Progress of one staged load: the step counter and, for an asynchronous
// load, the promise of the running task.
struct LoadProgress
{
    QPromise<ConfigPtr> *promise = nullptr;
    int step = 0;
};

// Adds one step, logs the text and hands it to the promise.
void ReportLoadProgress(LoadProgress &progress, const QString &text);

// Runs every loading stage over the text. Null when a stage fails or the
// promise has been cancelled. Exceptions that the parser raises pass through.
ConfigPtr LoadConfigFromData(const QString &data, std::shared_ptr<IConfigParser> parser,
                             std::shared_ptr<ITemplateEngine> renderer,
                             std::optional<QString> path, QPromise<ConfigPtr> *promise);

// Both run the staged load on the global thread pool. The future carries one
// result (null on failure), none when cancelled, or the exception a stage raised.
QFuture<ConfigPtr> LoadConfigFromDataAsync(const QString &data, std::shared_ptr<IConfigParser> parser,
                                           std::shared_ptr<ITemplateEngine> renderer);
QFuture<ConfigPtr> LoadConfigFromFileAsync(const QString &path, std::shared_ptr<IConfigParser> parser,
                                           std::shared_ptr<ITemplateEngine> renderer);

// The text of an exception a finished future carries, unwrapped from Qt's
// QUnhandledException; none when the future holds no exception. Qt 6.4 also
// reports such a future as canceled, so ask this before isCanceled().
std::optional<QString> FutureErrorText(const QFuture<ConfigPtr> &future);
// The explanation of an exception, looking through QUnhandledException.
QString ExceptionText(std::exception_ptr error);

// A clone of the built-in configuration (loaded once per process); null when
// the built-in configuration does not load.
ConfigPtr CreateDefaultConfig(std::optional<QString> path = std::nullopt);

// Writes the configuration's text atomically; false (after a log line) on any
// failure, with the reason in `errorString`.
bool SaveConfigToFile(const QString &path, ConstConfigPtr config, QString *errorString = nullptr);

} // namespace ServiceConfig

// The whole file (or resource) as UTF-8 text; none when it cannot be opened.
std::optional<QString> ReadTextFile(const QString &path);

// Whether a loaded configuration gives a key to one of its credential-named
// globals (a non-blank text value; the built-in one leaves them empty).
bool HoldsCredentials(const ServiceConfig::Config &config);
