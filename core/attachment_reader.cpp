#include "core/attachment_reader.h"

namespace {

std::optional<MimeData> ReadAsBase64(const QString &path, QImage *picture)
{
    return MimeData::readFile(path, true, picture);
}

} // namespace

AttachmentReader::AttachmentReader(QObject *parent)
    : QObject(parent)
    , m_read(ReadAsBase64)
{
}

void AttachmentReader::setReadFunction(ReadFunction read)
{
    m_read = read ? std::move(read) : ReadAsBase64;
}

void AttachmentReader::read(const QStringList &paths)
{
    for (const QString &path : paths) {
        Waiting file;
        file.mark = ++m_given;
        file.path = path;
        file.id = m_worker.post([this, path, read = m_read](quint64 id, const std::atomic<bool> &) {
            QImage picture;
            std::optional<MimeData> mime = read(path, &picture);
            return [this, id, mime = std::move(mime), picture]() mutable {
                arrive(id, std::move(mime), std::move(picture));
            };
        });
        m_waiting.append(file);
    }
}

void AttachmentReader::add(const MimeData &mime)
{
    ++m_given;
    if (m_waiting.isEmpty()) {
        emit attachmentReady(mime);
        return;
    }
    Waiting attachment;
    attachment.kind = Waiting::Kind::Attachment;
    attachment.mark = m_given;
    attachment.mime = mime;
    m_waiting.append(attachment);
}

bool AttachmentReader::dropLastAttachment()
{
    if (m_waiting.isEmpty())
        return false;
    // Not read at all when its turn has not come yet; a read under way ends
    // unreported. What came before it is unchanged: it waits as it did.
    if (m_waiting.last().kind == Waiting::Kind::File)
        m_worker.cancel(m_waiting.last().id);
    m_waiting.removeLast();
    return true;
}

void AttachmentReader::arrive(quint64 id, std::optional<MimeData> mime, QImage picture)
{
    for (Waiting &waiting : m_waiting) {
        if (waiting.kind == Waiting::Kind::File && waiting.id == id) {
            waiting.arrived = true;
            waiting.mime = std::move(mime);
            waiting.picture = std::move(picture);
            reportArrived();
            return;
        }
    }
    // Dropped while it was read.
    m_worker.release(std::make_pair(std::move(mime), std::move(picture)));
}

void AttachmentReader::reportArrived()
{
    while (!m_waiting.isEmpty()) {
        if (m_waiting.first().kind == Waiting::Kind::File && !m_waiting.first().arrived)
            return;
        Waiting next = m_waiting.takeFirst();
        if (next.kind == Waiting::Kind::Attachment) {
            emit attachmentReady(*next.mime);
            continue;
        }
        if (next.mime)
            next.mime->completePreview(next.picture);
        emit fileRead(next.path, next.mime);
        // What the receiver did not keep (all of it, for a file that is
        // dropped) was made on the worker: it is unmapped there.
        m_worker.release(std::make_pair(std::move(next.mime), std::move(next.picture)));
    }
}
