#include "core/log/secrets/secret_read_back.h"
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
    void originsPointWhereEachUnitCameFrom_data();
    void originsPointWhereEachUnitCameFrom();
    void cutEscapeIsLeftOut_data();
    void cutEscapeIsLeftOut();
    void quoteFormsAtEveryOffset();
    void oneFamilyAlone_data();
    void oneFamilyAlone();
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
    const QString euro = QStringLiteral("\u20ac");

    QTest::newRow("JSON") << QStringLiteral("a\\\"b\\\\c\\/d\\n\\te\\u00e9\\ud83d\\ude00\\'")
                          << QStringList{QStringLiteral("a\"b\\c/d\n\te") + e + emoji + u'\''};
    QTest::newRow("JSON, upper-case hex") << QStringLiteral("\\u00E9\\uD83D\\uDE00") << QStringList{e + emoji};
    QTest::newRow("Qt's \\U") << QStringLiteral("\\U0001F600") << QStringList{emoji};
    QTest::newRow("\\xHH, valid UTF-8") << QStringLiteral("\\xc3\\xa9\\xf0\\x9f\\x98\\x80") << QStringList{e + emoji};
    QTest::newRow("\\xHH, not UTF-8") << QStringLiteral("\\xe9!\\xc3") << QStringList{e + u'!' + QChar(0xC3)};
    QTest::newRow("braced \\u") << QStringLiteral("\\u{e9}\\u{1F600}\\u{22}") << QStringList{e + emoji + u'"'};
    QTest::newRow("octal, valid UTF-8") << QStringLiteral("\\303\\251\\042\\000x") << QStringList{e + QStringLiteral("\"") + QChar(0) + u'x'};
    QTest::newRow("octal, not UTF-8") << QStringLiteral("\\351!\\303") << QStringList{e + u'!' + QChar(0xC3)};
    // A backslash before an entity was there before the writer of that
    // entity: it stands while the entity comes off. One before a percent
    // escape goes first, as before any punctuation (Perl's quotemeta over
    // percent-encoding).
    QTest::newRow("backslash before an entity or a percent escape")
        << QStringLiteral("a\\&quot;b\\%41c\\&d") << QStringList{QStringLiteral("a\\\"b%41c&d"), QStringLiteral("a\"bAc&d")};
    QTest::newRow("quotemeta over percent-encoding")
        << QStringLiteral("p\\%C3\\%A4ss\\%20w\\%C3\\%B6rd\\-Kx7Lm2Nv9")
        << QStringList{QStringLiteral("p%C3%A4ss%20w%C3%B6rd-Kx7Lm2Nv9"), QString::fromUtf8("p\u00e4ss w\u00f6rd-Kx7Lm2Nv9")};
    QTest::newRow("quotemeta over percent-encoding, quoted again")
        << Writers::QtQuoted(QStringLiteral("p\\%C3\\%A4ss"))
        << QStringList{QStringLiteral("\"p\\%C3\\%A4ss\""), QStringLiteral("\"p%C3%A4ss\""), QString::fromUtf8("\"p\u00e4ss\"")};
    QTest::newRow("Perl's \\x{...}") << QStringLiteral("\\x{e9}\\x{1F600}\\x{20ac}") << QStringList{e + emoji + euro};
    QTest::newRow("backslash before punctuation or a space")
        << QStringLiteral("sk\\-proj\\-\\@\\$\\.\\ \\#\\!\\&\\%\\~\\{\\}\\`\\:\\;\\?\\+\\|")
        << QStringList{QStringLiteral("sk-proj-@$. #!&%~{}`:;?+|")};
    QTest::newRow("XML entities") << QStringLiteral("&amp;&lt;&gt;&quot;&apos;")
                                  << QStringList{QStringLiteral("&<>\"'")};
    QTest::newRow("references") << QStringLiteral("&#39;x&#x27;y&#X27;&#128512;&#x1F600;")
                                << QStringList{QStringLiteral("'x'y'") + emoji + emoji};
    QTest::newRow("HTML names of Latin-1") << QStringLiteral("&eacute;&nbsp;&yuml;&AElig;")
                                           << QStringList{e + QChar(0xA0) + QChar(0xFF) + QChar(0xC6)};
    QTest::newRow("HTML 4.01 names past Latin-1")
        << QStringLiteral("&euro;&hellip;&alpha;&Omega;&thetasym;&OElig;&rsquo;&diams;&zwj;")
        << QStringList{euro + QStringLiteral("\u2026\u03b1\u03a9\u03d1\u0152\u2019\u2666\u200d")};
    QTest::newRow("percent") << QStringLiteral("%C3%a9%20%2B+") << QStringList{e + QStringLiteral(" ++")};
    QTest::newRow("percent, not UTF-8") << QStringLiteral("%E9%41") << QStringList{e + u'A'};
    QTest::newRow("JavaScript's %u") << QStringLiteral("%u20AC%uD83D%uDE00%E9") << QStringList{euro + emoji + e};
    QTest::newRow("UTF-8 read as Latin-1") << Writers::Latin1Misread(e + emoji) << QStringList{e + emoji};
    QTest::newRow("UTF-8 read as Windows-1252")
        << Writers::Windows1252Misread(QStringLiteral("pw-") + euro + e + u'-' + QStringLiteral("\U0001F511-key1"))
        << QStringList{QStringLiteral("pw-") + euro + e + u'-' + QStringLiteral("\U0001F511-key1")};
    QTest::newRow("shell's ' in single quotes") << QStringLiteral("'it'\\''s' 'it'\"'\"'s'")
                                                << QStringList{QStringLiteral("'it's' 'it's'")};
    QTest::newRow("doubled quotes") << QStringLiteral("'it''s' \"a \"\"b\"\" c\"")
                                    << QStringList{QStringLiteral("'it's' \"a \"b\" c\"")};
    // The first quote only opens the quoting of a text that starts with one.
    QTest::newRow("quotes before a shell form") << QStringLiteral("''\"'\"'ab' ''\\''ab'")
                                                << QStringList{QStringLiteral("''ab' ''ab'"), QStringLiteral("'ab' 'ab'")};
    // Quoted again, the backslash of the first quoting's '\'' stands before
    // the second one's.
    QTest::newRow("shell quotes twice")
        << Writers::ShellQuoted(Writers::ShellQuoted(QStringLiteral("it's"), Writers::ShellQuote::Backslash),
                                Writers::ShellQuote::Backslash)
        << QStringList{QStringLiteral("''it'\\''s''"), QStringLiteral("'it's'")};
    QTest::newRow("escapes after long runs")
        << QStringLiteral("abcdefghijklmnopq\\u00e9abcdefghi&amp;rstuvwxyz0123456%41ABCDEFGHIJ") + Writers::Latin1Misread(e)
               + QStringLiteral("KLMNOPQRSTUV''WXYZabcdefgh\"\"ijklmnopqrst'\\''uvwxyz0123456'\"'\"'7")
        << QStringList{QStringLiteral("abcdefghijklmnopq") + e + QStringLiteral("abcdefghi&rstuvwxyz0123456AABCDEFGHIJ") + e
                       + QStringLiteral("KLMNOPQRSTUV'WXYZabcdefgh\"ijklmnopqrst'uvwxyz0123456'7")};
    QTest::newRow("not escapes")
        << QStringLiteral("\\q \\8 \\42 \\477 \\u{} \\u{110000} \\u{12 \\x{12 &unknown; &#; & amp; &#x110000; %zz %u12 "
                          "100% \u00c3x \u00e2\u20acx '\\q' \"'\" ' \" \\u12")
        << QStringList{};
    // A word cut after a letter that could lead a UTF-8 sequence keeps its
    // mark, whatever follows the mark; the letters stand where nothing else
    // reads back.
    QTest::newRow("an ellipsis after a letter")
        << QStringLiteral("Stra\u00df\u2026 \u00c4\u2026 x\u00e9\u2026\u20ac \u00c3\u00a9\u00df\u2026")
        << QStringList{QStringLiteral("Stra\u00df\u2026 \u00c4\u2026 x\u00e9\u2026\u20ac \u00e9\u00df\u2026")};

    QTest::newRow("entities over UTF-8 read as Latin-1")
        << Writers::HtmlEscaped(Writers::Latin1Misread(QStringLiteral("r&d'") + e), Writers::Html::Python)
        << QStringList{QStringLiteral("r&d'") + e};
    QTest::newRow("HTML over json_escape under Qt's quoting")
        << Writers::QtQuoted(Writers::HtmlEscaped(Writers::Json(QStringLiteral("d\"<o>")), Writers::Html::Python))
        << QStringList{QStringLiteral("\"d\\\"<o>\""), QStringLiteral("\"d\"<o>\"")};
    QTest::newRow("double percent-encoding") << QStringLiteral("AKIA%252Bk%253D") << QStringList{
        QStringLiteral("AKIA%2Bk%3D"), QStringLiteral("AKIA+k=")};
    QTest::newRow("JSON written twice") << Writers::Json(Writers::Json(QStringLiteral("a\"b\\c\nd")))
                                        << QStringList{QStringLiteral("a\\\"b\\\\c\\nd"), QStringLiteral("a\"b\\c\nd")};
    QStringList jsonLayers; // json_escape, three JSON writers over it, Qt's quoting
    for (QString text = QStringLiteral("k\"e\\y"); jsonLayers.size() < 5; text = Writers::Json(text))
        jsonLayers.prepend(u'"' + text + u'"');
    QTest::newRow("JSON four times, Qt-quoted: five layers")
        << Writers::QtQuoted(jsonLayers.first().sliced(1).chopped(1)) << jsonLayers;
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
void TestSecretReadBack::originsPointWhereEachUnitCameFrom_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");
    QTest::addColumn<SecretReadBack::Origins>("origins");
    // x, <, é, the two escaped halves, the pair of \U (both at its start), y, the end.
    QTest::newRow("entity, percent, \\u, \\U") << QStringLiteral("x&lt;%C3%A9\\ud83d\\ude00\\U0001F600y")
                                               << QString::fromUtf8("x<\u00e9\U0001F600\U0001F600y")
                                               << SecretReadBack::Origins{0, 1, 5, 11, 17, 23, 23, 33, 34};
    QTest::newRow("quotes, punctuation, %u, a name, Windows-1252")
        << QStringLiteral("a''b'\\''c\\-d%u20ACe&euro;\u00e2\u201a\u00acx")
        << QStringLiteral("a'b'c-d\u20ace\u20ac\u20acx")
        << SecretReadBack::Origins{0, 1, 3, 4, 8, 9, 11, 12, 18, 19, 25, 28, 29};
}

