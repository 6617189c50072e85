#pragma once

#include "core/mime_data.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include <optional>

// Reads the files a user chose on a worker thread: a file of tens of MiB, and
// decoding its picture, would otherwise hold up the GUI thread for most of a
// second. Reports every file, with its preview made, on the thread that owns
// the reader, in the order the files were chosen. Whoever uses the attachments
// calls finish() first, so that a file chosen before is never missing.
class AttachmentReader : public QObject
{
    Q_OBJECT

public:
    explicit AttachmentReader(QObject *parent = nullptr);
    // Waits for the file being read; what was not reported yet is dropped.
    ~AttachmentReader() override;

    void read(const QStringList &paths);
    // Waits for every read still running and reports them all before it returns.
    void finish();
    bool isReading() const { return !m_reads.isEmpty(); }

signals:
    // mime is empty when the file could not be attached; the reason is logged.
    void fileRead(const QString &path, const std::optional<MimeData> &mime);

private:
    struct FileRead
    {
        QString path;
        std::optional<MimeData> mime;
        QImage picture;
    };

    void reportFinished(bool wait);

    QThreadPool m_pool;
    QList<QFuture<QList<FileRead>>> m_reads;
};
