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
#include <vector>

// What the reader reported, in order: "file:<name>" (or "refused:<name>"),
// "attachment:<name>" and "call:<n>".
class Reports : public QObject
{
public:
    explicit Reports(AttachmentReader *reader)
    {
        connect(reader, &AttachmentReader::fileRead, this, [this](const QString &path, const std::optional<MimeData> &mime) {
            events << (mime ? QStringLiteral("file:") : QStringLiteral("refused:")) + QFileInfo(path).fileName();
        });
        connect(reader, &AttachmentReader::attachmentReady, this,
                [this](const MimeData &mime) { events << QStringLiteral("attachment:") + mime.sourceName; });
    }
    std::function<void()> call(int n)
    {
        return [this, n] { events << QStringLiteral("call:%1").arg(n); };
    }

    QStringList events;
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

    // Nothing waits: an attachment and a call go at once.
    reader.add(screenshot(QStringLiteral("first.png")));
    reader.afterReads(reports.call(1));
    QCOMPARE(reports.events, (QStringList{"attachment:first.png", "call:1"}));
    reports.events.clear();

    HeldReads held;
    reader.setReadFunction(held.function());
    reader.read({write(QStringLiteral("a.txt")), m_dir.filePath(QStringLiteral("missing.txt"))});
    reader.add(screenshot(QStringLiteral("shot.png")));
    reader.afterReads(reports.call(2));
    reader.read({write(QStringLiteral("c.txt"))});
    QTRY_COMPARE(held.entered(), 1);
    ProcessAll();
    QVERIFY(reports.events.isEmpty());
    QVERIFY(reader.isReading());

    held.release();
    QTRY_VERIFY(!reader.isReading());
    QCOMPARE(reports.events,
             (QStringList{"file:a.txt", "refused:missing.txt", "attachment:shot.png", "call:2", "file:c.txt"}));
}

void TestAttachmentReader::forgetsWhatWaits()
{
    AttachmentReader reader;
    Reports reports(&reader);
    HeldReads held;
    reader.setReadFunction(held.function());

    reader.read({write(QStringLiteral("a.txt")), write(QStringLiteral("b.txt"))});
    reader.afterReads(reports.call(1));
    reader.add(screenshot(QStringLiteral("shot.png")));
    QTRY_COMPARE(held.entered(), 1);

    // Calls go before attachments, each latest first.
    QVERIFY(reader.cancelLastCall());
    QVERIFY(!reader.cancelLastCall());
    QVERIFY(reader.dropLastAttachment()); // shot.png
    QVERIFY(reader.dropLastAttachment()); // b.txt, before it is read
    reader.afterReads(reports.call(2));
    QVERIFY(reader.dropLastAttachment()); // a.txt, while it is read
    QVERIFY(!reader.dropLastAttachment());
    // The call waited for a.txt alone: it goes now, from the event loop.
    QVERIFY(reports.events.isEmpty());
    QTRY_COMPARE(reports.events, (QStringList{"call:2"}));
    QVERIFY(!reader.isReading());

    held.release();
    QTRY_COMPARE(held.returned(), 1);
    ProcessAll();
    QCOMPARE(reports.events, (QStringList{"call:2"}));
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
