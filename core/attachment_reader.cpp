#include "core/attachment_reader.h"

#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The reading thread and what it shares with the reader. A plain thread, not
// a pool's: a read stuck in the kernel (a hung network mount) can be neither
// cancelled nor waited for, so the reader leaves such a thread behind when it
// goes, and the thread keeps this part alive until its read returns.
struct AttachmentReader::Worker
{
    struct Job
    {
        quint64 id = 0;
        QString path;
        ReadFunction read;
    };

    static void run(const std::shared_ptr<Worker> &worker);

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    // Where results go; null once the reader is gone. Guarded by mutex, which
    // the reader's destructor takes, so a result is never posted to a
    // destroyed reader.
    AttachmentReader *reader = nullptr;
    bool reading = false;
    std::thread thread;
};

void AttachmentReader::Worker::run(const std::shared_ptr<Worker> &worker)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(worker->mutex);
            worker->wake.wait(lock, [&] { return !worker->reader || !worker->jobs.empty(); });
            if (!worker->reader)
                return;
            job = std::move(worker->jobs.front());
            worker->jobs.pop_front();
            worker->reading = true;
        }
        QImage picture;
        std::optional<MimeData> mime = job.read(job.path, &picture);

        const std::lock_guard lock(worker->mutex);
        worker->reading = false;
        AttachmentReader *reader = worker->reader;
        if (!reader)
            return;
        QMetaObject::invokeMethod(
            reader, [reader, id = job.id, mime = std::move(mime), picture] { reader->arrive(id, mime, picture); },
            Qt::QueuedConnection);
    }
}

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

AttachmentReader::~AttachmentReader()
{
    if (!m_worker)
        return;
    bool reading = false;
    {
        const std::lock_guard lock(m_worker->mutex);
        m_worker->reader = nullptr;
        m_worker->jobs.clear();
        reading = m_worker->reading;
    }
    m_worker->wake.notify_all();
    // An idle thread ends at once; one in a read ends when the read returns,
    // which may be never.
    if (reading)
        m_worker->thread.detach();
    else
        m_worker->thread.join();
}

void AttachmentReader::setReadFunction(ReadFunction read)
{
    m_read = read ? std::move(read) : ReadAsBase64;
}

void AttachmentReader::read(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    if (!m_worker) {
        m_worker = std::make_shared<Worker>();
        m_worker->reader = this;
        m_worker->thread = std::thread(&Worker::run, m_worker);
    }
    {
        const std::lock_guard lock(m_worker->mutex);
        for (const QString &path : paths) {
            Waiting file;
            file.id = ++m_nextId;
            file.path = path;
            m_waiting.append(file);
            m_worker->jobs.push_back({file.id, path, m_read});
        }
    }
    m_worker->wake.notify_one();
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
    if (m_waiting[last].kind == Waiting::Kind::File) {
        // Not read at all when its turn has not come yet; a read under way
        // ends unreported.
        const std::lock_guard lock(m_worker->mutex);
        std::erase_if(m_worker->jobs, [id = m_waiting[last].id](const Worker::Job &job) { return job.id == id; });
    }
    m_waiting.removeAt(last);
    // A call that waited only for the dropped file may go now, from the event loop.
    QMetaObject::invokeMethod(this, &AttachmentReader::reportArrived, Qt::QueuedConnection);
    return true;
}

void AttachmentReader::arrive(quint64 id, std::optional<MimeData> mime, const QImage &picture)
{
    for (Waiting &waiting : m_waiting) {
        if (waiting.kind == Waiting::Kind::File && waiting.id == id) {
            waiting.arrived = true;
            waiting.mime = std::move(mime);
            waiting.picture = picture;
            reportArrived();
            return;
        }
    }
    // Dropped while it was read.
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
