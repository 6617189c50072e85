// Cost of the code highlighter on the Markdown page's path: QTextBrowser::setMarkdown with
// and without a highlighter on the document, and rehighlight() alone. Prints each figure and
// the highlighter's cost as a ratio to the bare Markdown import.

#include "highlighter/code_highlighter.h"

#include <QApplication>
#include <QTextBrowser>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {
struct Sample
{
    const char *fence;
    std::vector<const char *> lines;
};

// A few typical lines per language; the fence names cover every name the highlighter knows.
const std::vector<Sample> &samples()
{
    static const std::vector<Sample> all{
        {"cpp", {"#include <vector>", "int main(int argc, char **argv) { // entry",
                 "    std::vector<int> v{1, 2, 3}; /* note */", "    return v.size() > 2 ? 0 : 1;"}},
        {"c++", {"auto x = std::make_unique<QString>(\"text\\n\");", "if (x) { delete p; }"}},
        {"cc", {"template<typename T> class Box { T value; };", "static_assert(sizeof(int) == 4);"}},
        {"c", {"#define MAX 0x10u", "printf(\"%d\\n\", strlen(s));", "/* a comment",
               " still inside */ size_t n = 42;"}},
        {"js", {"const items = [1, 2, 3].map((x) => x * 2);", "if (value === null) return undefined;"}},
        {"javascript", {"async function load() { await fetch('/api'); }", "console.log(JSON.stringify(obj));"}},
        {"python", {"def area(r): return 3.14 * r * r  # circle", "import os", "print('done', True)"}},
        {"py", {"for i in range(10):", "    if i % 2 == 0: continue"}},
        {"bash", {"for f in *.txt; do echo \"$f\"; done", "export PATH=$HOME/bin:$PATH # path"}},
        {"sh", {"if [ -f file ]; then rm -f file; fi", "ls -l | grep txt > out.log"}},
        {"php", {"<?php echo $name; ?>", "function f($a) { return isset($a) ? $a : null; }"}},
        {"qml", {"Rectangle { color: \"red\"; width: 100 }", "property int count: 0"}},
        {"rust", {"fn main() { println!(\"{}\", 1); }", "let v: Vec<u32> = Vec::new();"}},
        {"rs", {"impl Trait for Box<str> { fn f(&self) -> bool { true } }", "match x { Some(v) => v, None => 0 }"}},
        {"java", {"public static void main(String[] args) {", "    int n = 10; // count"}},
        {"csharp", {"public class Point { public int X { get; set; } }", "#region Helpers"}},
        {"cs", {"var list = new List<string>(); // items", "foreach (var s in list) { Console.WriteLine(s); }"}},
        {"go", {"func main() { fmt.Println(\"hi\") }", "type T struct { a int }"}},
        {"golang", {"for i := 0; i < 10; i++ { total += i }", "return nil, errors.New(\"bad\")"}},
        {"sql", {"SELECT COUNT(*) FROM users WHERE id = 1; -- all", "INSERT INTO t VALUES (1, 'a');"}},
        {"json", {"{\"name\": \"value\", \"n\": 12, \"ok\": true}", "  \"list\": [1, 2, null]"}},
        {"xml", {"<item id=\"1\" name=\"first\">text</item>", "<!-- comment -->"}},
        {"html", {"<a href=\"https://example.org\" class=\"link\">link</a>", "<p>Paragraph <b>bold</b></p>"}},
        {"css", {".box { color: #336699; margin: 10px; }", "#main .title { font-size: 2em; }"}},
        {"yaml", {"name: service", "url: https://example.org/api", "enabled: true # flag"}},
        {"yml", {"  - item: \"quoted: value\"", "  count: 3"}},
        {"ini", {"[section]", "key=value ; note", "# comment"}},
        {"cmake", {"cmake_minimum_required(VERSION 3.25)", "set(CMAKE_CXX_STANDARD 20) # c++20"}},
        {"make", {"all: main.o util.o # build", "\t$(CC) $(CFLAGS) -o app main.o"}},
        {"makefile", {"clean:", "\trm -f *.o"}},
        {"assembly", {"start:", "    mov eax, 1", "    jmp done # leave"}},
        {"asm", {"loop: dec ecx", "    call print"}},
        {"lua", {"local t = { a = 1, b = nil }", "for k, v in pairs(t) do print(k) end"}},
    };
    return all;
}

QString codeBlock(const char *fence, const std::function<QString(int)> &line, int lines)
{
    QString text = QStringLiteral("Some paragraph before the block.\n\n```") + QLatin1String(fence) + u'\n';
    for (int k = 0; k < lines; ++k)
        text += line(k) + u'\n';
    return text + QStringLiteral("```\n\n");
}

