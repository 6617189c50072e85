#pragma once

#include <QLatin1String>
#include <QMultiHash>

#include <span>

namespace CodeHighlight {

// Words of one table role, each stored under its first Latin-1 character. A look-up of one
// character yields the candidates newest first. The values view static literals; copying a
// table only shares it.
using KeywordTable = QMultiHash<char, QLatin1String>;

using WordList = std::span<const char *const>;

// The five word lists of one language, in the order of the fetchers' parameters.
struct LanguageWords
{
    WordList typeNames;
    WordList reservedWords;
    WordList builtinNames;
    WordList constantWords;
    WordList specialWords;
};

namespace Words {
extern const LanguageWords cmake;
extern const LanguageWords css;
extern const LanguageWords csharp;
extern const LanguageWords cpp; // C and C++
extern const LanguageWords go;
extern const LanguageWords javaScript;
extern const LanguageWords json;
extern const LanguageWords java;
extern const LanguageWords lua;
extern const LanguageWords make;
extern const LanguageWords php;
extern const LanguageWords python;
extern const LanguageWords qml;
extern const LanguageWords rust;
extern const LanguageWords sql;
extern const LanguageWords bash;
extern const LanguageWords yaml;
extern const LanguageWords assembly;
} // namespace Words

// A table fetcher fills its language's static tables on first use, then makes each argument
// share the static table of its role (no word is copied). Safe on any thread: the tables are
// filled once, and only read after.
using TableFetcher = void(KeywordTable &typeNames, KeywordTable &reservedWords,
                          KeywordTable &builtinNames, KeywordTable &constantWords,
                          KeywordTable &specialWords);

TableFetcher fetchCMakeTables;
TableFetcher fetchCssTables;
TableFetcher fetchCSharpTables;
TableFetcher fetchCppTables;
TableFetcher fetchGoTables;
TableFetcher fetchJavaScriptTables;
TableFetcher fetchJsonTables;
TableFetcher fetchJavaTables;
TableFetcher fetchLuaTables;
TableFetcher fetchMakeTables;
TableFetcher fetchPhpTables;
TableFetcher fetchPythonTables;
TableFetcher fetchQmlTables;
TableFetcher fetchRustTables;
TableFetcher fetchSqlTables;
TableFetcher fetchBashTables;
TableFetcher fetchYamlTables;
// Assembly leaves constantWords as the caller passed it.
TableFetcher fetchAsmTables;

} // namespace CodeHighlight