void TestSecretReadBack::originsPointWhereEachUnitCameFrom()
{
    QFETCH(QString, text);
    QFETCH(QString, read);
    QFETCH(SecretReadBack::Origins, origins);
    QString out;
    SecretReadBack::Origins from;
    QVERIFY(SecretReadBack::Pass(text, false, out, from));
    QCOMPARE(out, read);
    QCOMPARE(from, origins);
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
    QTest::newRow("Latin-1 lead") << QStringLiteral("ab\u00c3") << QStringLiteral("ab");
    QTest::newRow("octal, two digits") << QStringLiteral("ab\\30") << QStringLiteral("ab");
    QTest::newRow("braced \\u, unclosed") << QStringLiteral("ab\\u{1F6") << QStringLiteral("ab");
    QTest::newRow("after a whole escape") << QStringLiteral("a&lt;b%") << QStringLiteral("a<b");
    QTest::newRow("a quote") << QStringLiteral("ab\"") << QStringLiteral("ab");
    QTest::newRow("backslash before an entity") << QStringLiteral("ab\\&am") << QStringLiteral("ab");
    QTest::newRow("shell form") << QStringLiteral("ab'\\'") << QStringLiteral("ab");
    QTest::newRow("shlex's form") << QStringLiteral("ab'\"'\"") << QStringLiteral("ab");
    QTest::newRow("doubled quote, a shell form may follow") << QStringLiteral("ab''\\'") << QStringLiteral("ab");
    QTest::newRow("%u, two digits") << QStringLiteral("ab%u20") << QStringLiteral("ab");
    QTest::newRow("Perl's \\x{, unclosed") << QStringLiteral("ab\\x{1F6") << QStringLiteral("ab");
    QTest::newRow("a long entity name") << QStringLiteral("ab&thetasy") << QStringLiteral("ab");
    QTest::newRow("Windows-1252, half a character") << QStringLiteral("ab\u00e2\u201a") << QStringLiteral("ab");
}