// About 20,000 code lines in 400 blocks, cycling through all fence names.
QString mixedDocument()
{
    QString text;
    for (int block = 0; block < 400; ++block) {
        const Sample &sample = samples()[size_t(block) % samples().size()];
        text += codeBlock(sample.fence, [&](int k) {
            return QString::fromLatin1(sample.lines[size_t(k) % sample.lines.size()]);
        }, 50);
    }
    return text;
}

QString assemblyDocument()
{
    const char *lines[] = {"start:", "    mov eax, [ebx + 4]", "    add eax, 0x10 # bump",
                           "    cmp eax, ecx", "    jne start", "    call print", "done:  # end",
                           "    vpaddd ymm0, ymm1, ymm2"};
    QString text;
    for (int block = 0; block < 100; ++block)
        text += codeBlock("asm", [&](int k) { return QString::fromLatin1(lines[k % 8]); }, 50);
    return text;
}

// The unit repeated to the length, starting offset characters in, so that neighbouring
// lines differ.
QString repeatedTo(const QString &unit, int length, int offset)
{
    return unit.repeated(length / int(unit.size()) + 2).mid(offset, length);
}

// Blocks of 20,000-character lines, as an outside reply may hold.
QString longLineDocument(const char *fence, const QStringList &units)
{
    QString text;
    for (const QString &unit : units)
        text += codeBlock(fence, [&](int k) { return repeatedTo(unit, 20000, k); }, 5);
    return text;
}

// The floor any QSyntaxHighlighter pays: Qt's own work for each highlighted line.
class EmptyHighlighter : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &) override {}
};

// Processor time rather than wall time: the figures stay comparable on a busy machine.
double timeMs(const std::function<void()> &run)
{
    const std::clock_t start = std::clock();
    run();
    return double(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
}

// Each figure is the fastest of several runs (after one warm-up run each), taken in turns so
// that a busy moment of the machine spoils one run of each rather than all runs of one. All
// three browsers read the same text.
void measure(const char *name, const QString &markdown, int repeats)
{
    QTextBrowser bare;
    QTextBrowser highlighted;
    QTextBrowser empty;
    auto *highlighter = new CodeHighlight::CodeHighlighter(highlighted.document());
    new EmptyHighlighter(empty.document());
    for (QTextBrowser *browser : {&bare, &highlighted, &empty})
        browser->setMarkdown(markdown);
    double importBare = 1e300, importHighlighted = 1e300, importEmpty = 1e300, rehighlight = 1e300;
    for (int k = 0; k < repeats; ++k) {
        importBare = std::min(importBare, timeMs([&] { bare.setMarkdown(markdown); }));
        importHighlighted = std::min(importHighlighted,
                                     timeMs([&] { highlighted.setMarkdown(markdown); }));
        importEmpty = std::min(importEmpty, timeMs([&] { empty.setMarkdown(markdown); }));
        rehighlight = std::min(rehighlight, timeMs([&] { highlighter->rehighlight(); }));
    }

    std::printf("%-10s import %7.1f ms bare, %7.1f ms highlighted, %7.1f ms with an empty "
                "highlighter; rehighlight %6.1f ms\n",
                name, importBare, importHighlighted, importEmpty, rehighlight);
    // An empty highlighter measures what Qt spends on every highlighted line whatever the
    // highlighter does; the rest is the colouring and Qt's handling of the colours.
    std::printf("%-10s ratio to the bare import: highlighter adds %.2f (aim < 1.00), of which "
                "%.2f an empty highlighter adds too; rehighlight %.2f\n",
                name, (importHighlighted - importBare) / importBare,
                (importEmpty - importBare) / importBare, rehighlight / importBare);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int repeats = 5;
    const std::pair<const char *, QString> variants[] = {
        {"mixed", mixedDocument()},
        {"assembly", assemblyDocument()},
        {"yaml-long", longLineDocument("yaml", {QStringLiteral("key: value "),
                                                QStringLiteral("description of a value without any colon "),
                                                QStringLiteral("url: https://example.org/a \"q: x\" ")})},
        {"css-long", longLineDocument("css", {QStringLiteral(".box #id { color: #336699; margin: 10px; } "),
                                              QStringLiteral(".a.b.c.d"),
                                              QStringLiteral("color: red color: blue ")})},
        {"xml-long", longLineDocument("xml", {QStringLiteral("<item id=\"1\" name=\"x\">text</item> "),
                                              QStringLiteral("<a=b=c"),
                                              QStringLiteral("<!-- x = \"y\" --> ")})},
    };
    for (const auto &[name, markdown] : variants)
        measure(name, markdown, repeats);
    return 0;
}
