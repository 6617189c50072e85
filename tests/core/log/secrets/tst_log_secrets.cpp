#include "core/common/redaction.h"
#include "core/log/components/colorful_console.h"
#include "core/log/components/qt_text_edit.h"
#include "core/log/components/rotating_file.h"
#include "core/log/log.h"
#include "core/log/secrets/log_secrets.h"
#include "core/log/secrets/secret_matcher.h"
#include "core/log/secrets/secret_spellings.h"
#include "tests/support/credentials_with_parts.h"
#include "tests/support/memory_sink.h"
#include "tests/support/service_account_key.h"
#include "tests/support/widget_parts.h"
#include "tests/support/writers.h"

#include <QtTest>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>

#include <atomic>
#include <functional>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Both quotes, backslash, slash, markup characters, a plus, a space, what
// Perl and shells escape, a letter of Latin-1 and one past it, an emoji and a
// line break: every escaping a writer may apply.
const QString kLine1 = QString::fromUtf8("Qu\"o'te\\Back/Sl7 &<b>+c d@$\u00e9\u20ac\U0001F600");
const QString kLine2 = QStringLiteral("Second-Line-77");
const QString kSecret = kLine1 + u'\n' + kLine2;

// Whether a text shows a piece of `length` characters of another.
bool ShowsPieceOf(const QString &shown, const QString &text, qsizetype length = 8)
{
    for (qsizetype i = 0; i + length <= text.size(); ++i) {
        if (shown.contains(QStringView(text).mid(i, length)))
            return true;
    }
    return false;
}

// The same secret with other letters and digits: what a writer puts around
// a secret is what the spellings of both share at their ends.
QString WithOtherLetters(QString secret)
{
    for (QChar &c : secret) {
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            c = c.isDigit() ? QChar(u'0' + (c.unicode() - u'0' + 3) % 10) : QChar(c.unicode() ^ 0x03);
    }
    return secret;
}

// How much a secret's spelling shares at its start and its end with the
// spelling of the secret WithOtherLetters(): what the writers put around it.
struct SharedEnds
{
    qsizetype head = 0;
    qsizetype tail = 0;
};

SharedEnds SharedEndsOf(const QString &spelling, const QString &otherSpelling)
{
    SharedEnds ends;
    while (ends.head < spelling.size() && ends.head < otherSpelling.size()
           && spelling[ends.head] == otherSpelling[ends.head])
        ++ends.head;
    while (ends.tail < spelling.size() - ends.head && ends.tail < otherSpelling.size() - ends.head
           && spelling[spelling.size() - 1 - ends.tail] == otherSpelling[otherSpelling.size() - 1 - ends.tail])
        ++ends.tail;
    return ends;
}

// What of a secret's spelling depends on the secret.
QString SecretPart(const QString &spelling, const QString &otherSpelling)
{
    const SharedEnds ends = SharedEndsOf(spelling, otherSpelling);
    return spelling.mid(ends.head, spelling.size() - ends.head - ends.tail);
}

// Whether a spelling masked shows one mask over all that depends on the
// secret, and around it only what the writers put there.
bool MasksSecretPart(QStringView shown, const QString &spelling, const QString &otherSpelling)
{
    const SharedEnds ends = SharedEndsOf(spelling, otherSpelling);
    const qsizetype mask = shown.indexOf(u"***");
    const QStringView after = shown.sliced(std::max(mask + 3, qsizetype(0)));
    return mask >= 0 && mask <= ends.head && spelling.startsWith(shown.left(mask)) && after.size() <= ends.tail
        && spelling.endsWith(after);
}

QString FileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString StreamText(FILE *stream)
{
    std::fflush(stream);
    QByteArray bytes;
    std::rewind(stream);
    char buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, qsizetype(read));
    return QString::fromUtf8(bytes);
}

// The three sinks the program writes to, behind the real log manager.
class ProgramSinks
{
public:
    explicit ProgramSinks(bool async)
        : m_console(std::tmpfile())
        , m_file(QStringLiteral("FileLog"), m_dir.filePath(QStringLiteral("app.log")),
                 MakeFmtLogFormatter(QStringLiteral("[{level}] {message}")), 1 << 24, 5)
        , m_consoleSink(QStringLiteral("ColorfulConsoleLog"), MakeFmtLogFormatter(QStringLiteral("[{level}] {message}")))
        , m_panel(QStringLiteral("TextEditLog"), &m_edit, MakeFmtLogFormatter(QStringLiteral("[{level}] {message}")))
    {
        m_consoleSink.setStream(m_console);
        LogManager &manager = LogManager::instance();
        manager.addComponent(&m_file);
        manager.addComponent(&m_consoleSink);
        manager.addComponent(&m_panel);
        LogManager::Settings settings;
        settings.async = async;
        settings.installQtMessageHandler = false;
        manager.initialize(settings);
    }
    ~ProgramSinks()
    {
        LogManager::instance().shutdown();
        std::fclose(m_console);
    }

    // Every record written so far, as each sink shows it: the logger thread
    // has written them, and the panel has taken them in by the time a record
    // holding the marker has reached it.
    QStringList shown(const QString &marker)
    {
        LogManager::instance().shutdown(); // writes what is queued
        if (!QTest::qWaitFor([&] { return BlockTexts(m_edit.document()).join(u'\n').contains(marker); }, 30000))
            return {QStringLiteral("the panel never showed ") + marker}; // fails every check of what is shown
        return {FileText(m_file.filePath()), StreamText(m_console), BlockTexts(m_edit.document()).join(u'\n')};
    }

private:
    QTemporaryDir m_dir;
    FILE *m_console;
    QTextEdit m_edit;
    RotatingFileLogComponent m_file;
    ColorfulConsoleLogComponent m_consoleSink;
    QtTextEditLogComponent m_panel;
};

using Writer = std::function<QString(const QString &)>;
using NamedWriters = QList<std::pair<const char *, Writer>>;

// Writers that escape a text one level each, as a service, a library or a
// shell quotes a value it echoes.
NamedWriters EscapingWriters()
{
    using Writers::Html;
    using Writers::HtmlEscaped;
    using Writers::Json;
    return {
        {"json_escape", [](const QString &t) { return Json(t); }},
        {"PHP JSON", [](const QString &t) { return Json(t, {.escapeSlash = true, .asciiOnly = true}); }},
        {"Go JSON", [](const QString &t) { return Json(t, {.escapeMarkup = true}); }},
        {"Python JSON", [](const QString &t) { return Json(t, {.asciiOnly = true}); }},
        {"\\u for every character", [](const QString &t) { return Json(t, {.everyCharacter = true}); }},
        {"html.escape", [](const QString &t) { return HtmlEscaped(t, Html::Python); }},
        {"htmlspecialchars", [](const QString &t) { return HtmlEscaped(t, Html::Php); }},
        {"Go html", [](const QString &t) { return HtmlEscaped(t, Html::Go); }},
        {"XML", [](const QString &t) { return HtmlEscaped(t, Html::Xml); }},
        {"HTML names of Latin-1", [](const QString &t) { return HtmlEscaped(t, Html::NamedLatin1); }},
        {"htmlentities", [](const QString &t) { return Writers::PhpHtmlEntities(t); }},
        {"form encoding", [](const QString &t) { return Writers::FormEncoded(t); }},
        {"percent-encoding", [](const QString &t) { return Writers::PercentEncoded(t); }},
        {"escape()", [](const QString &t) { return Writers::JsEscape(t); }},
        {"Python repr", [](const QString &t) { return Writers::PythonRepr(t); }},
        {"Python bytes repr", [](const QString &t) { return Writers::PythonBytesRepr(t); }},
        {"Rust's \\u{...}", [](const QString &t) { return Writers::RustEscaped(t); }},
        {"C's octal escapes", [](const QString &t) { return Writers::OctalQuoted(t); }},
        {"Data::Dumper", [](const QString &t) { return Writers::PerlDumper(t); }},
        {"printf %q", [](const QString &t) { return Writers::BashPrintfQ(t); }},
        {"Regex.Escape", [](const QString &t) { return Writers::DotNetRegexEscape(t); }},
        {"re.escape", [](const QString &t) { return Writers::PythonReEscape(t); }},
        {"quotemeta", [](const QString &t) { return Writers::PerlQuotemeta(t); }},
        {"shell quotes, '\\''", [](const QString &t) { return Writers::ShellQuoted(t, Writers::ShellQuote::Backslash); }},
        {"shlex.quote", [](const QString &t) { return Writers::ShellQuoted(t, Writers::ShellQuote::DoubleQuoted); }},
        {"SQL literal", [](const QString &t) { return Writers::QuoteDoubled(t, Writers::Doubling::Sql); }},
        {"CSV field", [](const QString &t) { return Writers::QuoteDoubled(t, Writers::Doubling::Csv); }},
        {"YAML single-quoted", [](const QString &t) { return Writers::QuoteDoubled(t, Writers::Doubling::Yaml); }},
        {"UTF-8 read as Latin-1", [](const QString &t) { return Writers::Latin1Misread(t); }},
        {"UTF-8 read as Windows-1252", [](const QString &t) { return Writers::Windows1252Misread(t); }},
    };
}

using namespace CredentialsWithParts;

