#include "core/log/secret_spellings.h"

#include "core/log/secret_read_back.h"

#include <QByteArray>
#include <QHash>
#include <QtAlgorithms>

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
        m_forms.append({std::move(form), wholeWordOnly});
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
    }
    // A PEM block or a pasted file is logged a line at a time as often as
    // whole (an error quoting one line of it, a body cut at some line).
    if (value.contains(u'\n') || value.contains(u'\r')) {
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

bool IsWordCodePoint(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

} // namespace SecretSpellings