void TestSecretReadBack::cutEscapeIsLeftOut()
{
    QFETCH(QString, text);
    QFETCH(QString, read);
    QString out;
    SecretReadBack::Origins origins;
    QVERIFY(SecretReadBack::Pass(text, true, out, origins));
    QCOMPARE(out, read);
    QCOMPARE(origins.back(), std::uint32_t(text.size()));
    // Not cut, what ends the text stands as it is.
    QVERIFY(Layers(text).value(0, text) != read);
}

// Records are looked through eight units at a time: a quote form is read
// wherever it falls, across two such blocks too, and the last quote of a
// cut text is left out wherever the text ends.
void TestSecretReadBack::quoteFormsAtEveryOffset()
{
    for (const QString &form : {QStringLiteral("''"), QStringLiteral("\"\""), QStringLiteral("'\\''"),
                                QStringLiteral("'\"'\"'")}) {
        const QString read = form.left(1);
        for (qsizetype before = 0; before < 18; ++before) {
            const QString head(before, u'a');
            const QString tail(20, u'b');
            QCOMPARE(Layers(head + form + tail).value(0), head + read + tail);
            QString out;
            SecretReadBack::Origins origins;
            QVERIFY(SecretReadBack::Pass(head + read, true, out, origins));
            QCOMPARE(out, head);
        }
    }
}

