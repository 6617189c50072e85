// Choosing files to attach: how long the GUI thread is held while a file is
// read, encoded and, for a picture, decoded for its preview. The launcher's
// way (AttachmentReader: read on a worker, the preview made on the GUI thread)
// beside the same file read whole on the GUI thread (MimeData::fromFile), for
// random data of 0.6, 6 and 60 MB and a picture of noise, read from the page
// cache; median and range of several runs.

#include "bench/spread.h"
#include "core/attachment_reader.h"
#include "core/common/allocator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 5;

double Ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The longest stretch between two turns of the event loop while the reader
// works, until it reports the file.
double LongestStretchThroughReader(const QString &path)
{
    AttachmentReader reader;
    QEventLoop loop;
    QObject::connect(&reader, &AttachmentReader::fileRead, &loop, &QEventLoop::quit);
    double longest = 0;
    QElapsedTimer beat;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, Ms(beat));
        beat.restart();
    });
    beat.start();
    reader.read({path});
    heartbeat.start();
    loop.exec();
    // The stretch that reported the file ends here.
    return std::max(longest, Ms(beat));
}

QString RandomFile(const QString &dir, qint64 bytes)
{
    const QString path = dir + QStringLiteral("/random-%1.bin").arg(bytes);
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        std::exit(1);
    return path;
}

QString NoisePicture(const QString &dir, int side)
{
    const QString path = dir + QStringLiteral("/noise-%1.png").arg(side);
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator generator(11);
    for (int y = 0; y < side; ++y)
        generator.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), side);
    if (!image.save(path))
        std::exit(1);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString picture = NoisePicture(dir.path(), 2000);
    const std::vector<std::pair<QString, QString>> files = {
        {QStringLiteral("random 0.6 MB"), RandomFile(dir.path(), 600'000)},
        {QStringLiteral("random 6 MB"), RandomFile(dir.path(), 6'000'000)},
        {QStringLiteral("random 60 MB"), RandomFile(dir.path(), 60'000'000)},
        {QStringLiteral("PNG 2000x2000 noise %1 MB").arg(QFile(picture).size() / 1e6, 0, 'f', 1), picture},
    };

    std::printf("attaching a chosen file: longest time the GUI thread is held, ms, median [min-max] of %d runs\n",
                kRuns);
    std::printf("%-28s %26s %26s %8s\n", "file", "read on the GUI thread", "AttachmentReader", "ratio");
    for (const auto &[name, path] : files) {
        std::vector<double> direct, reader, ratio;
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer timer;
            timer.start();
            if (!MimeData::fromFile(path, true))
                return 1;
            direct.push_back(Ms(timer));
            reader.push_back(LongestStretchThroughReader(path));
            ratio.push_back(reader.back() / direct.back());
        }
        const Spread d = SpreadOf(direct), r = SpreadOf(reader), q = SpreadOf(ratio);
        std::printf("%-28s %8.1f [%6.1f-%6.1f] %8.1f [%6.1f-%6.1f] %8.3f\n", qPrintable(name), d.median, d.low,
                    d.high, r.median, r.low, r.high, q.median);
    }
    return 0;
}
