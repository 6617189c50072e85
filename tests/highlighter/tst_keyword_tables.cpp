/*
 * Checks every language's keyword tables. For each language and each of the five roles, the word
 * list must have the expected size and first and last words, and the table filled by that
 * language's fetcher must have the same size and find both words. languages() holds these
 * expectations. listOf picks one role's list, and Tables hands five KeywordTables to a fetcher in
 * that same role order. The other slots check that repeated fetches share the built tables, that a
 * fetch replaces what a table held, and that the assembly fetcher keeps the caller's constant
 * words.
 */
#include "highlighter/keyword_tables.h"

#include <QTest>

#include <array>

using namespace CodeHighlight;

namespace {

// What one role's list must look like. first and last are read only when count is nonzero.
struct Expected
{
    int count;
    const char *first;
    const char *last;
};

struct Language
{
    // Used as the row name and in the data tag.
    const char *name;
    // Borrowed, not owned.
    const LanguageWords *words;
    TableFetcher *fetch;
    // Indexed in roleNames order, so roles[3] holds the constantWords expectation.
    std::array<Expected, 5> roles;
};

// The order shared by listOf, Tables::fetchWith and Language::roles; index i means the same role
// in all three.
const char *const roleNames[5] = {"typeNames", "reservedWords", "builtinNames", "constantWords",
                                  "specialWords"};

// Entry counts (duplicates included), first and last word of every table.
std::vector<Language> languages()
{
    std::vector<Language> all;
    // Every call must pass exactly five roles, because std::copy writes them into the fixed
    // five-element array without bounds checks.
    const auto addLanguage = [&](const char *name, const LanguageWords &words, TableFetcher *fetch,
                                 std::initializer_list<Expected> roles) {
        Language language{name, &words, fetch, {}};
        std::copy(roles.begin(), roles.end(), language.roles.begin());
        all.push_back(language);
    };
    addLanguage("cmake", Words::cmake, fetchCMakeTables,
                {{0, "", ""},
                 {156, "break", "defined"},
                 {206, "ALLOW_DUPLICATE_CUSTOM_TARGETS", "VALUE"},
                 {8, "on", "FALSE"},
                 {205, "CMAKE_ARGC", "CPACK_WARN_ON_ABSOLUTE_INSTALL_DESTINATION"}});
    addLanguage("css", Words::css, fetchCssTables,
                {{311, "align", "normal"},
                 {3, "important", "em"},
                 {0, "", ""},
                 {0, "", ""},
                 {0, "", ""}});
    addLanguage("csharp", Words::csharp, fetchCSharpTables,
                {{17, "bool", "void"},
                 {80, "abstract", "yield"},
                 {0, "", ""},
                 {3, "false", "null"},
                 {12, "define", "warning"}});
    addLanguage("cpp", Words::cpp, fetchCppTables,
                {{51, "auto", "wchar_t"},
                 {70, "alignas", "xor_eq"},
                 {111, "std", "imaginary"},
                 {4, "false", "true"},
                 {14, "define", "warning"}});
    addLanguage("go", Words::go, fetchGoTables,
                {{22, "map", "rune"},
                 {23, "break", "type"},
                 {15, "append", "delete"},
                 {4, "false", "iota"},
                 {0, "", ""}});
    addLanguage("javaScript", Words::javaScript, fetchJavaScriptTables,
                {{11, "var", "double"},
                 {38, "in", "as"},
                 {56, "eval", "Promise"},
                 {6, "false", "Infinity"},
                 {0, "", ""}});
    addLanguage("json", Words::json, fetchJsonTables,
                {{0, "", ""},
                 {0, "", ""},
                 {0, "", ""},
                 {3, "false", "null"},
                 {0, "", ""}});
    addLanguage("java", Words::java, fetchJavaTables,
                {{10, "void", "short"},
                 {53, "abstract", "yield"},
                 {0, "", ""},
                 {2, "false", "true"},
                 {0, "", ""}});
    addLanguage("lua", Words::lua, fetchLuaTables,
                {{0, "", ""},
                 {19, "and", "while"},
                 {30, "debug", "unpack"},
                 {3, "false", "true"},
                 {15, "_G", "__unm"}});
    addLanguage("make", Words::make, fetchMakeTables,
                {{39, "addsuffix", "word"},
                 {15, "include", "vpath"},
                 {0, "", ""},
                 {2, "true", "false"},
                 {3, "CFLAGS", "PREFIX"}});
    addLanguage("php", Words::php, fetchPhpTables,
                {{4, "var", "array"},
                 {57, "and", "finally"},
                 {0, "", ""},
                 {3, "false", "null"},
                 {25, "include_once", "http_response_header"}});
    addLanguage("python", Words::python, fetchPythonTables,
                {{0, "", ""},
                 {33, "and", "nonlocal"},
                 {81, "__import__", "zip"},
                 {3, "False", "None"},
                 {1, "import", "import"}});
    addLanguage("qml", Words::qml, fetchQmlTables,
                {{9, "Rectangle", "ListView"},
                 {85, "default", "Promise"},
                 {0, "", ""},
                 {2, "false", "true"},
                 {1, "import", "import"}});
    addLanguage("rust", Words::rust, fetchRustTables,
                {{25, "union", "Vec"},
                 {50, "abstract", "yield"},
                 {0, "", ""},
                 {2, "false", "true"},
                 {34, "assert!", "debug_assert_ne!"}});
    addLanguage("sql", Words::sql, fetchSqlTables,
                {{0, "", ""},
                 {308, "ACTION", "YEAR"},
                 {15, "AVG", "UCASE"},
                 {3, "TRUE", "NULL"},
                 {0, "", ""}});
    addLanguage("bash", Words::bash, fetchBashTables,
                {{0, "", ""},
                 {13, "if", "function"},
                 {136, "break", "curl"},
                 {2, "false", "true"},
                 {0, "", ""}});
    addLanguage("yaml", Words::yaml, fetchYamlTables,
                {{0, "", ""},
                 {0, "", ""},
                 {0, "", ""},
                 {3, "false", "null"},
                 {0, "", ""}});
    // Assembly expects no constant words, which assemblyKeepsCallersConstantWords relies on to see
    // its own entry survive.
    addLanguage("assembly", Words::assembly, fetchAsmTables,
                {{304, "ip", "ptr"},
                 {1756, "lock", "hint_nop"},
                 {4, "text", "bss"},
                 {0, "", ""},
                 {1, "section", "section"}});
    return all;
}

// role must be 0 to 4. The array copies all five lists each call, in roleNames order, and returns
// the one asked for.
WordList listOf(const LanguageWords &words, int role)
{
    const std::array<WordList, 5> lists{words.typeNames, words.reservedWords, words.builtinNames,
                                        words.constantWords, words.specialWords};
    return lists[size_t(role)];
}

// Five tables filled in one fetch, so roles[i] lines up with listOf(words, i).
struct Tables
{
    std::array<KeywordTable, 5> roles;
    // Passes the tables positionally, so a fetcher's parameter order must match roleNames.
    void fetchWith(TableFetcher *fetch) { fetch(roles[0], roles[1], roles[2], roles[3], roles[4]); }
};

} // namespace

