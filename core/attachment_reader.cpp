#include "core/attachment_reader.h"

#include <QMetaObject>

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
    if (m_waiting.isEmpty()) {
        emit attachmentReady(mime);
        return;
    }
    Waiting attachment;
    attachment.kind = Waiting::Kind::Attachment;
    attachment.mime = mime;
    m_waiting.append(attachment);
}

void AttachmentReader::afterReads(std::function<void()> call)
{
    if (m_waiting.isEmpty()) {
        call();
        return;
    }
    Waiting waiting;
    waiting.kind = Waiting::Kind::Call;
    waiting.call = std::move(call);
    m_waiting.append(std::move(waiting));
}

bool AttachmentReader::cancelLastCall()
{
    for (qsizetype i = m_waiting.size() - 1; i >= 0; --i) {
        if (m_waiting[i].kind == Waiting::Kind::Call) {
            m_waiting.removeAt(i);
            return true;
        }
    }
    return false;
}

bool AttachmentReader::dropLastAttachment()
{
    qsizetype last = m_waiting.size() - 1;
    while (last >= 0 && m_waiting[last].kind == Waiting::Kind::Call)
        --last;
    if (last < 0)
        return false;
    // Not read at all when its turn has not come yet; a read under way ends
    // unreported.
    if (m_waiting[last].kind == Waiting::Kind::File)
        m_worker.cancel(m_waiting[last].id);
    m_waiting.removeAt(last);
    // A call that waited only for the dropped file may go now, from the event loop.
    QMetaObject::invokeMethod(this, &AttachmentReader::reportArrived, Qt::QueuedConnection);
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
        switch (next.kind) {
        case Waiting::Kind::File:
            if (next.mime)
                next.mime->completePreview(next.picture);
            emit fileRead(next.path, next.mime);
            // What the receiver did not keep (all of it, for a file that is
            // dropped) was made on the worker: it is unmapped there.
            m_worker.release(std::make_pair(std::move(next.mime), std::move(next.picture)));
            break;
        case Waiting::Kind::Attachment:
            emit attachmentReady(*next.mime);
            break;
        case Waiting::Kind::Call:
            next.call();
            break;
        }
    }
}
