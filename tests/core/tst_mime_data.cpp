/*
 * Checks how MimeData is built from files on disk and from in-memory images, and how screenshots
 * are named and saved. Each test writes its inputs into one temporary folder, creates a
 * MessageLog, then calls MimeData::fromFile, readFile or fromImage and compares the resulting
 * type, names, data, icon and logged warnings. Calls that may block on a pipe run on a separate
 * thread. If the call does not return, the test opens a writer on the pipe so the suite still
 * ends. initTestCase must run first: it switches standard paths to test mode and checks that the
 * folder exists.
 */
#include "core/mime_data.h"
#include "core/screenshot.h"
#include "tests/support/message_log.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// Test slots run in declaration order; each `_data` slot supplies the rows for the slot of the
// same name.
class TestMimeData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void fromFile_data();
    void fromFile();
    void refusedFiles_data();
    void refusedFiles();
    void fileAtTheSizeLimit();
    void onlyRegularFiles_data();
    void onlyRegularFiles();
    void pathThatTurnsIntoAPipe();
    void fromImage();
    void nullImageIsRefused();

    void screenshotPathAndSaving();

private:
    QString write(const QString &name, const QByteArray &content);

    // One folder for the whole test object, removed when the object is destroyed, so files written
    // by one test stay until the end of the run.
    QTemporaryDir m_dir;
};

void TestMimeData::initTestCase()
{
    // Test mode points writable standard locations at test folders, so the screenshot path checked
    // below never touches the user's real pictures folder.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

// Returns the full path of the written file, or an empty string if opening fails or fewer bytes
// than given are written; callers check for an empty result.
QString TestMimeData::write(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

void TestMimeData::fromFile_data()
{
    // A real 8x6 PNG, encoded in memory, so the image row can expect an icon of exactly that size.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }

    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("base64");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QSize>("iconSize"); // an empty size: any usable icon
    QTest::addColumn<QString>("warning");

    QTest::newRow("plain text, encoded") << "notes.txt" << QByteArray("hello") << true << "text/plain" << QSize()
                                         << QString();
    QTest::newRow("plain text, as is") << "raw.txt" << QByteArray("hello") << false << "text/plain" << QSize()
                                       << QString();
    QTest::newRow("no extension") << "data_blob" << QByteArray("x") << true << "application/octet-stream" << QSize()
                                  << QString();
    // A decodable image is its own preview, so the icon must be 8x6.
    QTest::newRow("image: its own preview") << "shot.png" << png << true << "image/png" << QSize(8, 6) << QString();
    // Bytes that are not a PNG still get the type named by the extension, but the preview fails
    // and a file icon is used. A warning containing "is null" is expected.
    QTest::newRow("broken image: a file icon") << "broken.png" << QByteArray("not a png") << true << "image/png"
                                               << QSize() << QStringLiteral("is null");
}

void TestMimeData::fromFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, base64);
    QFETCH(QString, type);
    QFETCH(QSize, iconSize);
    QFETCH(QString, warning);

    const QString path = write(name, content);
    QVERIFY(!path.isEmpty());
    // The log is created before the call, so only messages produced by this row are checked below.
    MessageLog log;
    const std::optional<MimeData> mime = MimeData::fromFile(path, base64);
    QVERIFY(mime);
    QCOMPARE(mime->type.name(), type);
    QCOMPARE(mime->sourceName, name);
    QCOMPARE(mime->sourcePath, path);
    QCOMPARE(mime->isBase64Encoded, base64);
    // Encoded rows must hold the Base64 form of the content, e.g. "hello" becomes "aGVsbG8=". Rows
    // kept as is must hold the raw bytes.
    QCOMPARE(mime->data, base64 ? content.toBase64() : content);
    QVERIFY(mime->icon && !mime->icon->isNull());
    // An invalid size skips this check: any non-null icon is accepted.
    if (iconSize.isValid())
        QCOMPARE(mime->icon->size(), iconSize);
    // With no expected warning the log must be completely empty, not just free of a particular
    // message.
    if (warning.isEmpty())
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.joined()));
    else
        QVERIFY2(log.contains(warning), qPrintable(log.joined()));
}

void TestMimeData::refusedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size"); // -1: no file at all
    QTest::addColumn<QString>("warning");

    QTest::newRow("missing") << "missing.txt" << qint64(-1)
                             << "MimeData::fromFile: Could not open file for reading:";
    QTest::newRow("empty") << "empty.txt" << qint64(0) << "MimeData::fromFile: File is empty or does not exist:";
    // Read whole and encoded on the GUI thread, a file of gigabytes would
    // exhaust memory; one byte over the limit is refused.
    QTest::newRow("over the limit") << "huge.bin" << MimeData::kMaxFileSize + 1
                                    << "MimeData::fromFile: File is larger than the limit of 64 MiB:";
}

