/*
 * Tests FirstInvalidUtf8Byte against a table of byte strings. Each row pairs a text with the index
 * of the first byte that breaks well-formed UTF-8, or -1 when there is none. The test slot maps an
 * empty result to -1 through value_or before comparing.
 */
#include "core/config/utf8.h"

#include <QTest>

class TestUtf8 : public QObject
{
    Q_OBJECT

private slots:
    void firstInvalidByte_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("expected"); // -1: the whole text is well-formed
        QTest::newRow("empty") << QByteArray("") << qsizetype(-1);
        QTest::newRow("two, three and four bytes") << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << qsizetype(-1);
        QTest::newRow("highest code point") << QByteArray("\xf4\x8f\xbf\xbf") << qsizetype(-1);
        QTest::newRow("last before the surrogates") << QByteArray("\xed\x9f\xbf") << qsizetype(-1);
        // The index marks where the rejected sequence starts, not the byte inside it that fails
        // the check. Here the plain byte at 0 passes and the sequence starting at 1 is reported.
        QTest::newRow("beyond U+10FFFF") << QByteArray("a\xf4\x90\x80\x80") << qsizetype(1);
        QTest::newRow("overlong, two bytes") << QByteArray("\xc0\xaf") << qsizetype(0);
        QTest::newRow("overlong, three bytes") << QByteArray("\xe0\x80\xaf") << qsizetype(0);
        QTest::newRow("overlong, four bytes") << QByteArray("\xf0\x80\x80\xaf") << qsizetype(0);
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << qsizetype(0);
        QTest::newRow("stray continuation byte") << QByteArray("ab\x80") << qsizetype(2);
        // A sequence cut short by the end of the text is reported at its lead byte, index 1, not
        // at the end of the text.
        QTest::newRow("cut off at the end") << QByteArray("a\xe2\x82") << qsizetype(1);
        QTest::newRow("continuation missing") << QByteArray("\xe2(\xa1") << qsizetype(0);
        QTest::newRow("never a lead byte") << QByteArray("ok\xf5\x80\x80\x80") << qsizetype(2);
    }

    void firstInvalidByte()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, expected);
        // value_or(-1) works as a marker because a real index is never negative, so -1 cannot be
        // mistaken for a found byte.
        QCOMPARE(FirstInvalidUtf8Byte(bytes).value_or(-1), expected);
    }
};

QTEST_GUILESS_MAIN(TestUtf8)
#include "tst_utf8.moc"
