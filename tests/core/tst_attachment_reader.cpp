#include "core/attachment_reader.h"
#include "tests/support/event_loop.h"
#include "tests/support/held_calls.h"
#include "tests/support/held_reads.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>
#include <vector>

// What the reader reported, in order: "file:<name>" (or "refused:<name>") and
// "attachment:<name>"; "caught up" once nothing given up to the watched mark
// is waiting any more.
class Reports : public QObject
{
public:
    explicit Reports(AttachmentReader *reader)
        : m_reader(reader)
    {
        connect(reader, &AttachmentReader::fileRead, this, [this](const QString &path, const std::optional<MimeData> &mime) {
            note((mime ? QStringLiteral("file:") : QStringLiteral("refused:")) + QFileInfo(path).fileName());
        });
        connect(reader, &AttachmentReader::attachmentReady, this,
                [this](const MimeData &mime) { note(QStringLiteral("attachment:") + mime.sourceName); });
    }
    void watch(quint64 mark) { m_mark = mark; }

    QStringList events;

private:
    void note(const QString &event)
    {
        events << event;
        if (m_mark && !m_reader->isReadingUpTo(*m_mark)) {
            events << QStringLiteral("caught up");
            m_mark.reset();
        }
    }

    AttachmentReader *m_reader;
    std::optional<quint64> m_mark;
};

class TestAttachmentReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void reportsInTheOrderGiven();
    void forgetsWhatWaits();
    void goesWithoutWaitingForARead();
    void letsGoOfWhatItMadeOnItsThread_data();
    void letsGoOfWhatItMadeOnItsThread();

private:
    QString write(const QString &name);
    static MimeData screenshot(const QString &name);

    QTemporaryDir m_dir;
};

void TestAttachmentReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestAttachmentReader::write(const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(name.toUtf8()) != name.size())
        return {};
    return path;
}

MimeData TestAttachmentReader::screenshot(const QString &name)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    return *MimeData::fromImage(image, QStringLiteral("/shots/") + name, true);
}

void TestAttachmentReader::reportsInTheOrderGiven()
{
    AttachmentReader reader;
    Reports reports(&reader);

    // Nothing waits: an attachment goes at once.
    reader.add(screenshot(QStringLiteral("first.png")));
    QCOMPARE(reports.events, (QStringList{"attachment:first.png"}));
    reports.events.clear();
    const quint64 before = reader.mark();

    HeldReads held;
    reader.setReadFunction(held.function());
    reader.read({write(QStringLiteral("a.txt")), m_dir.filePath(QStringLiteral("missing.txt"))});
    reader.add(screenshot(QStringLiteral("shot.png")));
    // What a send made now waits for: the three above, not what comes after.
    const quint64 sent = reader.mark();
    reports.watch(sent);
    reader.read({write(QStringLiteral("c.txt"))});
    QTRY_COMPARE(held.entered(), 1);
    ProcessAll();
    QVERIFY(reports.events.isEmpty());
    QVERIFY(reader.isReadingUpTo(sent));
    QVERIFY(!reader.isReadingUpTo(before));

    // Caught up while the last of them is reported, before the next.
    held.release();
    QTRY_VERIFY(!reader.isReading());
    QCOMPARE(reports.events, (QStringList{"file:a.txt", "refused:missing.txt", "attachment:shot.png", "caught up",
                                          "file:c.txt"}));
}

void TestAttachmentReader::forgetsWhatWaits()
{
    AttachmentReader reader;
    Reports reports(&reader);
    HeldReads held;
    reader.setReadFunction(held.function());

    reader.read({write(QStringLiteral("a.txt")), write(QStringLiteral("b.txt"))});
    const quint64 files = reader.mark();
    reader.add(screenshot(QStringLiteral("shot.png")));
    QTRY_COMPARE(held.entered(), 1);

    // Latest first; what was given before a dropped one still waits.
    QVERIFY(reader.dropLastAttachment()); // shot.png
    QVERIFY(reader.dropLastAttachment()); // b.txt, before it is read
    QVERIFY(reader.isReadingUpTo(files));
    QVERIFY(reader.dropLastAttachment()); // a.txt, while it is read
    QVERIFY(!reader.dropLastAttachment());
    QVERIFY(!reader.isReadingUpTo(files));
    QVERIFY(!reader.isReading());

    held.release();
    QTRY_COMPARE(held.returned(), 1);
    ProcessAll();
    QVERIFY(reports.events.isEmpty());
    QCOMPARE(held.entered(), 1);
}

void TestAttachmentReader::goesWithoutWaitingForARead()
{
    HeldReads held;
    auto reader = std::make_unique<AttachmentReader>();
    reader->setReadFunction(held.function());
    reader->read({write(QStringLiteral("stuck.txt"))});
    QTRY_COMPARE(held.entered(), 1);

    reader.reset();
    QVERIFY2(!held.ranOut(), "the reader waited for the read to end");

    // The read left behind ends on its own.
    held.release();
    QTRY_COMPARE(held.returned(), 1);
}

void TestAttachmentReader::letsGoOfWhatItMadeOnItsThread_data()
{
    QTest::addColumn<bool>("dropWhileRead");
    QTest::newRow("reported, kept by nobody") << false;
    QTest::newRow("dropped while read") << true;
}

void TestAttachmentReader::letsGoOfWhatItMadeOnItsThread()
{
    // What a read made and nobody keeps (here the decoded picture of a file
    // that is then refused) goes where it was made, not on the thread the
    // reader reports to: unmapping tens of MiB there would hold it up.
    QFETCH(bool, dropWhileRead);
    struct Freed
    {
        std::atomic<Qt::HANDLE> thread{nullptr};
    } freed;
    std::atomic<Qt::HANDLE> readOn{nullptr};
    std::vector<uchar> pixels(64 * 64 * 4);
    HeldCalls held;
    if (!dropWhileRead)
        held.release();

    AttachmentReader reader;
    Reports reports(&reader);
    reader.setReadFunction([&](const QString &, QImage *picture) -> std::optional<MimeData> {
        held.hold();
        readOn = QThread::currentThreadId();
        *picture = QImage(
            pixels.data(), 64, 64, QImage::Format_RGB32,
            [](void *info) { static_cast<Freed *>(info)->thread = QThread::currentThreadId(); }, &freed);
        return std::nullopt;
    });
    reader.read({QStringLiteral("refused.bin")});
    if (dropWhileRead) {
        QTRY_COMPARE(held.entered(), 1);
        QVERIFY(reader.dropLastAttachment());
        held.release();
    } else {
        QTRY_COMPARE(reports.events, (QStringList{"refused:refused.bin"}));
    }
    QTRY_VERIFY(freed.thread.load() != nullptr);
    QVERIFY(freed.thread.load() != QThread::currentThreadId());
    QCOMPARE(freed.thread.load(), readOn.load());
    QCOMPARE(reports.events, dropWhileRead ? QStringList() : QStringList{"refused:refused.bin"});
}

QTEST_MAIN(TestAttachmentReader)
#include "tst_attachment_reader.moc"