// A value whose ends are what stands before `first` and after `last`.
LogSecrets::Value Between(const QString &text, const QString &first, const QString &last)
{
    const qsizetype lead = text.indexOf(first);
    return {text, lead, text.size() - text.lastIndexOf(last) - last.size()};
}

// Credentials with parts, as the configuration makes them known: the Azure
// connection string and a key file with what of them only names things at
// their start and their end, the DSN (its ends its own shape shows), and the
// parts of each that count alone.
QList<LogSecrets::Value> KnownWithParts()
{
    using namespace ServiceAccountKey;
    return {Between(kAzure, kAccountKey, kAccountKey),
            {kAccountKey},
            {kDsn},
            {kDsnPassword},
            Between(Json(), kKeyId, kRefreshToken),
            {kKeyId},
            {kPemLines.join(u'\n') + u'\n'},
            {kClientSecret},
            {kRefreshToken}};
}

QStringList Spans(const SecretMatcher &matcher, const QString &text)
{
    SecretMatcher::Spans spans;
    matcher.find(text, spans);
    QStringList found;
    for (const SecretMatcher::Span &span : spans)
        found.append(text.mid(span.begin, span.end - span.begin));
    return found;
}

// The keys shortenedSecret() knows.
QStringList ShortenedKeys()
{
    return {QStringLiteral("AIzaSyDaGmWKa4JsXZHjGw7ISLn3namBGewQe"),
            QStringLiteral("sk-proj-Wr4pX9zQ2mN7vB5kL1tR8yH3Jd6Fq0LsMg7Ne2Pf5Qh8Ri3Sj6"),
            QStringLiteral("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4ifQ."
                           "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"),
            QStringLiteral("https://hooks.example.com/services/T0000/B0000/XXq7Lk2Mn9Pr4St6Vw8Yz1Ab"),
            QString::fromUtf8("pw-\u00e9\u00e9-Qx7Lm2Nv9Rt4Ws8Yb"),
            QString::fromUtf8("a\u20acrU!@\u20acUK~eU3\"PaxJ\u00dfq7Lm2Nv9"),
            // Keys that go on with a mark's first unit where a writer cut them.
            QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U"),
            QStringLiteral("abcdefghijklmnopqrst.uvwxyz0123"),
            QStringLiteral("abcdefghijklmnopqrst[uvwxyz0123"),
            QStringLiteral("abcdefghijklmnopqrst(uvwxyz0123"),
            QStringLiteral("abcdefghijklmnopqrst<uvwxyz0123"),
            // Keys whose escapes a cut may split.
            QString::fromUtf8("Gr\u00fc\u00dfe, \"\u03a9mega\" & co's pass 42!"),
            QStringLiteral("Kx7Lm2Nv9Rt4Ws8\"Yb3Qp6Zr1Xy8Wq")};
}

} // namespace

class TestLogSecrets : public QObject
{
    Q_OBJECT

private slots:
    void init() { LogSecrets::instance().resetForTests(); }
    void cleanup() { ResetLogManager(); }

    void everyWritersSpellingIsMaskedInEverySink_data();
    void everyWritersSpellingIsMaskedInEverySink();
    void escapeShapedSecretUnderStackedWriters_data();
    void escapeShapedSecretUnderStackedWriters();
    void keyWithUrlCharactersInAQuery();
    void shortSecretAfterAnEscape_data();
    void shortSecretAfterAnEscape();
    void keyAfterALoneBackslash_data();
    void keyAfterALoneBackslash();
    void secretEndingInABackslash_data();
    void secretEndingInABackslash();
    void shortenedSecret_data();
    void shortenedSecret();
    void shortenedRunsCountBetweenLeadAndTrail_data();
    void shortenedRunsCountBetweenLeadAndTrail();
    void partsOfAValue_data();
    void partsOfAValue();
    void longOneLineValueIsFoundByItsEnds();
    void selfSimilarValueIsMaskedWhereverItStands_data();
    void selfSimilarValueIsMaskedWhereverItStands();
    void hostIsMaskedLowerCased();
    void ordinaryTextStaysReadable();
    void wholeWordRule_data();
    void wholeWordRule();
    void overlappingSecretsAreMaskedWhole();
    void lateEchoAfterAReload();
    void requestSecretsAreKeptForTheNewestRequests();
    void thousandsOfSecrets();
    void pastedKeyFile();
    void fatalRecordsAreMasked();
    void fatalTextOnStandardErrorIsMasked();
    void maskingWhileSecretsChange();
    void bodyExcerptMasksASecretAtTheCut();
    void cutBodyShowsNoPieceOfAKey_data();
    void cutBodyShowsNoPieceOfAKey();
    void keptPartOfACutTextIsMaskedToItsEnd_data();
    void keptPartOfACutTextIsMaskedToItsEnd();
    void keyInUseOutlastsLaterValues_data();
    void keyInUseOutlastsLaterValues();
    void requestValuesAreBoundedInSize();
    void scratchIsGivenBackAfterALargeRecord_data();
    void scratchIsGivenBackAfterALargeRecord();
    void hugeValueIsLookedForByItsFirstLines();
};

// A secret under every common writer's escaping, and writers stacked on
// each other, each also as QDebug quotes it: masked in the log file, on the
// console and in the panel, written at once or through the logger thread.
void TestLogSecrets::everyWritersSpellingIsMaskedInEverySink_data()
{
    using Writers::Html;
    using Writers::HtmlEscaped;
    using Writers::Json;
    QTest::addColumn<bool>("async");
    QTest::addColumn<QString>("spelling");
    QTest::addColumn<QString>("secretPart"); // what depends on the secret
    const auto base64 = [](const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); };
    const auto url = [](const QString &path, const QString &query, QUrl::ComponentFormattingOptions options) {
        QUrl url(QStringLiteral("http://service.example/"));
        if (!path.isNull())
            url.setPath(QLatin1Char('/') + path);
        if (!query.isNull())
            url.setQuery(QStringLiteral("q=") + query);
        return url.toString(options);
    };
    NamedWriters writers{{"as written", [](const QString &t) { return t; }}};
    writers += EscapingWriters();
    writers += NamedWriters{
        {"JSON written twice", [](const QString &t) { return Json(Json(t), {.asciiOnly = true}); }},
        {"JSON written three times over json_escape",
         [](const QString &t) {
             return Json(Json(Json(Json(t), {.asciiOnly = true}), {.escapeSlash = true}), {.escapeMarkup = true});
         }},
        {"html.escape over json_escape", [](const QString &t) { return HtmlEscaped(Json(t), Html::Python); }},
        {"entities over UTF-8 read as Latin-1",
         [](const QString &t) { return HtmlEscaped(Writers::Latin1Misread(t), Html::Python); }},
        {"UTF-8 read as Latin-1, then JSON",
         [](const QString &t) { return Json(Writers::Latin1Misread(t), {.asciiOnly = true}); }},
        {"quotemeta over percent-encoding",
         [](const QString &t) { return Writers::PerlQuotemeta(Writers::PercentEncoded(t)); }},
        {"double percent-encoding",
         [](const QString &t) { return Writers::PercentEncoded(Writers::PercentEncoded(t)); }},
        {"octal escapes over html.escape", [](const QString &t) { return Writers::OctalQuoted(HtmlEscaped(t, Html::Python)); }},
        {"Base64", base64},
        {"Base64 of a header", [&](const QString &t) { return base64(QStringLiteral("X-Db: ") + t + "\r\n"); }},
        {"Base64 of a text body", [&](const QString &t) { return base64("Message: " + t + " -- end"); }},
        {"one line on its own", [](const QString &t) { return t.section(u'\n', 1); }},
        {"URL path", [&](const QString &t) { return url(t, {}, QUrl::PrettyDecoded); }},
        {"URL query", [&](const QString &t) { return url({}, t, QUrl::PrettyDecoded); }},
        {"URL query, fully encoded", [&](const QString &t) { return url({}, t, QUrl::FullyEncoded); }},
    };
    const QString other = WithOtherLetters(kSecret);
    for (const bool async : {false, true}) {
        const char *delivery = async ? "logger thread" : "at once";
        for (const auto &[name, writer] : writers) {
            for (const bool quoted : {false, true}) {
                const auto write = [&](const QString &t) { return quoted ? Writers::QtQuoted(writer(t)) : writer(t); };
                const QString spelling = write(kSecret);
                QTest::addRow("%s, %s%s", delivery, name, quoted ? ", Qt-quoted" : "")
                    << async << spelling << SecretPart(spelling, write(other));
            }
        }
    }
}

void TestLogSecrets::everyWritersSpellingIsMaskedInEverySink()
{
    QFETCH(bool, async);
    QFETCH(QString, spelling);
    QFETCH(QString, secretPart);
    QVERIFY(secretPart.size() >= kLine2.size());
    LogSecrets::instance().addConfigurationSecrets({kSecret});
    QApplication::processEvents();
    ProgramSinks sinks(async);
    LOG_WARNING << "Response body: " << spelling << " (end)";
    // As Qt's messages come: a whole record.
    LogManager::instance().log(
        LogMessage(LogLevel_Warning, QStringLiteral("Qt says ") + spelling + QStringLiteral(" (last)"), "f.cpp", 1, "fn"));
    for (const QString &shown : sinks.shown(QStringLiteral("(last)"))) {
        QVERIFY2(!ShowsPieceOf(shown, secretPart) && !shown.contains(u"Back") && !shown.contains(u"Second-Line"),
                 qPrintable(shown));
        QVERIFY2(shown.contains(u"Response body: ") && shown.contains(u" (end)") && shown.contains(u"Qt says ")
                     && shown.contains(u"***"),
                 qPrintable(shown));
    }
}

