#pragma once

#include "core/mime_data.h"
#include "core/serial_worker.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// Reads the files a user chose on a worker thread: a file of tens of MiB, and
// decoding its picture, would otherwise hold up the GUI thread for most of a
// second, and a file on a hung mount for ever. An attachment made on the GUI
// thread meanwhile (a screenshot) waits behind the files chosen before it.
// Reports them on the thread that owns the reader, in the order they were
// given, and never waits for a read itself; what must come after the files
// given so far (a send) takes a mark and asks whether the reader is still
// reading up to it. A file is always reported from the event loop, never
// inside read(). What a read made and nobody kept (a file's bytes once
// reported, a decoded picture once previewed, a read that was dropped) is let
// go of on the reading thread, not on the owner's.
class AttachmentReader : public QObject
{
    Q_OBJECT

public:
    // Reads one file off the GUI thread; for an image it decodes the picture
    // into *picture. Runs on the worker thread.
    using ReadFunction = std::function<std::optional<MimeData>(const QString &path, QImage *picture)>;

    explicit AttachmentReader(QObject *parent = nullptr);
    // Waits for no read: what was not reported is dropped, and a read stuck
    // in the kernel is left to end on its own.
    ~AttachmentReader() override = default;

    void read(const QStringList &paths);
    // An attachment that is ready: reported at once when nothing waits,
    // otherwise after the files chosen before it.
    void add(const MimeData &mime);

    // Forgets the latest attachment not reported yet (a file being read, or
    // one waiting behind it), as if it had never been given; false when none.
    bool dropLastAttachment();
    // Something given has not been reported yet; then a chosen file is being read.
    bool isReading() const { return !m_waiting.isEmpty(); }
    // Stands for everything given so far.
    quint64 mark() const { return m_given; }
    // Something given up to mark has been neither reported nor dropped yet.
    // Turns false while the last of it is reported, before what came after.
    bool isReadingUpTo(quint64 mark) const { return !m_waiting.isEmpty() && m_waiting.first().mark <= mark; }

    // Replaces how a file is read (MimeData::readFile with Base64, which an
    // empty function puts back): tests hold a read this way. Reads already
    // asked for keep the old way.
    void setReadFunction(ReadFunction read);

signals:
    // mime is empty when the file could not be attached; the reason is logged.
    void fileRead(const QString &path, const std::optional<MimeData> &mime);
    void attachmentReady(const MimeData &mime);

private:
    struct Waiting
    {
        enum class Kind { File, Attachment };
        Kind kind = Kind::File;
        quint64 mark = 0;
        quint64 id = 0; // a file's read on the worker
        bool arrived = false;
        QString path;
        std::optional<MimeData> mime;
        QImage picture;
    };

    void arrive(quint64 id, std::optional<MimeData> mime, QImage picture);
    // Reports what is ready at the head of the queue, in order.
    void reportArrived();

    ReadFunction m_read;
    QList<Waiting> m_waiting;
    quint64 m_given = 0;
    // A plain thread, not a pool's: a read stuck in the kernel (a hung network
    // mount) can be neither called off nor waited for, so the reader leaves
    // such a thread behind when it goes.
    SerialWorker m_worker{this, SerialWorker::AtEnd::Leave};
};
