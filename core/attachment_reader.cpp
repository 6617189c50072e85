#include "core/attachment_reader.h"

#include <QtConcurrent>

AttachmentReader::AttachmentReader(QObject *parent)
    : QObject(parent)
{
    // One thread: the reads finish in the order they were asked for.
    m_pool.setMaxThreadCount(1);
}

AttachmentReader::~AttachmentReader()
{
    m_pool.waitForDone();
}

void AttachmentReader::read(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QFuture<QList<FileRead>> reading = QtConcurrent::run(&m_pool, [paths] {
        QList<FileRead> reads;
        for (const QString &path : paths) {
            FileRead read{path, std::nullopt, {}};
            read.mime = MimeData::readFile(path, true, &read.picture);
            reads.append(std::move(read));
        }
        return reads;
    });
    m_reads.append(reading);
    // Runs on this object's thread once the read has finished; dropped with the object.
    reading.then(this, [this](const QList<FileRead> &) { reportFinished(false); });
}

void AttachmentReader::finish()
{
    reportFinished(true);
}

void AttachmentReader::reportFinished(bool wait)
{
    while (!m_reads.isEmpty() && (wait || m_reads.first().isFinished())) {
        const QList<FileRead> reads = m_reads.takeFirst().result();
        for (FileRead read : reads) {
            if (read.mime)
                read.mime->completePreview(read.picture);
            emit fileRead(read.path, read.mime);
        }
    }
}