// A password that itself holds what reads as an escape ("%2F", "&amp;",
// "\$") is found under every stack of writers: of up to three where its
// shapes are of one family, of up to two where they are of several. Where
// the writers use up every layer read back, as under four levels more, the
// last layer holds it with only the families undone that the first writer
// left bare.
void TestLogSecrets::escapeShapedSecretUnderStackedWriters_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("levelsAround"); // \u for every character, then QDebug
    QTest::newRow("percent, a space") << QStringLiteral("pw%2Fk3y Zx9q") << 3 << 0;
    QTest::newRow("entity") << QStringLiteral("pw&amp;k3y-Zx9q") << 3 << 0;
    QTest::newRow("backslash") << QStringLiteral("pw\\$k3y-Zx9q") << 3 << 0;
    QTest::newRow("doubled quotes") << QStringLiteral("pw''k3y-Zx9q") << 3 << 0;
    QTest::newRow("percent and entity, a space") << QStringLiteral("pw%2F&amp;k3y Zx9q") << 2 << 0;
    QTest::newRow("backslash and percent") << QStringLiteral("pw\\$k3y%41Zx9q") << 2 << 0;
    QTest::newRow("quotes, entity and backslash") << QStringLiteral("pw''k3y&lt;Zx9\\.q") << 2 << 0;
    QTest::newRow("backslash and percent, at the last layer") << QStringLiteral("pw\\$k3y%41Zx9q") << 1 << 4;
}

void TestLogSecrets::escapeShapedSecretUnderStackedWriters()
{
    QFETCH(QString, secret);
    QFETCH(int, depth);
    QFETCH(int, levelsAround);
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({secret});
    NamedWriters writers = EscapingWriters();
    writers.append({"QDebug", [](const QString &t) { return Writers::QtQuoted(t); }});
    const auto around = [levelsAround](QString text) {
        for (int level = 1; level < levelsAround; ++level)
            text = Writers::Json(text, {.everyCharacter = true});
        return levelsAround > 0 ? Writers::QtQuoted(text) : text;
    };
    QStringList missed;
    // Depth first, the secret and the same with other letters side by side:
    // each stack is the one before it with a writer more.
    const std::function<void(const QString &, const QString &, const QString &, int)> stack =
        [&](const QString &text, const QString &otherText, const QString &names, int left) {
            for (const auto &[name, writer] : std::as_const(writers)) {
                const QString spelling = writer(text);
                const QString otherSpelling = writer(otherText);
                const QString stacked = names.isEmpty() ? QString::fromLatin1(name) : name + (" over " + names);
                const QString record = around(spelling);
                const QString shown = secrets.masked(QStringLiteral("echo: ") + record + QStringLiteral(" (end)"));
                if (!shown.startsWith(u"echo: ") || !shown.endsWith(u" (end)")
                    || !MasksSecretPart(QStringView(shown).sliced(6).chopped(6), record, around(otherSpelling)))
                    missed.append(stacked + ": " + shown);
                if (left > 1)
                    stack(spelling, otherSpelling, stacked, left - 1);
            }
        };
    stack(secret, WithOtherLetters(secret), {}, depth);
    QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("%1 stacks, among them:\n").arg(missed.size())
                                          + missed.mid(0, 10).join(u'\n')));
}

// An AWS-style key holds '/', '+' and '=': QUrl leaves them as they are in
// a query, where a form decoder would read the '+' as a space.
void TestLogSecrets::keyWithUrlCharactersInAQuery()
{
    const QString key = QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY=");
    LogSecrets::instance().addRequestSecrets({key});
    QUrl url(QStringLiteral("https://bucket.example/object"));
    url.setQuery(QStringLiteral("X-Amz-Credential=") + key + QStringLiteral("&X-Amz-Expires=300"));
    for (const QString &line : {url.toString(), url.toString(QUrl::FullyEncoded), Writers::QtQuoted(url.toString()),
                                Writers::PercentEncoded(url.toString(QUrl::FullyEncoded))}) {
        const QString shown = LogSecrets::instance().masked(line);
        QVERIFY2(!ShowsPieceOf(shown, key) && shown.contains(u"***") && shown.contains(u"300"), qPrintable(shown));
    }
}

// A short value counts only as a whole word, judged in the text read back:
// after an escaped line break or tab, or Go's escaped '<', it stands alone.
void TestLogSecrets::shortSecretAfterAnEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("JSON line breaks, Qt-quoted") << "rejected credentials:\\\\nhunt3r\\\\n4821"
                                                 << "rejected credentials:\\\\n***\\\\n4821";
    QTest::newRow("JSON tab") << "user\\thunt3r" << "user\\t***";
    QTest::newRow("Go's escaped markup") << "\\u003chunt3r\\u003e" << "\\u003c***\\u003e";
    QTest::newRow("HTML") << "&lt;hunt3r&gt;" << "&lt;***&gt;";
    QTest::newRow("inside a word") << "xhunt3r hunt3rs" << "xhunt3r hunt3rs";
    QTest::newRow("inside a word, read back") << "\\u0078hunt3r" << "\\u0078hunt3r";
    // A Windows path quoted twice: "\\t" there separates folders, and the
    // folder's name is one word.
    QTest::newRow("folder after a doubled backslash") << "C:\\\\Users\\\\thunt3r" << "C:\\\\Users\\\\thunt3r";
    QTest::newRow("line break after a doubled backslash") << "Users:\\\\nhunt3r" << "Users:\\\\n***";
    // Text escaped more deeply later in the record is read back further:
    // the deeper layers judge the word as the first did.
    QTest::newRow("folder after a doubled backslash, deeper escapes later")
        << "C:\\\\Users\\\\thunt3r x \\\\\\\\n" << "C:\\\\Users\\\\thunt3r x \\\\\\\\n";
    QTest::newRow("line break after a doubled backslash, deeper escapes later")
        << "Users:\\\\nhunt3r x \\\\\\\\n" << "Users:\\\\n*** x \\\\\\\\n";
    QTest::newRow("JSON line breaks, Qt-quoted, deeper escapes later")
        << "rejected credentials:\\\\nhunt3r x \\\\\\\\n" << "rejected credentials:\\\\n*** x \\\\\\\\n";
}

// An escape before a key may take its first units: a path ending in a
// backslash ("C:\\dir\\" + key), a digit after "\\3", a hex digit after
// "\\x4". Where the key needs reading back, what follows the escape with
// those units is still the key, and the escape is masked with it.
void TestLogSecrets::keyAfterALoneBackslash_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("before");
    QTest::newRow("\\n") << QString::fromUtf8("ntok-\u00e9-0123456789") << "C:\\dir\\";
    QTest::newRow("\\t, Qt-quoted") << QString::fromUtf8("tok-\u00e9\u00e9-0123456789") << "C:\\dir\\";
    QTest::newRow("octal digit") << QString::fromUtf8("7ab-\u00e9-0123456789") << "code \\37";
    QTest::newRow("hex digit") << QString::fromUtf8("1ab-\u00e9-0123456789") << "byte \\x4";
}

void TestLogSecrets::keyAfterALoneBackslash()
{
    QFETCH(QString, key);
    QFETCH(QString, before);
    LogSecrets::instance().addConfigurationSecrets({key});
    const QString escaped = Writers::Json(key, {.asciiOnly = true});
    const bool quoted = QString::fromLatin1(QTest::currentDataTag()).endsWith(u"Qt-quoted");
    const QString record = quoted ? Writers::QtQuoted(before + escaped) : before + escaped;
    const QString shown = LogSecrets::instance().masked(record + QStringLiteral(" end"));
    QVERIFY2(!ShowsPieceOf(shown, escaped.mid(1)) && shown.contains(u"***") && shown.endsWith(u" end")
                 && shown.contains(before.left(2)),
             qPrintable(shown));
}

