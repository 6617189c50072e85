#include "core/attachment_reader.h"
#include "tests/support/event_loop.h"
#include "tests/support/held_reads.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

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

QTEST_MAIN(TestAttachmentReader)
#include "tst_attachment_reader.moc"