// A value holding shapes of several families is also looked for with each
// undone alone: a pass of one family leaves the others' escapes as they are.
void TestSecretReadBack::oneFamilyAlone_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("read");
    using SecretReadBack::Family;
    QTest::newRow("percent") << int(Family::Percent) << QStringLiteral("/&amp;\\$''\u00c3\u00a9\u20ac");
    QTest::newRow("entities") << int(Family::Entity) << QStringLiteral("%2F&\\$''\u00c3\u00a9%u20AC");
    QTest::newRow("backslash") << int(Family::Backslash) << QStringLiteral("%2F&amp;$''\u00c3\u00a9%u20AC");
    QTest::newRow("quotes") << int(Family::Quotes) << QStringLiteral("%2F&amp;\\$'\u00c3\u00a9%u20AC");
    QTest::newRow("UTF-8 misread") << int(Family::Misread) << QStringLiteral("%2F&amp;\\$''\u00e9%u20AC");
}

void TestSecretReadBack::oneFamilyAlone()
{
    QFETCH(int, family);
    QFETCH(QString, read);
    const QString text = QStringLiteral("%2F&amp;\\$''\u00c3\u00a9%u20AC");
    QCOMPARE(SecretReadBack::FamiliesIn(text), SecretReadBack::AllFamilies);
    QCOMPARE(SecretReadBack::Decoded(text, 3, SecretReadBack::Family(family)), read);
    QCOMPARE(SecretReadBack::FamiliesIn(read), SecretReadBack::AllFamilies & ~SecretReadBack::Families(SecretReadBack::Family(family)));
}

// QDebug's quoting of any string reads back to the string.
void TestSecretReadBack::qdebugQuotingReadsBack()
{
    const QString sample = QString::fromUtf8("Qu\"o'te\\Sl/ \t\r\n\x01\x7f\u00ad\u00e9\U0001F600\U000E0001")
        + QChar(0xD83D) + u'x';
    const QString quoted = Writers::QtQuoted(sample);
    QVERIFY(quoted != u'"' + sample + u'"');
    QCOMPARE(SecretReadBack::Decoded(quoted, 1), u'"' + sample + u'"');
}

QTEST_GUILESS_MAIN(TestSecretReadBack)
#include "tst_secret_read_back.moc"
