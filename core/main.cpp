#include "core/log/components/colorful_console.h"
#include "core/log/components/rotating_file.h"
#include "core/log/log.h"

#include <QApplication>
#include <QStandardPaths>

#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Request bodies carry screenshots of many megabytes. By default glibc
    // maps each such buffer afresh and returns it on free, so every request
    // pays for faulting in its memory again; keep freed memory for reuse.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Quillbeck"));

    LogManager &logManager = LogManager::instance();

    std::unique_ptr<ColorfulConsoleLogComponent> consoleLog;
    if (IsStandardOutputUsable()) {
        consoleLog = std::make_unique<ColorfulConsoleLogComponent>(
            QStringLiteral("ColorfulConsoleLog"),
            MakeFmtLogFormatter(QStringLiteral("[{timestamp}] [{level}] [{function}] [{line}]: {message}")));
        if (logManager.addComponent(consoleLog.get()))
            LOG_DEBUG << "Initialized console log component";
        else
            LOG_WARNING << "Failed to add console log component";
    } else {
        LOG_DEBUG << "No console attached";
    }

    const QString logPath =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logs/app.log");
    auto fileLog = std::make_unique<RotatingFileLogComponent>(
        QStringLiteral("FileLog"), logPath,
        MakeFmtLogFormatter(QStringLiteral("[{timestamp}] [{level}] [{file}] [{function}] [{line}] {message}")),
        10 * 1024 * 1024, 5);
    if (logManager.addComponent(fileLog.get()))
        LOG_DEBUG << "Initialized file log component, path: " << logPath;
    else
        LOG_ERROR << "Failed to add rotating file log component";

    logManager.initialize(LogManager::Settings{});
    LOG_INFO << "Quillbeck started";

    const int status = app.exec();

    logManager.shutdown();
    return status;
}