class TestKeywordTables : public QObject
{
    Q_OBJECT

private slots:
    void tableSizes_data();
    void tableSizes();
    void fetchSharesBuiltTables_data();
    void fetchSharesBuiltTables();
    void fetchReplacesOtherData();
    void assemblyKeepsCallersConstantWords();
};

// One row per language and role, tagged like "cmake/typeNames". A row carries indices, not the
// Language itself.
void TestKeywordTables::tableSizes_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("role");
    const auto all = languages();
    for (size_t l = 0; l < all.size(); ++l)
        for (int role = 0; role < 5; ++role)
            QTest::addRow("%s/%s", all[l].name, roleNames[role]) << int(l) << role;
}

void TestKeywordTables::tableSizes()
{
    QFETCH(int, language);
    QFETCH(int, role);
    // The expectations are rebuilt for each row and looked up by the row's index.
    const Language lang = languages()[size_t(language)];
    const Expected expected = lang.roles[size_t(role)];
    const WordList list = listOf(*lang.words, role);

    // The list and the fetched table must both reach the same count, for example 156 for cmake's
    // reservedWords.
    QCOMPARE(int(list.size()), expected.count);
    Tables tables;
    tables.fetchWith(lang.fetch);
    const KeywordTable &table = tables.roles[size_t(role)];
    QCOMPARE(int(table.size()), expected.count);
    // An empty role has no first or last word to check.
    if (expected.count == 0)
        return;
    QCOMPARE(QLatin1String(list.front()), QLatin1String(expected.first));
    QCOMPARE(QLatin1String(list.back()), QLatin1String(expected.last));
    // Tables are looked up by a word's first character: "break" is found among the values under
    // 'b'.
    for (const char *word : {expected.first, expected.last})
        QVERIFY2(table.values(word[0]).contains(QLatin1String(word)), word);
}

// One row per language, covering all five roles at once.
void TestKeywordTables::fetchSharesBuiltTables_data()
{
    QTest::addColumn<int>("language");
    const auto all = languages();
    for (size_t l = 0; l < all.size(); ++l)
        QTest::newRow(all[l].name) << int(l);
}

// A language's tables are built once; every later fetch shares them, assembly included.
void TestKeywordTables::fetchSharesBuiltTables()
{
    QFETCH(int, language);
    // The two fetches below go into separate, fresh Tables.
    TableFetcher *fetch = languages()[size_t(language)].fetch;
    Tables first, second;
    first.fetchWith(fetch);
    second.fetchWith(fetch);
    for (size_t role = 0; role < 5; ++role)
        QVERIFY2(first.roles[role].isSharedWith(second.roles[role]), roleNames[role]);

    // A fetch into tables that already share them leaves them as they are.
    second.fetchWith(fetch);
    for (size_t role = 0; role < 5; ++role)
        QVERIFY(first.roles[role].isSharedWith(second.roles[role]));
}

// Each table starts with an entry that no language has, to see whether a fetch drops it.
void TestKeywordTables::fetchReplacesOtherData()
{
    Tables tables;
    for (KeywordTable &table : tables.roles)
        table.insert('z', QLatin1String("zzz"));
    tables.fetchWith(fetchLuaTables);
    // Lua's typeNames role is empty, so anything left here would be the old 'z' entry.
    QVERIFY(tables.roles[0].isEmpty()); // Lua has no type names
    // Three entries, exactly Lua's constant words, and none under 'z'.
    QCOMPARE(tables.roles[3].size(), 3);
    QVERIFY(!tables.roles[3].contains('z'));
}

// Assembly's constantWords role has no words, so the fetch must leave the caller's table as it
// was.
void TestKeywordTables::assemblyKeepsCallersConstantWords()
{
    Tables tables;
    tables.roles[3].insert('z', QLatin1String("zzz"));
    tables.fetchWith(fetchAsmTables);
    // Only the entry inserted above remains.
    QCOMPARE(tables.roles[3].size(), 1);
    // The other roles are still filled: 1756 reserved words, as tableSizes expects.
    QCOMPARE(tables.roles[1].size(), 1756);
}

// No QApplication is created, since the tests need no event loop.
QTEST_APPLESS_MAIN(TestKeywordTables)
#include "tst_keyword_tables.moc"
