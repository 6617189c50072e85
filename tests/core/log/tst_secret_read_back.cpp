/*
 * Tests SecretReadBack, which reads escaped text back to what it stands for. Each Pass takes off
 * one layer of escaping, reports whether anything changed, and fills Origins, which maps every
 * output unit to the input position it came from. With cut set, an escape left unfinished at the
 * end of the text is dropped instead of kept as written. Layers repeats Pass on its own output to
 * list every layer. The rows cover backslash, entity, reference, percent and misread-UTF-8 forms
 * alone and stacked through the Writers helpers, and a last test reads QDebug quoting back with
 * Decoded.
 */
#include "core/log/secret_read_back.h"
#include "tests/support/writers.h"

#include <QtTest>

namespace {

// Every layer a text reads back to, one a pass, until a pass changes nothing.
QStringList Layers(const QString &text, bool cut = false)
{
    QStringList layers;
    QString below = text;
    QString out;
    SecretReadBack::Origins origins;
    // Pass returns false once a pass changes nothing, and the cap of five passes bounds the loop
    // if it never stops changing.
    while (layers.size() < 5 && SecretReadBack::Pass(below, cut, out, origins)) {
        layers.append(out);
        below = out;
    }
    return layers;
}

} // namespace

class TestSecretReadBack : public QObject
{
    Q_OBJECT

private slots:
    void layers_data();
    void layers();
    void originsPointWhereEachUnitCameFrom();
    void cutEscapeIsLeftOut_data();
    void cutEscapeIsLeftOut();
    void qdebugQuotingReadsBack();
};

// Each family alone, then writers stacked on each other, one coming off a
// pass; what only looks like an escape stays as it is.
void TestSecretReadBack::layers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("layers");
    const QString e = QString::fromUtf8("\u00e9");
    const QString emoji = QString::fromUtf8("\U0001F600");

    QTest::newRow("JSON") << QStringLiteral("a\\\"b\\\\c\\/d\\n\\te\\u00e9\\ud83d\\ude00\\'")
                          << QStringList{QStringLiteral("a\"b\\c/d\n\te") + e + emoji + u'\''};
    QTest::newRow("JSON, upper-case hex") << QStringLiteral("\\u00E9\\uD83D\\uDE00") << QStringList{e + emoji};
    QTest::newRow("Qt's \\U") << QStringLiteral("\\U0001F600") << QStringList{emoji};
    QTest::newRow("\\xHH, valid UTF-8") << QStringLiteral("\\xc3\\xa9\\xf0\\x9f\\x98\\x80") << QStringList{e + emoji};
    // Bytes that form no UTF-8 sequence each read as one Latin-1 character: \xe9 gives é, and the
    // lone \xc3 gives U+00C3.
    QTest::newRow("\\xHH, not UTF-8") << QStringLiteral("\\xe9!\\xc3") << QStringList{e + u'!' + QChar(0xC3)};
    QTest::newRow("braced \\u") << QStringLiteral("\\u{e9}\\u{1F600}\\u{22}") << QStringList{e + emoji + u'"'};
    // \42 is a double quote, and \0 followed by a non-digit is a NUL character.
    QTest::newRow("octal, valid UTF-8") << QStringLiteral("\\303\\251\\42\\0x") << QStringList{e + QStringLiteral("\"") + QChar(0) + u'x'};
    // \477 would pass a byte, so only \47, which is 39 or 0x27, is read and the 7 stays a digit.
    QTest::newRow("octal, not UTF-8") << QStringLiteral("\\351\\477") << QStringList{e + QChar(0x27) + u'7'};
    QTest::newRow("XML entities") << QStringLiteral("&amp;&lt;&gt;&quot;&apos;")
                                  << QStringList{QStringLiteral("&<>\"'")};
    QTest::newRow("references") << QStringLiteral("&#39;&#x27;&#X27;&#128512;&#x1F600;")
                                << QStringList{QStringLiteral("'''") + emoji + emoji};
    QTest::newRow("HTML names of Latin-1") << QStringLiteral("&eacute;&nbsp;&yuml;&AElig;")
                                           << QStringList{e + QChar(0xA0) + QChar(0xFF) + QChar(0xC6)};
    // Only %2B yields a plus; the bare + stays a plus and is not read as a space.
    QTest::newRow("percent") << QStringLiteral("%C3%a9%20%2B+") << QStringList{e + QStringLiteral(" ++")};
    QTest::newRow("percent, not UTF-8") << QStringLiteral("%E9%41") << QStringList{e + u'A'};
    QTest::newRow("UTF-8 read as Latin-1") << Writers::Latin1Misread(e + emoji) << QStringList{e + emoji};
    QTest::newRow("escapes after long runs")
        << QStringLiteral("abcdefghijklmnopq\\u00e9abcdefghi&amp;rstuvwxyz0123456%41ABCDEFGHIJ") + Writers::Latin1Misread(e)
        << QStringList{QStringLiteral("abcdefghijklmnopq") + e + QStringLiteral("abcdefghi&rstuvwxyz0123456AABCDEFGHIJ") + e};
    // An empty list means the very first Pass reports no change: each of these only looks like an
    // escape.
    QTest::newRow("not escapes") << QStringLiteral("\\q \\8 \\u{} \\u{110000} \\u{12 &unknown; &#; & amp; &#x110000; %zz 100% \u00c3x \\u12")
                                 << QStringList{};

    QTest::newRow("entities over UTF-8 read as Latin-1")
        << Writers::HtmlEscaped(Writers::Latin1Misread(QStringLiteral("r&d'") + e), Writers::Html::Python)
        << QStringList{QStringLiteral("r&d'") + e};
    // Three writers give two layers here, so more than one of them comes off in the same pass.
    QTest::newRow("HTML over json_escape under Qt's quoting")
        << Writers::QtQuoted(Writers::HtmlEscaped(Writers::Json(QStringLiteral("d\"<o>")), Writers::Html::Python))
        << QStringList{QStringLiteral("\"d\\\"<o>\""), QStringLiteral("\"d\"<o>\"")};
    // %25 reads back as a percent sign, so the first pass leaves %2B and %3D and the second turns
    // them into + and =.
    QTest::newRow("double percent-encoding") << QStringLiteral("AKIA%252Bk%253D") << QStringList{
        QStringLiteral("AKIA%2Bk%3D"), QStringLiteral("AKIA+k=")};
    QTest::newRow("JSON written twice") << Writers::Json(Writers::Json(QStringLiteral("a\"b\\c\nd")))
                                        << QStringList{QStringLiteral("a\\\"b\\\\c\\nd"), QStringLiteral("a\"b\\c\nd")};
    QTest::newRow("\\u for every character")
        << Writers::Json(QStringLiteral("key"), {.everyCharacter = true}) << QStringList{QStringLiteral("key")};
    QTest::newRow("\\u for every character of JSON")
        << Writers::Json(QStringLiteral("k\\u00e9"), {.everyCharacter = true})
        << QStringList{QStringLiteral("k\\u00e9"), QStringLiteral("k") + e};
}

