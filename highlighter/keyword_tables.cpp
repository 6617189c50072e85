/*
 * Builds each language's five keyword tables once from its static word lists and hands them to
 * callers by sharing. Each public fetcher instantiates share for one language. tablesOf keeps that
 * language's LanguageTables in a function-local static, so the first fetch fills all five tables
 * and later fetches reuse them. Assignment to the caller's tables uses Qt's implicit sharing: each
 * argument ends up referring to the same hash data rather than holding its own copy.
 */
#include "highlighter/keyword_tables.h"

namespace CodeHighlight {

namespace {

// Each word is filed under its first character; for a list {"int", "if"}, a look-up of 'i' yields
// both. The QLatin1String values only view the literals, so the word lists must live as long as
// any table.
KeywordTable buildTable(WordList words)
{
    KeywordTable table;
    // Reserving the list's size up front avoids rehashing while the words go in; the cast turns
    // the span's size_t into Qt's signed size type.
    table.reserve(qsizetype(words.size()));
    // QMultiHash::insert adds rather than replaces, so a word listed twice is stored twice under
    // its letter.
    for (const char *word : words)
        table.insert(word[0], QLatin1String(word));
    return table;
}

// The five static tables of one language; filled once, then only shared.
struct LanguageTables
{
    // The members are built in declaration order, which here matches the order of the
    // initializers.
    explicit LanguageTables(const LanguageWords &words)
        : typeNames(buildTable(words.typeNames))
        , reservedWords(buildTable(words.reservedWords))
        , builtinNames(buildTable(words.builtinNames))
        , constantWords(buildTable(words.constantWords))
        , specialWords(buildTable(words.specialWords))
    {
    }

    // The const members cannot change after construction, which is what lets every caller share
    // them without locking.
    const KeywordTable typeNames;
    const KeywordTable reservedWords;
    const KeywordTable builtinNames;
    const KeywordTable constantWords;
    const KeywordTable specialWords;
};

// One set of static tables per word list, built on the language's first use and kept
// until exit. Assigning a table that already shares the data does nothing.
template<const LanguageWords &words>
const LanguageTables &tablesOf()
{
    // C++ initializes a function-local static exactly once, even under concurrent first calls.
    // Each distinct word-list reference is a separate instantiation, so every language gets its
    // own instance.
    static const LanguageTables tables(words);
    return tables;
}

// The five output parameters follow LanguageWords' order; whatever each argument held before is
// released.
template<const LanguageWords &words>
void share(KeywordTable &typeNames, KeywordTable &reservedWords, KeywordTable &builtinNames,
           KeywordTable &constantWords, KeywordTable &specialWords)
{
    const LanguageTables &tables = tablesOf<words>();
    typeNames = tables.typeNames;
    reservedWords = tables.reservedWords;
    builtinNames = tables.builtinNames;
    constantWords = tables.constantWords;
    specialWords = tables.specialWords;
}

} // namespace

// clang-format off
void fetchCMakeTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::cmake>(t, r, b, c, s); }
// Adding a language takes an extern LanguageWords in Words, a TableFetcher declaration and one
// line like these.
void fetchCssTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::css>(t, r, b, c, s); }
void fetchCSharpTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::csharp>(t, r, b, c, s); }
void fetchCppTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::cpp>(t, r, b, c, s); }
void fetchGoTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::go>(t, r, b, c, s); }
void fetchJavaScriptTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::javaScript>(t, r, b, c, s); }
void fetchJsonTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::json>(t, r, b, c, s); }
void fetchJavaTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::java>(t, r, b, c, s); }
void fetchLuaTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::lua>(t, r, b, c, s); }
void fetchMakeTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::make>(t, r, b, c, s); }
void fetchPhpTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::php>(t, r, b, c, s); }
void fetchPythonTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::python>(t, r, b, c, s); }
void fetchQmlTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::qml>(t, r, b, c, s); }
void fetchRustTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::rust>(t, r, b, c, s); }
void fetchSqlTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::sql>(t, r, b, c, s); }
void fetchBashTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::bash>(t, r, b, c, s); }
void fetchYamlTables(KeywordTable &t, KeywordTable &r, KeywordTable &b, KeywordTable &c, KeywordTable &s) { share<Words::yaml>(t, r, b, c, s); }
// clang-format on

// Built once like the others (the word lists never change); assembly has no constant
// words, so the caller's constantWords stays as it was passed.
void fetchAsmTables(KeywordTable &typeNames, KeywordTable &reservedWords, KeywordTable &builtinNames,
                    KeywordTable & /*constantWords*/, KeywordTable &specialWords)
{
    // The static still builds a constant-words table from the assembly list; it is just not handed
    // out.
    const LanguageTables &tables = tablesOf<Words::assembly>();
    typeNames = tables.typeNames;
    reservedWords = tables.reservedWords;
    builtinNames = tables.builtinNames;
    specialWords = tables.specialWords;
}

} // namespace CodeHighlight