void TestMimeData::refusedFiles()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, warning);

    const QString path = m_dir.filePath(name);
    // A negative size leaves the path absent, so the open itself fails.
    if (size >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse: no disk space taken
    }
    MessageLog log;
    QVERIFY(!MimeData::fromFile(path, true));
    QVERIFY2(log.contains(warning), qPrintable(log.joined()));
    // Each refusal must name the refused path as well as the reason.
    QVERIFY(log.contains(path));
}

// The boundary case: exactly kMaxFileSize bytes are accepted, while the "over the limit" row
// refuses one byte more.
void TestMimeData::fileAtTheSizeLimit()
{
    const QString path = m_dir.filePath(QStringLiteral("limit.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(MimeData::kMaxFileSize));
    }
    const std::optional<MimeData> mime = MimeData::fromFile(path, false);
    QVERIFY(mime);
    QCOMPARE(mime->data.size(), MimeData::kMaxFileSize);
    // Removes the 64 MiB file right away instead of leaving it in the folder for the rest of the
    // run.
    QFile::remove(path);
}

void TestMimeData::onlyRegularFiles_data()
{
    QTest::addColumn<QString>("path"); // "fifo": a pipe made for the row
    QTest::addColumn<QString>("reason");
    QTest::newRow("pipe without a writer") << "fifo" << "it is not a regular file (a pipe, socket or device)";
    QTest::newRow("device") << "/dev/zero" << "it is not a regular file (a pipe, socket or device)";
    QTest::newRow("kernel information") << "/proc/self/status"
                                        << "it is a kernel information file (/proc, /sys) whose size is not known";
    QTest::newRow("folder") << QDir::tempPath() << "it is a folder";
}

void TestMimeData::onlyRegularFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // The "fifo" row gets a fresh pipe in the temporary folder. An earlier file of that name is
    // removed first, because mkfifo fails when the path exists.
    if (path == u"fifo") {
        path = m_dir.filePath(QStringLiteral("pipe"));
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // Opening a pipe would wait for a writer: the call runs aside, and a
    // writer that comes too late releases it so that the test still ends.
    MessageLog log;
    // `done` is set by the worker thread and polled by qWaitFor, which keeps the event loop
    // running for up to 10 seconds.
    std::atomic<bool> done = false;
    std::optional<MimeData> result;
    std::thread call([&] {
        result = MimeData::fromFile(path, true);
        done = true;
    });
    const bool returned = QTest::qWaitFor([&] { return done.load(); }, 10000);
    // Opening the pipe for writing pairs with the blocked read-side open, so the worker can
    // return.
    if (!returned) {
        QFile writer(path);
        writer.open(QIODevice::WriteOnly);
    }
    // The thread is joined before any QVERIFY, because a failing check returns early and
    // destroying a joinable std::thread terminates the program.
    call.join();
    QVERIFY2(returned, "the call waited for a writer");
    QVERIFY(!result);
    // The expected message combines the path and the row's reason in this exact format.
    QVERIFY2(log.contains(QStringLiteral("MimeData::fromFile: Cannot attach %1: %2").arg(path, reason)),
             qPrintable(log.joined()));
}

void TestMimeData::pathThatTurnsIntoAPipe()
{
    // The chosen path is swapped again and again between a regular file and a
    // pipe without a writer while it is read: whatever it is at the open, the
    // read ends, with the file or with a refusal.
    const QString plain = write(QStringLiteral("plain"), "content");
    // A named pipe that never gets a writer, used as one of the two targets of the swapped link.
    const QByteArray pipe = QFile::encodeName(m_dir.filePath(QStringLiteral("swap-pipe")));
    QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    const QString chosen = m_dir.filePath(QStringLiteral("swapped"));
    const QByteArray link = QFile::encodeName(chosen);
    const QByteArray next = link + ".next";
    // The chosen path starts as a symbolic link to the pipe.
    QCOMPARE(::symlink(pipe.constData(), link.constData()), 0);

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        // Each pass points the link at the other target: first the plain file, then the pipe, and
        // so on.
        for (bool toPipe = false; !stop; toPipe = !toPipe) {
            ::unlink(next.constData());
            // The new link is built beside the chosen path and renamed over it. rename replaces
            // the link in one step, so the chosen path always exists and points to one target or
            // the other.
            if (::symlink(toPipe ? pipe.constData() : QFile::encodeName(plain).constData(), next.constData()) == 0)
                ::rename(next.constData(), link.constData());
        }
    });
    constexpr int kReads = 400;
    std::atomic<int> reads = 0;
    int attached = 0;
    bool wrong = false;
    std::thread reader([&] {
        for (int i = 0; i < kReads; ++i) {
            // Only successful reads are counted; a refusal simply moves on to the next read.
            if (const std::optional<MimeData> mime = MimeData::readFile(chosen, false, nullptr)) {
                ++attached;
                // Any read that succeeds must have seen the plain file in full, never pipe data or
                // a mix of both.
                wrong = wrong || mime->data != "content";
            }
            ++reads;
        }
    });
    // 400 reads get 60 seconds. `reads` is atomic because this thread polls it while the reader
    // increments it.
    const bool ended = QTest::qWaitFor([&] { return reads == kReads; }, 60000);
    // Taken before stopping, so a failure message can report how far the reader got.
    const int readsBefore = reads;
    stop = true;
    swapper.join();
    if (!ended) {
        // A read that waits for a writer: one comes and goes, so the test ends.
        const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // The reader is joined only after the swapper has stopped and any stuck read has been
    // released, so the join cannot hang.
    reader.join();
    QVERIFY2(ended, qPrintable(QStringLiteral("a read waited for a writer after %1 reads").arg(readsBefore)));
    QVERIFY(!wrong);
    // The number of successful reads depends on timing, so it is only printed, never checked.
    qInfo("%d of %d reads found the regular file", attached, kReads);
}