// A secret's own last backslash, under a writer that leaves backslashes as
// they are, before punctuation or a space: reading back takes it with what
// follows, and the secret is found with that escape, masked with it.
void TestLogSecrets::secretEndingInABackslash_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("shown");
    QTest::newRow("HTML, a comma after") << "pw: Kx7Lm2Nv9R&amp;t4Ws8Yb\\, next" << "pw: *** next";
    QTest::newRow("HTML, a letter after") << "pw: Kx7Lm2Nv9R&amp;t4Ws8Yb\\next" << "pw: ***ext";
    using Writers::Html;
    const QList<std::pair<const char *, Writer>> writers{
        {"html.escape", [](const QString &t) { return Writers::HtmlEscaped(t, Html::Python); }},
        {"XML", [](const QString &t) { return Writers::HtmlEscaped(t, Html::Xml); }},
        {"htmlentities", [](const QString &t) { return Writers::PhpHtmlEntities(t); }},
        {"UTF-8 read as Latin-1", [](const QString &t) { return Writers::Latin1Misread(t); }},
        {"Go html", [](const QString &t) { return Writers::HtmlEscaped(t, Html::Go); }},
    };
    for (const QString &secret : {QString::fromUtf8("Qw3&\"Er5\u00e9-Ty7Ui9Op\\"), QString::fromUtf8("Zx&\"\u00e94Cv\\")}) {
        for (const auto &[name, writer] : writers) {
            for (const char *after : {", next", " next", ")"}) {
                QTest::addRow("%d units, %s, \"%s\" after", int(secret.size()), name, after)
                    << "pw: " + writer(secret) + after << "pw: ***" + QString::fromLatin1(after + 1);
            }
        }
    }
    QTest::newRow("a short one, a word") << "user pa&amp;s\\, next" << "user *** next";
    QTest::newRow("a short one, inside a word") << "userpa&amp;s\\, next" << "userpa&amp;s\\, next";
    QTest::newRow("a path") << "dir C:\\Temp\\, next" << "dir C:\\Temp\\, next";
    QTest::newRow("another key, another last letter")
        << "pw: Kx7Lm2Nv9R&amp;t4Ws8Yc\\, next" << "pw: Kx7Lm2Nv9R&amp;t4Ws8Yc\\, next";
}

void TestLogSecrets::secretEndingInABackslash()
{
    QFETCH(QString, record);
    QFETCH(QString, shown);
    LogSecrets::instance().addConfigurationSecrets(
        {QStringLiteral("Kx7Lm2Nv9R&t4Ws8Yb\\"), QString::fromUtf8("Qw3&\"Er5\u00e9-Ty7Ui9Op\\"),
         QString::fromUtf8("Zx&\"\u00e94Cv\\"), QStringLiteral("pa&s\\")});
    QCOMPARE(LogSecrets::instance().masked(record), shown);
}

// A writer that shortens a long value (a validation error quoting its
// input, an abbreviating logger) leaves its first or its last units beside
// a mark: 12 or more of them are masked, and past a lead the key shares with
// its kind, 8 or more past it. A mark may carry a count and stand apart by a
// quote and a space; a cut may split an escape; a long run needs no mark.
void TestLogSecrets::shortenedSecret_data()
{
    const QString plain = QStringLiteral("AIzaSyDaGmWKa4JsXZHjGw7ISLn3namBGewQe"); // no lead
    const QString project = QStringLiteral("sk-proj-Wr4pX9zQ2mN7vB5kL1tR8yH3Jd6Fq0LsMg7Ne2Pf5Qh8Ri3Sj6");
    const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4ifQ."
                                       "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c");
    const QString hook = QStringLiteral("https://hooks.example.com/services/T0000/B0000/XXq7Lk2Mn9Pr4St6Vw8Yz1Ab");
    const QString accented = QString::fromUtf8("pw-\u00e9\u00e9-Qx7Lm2Nv9Rt4Ws8Yb");
    const qsizetype jwtLead = jwt.indexOf(u'.') + 1;
    const qsizetype hookLead = hook.lastIndexOf(u'/') + 1;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("12 first, then ...") << "key: " + plain.left(12) + "..." << "key: ***...";
    QTest::newRow("11 first, then ...") << "key: " + plain.left(11) + "..." << "key: " + plain.left(11) + "...";
    QTest::newRow("first, then an ellipsis") << plain.left(14) + u'\u2026' << QStringLiteral("***\u2026");
    QTest::newRow("first, then [...]") << plain.left(13) + "[...] x" << "***[...] x";
    QTest::newRow("first, then [truncated]") << "(" + plain.left(20) + "[truncated])" << "(***[truncated])";
    QTest::newRow("first, then (truncated)") << plain.left(13) + "(truncated)" << "***(truncated)";
    QTest::newRow("first, then <truncated>") << plain.left(13) + "<truncated>" << "***<truncated>";
    QTest::newRow("first, at the end") << "it was " + plain.left(15) << "it was ***";
    QTest::newRow("first, then no mark") << plain.left(20) + " more" << plain.left(20) + " more";
    QTest::newRow("... then 12 last") << "key: ..." + plain.right(12) + ", end" << "key: ...***, end";
    QTest::newRow("... then 11 last") << "key: ..." + plain.right(11) << "key: ..." + plain.right(11);
    QTest::newRow("[truncated] then last") << "[truncated]" + plain.right(30) << "[truncated]***";
    QTest::newRow("no mark, then last") << "key: x" + plain.right(12) << "key: x" + plain.right(12);
    QTest::newRow("8 past a prefix") << project.left(16) + "..." << "***...";
    QTest::newRow("7 past a prefix") << project.left(15) + "..." << project.left(15) + "...";
    // What a validation error shows of a long input: the first 25 and the
    // last 24 units of its repr.
    const QString repr = "'Bearer " + project + "'";
    QTest::newRow("validation error") << "input_value=" + repr.left(25) + "..." + repr.right(24)
                                      << "input_value='Bearer ***...***'";
    QTest::newRow("JWT, 8 past its first segment") << jwt.left(jwtLead + 8) + "..." << "***...";
    QTest::newRow("another JWT sharing the first segment")
        << jwt.left(jwtLead + 7) + "..." << jwt.left(jwtLead + 7) + "...";
    QTest::newRow("URL, 8 past its last slash") << hook.left(hookLead + 8) + "..." << "***...";
    QTest::newRow("another URL of the same service") << hook.left(hookLead) + "Zq..." << hook.left(hookLead) + "Zq...";
    QTest::newRow("read back from JSON") << Writers::Json(accented.left(14), {.asciiOnly = true}) + "..." << "***...";
    QTest::newRow("read back from JSON, then last")
        << "..." + Writers::Json(accented.right(14), {.asciiOnly = true}) << "...***";
    // Where a letter that could lead a UTF-8 sequence ends the run, the
    // mark after it is not read as part of a Windows-1252 mis-read.
    const QString sharp = QString::fromUtf8("a\u20acrU!@\u20acUK~eU3\"PaxJ\u00dfq7Lm2Nv9");
    const QString ellipsis = QStringLiteral("\u2026");
    QTest::newRow("read back from JSON, then \u00df\u2026")
        << "x " + Writers::Json(sharp.left(19)) + ellipsis + " y" << "x ***" + ellipsis + " y";
    QTest::newRow("another key sharing 17 first units, then \u00df\u2026")
        << "x " + Writers::Json(sharp.left(17)) + "Q\u00df" + ellipsis + " y"
        << "x " + Writers::Json(sharp.left(17)) + "Q\u00df" + ellipsis + " y";

    // Marks apart from the run, with a count, in any case.
    QTest::newRow("a space, then [truncated]") << "key " + project.left(24) + " [truncated]" << "key *** [truncated]";
    QTest::newRow("first, then a count in brackets")
        << project.left(24) + "[truncated 20 bytes]" << "***[truncated 20 bytes]";
    QTest::newRow("first, then [Truncated]") << plain.left(13) + "[Truncated]" << "***[Truncated]";
    QTest::newRow("first, then [TRUNCATED]") << plain.left(13) + "[TRUNCATED]" << "***[TRUNCATED]";
    QTest::newRow("first, then (truncated 20 bytes)")
        << plain.left(13) + "(truncated 20 bytes)" << "***(truncated 20 bytes)";
    QTest::newRow("first, then <truncated 12 characters>")
        << plain.left(13) + "<truncated 12 characters>" << "***<truncated 12 characters>";
    QTest::newRow("Elixir's Logger") << '"' + project.left(24) + "\" (truncated)" << "\"***\" (truncated)";
    QTest::newRow("Node's util.inspect")
        << "'" + project.left(24) + "'... 34 more characters" << "'***'... 34 more characters";
    QTest::newRow("Jackson") << '"' + project.left(24) + "\"[truncated 33 chars]" << "\"***\"[truncated 33 chars]";
    // The same with fewer units than a run needs without a mark.
    QTest::newRow("20 first, a space, then [truncated]")
        << "key " + project.left(20) + " [truncated]" << "key *** [truncated]";
    QTest::newRow("20 first, a quote and a space, then (truncated)")
        << '"' + project.left(20) + "\" (truncated)" << "\"***\" (truncated)";
    QTest::newRow("20 first, a quote, then ... and a count")
        << "'" + project.left(20) + "'... 38 more characters" << "'***'... 38 more characters";
    QTest::newRow("20 first, a quote, then a count in brackets")
        << '"' + project.left(20) + "\"[truncated 37 chars]" << "\"***\"[truncated 37 chars]";
    QTest::newRow("a mark, a space and a quote, then last")
        << "[truncated 20 bytes] '" + plain.right(14) + "'" << "[truncated 20 bytes] '***'";
    QTest::newRow("a count in brackets without a mark")
        << plain.left(16) + " [took 20 ms]" << plain.left(16) + " [took 20 ms]";
    QTest::newRow("11 first in quotes, then ...") << '"' + plain.left(11) + "\"..." << '"' + plain.left(11) + "\"...";

    // A cut that split an escape: pydantic's repr of the passphrase's bytes,
    // cut inside "\xa9"; and percent-encoding cut inside "%22".
    QTest::newRow("a cut inside \\xa9")
        << "input_value=b'Gr\\xc3\\xbc\\xc3\\x9fe, \"\\...9mega\" & co\\'s pass 42!'"
        << "input_value=b'Gr\\xc3\\xbc\\xc3\\x9fe, \"\\...***'";
    QTest::newRow("first, then a cut inside %22") << "q=Kx7Lm2Nv9Rt4Ws8%2...&x=1" << "q=***...&x=1";
    QTest::newRow("a cut inside %22, then last") << "q=...2Yb3Qp6Zr1Xy8Wq&x=1" << "q=...***&x=1";
    QTest::newRow("a cut inside &quot;, then last") << "<b>...uot;Yb3Qp6Zr1Xy8Wq</b>" << "<b>...***</b>";
    QTest::newRow("first, then a cut inside \\u0022")
        << "{\"q\": \"Kx7Lm2Nv9Rt4Ws8\\u00...\"}" << "{\"q\": \"***...\"}";
    QTest::newRow("the start of an escape, then no mark")
        << "q=Kx7Lm2Nv9Rt4Ws8%2 x" << "q=Kx7Lm2Nv9Rt4Ws8%2 x";
    QTest::newRow("letters between a mark and last") << "...zg" + plain.right(14) << "...zg" + plain.right(14);

    // Long runs with no mark: Go's "%.40s" between quotes, MySQL's duplicate
    // entry.
    QTest::newRow("40 first between quotes") << "value \"" + project.left(40) + "\" is too long"
                                             << "value \"***\" is too long";
    QTest::newRow("MySQL's duplicate entry")
        << "Duplicate entry 'sk-proj-Wr4pX9zQ2mN7vB5kL1tR8y' for key 'api_key'"
        << "Duplicate entry '***' for key 'api_key'";
    QTest::newRow("24 last, no mark") << "key ending '" + plain.right(24) + "'" << "key ending '***'";
    QTest::newRow("23 first, no mark") << "'" + plain.left(23) + "' end" << "'" + plain.left(23) + "' end";
    QTest::newRow("23 last, no mark") << "'" + plain.right(23) + "' end" << "'" + plain.right(23) + "' end";
    QTest::newRow("a token that goes on past 30 first")
        << project.left(30) + "Zz9q end" << project.left(30) + "Zz9q end";
    QTest::newRow("30 last after a letter") << "x" + plain.right(30) << "x" + plain.right(30);
    QTest::newRow("JWT, 16 past its first segment, no mark") << "'" + jwt.left(jwtLead + 16) + "' end" << "'***' end";
    QTest::newRow("JWT, 15 past its first segment, no mark")
        << "'" + jwt.left(jwtLead + 15) + "' end" << "'" + jwt.left(jwtLead + 15) + "' end";
    QTest::newRow("first in quotes at the end") << "echo: \"" + plain.left(14) + "\" " << "echo: \"***\" ";

    // Keys that go on with a mark's first unit: a JWT cut right before its
    // second '.'.
    QTest::newRow("JWT cut before its second dot")
        << "token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0... end" << "token ***... end";
    QTest::newRow("a key that goes on with .") << "key abcdefghijklmnopqrst... end" << "key ***... end";
    QTest::newRow("a key that goes on with [") << "key abcdefghijklmnopqrst[...] end" << "key ***[...] end";
    QTest::newRow("a key that goes on with (") << "key abcdefghijklmnopqrst(truncated) end" << "key ***(truncated) end";
    QTest::newRow("a key that goes on with <") << "key abcdefghijklmnopqrst<truncated> end" << "key ***<truncated> end";
    QTest::newRow("20 first and a full stop") << "key abcdefghijklmnopqrst. end" << "key abcdefghijklmnopqrst. end";
}