void TestSecretReadBack::layers()
{
    QFETCH(QString, text);
    QFETCH(QStringList, layers);
    QCOMPARE(Layers(text), layers);
}

// What is found in a text read back is masked where it stands: each unit
// knows the stretch it came from.
void TestSecretReadBack::originsPointWhereEachUnitCameFrom()
{
    const QString text = QStringLiteral("x&lt;%C3%A9\\ud83d\\ude00\\U0001F600y");
    QString out;
    SecretReadBack::Origins origins;
    QVERIFY(SecretReadBack::Pass(text, false, out, origins));
    QCOMPARE(out, QString::fromUtf8("x<\u00e9\U0001F600\U0001F600y"));
    // x, <, é, the two escaped halves, the pair of \U (both at its start), y, the end.
    const SecretReadBack::Origins expected{0, 1, 5, 11, 17, 23, 23, 33, 34};
    // Origins holds one entry per output unit plus a last one for the end of the input.
    QCOMPARE(origins, expected);
}

// The start of a longer text may end inside an escape: left out, so that
// what stands before it is read as it will be once the text goes on.
void TestSecretReadBack::cutEscapeIsLeftOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");
    QTest::newRow("backslash") << QStringLiteral("ab\\") << QStringLiteral("ab");
    QTest::newRow("\\u, three digits") << QStringLiteral("ab\\u00e") << QStringLiteral("ab");
    QTest::newRow("\\x of a longer sequence") << QStringLiteral("ab\\xc3") << QStringLiteral("ab");
    QTest::newRow("entity") << QStringLiteral("ab&am") << QStringLiteral("ab");
    QTest::newRow("reference") << QStringLiteral("ab&#x2") << QStringLiteral("ab");
    QTest::newRow("percent") << QStringLiteral("ab%C") << QStringLiteral("ab");
    QTest::newRow("percent, half a character") << QStringLiteral("ab%C3%A") << QStringLiteral("ab");
    // U+00C3 can begin a UTF-8 pair misread as Latin-1, so it counts as an unfinished escape.
    QTest::newRow("Latin-1 lead") << QStringLiteral("ab\u00c3") << QStringLiteral("ab");
    QTest::newRow("octal, two digits") << QStringLiteral("ab\\30") << QStringLiteral("ab");
    QTest::newRow("braced \\u, unclosed") << QStringLiteral("ab\\u{1F6") << QStringLiteral("ab");
    // Only the unfinished % is held back, while the whole entity before it still reads back.
    QTest::newRow("after a whole escape") << QStringLiteral("a&lt;b%") << QStringLiteral("a<b");
}

void TestSecretReadBack::cutEscapeIsLeftOut()
{
    QFETCH(QString, text);
    QFETCH(QString, read);
    QString out;
    SecretReadBack::Origins origins;
    QVERIFY(SecretReadBack::Pass(text, true, out, origins));
    QCOMPARE(out, read);
    // Even with the tail left out, the end entry points at the end of the whole input.
    QCOMPARE(origins.back(), std::uint32_t(text.size()));
    // Not cut, what ends the text stands as it is.
    QVERIFY(Layers(text).value(0, text) != read);
}

// QDebug's quoting of any string reads back to the string.
void TestSecretReadBack::qdebugQuotingReadsBack()
{
    // The sample mixes quotes, a backslash, control characters, a soft hyphen, characters beyond
    // the BMP and a lone high surrogate followed by x.
    const QString sample = QString::fromUtf8("Qu\"o'te\\Sl/ \t\r\n\x01\x7f\u00ad\u00e9\U0001F600\U000E0001")
        + QChar(0xD83D) + u'x';
    const QString quoted = Writers::QtQuoted(sample);
    // The quoting must actually escape something, or the read-back below would prove nothing.
    QVERIFY(quoted != u'"' + sample + u'"');
    // The quotes QDebug puts around the string stay; only the escapes inside them read back.
    QCOMPARE(SecretReadBack::Decoded(quoted, 1), u'"' + sample + u'"');
}

QTEST_GUILESS_MAIN(TestSecretReadBack)
#include "tst_secret_read_back.moc"
