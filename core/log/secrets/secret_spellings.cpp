#include "core/log/secrets/secret_spellings.h"

#include "core/log/secrets/secret_read_back.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtAlgorithms>

#include <algorithm>

namespace {

// Letters, digits, '-' and '.': what QUrl lower-cases as a host.
bool IsHostShaped(QStringView value)
{
    bool upper = false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            upper = true;
        else if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'.'))
            return false;
    }
    return upper;
}

bool Searchable(QStringView value)
{
    return value.size() >= SecretSpellings::kMinimumLength && value.size() <= SecretSpellings::kMaximumLength;
}

// A JSON object or array, whole.
bool IsJsonText(QStringView value)
{
    if (value.size() > SecretSpellings::kMaxJsonText || !(value.startsWith(u'{') || value.startsWith(u'[')))
        return false;
    QJsonParseError error;
    QJsonDocument::fromJson(value.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

// Passes that undo what a value itself holds in the shape of an escape
// ("%41", "&amp;"), so that it is found in a record read back as often.
constexpr int kValuePasses = 3;

// Of a value with shapes of several families, the families it is also
// looked for with undone alone, in order: those passwords hold most.
constexpr SecretReadBack::Family kFamiliesAlone[] = {SecretReadBack::Family::Percent,
                                                      SecretReadBack::Family::Entity,
                                                      SecretReadBack::Family::Backslash,
                                                      SecretReadBack::Family::Quotes,
                                                      SecretReadBack::Family::Misread};
constexpr int kMaxFamiliesAlone = 3;

// As a form encoder writes a text: a space as '+'.
QString WithPlusForSpaces(QStringView text)
{
    return text.toString().replace(u' ', u'+');
}

// The forms of one value, gathered without repeats and within the units one
// value may take.
class Collector
{
public:
    bool full() const { return m_units >= SecretSpellings::kMaximumUnits; }

    // The value or one of its lines, as written and as a record read back
    // may hold it.
    void addText(QStringView text)
    {
        addWithSpaces(text);
        if (text.size() >= SecretSpellings::kAnywhereLength && IsHostShaped(text))
            add(text.toString().toLower(), false);
        if (SecretReadBack::MayHoldEscapes(text))
            addReadBack(text);
    }

    // Its UTF-8 in Base64 at each of the three places a byte can take in a
    // group of three, without the characters that depend on what stands
    // around it: how it shows in an encoded header or body.
    void addBase64(QStringView text)
    {
        const QByteArray bytes = text.toUtf8();
        for (int offset = 0; offset < 3; ++offset) {
            const QByteArray encoded = (QByteArray(offset, '\0') + bytes).toBase64(QByteArray::OmitTrailingEquals);
            static constexpr int kLeading[] = {0, 2, 3};
            const qsizetype trailing = (offset + bytes.size()) % 3 ? 1 : 0;
            const qsizetype length = encoded.size() - kLeading[offset] - trailing;
            if (length >= SecretSpellings::kAnywhereLength)
                add(QString::fromLatin1(encoded.mid(kLeading[offset], length)), false);
        }
    }

    // A one-line value too long to index whole is its only form.
    void addWindowed(QStringView text)
    {
        m_units += text.size();
        m_forms.append({text.toString(), false, true, SecretSpellings::LeadLength(text)});
    }

    QList<SecretSpelling> take() { return std::move(m_forms); }

private:
    static bool isShort(QStringView text) { return text.size() < SecretSpellings::kAnywhereLength; }

    void addWithSpaces(QStringView text)
    {
        add(text.toString(), isShort(text));
        if (text.contains(u' ')) // as a form encoder writes a space
            add(WithPlusForSpaces(text), isShort(text));
    }

    // A value that holds what reads as an escape ("%2F", "&amp;") shows in a
    // record read back with those undone too, once the writers' escapes
    // around it have come off, a form encoder's '+' for a space staying.
    // Where a writer escapes one family's marks and not another's (HTML
    // escapes '&', not '%'), a pass undoes the value's shapes of the other
    // family with the writer's own escapes: where the writers around it use
    // up every layer read back, the last one holds the value with that family
    // alone undone.
    void addReadBack(QStringView text)
    {
        const QString decoded = SecretReadBack::Decoded(text, kValuePasses);
        if (decoded == text)
            return;
        addWithSpaces(decoded);
        const SecretReadBack::Families families = SecretReadBack::FamiliesIn(text);
        if (qPopulationCount(families.toInt()) < 2)
            return;
        int made = 0;
        for (const SecretReadBack::Family family : kFamiliesAlone) {
            if (made < kMaxFamiliesAlone && families.testFlag(family)) {
                const QString alone = SecretReadBack::Decoded(text, kValuePasses, family);
                add(alone, isShort(alone));
                ++made;
            }
        }
    }

    void add(QString form, bool wholeWordOnly)
    {
        if (form.size() < SecretSpellings::kMinimumLength || full())
            return;
        const auto known = m_seen.constFind(form);
        if (known != m_seen.cend()) {
            // A text met both as a short form and a long one counts anywhere.
            if (!wholeWordOnly)
                m_forms[*known].wholeWordOnly = false;
            return;
        }
        m_seen.insert(form, m_forms.size());
        m_units += form.size();
        const qsizetype lead = SecretSpellings::LeadLength(form);
        m_forms.append({std::move(form), wholeWordOnly, false, lead});
    }

    QHash<QString, qsizetype> m_seen; // a form's place in m_forms
    QList<SecretSpelling> m_forms;
    qsizetype m_units = 0;
};

} // namespace

namespace SecretSpellings {

QList<SecretSpelling> Of(QStringView raw)
{
    const QStringView value = raw.trimmed();
    Collector collector;
    if (Searchable(value)) {
        collector.addText(value);
        if (value.size() >= kAnywhereLength && value.size() <= kBase64Length)
            collector.addBase64(value);
    } else if (value.size() > kMaximumLength && !value.contains(u'\n') && !value.contains(u'\r')) {
        collector.addWindowed(value);
    }
    // A PEM block or a pasted file is logged a line at a time as often as
    // whole (an error quoting one line of it, a body cut at some line). A
    // JSON text is not looked for by its lines: its leaves are known each
    // on its own, and its other lines only name things ("token_uri": "…").
    if ((value.contains(u'\n') || value.contains(u'\r')) && !IsJsonText(value)) {
        for (QStringView line : value.tokenize(u'\n')) {
            if (collector.full())
                break;
            line = line.trimmed();
            if (line.size() != value.size() && Searchable(line))
                collector.addText(line);
        }
    }
    return collector.take();
}

qsizetype UnitsOf(const QList<SecretSpelling> &spellings)
{
    qsizetype units = 0;
    for (const SecretSpelling &spelling : spellings)
        units += spelling.text.size();
    return units;
}

qsizetype LeadLength(QStringView text)
{
    // A JWT: its first segment names the algorithm, the same for every token
    // of an issuer.
    if (text.startsWith(u"eyJ")) {
        const qsizetype dot = text.indexOf(u'.');
        if (dot > 0)
            return dot + 1;
    }
    if (text.startsWith(u"-----BEGIN ")) {
        const qsizetype end = text.indexOf(u'\n');
        return end < 0 ? text.size() : end + 1;
    }
    // A URL: its scheme, host and path up to the last '/'.
    const qsizetype scheme = text.left(19).indexOf(u"://");
    if (scheme > 0) {
        bool letters = true;
        for (const QChar c : text.first(scheme))
            letters = letters && (c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-');
        if (letters) {
            qsizetype end = text.size();
            for (const char16_t stop : {u'?', u'#'}) {
                const qsizetype at = text.indexOf(stop, scheme + 3);
                if (at >= 0)
                    end = std::min(end, at);
            }
            const qsizetype slash = text.first(end).lastIndexOf(u'/');
            return slash < scheme + 3 ? end : slash + 1;
        }
    }
    qsizetype lead = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(text.size(), 16); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'-' || c == u'_')
            lead = i + 1;
        else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            break;
    }
    return lead;
}

bool IsWordCodePoint(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

} // namespace SecretSpellings
