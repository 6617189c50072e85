#pragma once

#include "core/log/log_component.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <memory>
#include <string>

class QFile;

// Appends every record as one line to a log file, marks the start and end of
// each run and of each file with banner lines, and rotates the file into
// numbered older files (name.1.suffix newest … name.N.suffix oldest) when it
// has grown beyond the maximum size.
class RotatingFileLogComponent : public ILogComponent
{
public:
    enum SessionKind { LogSession = 0, ProgramSession = 1 };

    RotatingFileLogComponent(QString name, QString filePath,
                             std::shared_ptr<ILogFormatter> formatter, qint64 maxSize,
                             qint32 maxFiles);
    ~RotatingFileLogComponent() override;

    bool initialize() override;
    bool write(const LogMessage &message) override;
    bool isReady() const override;
    bool shutdown() override;

    QString rotatedFilePath(int n) const;
    const QString &filePath() const { return m_filePath; }

    // How long the sink waits before it tries again to reopen the live file
    // after a failed reopen, or to rotate after a failed rename.
    void setRetryInterval(std::chrono::milliseconds interval) { m_retryInterval = interval; }

protected:
    bool openFile(const QString &path);
    void writeSessionStarted(SessionKind kind);
    void writeSessionEnded(SessionKind kind);
    // The rename step of a rotation; a separate step so that its failure can be shown.
    virtual bool renameFile(const QString &from, const QString &to);

private:
    void rotate();
    void closeFile();
    void writeBytes(const std::string &bytes);
    void writeBanner(SessionKind kind, const char *what);
    bool retryDue(const QElapsedTimer &since) const;

    QString m_filePath;
    QString m_directory;
    QString m_baseName;
    QString m_suffix;
    qint64 m_maxSize;
    qint32 m_maxFiles;
    std::unique_ptr<QFile> m_file;
    qint64 m_size = 0;
    int m_fd = -1;
    std::string m_line;

    bool m_opening = false;
    bool m_rotating = false;
    bool m_reopenPending = false;     // the live file could not be reopened after a rotation
    QElapsedTimer m_lastReopenAttempt;
    bool m_rotationBlocked = false;   // renaming the live file failed; history is left alone
    QElapsedTimer m_lastRotationAttempt;
    std::chrono::milliseconds m_retryInterval{5000};
};
