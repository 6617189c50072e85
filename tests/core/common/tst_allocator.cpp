#include "core/common/allocator.h"

#include <QByteArray>
#include <QFile>
#include <QtTest>

#include <unistd.h>

#include <memory>
#include <string>

namespace {

qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

// Where buffers kept long come from.
class TestAllocator : public QObject
{
    Q_OBJECT

private slots:
    void keptBufferIsGivenBackWhereTheHeapHadRoom();
};

// The heap has just freed room for the kept buffer, as after a send: the
// buffer still gets a mapping of its own, so freeing it gives its memory back
// at once instead of leaving it in the heap.
void TestAllocator::keptBufferIsGivenBackWhereTheHeapHadRoom()
{
#if !defined(__linux__) || !defined(__GLIBC__)
    QSKIP("Kept buffers are mapped apart on Linux with glibc only");
#endif
    constexpr qint64 kKept = 8 * 1024 * 1024;
    KeepFreedMemoryForReuse(); // as the program does
    {
        const QByteArray send(2 * kKept, 's'); // a send's buffer, freed
    }
    auto kept = std::make_unique<std::string>();
    {
        LongLivedAllocations longLived;
        kept->assign(size_t(kKept), 'k');
    }
    const qint64 before = ResidentBytes();
    kept.reset();
    const qint64 after = ResidentBytes();
    QVERIFY2(before - after >= kKept * 3 / 4,
             qPrintable(QStringLiteral("resident %1 KiB before freeing, %2 KiB after").arg(before / 1024).arg(after / 1024)));
}

QTEST_GUILESS_MAIN(TestAllocator)
#include "tst_allocator.moc"