void TestLogSecrets::shortenedSecret()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    LogSecrets::instance().addConfigurationSecrets(ShortenedKeys());
    QCOMPARE(LogSecrets::instance().masked(text), shown);
}

// A credential's parts are secrets alone (a DSN's password, a connection
// string's key), and what only names things at its start and its end (a
// connection string's parts around its key, a URL's scheme and host, a key
// file's type and project, the armour of a PEM block) stays readable in a
// shortened copy, as does a key file's client e-mail: a copy that shows no
// more than that shows no secret. A copy of another account's stays whole,
// and one that shows 8 units past those ends is masked.
void TestLogSecrets::partsOfAValue_data()
{
    using namespace ServiceAccountKey;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString lead = kAzure.first(kAzure.indexOf(kAccountKey));
    QTest::newRow("a connection string's key, alone") << "key " + kAccountKey + " rejected" << "key *** rejected";
    QTest::newRow("a connection string's key, named")
        << "bad AccountKey=" + kAccountKey + ";" << "bad AccountKey=***;";
    QTest::newRow("a connection string's placeholders")
        << "DefaultEndpointsProtocol=https;AccountName=...;AccountKey=...;EndpointSuffix=core.windows.net"
        << "DefaultEndpointsProtocol=https;AccountName=...;AccountKey=...;EndpointSuffix=core.windows.net";
    QTest::newRow("a connection string, its end after a mark")
        << "...;EndpointSuffix=core.windows.net" << "...;EndpointSuffix=core.windows.net";
    QTest::newRow("a connection string cut 7 past its lead") << lead + kAccountKey.left(7) + "..."
                                                             << lead + kAccountKey.left(7) + "...";
    QTest::newRow("a connection string cut 8 past its lead") << lead + kAccountKey.left(8) + "..." << "***...";
    // In Base64, what only its lead's bytes decide is its lead.
    const QString base64 = QString::fromLatin1(kAzure.toLatin1().toBase64());
    const qsizetype base64Lead = 8 * lead.size() / 6;
    QTest::newRow("a connection string in Base64, cut at its lead")
        << base64.left(base64Lead) + "..." << base64.left(base64Lead) + "...";
    QTest::newRow("a connection string in Base64, cut 8 past its lead") << base64.left(base64Lead + 8) + "..."
                                                                       << "***...";
    QTest::newRow("another account's key") << lead + "Zq7Lm2Nv9Rt4Ws8Yb3Kd6Fh1Jp5Gc0==;EndpointSuffix=x"
                                           << lead + "Zq7Lm2Nv9Rt4Ws8Yb3Kd6Fh1Jp5Gc0==;EndpointSuffix=x";
    QTest::newRow("a DSN's password, alone") << "The password " + kDsnPassword + " was rejected"
                                             << "The password *** was rejected";
    QTest::newRow("a DSN cut in its host") << kDsn.left(kDsn.indexOf(u'@') + 9) + "..." << "***...";
    QTest::newRow("a DSN, its password left out") << "postgres://admin:...@db.internal.example.com:5432/app"
                                                  << "postgres://admin:...@db.internal.example.com:5432/app";
    QTest::newRow("another DSN of the same host") << "postgres://reader:0therPw-77@db.internal.example.com:5432/app"
                                                  << "postgres://reader:0therPw-77@db.internal.example.com:5432/app";
    const QString json = Json();
    const QString jsonLead = json.first(json.indexOf(kKeyId));
    QTest::newRow("a key file cut before its key id") << jsonLead + "..." << jsonLead + "...";
    QTest::newRow("a key file cut 8 into its key id") << jsonLead + kKeyId.left(8) + "..." << "***...";
    QTest::newRow("another key file of the project") << jsonLead + "ffff0000c8f6...\"}" << jsonLead + "ffff0000c8f6...\"}";
    const QString jsonTail = json.sliced(json.indexOf(kRefreshToken) + kRefreshToken.size());
    QTest::newRow("a key file, its end after a mark") << "..." + jsonTail << "..." + jsonTail;
    QTest::newRow("a key file's client e-mail") << "as " + kClientEmail + "." << "as " + kClientEmail + ".";
    QTest::newRow("a key file's client e-mail, shortened")
        << "as ..." + kClientEmail.sliced(kClientEmail.indexOf(u'@')) << "as ..." + kClientEmail.sliced(kClientEmail.indexOf(u'@'));
    QTest::newRow("a key file's certificate address") << kCertificateUrl << kCertificateUrl;
    QTest::newRow("armour lines of another key")
        << "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----"
        << "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----";
    QTest::newRow("a PEM block cut 8 past its armour")
        << "key: " + kPemLines.at(0) + u'\n' + kPemLines.at(1).left(8) + "..." << "key: ***...";
    QTest::newRow("a PEM block's end after a mark") << "...\n" + kPemLines.constLast() << "...\n" + kPemLines.constLast();
}

void TestLogSecrets::partsOfAValue()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    LogSecrets::instance().addConfigurationSecrets(KnownWithParts());
    QCOMPARE(LogSecrets::instance().masked(text), shown);
}

