// A chosen file read through the descriptor it was opened with: what is read
// is bounded by the caller's limit, whatever the file does after the open.

#include "core/platform/chosen_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestChosenFile : public QObject
{
    Q_OBJECT

private slots:
    void changesAfterTheOpen_data();
    void changesAfterTheOpen();
};

void TestChosenFile::changesAfterTheOpen_data()
{
    QTest::addColumn<int>("atOpen");    // bytes when opened
    QTest::addColumn<int>("afterOpen"); // bytes once the file was changed
    QTest::addColumn<int>("read");      // bytes read with a limit of 50

    QTest::newRow("as opened") << 40 << 40 << 40;
    QTest::newRow("at the limit") << 50 << 50 << 50;
    QTest::newRow("grew within the limit") << 10 << 45 << 45;
    // Read no further than one byte past the limit, which tells the caller.
    QTest::newRow("grew past the limit") << 10 << 4000 << 51;
    QTest::newRow("empty when opened, then grew past") << 0 << 4000 << 51;
    QTest::newRow("shrank") << 40 << 5 << 5;
}

void TestChosenFile::changesAfterTheOpen()
{
    QFETCH(int, atOpen);
    QFETCH(int, afterOpen);
    QFETCH(int, read);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(atOpen, 'a')), atOpen);
    QVERIFY(file.flush());

    Platform::ChosenFile chosen(QFile::encodeName(path).toStdString());
    QCOMPARE(chosen.refusal(), Platform::ChosenFile::Refusal::None);
    QCOMPARE(chosen.size(), atOpen);
    if (afterOpen > atOpen)
        QCOMPARE(file.write(QByteArray(afterOpen - atOpen, 'b')), afterOpen - atOpen);
    else
        QVERIFY(file.resize(afterOpen));
    QVERIFY(file.flush());

    QByteArray content;
    QVERIFY(chosen.readAtMost(content, 50));
    QCOMPARE(content.size(), read);
    QCOMPARE(content, (QByteArray(atOpen, 'a') + QByteArray(afterOpen, 'b')).left(std::min(afterOpen, 51)));
}

QTEST_GUILESS_MAIN(TestChosenFile)
#include "tst_chosen_file.moc"
