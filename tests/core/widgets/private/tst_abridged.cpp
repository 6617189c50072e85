// Outside text abridged for a label: whole when short enough, else its start
// and end around one "…", never cutting a surrogate pair.

#include "core/widgets/private/abridged.h"

#include <QTest>

class TestAbridged : public QObject
{
    Q_OBJECT

private slots:
    void abridged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("longest");
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("short") << QStringLiteral("Provider > Service > Request") << 256;
        QTest::newRow("as long as it may be") << QStringLiteral("x").repeated(256) << 256;
        QTest::newRow("a mebibyte") << QStringLiteral("0123456789abcdef").repeated(1 << 16) << 256;
        // Pairs at even and at odd offsets: one of the two cuts falls inside a pair each time.
        QTest::newRow("pairs at the cuts") << emoji.repeated(400) << 256;
        QTest::newRow("pairs one further") << QStringLiteral("x") + emoji.repeated(400) << 256;
        QTest::newRow("a small bound") << QStringLiteral("abcdefghij") << 4;
    }

    void abridged()
    {
        QFETCH(QString, text);
        QFETCH(int, longest);
        const QString shown = Abridged(text, longest);
        if (text.size() <= longest) {
            QCOMPARE(shown, text);
            return;
        }
        QVERIFY(shown.size() <= longest);
        QVERIFY(shown.size() >= longest - 2);
        QCOMPARE(shown.count(QChar(0x2026)), 1);
        const qsizetype mark = shown.indexOf(QChar(0x2026));
        QVERIFY(mark > 0);
        QCOMPARE(shown.left(mark), text.left(mark));
        QCOMPARE(shown.mid(mark + 1), text.right(shown.size() - mark - 1));
        QVERIFY(!shown.at(mark - 1).isHighSurrogate());
        QVERIFY(!shown.at(mark + 1).isLowSurrogate());
    }
};

QTEST_MAIN(TestAbridged)
#include "tst_abridged.moc"