// What a spelling shares with its kind at its end counts no more than what
// it shares at its start: a cut copy that shows only those, or too little
// between them, stays readable.
void TestLogSecrets::shortenedRunsCountBetweenLeadAndTrail_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString host = QStringLiteral("@db.internal.example.com:5432/app");
    // 22 units between scheme and host; 7 in the other.
    const QString url = "postgres://admin:S3cr3t-Passw0rd!" + host;
    const QString thin = "postgres://ab:cdef" + host;
    QTest::newRow("the trail alone after a mark") << "dsn ..." + host << "dsn ..." + host;
    QTest::newRow("7 before the trail after a mark") << "dsn ...ssw0rd!" + host << "dsn ...ssw0rd!" + host;
    QTest::newRow("8 before the trail after a mark") << "dsn ...assw0rd!" + host << "dsn ...***";
    QTest::newRow("8 past the lead before a mark") << "dsn " + url.left(19) + "..." << "dsn ***...";
    QTest::newRow("lead, all 7 between and some of the trail")
        << "dsn " + thin.left(29) + "..." << "dsn " + thin.left(29) + "...";
    QTest::newRow("all 7 between and the trail after a mark")
        << "dsn ..." + thin.mid(11) << "dsn ..." + thin.mid(11);
    QTest::newRow("whole") << "dsn " + thin << "dsn ***";
}

void TestLogSecrets::shortenedRunsCountBetweenLeadAndTrail()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const QString host = QStringLiteral("@db.internal.example.com:5432/app");
    const auto matcher = SecretMatcher::build(
        {{"postgres://admin:S3cr3t-Passw0rd!" + host, false, false, 11, host.size()},
         {"postgres://ab:cdef" + host, false, false, 11, host.size()}});
    SecretMatcher::Spans spans;
    matcher->find(text, spans);
    QCOMPARE(SecretMatcher::masked(text, spans), shown);
}

// A credential on one line too long to look for whole is looked for by its
// first and its last units, and masked as far as the text matches it.
void TestLogSecrets::longOneLineValueIsFoundByItsEnds()
{
    QString value;
    for (int i = 0; value.size() < 20000; ++i)
        value += QString::number(i * 7919 % 100003, 36);
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({value});
    QCOMPARE(secrets.masked("Authorization: Bearer " + value + "; next"), QStringLiteral("Authorization: Bearer ***; next"));
    QCOMPARE(secrets.masked("[" + value.left(3000) + "]"), QStringLiteral("[***]"));
    QCOMPARE(secrets.masked("[" + value.right(1500) + "]"), QStringLiteral("[***]"));
    QCOMPARE(secrets.masked(value.left(40) + "..."), QStringLiteral("***..."));
    // Its middle alone is not looked for.
    const QString middle = value.mid(8000, 2000);
    QCOMPARE(secrets.masked(middle), middle);
}

// A value whose start comes back inside it (a service can redirect to any
// value) is masked wherever the text holds it whole, however often its
// copies overlap: a text that goes on repeating it past one copy is masked
// as far as another copy reaches, and no further.
void TestLogSecrets::selfSimilarValueIsMaskedWhereverItStands_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString a40(40, u'a');
    QTest::newRow("one letter, a longer text") << QStringList{a40} << "x " + QString(50, u'a') + " y" << "x *** y";
    QTest::newRow("one letter, a letter after") << QStringList{a40} << QString(50, u'a') + "b" << "***b";
    const QString block = QStringLiteral("Kx7Lm2Nv9Rt4Ws8Yb");
    QTest::newRow("a block, one more after") << QStringList{block.repeated(3)} << "[" + block.repeated(4) + "]"
                                             << "[***]";
    QTest::newRow("a block, part of one more after, going on")
        << QStringList{block.repeated(3)} << block.repeated(3) + block.left(8) + "z]" << "***" + block.left(8) + "z]";
    // The second copy's start is 42 of the value's first units, with nothing
    // of a token after it: a cut copy, masked with the first.
    QTest::newRow("a block, part of one more after, then a bracket")
        << QStringList{block.repeated(3)} << block.repeated(3) + block.left(8) + "]" << "***]";
    const QString head = QStringLiteral("Qx7Lm2Nv9Rt4Ws8Y");
    QTest::newRow("its start again inside it") << QStringList{head + "-1-" + head + "-2-end"}
                                               << head + "-1-" + head + "-1-" + head + "-2-end"
                                               << head + "-1-***";
    // Where the second start inside the value goes on otherwise than the
    // value does, no copy begins there, whatever follows the first copy.
    QTest::newRow("its start again inside it, the rest of it after it")
        << QStringList{head + "-1-" + head + "-2-end"} << head + "-1-" + head + "-2-end" + head.mid(3) + "-2-end"
        << "***" + head.mid(3) + "-2-end";
    QTest::newRow("two sharing one letter's run")
        << QStringList{QString(30, u'a') + "-1", QString(30, u'a') + "-2"} << QString(45, u'a') + "-2 x"
        << QString(15, u'a') + "*** x";
    QTest::newRow("one letter, too long to index whole")
        << QStringList{QString(20000, u'a')} << "x " + QString(20500, u'a') + " y" << "x *** y";
}

void TestLogSecrets::selfSimilarValueIsMaskedWhereverItStands()
{
    QFETCH(QStringList, values);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    LogSecrets::instance().addRequestSecrets(values);
    QCOMPARE(LogSecrets::instance().masked(text), shown);
}

void TestLogSecrets::shortSecretAfterAnEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    LogSecrets::instance().addConfigurationSecrets({QStringLiteral("hunt3r")});
    QCOMPARE(LogSecrets::instance().masked(text), shown);
}

// QUrl writes a host in lower case.
void TestLogSecrets::hostIsMaskedLowerCased()
{
    LogSecrets::instance().addConfigurationSecrets({QStringLiteral("HostTOK8899ab")});
    QString line;
    QDebug(&line) << QUrl(QStringLiteral("http://HostTOK8899ab.localhost/v1"));
    QCOMPARE(LogSecrets::instance().masked(line), QStringLiteral("QUrl(\"http://***.localhost/v1\") "));
    // Only a secret that could be a host is looked for so: a short one would
    // mask ordinary words.
    LogSecrets::instance().addConfigurationSecrets({QStringLiteral("Ab12")});
    QCOMPARE(LogSecrets::instance().masked(QStringLiteral("ab12 Ab12")), QStringLiteral("ab12 ***"));
}

// What only names things, and words that merely contain a short secret.
void TestLogSecrets::ordinaryTextStaysReadable()
{
    LogSecrets &secrets = LogSecrets::instance();
    const QHash<QString, QString> headers{
        {QStringLiteral("Authorization"),
         QStringLiteral("Digest username=\"bob\", realm=\"api.example.com\", nonce=\"dcd98b7102dd2f0e\", "
                        "uri=\"/v1/chat/completions\", qop=auth, nc=00000001, "
                        "response=\"6629fae49393a05397450978507c4ef1\"")},
        {QStringLiteral("Cookie"), QStringLiteral("theme=dark; consent=true; lang=en-US; session=Ses5ion-77ab")},
        {QStringLiteral("X-Api-Key-Version"), QStringLiteral("2023-06-01")}};
    secrets.addRequestSecrets(RequestCredentials::of(QUrl(QStringLiteral("https://api.example.com/v1")), headers));
    secrets.addConfigurationSecrets({QStringLiteral("test")});
    QCOMPARE(secrets.masked(QStringLiteral("realm api.example.com, uri /v1/chat/completions, qop auth, "
                                           "response 6629fae49393a05397450978507c4ef1, max_tokens 2000, "
                                           "a contest, a test, \"stream\": true, report-dark.txt, en-US, "
                                           "2023-06-01, session Ses5ion-77ab")),
             QStringLiteral("realm api.example.com, uri /v1/chat/completions, qop auth, response ***, "
                            "max_tokens 2000, a contest, a ***, \"stream\": true, report-dark.txt, en-US, "
                            "2023-06-01, session ***"));
    QVERIFY(!secrets.maskedText(QStringLiteral("nothing known here")));
}

// A value shorter than eight characters counts only where it stands as a
// whole word, the same for letters of any script, in text of any encoding.
void TestLogSecrets::wholeWordRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("alone") << "key test." << "key ***.";
    QTest::newRow("inside a word") << "contest tests" << "contest tests";
    QTest::newRow("underscore") << "_test test_" << "_test test_";
    QTest::newRow("accented letter after") << QString::fromUtf8("test\u00e9") << QString::fromUtf8("test\u00e9");
    QTest::newRow("CJK before") << QString::fromUtf8("\u6f22test") << QString::fromUtf8("\u6f22test");
    QTest::newRow("letter beyond the BMP before") << QString::fromUtf8("\U0001D400test")
                                                  << QString::fromUtf8("\U0001D400test");
    QTest::newRow("emoji around") << QString::fromUtf8("\U0001F600test\U0001F600")
                                  << QString::fromUtf8("\U0001F600***\U0001F600");
    QTest::newRow("quoted") << "\"test\"" << "\"***\"";
}

void TestLogSecrets::wholeWordRule()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    LogSecrets::instance().addConfigurationSecrets({QStringLiteral("test")});
    QCOMPARE(LogSecrets::instance().masked(text), shown);
}