void TestMimeData::fromImage()
{
    QImage image(10, 4, QImage::Format_ARGB32);
    image.fill(Qt::green);
    // The path does not have to exist. Only its last component becomes the source name.
    const QString path = QStringLiteral("/nowhere/Screenshots/screenshot_2026-01-02_030405.png");
    const std::optional<MimeData> mime = MimeData::fromImage(image, path, true);
    QVERIFY(mime);
    QCOMPARE(mime->type.name(), QStringLiteral("image/png"));
    QCOMPARE(mime->sourceName, QStringLiteral("screenshot_2026-01-02_030405.png"));
    QCOMPARE(mime->sourcePath, path);
    QVERIFY(mime->isBase64Encoded);
    // The data is decoded twice, from Base64 and then from PNG, to prove it holds the image at its
    // full size.
    const QImage decoded = QImage::fromData(QByteArray::fromBase64(mime->data), "PNG");
    QCOMPARE(decoded.size(), image.size());
    QVERIFY(mime->icon && mime->icon->size() == image.size());
}

void TestMimeData::nullImageIsRefused()
{
    MessageLog log;
    // A null image gives no value and logs the reason.
    QVERIFY(!MimeData::fromImage(QImage(), QStringLiteral("/x.png"), true));
    QVERIFY(log.contains(QStringLiteral("MimeData::fromImage: Input QImage is null")));
}

void TestMimeData::screenshotPathAndSaving()
{
    // The generated path must sit in a "Screenshots" subfolder of the test-mode pictures location.
    const QString path = CreateScreenshotPath("png");
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/Screenshots/");
    QVERIFY2(path.startsWith(folder), qPrintable(path));
    // The file name must be "screenshot_", then 4-2-2 digits, an underscore, 6 digits and ".png".
    static const QRegularExpression name(QStringLiteral("^screenshot_\\d{4}-\\d\\d-\\d\\d_\\d{6}\\.png$"));
    QVERIFY2(name.match(path.mid(folder.size())).hasMatch(), qPrintable(path));

    // The folder is made on the way.
    const QString target = m_dir.filePath(QStringLiteral("deep/er/shot.png"));
    QPixmap pixmap(6, 6);
    pixmap.fill(Qt::yellow);
    MessageLog log;
    QVERIFY(SaveScreenshot(pixmap, target, "png"));
    QCOMPARE(QImage(target).size(), QSize(6, 6));
    QVERIFY(log.contains(QStringLiteral("Saved screenshot to ")));

    // A path that cannot be written.
    const QString blocked = write(QStringLiteral("plainfile"), "x") + QStringLiteral("/shot.png");
    QVERIFY(!SaveScreenshot(pixmap, blocked, "png"));
    QVERIFY(log.contains(QStringLiteral("Failed to save screenshot to ")));
}

QTEST_MAIN(TestMimeData)
#include "tst_mime_data.moc"
