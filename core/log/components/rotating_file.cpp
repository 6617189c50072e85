#include "core/log/components/rotating_file.h"

#include "core/log/private_files.h"
#include "core/log/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace {

const char *SessionKindName(RotatingFileLogComponent::SessionKind kind)
{
    return kind == RotatingFileLogComponent::LogSession ? "LOG SESSION" : "PROGRAM SESSION";
}

} // namespace

RotatingFileLogComponent::RotatingFileLogComponent(QString name, QString filePath,
                                                   std::shared_ptr<ILogFormatter> formatter,
                                                   qint64 maxSize, qint32 maxFiles)
    : ILogComponent(std::move(name), std::move(formatter))
    , m_filePath(std::move(filePath))
    , m_maxSize(maxSize)
    , m_maxFiles(maxFiles)
{
}

RotatingFileLogComponent::~RotatingFileLogComponent()
{
    unregisterComponent();
    closeFile();
}

bool RotatingFileLogComponent::initialize()
{
    if (m_maxFiles < 1) {
        LOG_ERROR("Max file {} < 1", m_maxFiles);
        return false;
    }
    if (m_maxSize < 0) {
        LOG_ERROR("Max size {} < 0", m_maxSize);
        return false;
    }
    const QFileInfo info(m_filePath);
    m_directory = info.path();
    m_baseName = info.completeBaseName();
    m_suffix = info.suffix();
    // A failure shows as the failed open below.
    MakePrivatePath(m_directory);
    if (!openFile(m_filePath))
        return false;
    writeSessionStarted(ProgramSession);
    return true;
}

bool RotatingFileLogComponent::isReady() const
{
    return m_file != nullptr;
}

bool RotatingFileLogComponent::openFile(const QString &path)
{
    closeFile();
    m_opening = true;
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: each line goes to the file in one write, nothing waits in memory.
    const bool opened = OpenPrivateFile(*file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    if (opened) {
        m_size = file->size();
        m_fd = file->handle();
        m_file = std::move(file);
    } else {
        LOG_ERROR("Failed to open file: {}", path);
    }
    m_opening = false;
    return opened;
}

void RotatingFileLogComponent::closeFile()
{
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
}

bool RotatingFileLogComponent::retryDue(const QElapsedTimer &since) const
{
    return !since.isValid() || since.elapsed() >= m_retryInterval.count();
}

bool RotatingFileLogComponent::write(const LogMessage &message)
{
    if (m_opening)
        return false; // the open's own error record, written while it is being reported
    if (!isReady()) {
        // A reopen that failed after a rotation is tried again now and then
        // instead of leaving the file log off for the rest of the run.
        if (!m_reopenPending || !retryDue(m_lastReopenAttempt))
            return false;
        m_lastReopenAttempt.start();
        if (!openFile(m_filePath))
            return false;
        m_reopenPending = false;
        writeSessionStarted(LogSession);
    }
    if (!passesLevel(message))
        return true;

    if (m_size > m_maxSize && !m_rotating
        && (!m_rotationBlocked || retryDue(m_lastRotationAttempt)))
        rotate();
    if (!isReady())
        return false;

    // Written under the manager's sink lock, so one buffer serves every record.
    m_line.clear();
    formatUtf8(message, m_line);
    m_line.push_back('\n');
    writeBytes(m_line);
    return true;
}

void RotatingFileLogComponent::writeBytes(const std::string &bytes)
{
#ifdef Q_OS_UNIX
    // Straight to the descriptor: the file is unbuffered, and QIODevice's
    // layers cost more than the copy they would save.
    const int fd = m_fd;
    const char *data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data += n;
        left -= static_cast<size_t>(n);
        m_size += n;
    }
#else
    const qint64 written = m_file->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written > 0)
        m_size += written;
#endif
}

void RotatingFileLogComponent::rotate()
{
    // The records this logs come back into write(); they must not rotate again.
    m_rotating = true;
    const auto done = qScopeGuard([this] { m_rotating = false; });
    writeSessionEnded(LogSession);
    closeFile();

    const QString first = rotatedFilePath(1);
    // Shift the history only when number 1 is taken: after a failed rename of
    // the live file it is free, and shifting again would only eat history.
    if (QFileInfo::exists(first)) {
        for (int n = m_maxFiles - 1; n >= 1; --n) {
            const QString from = rotatedFilePath(n);
            const QString to = rotatedFilePath(n + 1);
            if (QFileInfo::exists(to))
                QFile::remove(to);
            if (QFileInfo::exists(from))
                renameFile(from, to);
        }
        if (QFileInfo::exists(first))
            QFile::remove(first);
    }
    const bool rotated = renameFile(m_filePath, first);
    m_rotationBlocked = !rotated;
    m_lastRotationAttempt.start();

    if (!openFile(m_filePath)) {
        m_reopenPending = true;
        m_lastReopenAttempt.start();
        return;
    }
    writeSessionStarted(LogSession);
    if (!rotated)
        LOG_WARNING("Failed to rotate log file {}, keeping it and trying again later", m_filePath);
}

bool RotatingFileLogComponent::renameFile(const QString &from, const QString &to)
{
    return QFile::rename(from, to);
}

bool RotatingFileLogComponent::shutdown()
{
    if (isReady())
        writeSessionEnded(ProgramSession);
    closeFile();
    m_reopenPending = false;
    return true;
}

QString RotatingFileLogComponent::rotatedFilePath(int n) const
{
    return QStringLiteral("%1/%2.%3.%4").arg(m_directory, m_baseName, QString::number(n), m_suffix);
}

void RotatingFileLogComponent::writeBanner(SessionKind kind, const char *what)
{
    if (!isReady())
        return;
    const std::string rule(70, '=');
    writeBytes(fmt::format("{} {} {}: {} {}\n", rule, SessionKindName(kind), what,
                           QDateTime::currentDateTime().toString(Qt::ISODate), rule));
}

void RotatingFileLogComponent::writeSessionStarted(SessionKind kind)
{
    writeBanner(kind, "STARTED");
}

void RotatingFileLogComponent::writeSessionEnded(SessionKind kind)
{
    writeBanner(kind, "ENDED");
}