void TestLogSecrets::overlappingSecretsAreMaskedWhole()
{
    const auto matcher = SecretMatcher::build({{QStringLiteral("abcdefgh"), false},
                                               {QStringLiteral("efghijkl"), false},
                                               {QStringLiteral("xxabcdefghyy"), false},
                                               {QStringLiteral("mnopqrst"), false}});
    QCOMPARE(Spans(*matcher, QStringLiteral("abcdefghijkl")), QStringList{"abcdefghijkl"});
    QCOMPARE(Spans(*matcher, QStringLiteral("xxabcdefghyy")), QStringList{"xxabcdefghyy"});
    QCOMPARE(Spans(*matcher, QStringLiteral("abcdefghmnopqrst ab")), QStringList{"abcdefghmnopqrst"});
    QCOMPARE(Spans(*matcher, QStringLiteral("abcdefg hijkl")), QStringList{});

    // Long spellings that share their start: the longest the text holds is
    // masked, and no more than it.
    QList<SecretSpelling> shared{{QStringLiteral("0123456789abcdef-short-one"), false},
                                 {QStringLiteral("0123456789abcdef-short-one-and-its-longer-tail"), false}};
    for (int i = 0; i < 300; ++i)
        shared.append({QStringLiteral("0123456789abcdef-token-%1-tail").arg(i, 3, 10, QLatin1Char('0')), false});
    const auto sharing = SecretMatcher::build(shared);
    QCOMPARE(Spans(*sharing, QStringLiteral("\"0123456789abcdef-short-one-and-its-longer-tail\"")),
             QStringList{"0123456789abcdef-short-one-and-its-longer-tail"});
    QCOMPARE(Spans(*sharing, QStringLiteral("0123456789abcdef-short-one-and-so-on")),
             QStringList{"0123456789abcdef-short-one"});
    QCOMPARE(Spans(*sharing, QStringLiteral("a 0123456789abcdef-token-007-tail\" \"")),
             QStringList{"0123456789abcdef-token-007-tail"});
    QCOMPARE(Spans(*sharing, QStringLiteral("0123456789abcdef-token-7-tail")), QStringList{});

    // More stretches than a record's scratch holds inline, out of order: the
    // ones that touch are merged, and the sanitizer sees no memory lost.
    SecretMatcher::Spans many;
    for (qsizetype i = 19; i >= 0; --i)
        many.append({10 * i, 10 * i + (i % 2 ? 10 : 5)});
    SecretMatcher::mergeSpans(many);
    QCOMPARE(many.size(), 11);
    QCOMPARE(many.front().end, 5);
    QCOMPARE(many[1].begin, 10);
    QCOMPARE(many[1].end, 25);
    QCOMPARE(many.back().begin, 190);
}

// A reply to a request sent under the configuration before the last reload
// may come late and echo its key.
void TestLogSecrets::lateEchoAfterAReload()
{
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({QStringLiteral("old-key-0123456789")});
    secrets.addConfigurationSecrets({QStringLiteral("new-key-9876543210")});
    QCOMPARE(secrets.masked(QStringLiteral("late reply: old-key-0123456789")), QStringLiteral("late reply: ***"));
    QCOMPARE(secrets.masked(QStringLiteral("new-key-9876543210")), QStringLiteral("***"));
}

// A request's own credentials stay known while one of the newest reports
// carried them; the configuration's for good.
void TestLogSecrets::requestSecretsAreKeptForTheNewestRequests()
{
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({QStringLiteral("configured-key-01")});
    secrets.addRequestSecrets({QStringLiteral("first-request-token"), QStringLiteral("reused-url-token")});
    for (int i = 1; i < LogSecrets::kRequestWindow; ++i) {
        QStringList values{QStringLiteral("request-token-%1").arg(i, 4, 10, QLatin1Char('0'))};
        // Reports that carry only the configuration's keys do not count.
        secrets.addRequestSecrets({QStringLiteral("configured-key-01")});
        if (i % 16 == 0)
            values.append(QStringLiteral("reused-url-token"));
        secrets.addRequestSecrets(values);
    }
    QCOMPARE(secrets.masked(QStringLiteral("first-request-token")), QStringLiteral("***"));
    secrets.addRequestSecrets({QStringLiteral("one-request-too-many")});
    QCOMPARE(secrets.masked(QStringLiteral("first-request-token")), QStringLiteral("first-request-token"));
    QCOMPARE(secrets.masked(QStringLiteral("request-token-0001 reused-url-token configured-key-01 one-request-too-many")),
             QStringLiteral("*** *** *** ***"));
}

// A large set, as thousands of credentials make it: every one is found, a
// few added afterwards too, and text without them stays as it is.
void TestLogSecrets::thousandsOfSecrets()
{
    LogSecrets &secrets = LogSecrets::instance();
    QStringList keys;
    for (int i = 0; i < 3000; ++i)
        keys.append(QStringLiteral("sk-proj-%1-%2").arg(i).arg(qHash(i) % 100000, 5, 10, QLatin1Char('0')));
    secrets.addConfigurationSecrets(keys);
    secrets.addConfigurationSecrets({QStringLiteral("late-added-key-1")});
    secrets.addConfigurationSecrets({QStringLiteral("late-added-key-2")});
    QCOMPARE(secrets.extent().configurationValues, 3002);
    for (const int i : {0, 1, 1499, 2999}) {
        QCOMPARE(secrets.masked(QStringLiteral("a %1 b").arg(keys.at(i))), QStringLiteral("a *** b"));
    }
    QCOMPARE(secrets.masked(QStringLiteral("late-added-key-1,late-added-key-2")), QStringLiteral("***,***"));
    const QString plain = QStringLiteral("sk-proj- is a prefix only, sk-proj-12 too");
    QCOMPARE(secrets.masked(plain), plain);
}

// A key file pasted into a global: masked whole as written and as
// json_escape writes it, and each of its lines on its own.
void TestLogSecrets::pastedKeyFile()
{
    QStringList lines{QStringLiteral("-----BEGIN PRIVATE KEY-----")};
    for (int i = 0; i < 26; ++i)
        lines.append(QString(64, QLatin1Char("ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i])).replace(10, 3, QStringLiteral("+/=")));
    lines.append(QStringLiteral("-----END PRIVATE KEY-----"));
    const QString key = lines.join(u'\n');
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({key});
    const QString escaped = QString(key).replace(u'\n', QStringLiteral("\\n"));
    QCOMPARE(secrets.masked(QStringLiteral("{\"private_key\": \"%1\"}").arg(escaped)),
             QStringLiteral("{\"private_key\": \"***\"}"));
    QCOMPARE(secrets.masked(QStringLiteral("last read: '%1'").arg(lines.at(13))), QStringLiteral("last read: '***'"));
    QString quoted;
    QDebug(&quoted) << escaped;
    QCOMPARE(secrets.masked(quoted), QStringLiteral("\"***\" "));
}

// LOG_FATAL only logs; its record is masked like any other.
void TestLogSecrets::fatalRecordsAreMasked()
{
    LogSecrets::instance().addConfigurationSecrets({kSecret});
    ProgramSinks sinks(true);
    LOG_FATAL << "Giving up on " << kLine2;
    for (const QString &shown : sinks.shown(QStringLiteral("Giving up")))
        QVERIFY2(shown.contains(u"[FATAL] Giving up on ***") && !shown.contains(kLine2), qPrintable(shown));
}

// A fatal message after the manager has shut down goes straight to standard
// error, masked as well; see the child half in main().
void TestLogSecrets::fatalTextOnStandardErrorIsMasked()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QB_SECRET_FATAL_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    const QString error = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(error.contains(u"late fatal: ***") && !error.contains(kLine2), qPrintable(error));
}

// Threads that log while the set changes see the secrets known before they
// started, and never a half-built matcher.
void TestLogSecrets::maskingWhileSecretsChange()
{
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({QStringLiteral("known-before-0123")});
    std::atomic<bool> stop{false};
    std::atomic<int> leaks{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([&] {
            while (!stop.load()) {
                if (secrets.masked(QStringLiteral("echo known-before-0123 end")) != u"echo *** end")
                    ++leaks;
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        secrets.addRequestSecrets({QStringLiteral("request-%1-abcdef").arg(i)});
        if (i % 10 == 0)
            secrets.addConfigurationSecrets({QStringLiteral("config-%1-abcdef").arg(i)});
    }
    stop = true;
    for (std::thread &logger : loggers)
        logger.join();
    QCOMPARE(leaks.load(), 0);
    QCOMPARE(secrets.masked(QStringLiteral("request-299-abcdef config-290-abcdef")), QStringLiteral("*** ***"));
}

// The start of a long body is shown; a secret that the cut would split is
// masked whole, not shown in part.
void TestLogSecrets::bodyExcerptMasksASecretAtTheCut()
{
    LogSecrets::instance().addConfigurationSecrets({QStringLiteral("CUT-SECRET-0123456789")});
    const QByteArray body = QByteArray(90, 'x') + "CUT-SECRET-0123456789" + QByteArray(200, 'y');
    const QString excerpt = LogSecrets::instance().excerpt(body, 100);
    QVERIFY2(!excerpt.contains(u"CUT-SECRET"), qPrintable(excerpt));
    QVERIFY2(excerpt.startsWith(QString(90, u'x') + QStringLiteral("***")) && excerpt.endsWith(u"... [cut, 311 bytes in all]"),
             qPrintable(excerpt));
    // What the body holds is shown as it is, place markers of a format too.
    const QByteArray encoded = "q=a%0Ab%2 " + QByteArray(200, 'z');
    QCOMPARE(LogSecrets::instance().excerpt(encoded, 12), QStringLiteral("q=a%0Ab%2 zz... [cut, 210 bytes in all]"));
}

// However the part of a body read for the log ends (after text in any
// script, after earlier copies of a key, each masked to three characters),
// the excerpt shows no piece of a key that part cuts.
void TestLogSecrets::cutBodyShowsNoPieceOfAKey_data()
{
    const QByteArray key = "sk-proj-Wr4pX9zQ2mN7vB5kL1tR8yH3";
    QTest::addColumn<QByteArray>("filler"); // repeated before the key
    QTest::newRow("ASCII") << QByteArray("x");
    QTest::newRow("CJK") << QByteArray("\xe8\xaf\xb7");
    QTest::newRow("earlier copies") << key + ' ';
    QTest::newRow("CJK and earlier copies") << "\xe8\xaf\xb7\xe6\xa3\x80" + key;
    QTest::newRow("earlier copies, JSON-escaped") << "\\\"" + key + "\\\"\\n";
}

void TestLogSecrets::cutBodyShowsNoPieceOfAKey()
{
    QFETCH(QByteArray, filler);
    const QString key = QStringLiteral("sk-proj-Wr4pX9zQ2mN7vB5kL1tR8yH3");
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({key});
    constexpr qsizetype kShown = 64;
    // The key at every place from the start to well past what is read.
    for (int count = 0; count * filler.size() < 16 * kShown; ++count) {
        for (const QByteArray &around : {QByteArray(""), QByteArray("\\u0022")}) {
            const QByteArray body = filler.repeated(count) + around + key.toUtf8() + around + QByteArray(64 * kShown, 'y');
            const QString excerpt = secrets.excerpt(body, kShown);
            QVERIFY2(!ShowsPieceOf(excerpt, key) && excerpt.endsWith(QStringLiteral("... [cut, %1 bytes in all]").arg(body.size())),
                     qPrintable(QStringLiteral("%1 before: %2").arg(count).arg(excerpt)));
        }
    }
}

// What is kept of a text that was cut ends where the cut was: the start of a
// key there is masked, though the text went on with something else.
void TestLogSecrets::keptPartOfACutTextIsMaskedToItsEnd_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("masked");
    QTest::newRow("the start of a key") << QStringLiteral("body: sk-proj-Wr4pX9") << QStringLiteral("body: ***");
    QTest::newRow("a whole key") << QStringLiteral("sk-proj-Wr4pX9zQ2mN7vB5kL1tR8yH3 and") << QStringLiteral("*** and");
    QTest::newRow("none") << QStringLiteral("body: sk-other") << QStringLiteral("body: sk-other");
}

void TestLogSecrets::keptPartOfACutTextIsMaskedToItsEnd()
{
    QFETCH(QString, kept);
    QFETCH(QString, masked);
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({QStringLiteral("sk-proj-Wr4pX9zQ2mN7vB5kL1tR8yH3")});
    QCOMPARE(secrets.maskedStart(kept), masked);
}

// The configuration in use keeps its key known whatever comes later: other
// configurations' values (a text checked in the settings dialog, many or
// large) leave first.
void TestLogSecrets::keyInUseOutlastsLaterValues_data()
{
    QTest::addColumn<QList<QStringList>>("later"); // each fed at once
    QList<QStringList> many;
    for (int batch = 0; batch < 5; ++batch) {
        QStringList values;
        for (int i = 0; i < 1000; ++i)
            values.append(QStringLiteral("later-key-%1-%2").arg(batch).arg(i));
        many.append(values);
    }
    QTest::newRow("5,000 later values") << many;
    QStringList passwords;
    for (const QChar c : {u'a', u'b', u'c'})
        passwords.append(QString(c) + QStringLiteral("\"'<>&\\/ \u00e9%").repeated(91));
    QTest::newRow("a check of three 1,000-character passwords") << QList<QStringList>{passwords, passwords};
    QList<QStringList> large;
    for (int i = 0; i < 200; ++i)
        large.append({QString(QChar(u'A' + i % 26)) + QString::number(i) + QString(15000, QChar(u'a' + i % 26))});
    QTest::newRow("200 values of 15,000 characters") << large;
}

void TestLogSecrets::keyInUseOutlastsLaterValues()
{
    QFETCH(QList<QStringList>, later);
    const QString key = QStringLiteral("in-use-key-0123456789");
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({QStringLiteral("before-the-one-in-use-1")});
    secrets.addConfigurationSecrets({key});
    secrets.pinConfigurationSecrets({key});
    for (const QStringList &values : std::as_const(later))
        secrets.addConfigurationSecrets(values);
    QCOMPARE(secrets.masked(QStringLiteral("echo: %1").arg(key)), QStringLiteral("echo: ***"));
    const LogSecrets::Extent extent = secrets.extent();
    QVERIFY(extent.configurationValues <= LogSecrets::kMaxConfigurationValues);
    QVERIFY(extent.configurationUnits <= LogSecrets::kMaxConfigurationUnits);
    // The newest are known too.
    const QString newest = later.constLast().constLast();
    QCOMPARE(secrets.masked(newest), QStringLiteral("***"));
}

// Whatever a service sends (a redirect to long tokens, request after
// request), the set stays within its bounds and the newest request's values
// are known.
void TestLogSecrets::requestValuesAreBoundedInSize()
{
    LogSecrets &secrets = LogSecrets::instance();
    QStringList newest;
    for (int report = 0; report < 40; ++report) {
        newest.clear();
        for (int i = 0; i < LogSecrets::kMaxRequestValues; ++i)
            newest.append(QStringLiteral("token-%1-%2-").arg(report).arg(i) + QStringLiteral("%2F%3D+x").repeated(125));
        secrets.addRequestSecrets(newest);
    }
    const LogSecrets::Extent extent = secrets.extent();
    QVERIFY2(extent.requestUnits <= LogSecrets::kMaxRequestUnits, qPrintable(QString::number(extent.requestUnits)));
    QVERIFY(extent.matcherUnits <= LogSecrets::kMaxConfigurationUnits + LogSecrets::kMaxRequestUnits);
    for (const QString &value : std::as_const(newest))
        QCOMPARE(secrets.masked(u'<' + value + u'>'), QStringLiteral("<***>"));
}

// A record of a mebiunit leaves no more scratch on the thread that masked
// it than the bound, whether it was read back layer after layer, looked as
// if it might be, held nothing to read back, or held a secret over and over.
void TestLogSecrets::scratchIsGivenBackAfterALargeRecord_data()
{
    constexpr qsizetype kUnits = qsizetype(1) << 20;
    QTest::addColumn<QString>("record");
    QTest::newRow("escapes five layers deep") << "&" + QStringLiteral("amp;").repeated(kUnits / 4);
    QTest::newRow("escape-shaped, none undone") << QStringLiteral("100% \\q & ").repeated(kUnits / 10);
    QTest::newRow("no escapes") << QString(kUnits, u'x');
    QTest::newRow("a secret over and over") << QStringLiteral("k3y-Zx9q-0123456789 ").repeated(kUnits / 20);
}

void TestLogSecrets::scratchIsGivenBackAfterALargeRecord()
{
    QFETCH(QString, record);
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({QStringLiteral("k3y-Zx9q-0123456789")});
    // A small record keeps its scratch for the next one.
    QCOMPARE(secrets.masked(QStringLiteral("a &amp; b k3y-Zx9q-0123456789")), QStringLiteral("a &amp; b ***"));
    QVERIFY(LogSecrets::keptScratchForTests() > 0);
    QVERIFY(secrets.masked(record).size() <= record.size());
    QVERIFY2(LogSecrets::keptScratchForTests() <= LogSecrets::kKeptScratchUnits,
             qPrintable(QString::number(LogSecrets::keptScratchForTests())));
}

// A value of thousands of lines is looked for by as many of its first lines
// as one value's forms may take, and costs no more.
void TestLogSecrets::hugeValueIsLookedForByItsFirstLines()
{
    QStringList lines;
    for (int i = 0; i < 50000; ++i)
        lines.append(QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')) + QString(56, QChar(u'A' + i % 26)));
    LogSecrets &secrets = LogSecrets::instance();
    secrets.addConfigurationSecrets({lines.join(u'\n')});
    QVERIFY(secrets.extent().configurationUnits <= SecretSpellings::kMaximumUnits);
    QCOMPARE(secrets.masked(QStringLiteral("line: ") + lines.at(0)), QStringLiteral("line: ***"));
    QCOMPARE(secrets.masked(QStringLiteral("line: ") + lines.at(500)), QStringLiteral("line: ***"));
}

// The child half of fatalTextOnStandardErrorIsMasked: qFatal ends this process.
static int RunFatalChild()
{
    LogSecrets::instance().addConfigurationSecrets({kSecret});
    LogManager &manager = LogManager::instance();
    LogManager::Settings settings;
    settings.async = false;
    manager.initialize(settings);
    manager.shutdown();
    qFatal("late fatal: %s", qPrintable(kLine2));
    return 0;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("QB_SECRET_FATAL_CHILD")) {
        QCoreApplication app(argc, argv);
        return RunFatalChild();
    }
    QApplication app(argc, argv);
    TestLogSecrets test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log_secrets.moc"
