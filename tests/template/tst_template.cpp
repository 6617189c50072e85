// Behaviour of the template engine, as users of the inja language rely on it.
#include "tmpl/tmpl.hpp"

#include <QTest>

#include <sstream>
#include <thread>

using tmpl::json;

// Declared before the fixtures: moc does not read raw string literals.
class TestTemplate : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each *_data slot with the slot of the same name: it fills a table of rows, and
    // the slot then runs once per row, reading columns with QFETCH.
    void renders_data();
    void renders();
    void fails_data();
    void fails();
    // failsWhenInjaDoes has its own rows but reuses the body of fails, so both tables must declare
    // the same columns.
    void failsWhenInjaDoes_data();
    void failsWhenInjaDoes();
    void whitespaceOptions_data();
    void whitespaceOptions();
    void sameBytesAsInja_data();
    void sameBytesAsInja();
    void differsFromInja_data();
    void differsFromInja();
    void customDelimiters();
    void htmlAutoescape();
    void callbacks();
    void callbackArgumentsAreReferences();
    void callbackExceptionsPassThrough();
    void includes();
    void extendsAndBlocks();
    void includesNeverReadFiles();
    void printsInvalidUtf8();
    void setLeavesDataUnchanged();
    void deepNestingFails_data();
    void deepNestingFails();
    void deepValuesCompare();
    void renderToStream();
    void cancelledRenderStops();
    void limits_data();
    void limits();
    void limitsHoldForKeptTemplates();
    void rendersShareLimitsThroughAUsage();
    void serviceConfigurationTemplates();
    void environmentsOnThreads();
};

namespace {

// Fixture shared by every test, parsed once on first use as a function-local static and handed out
// by const reference; setLeavesDataUnchanged checks that renders never write into it.
const json &data()
{
    // Values chosen for edge cases: big is 2^64 − 1, so it parses as an unsigned integer; price,
    // written 1000.0, parses as a float; zero and age parse as unsigned integers; apiKey is 19
    // bytes, above the 8-byte limit for quoting data values in errors; nums is unsorted; mixed
    // holds one value of each kind.
    static const json value = json::parse(R"({
        "name": "Peter", "names": ["Jeff", "Seb"], "brother": {"name": "Chris"}, "age": 29,
        "price": 1000.0, "big": 18446744073709551615, "nothing": null, "empty": "", "flag": false,
        "zero": 0, "list": [], "obj": {"b": 2, "a": 1, "c": 3}, "text": "Grüße <b>&'\"",
        "records": [{"id": 1, "tags": ["x", "y"]}, {"id": 2, "tags": []}, {"id": 3, "tags": ["z"]}],
        "message": {"Text": "hi"}, "nums": [3, 1, 2], "@at": 1, "$d": 2, "a-b": "dash",
        "mixed": [1, "a", null, [2], {"k": 3}], "apiKey": "sk-9Qx7Lm2Pz4Rt8Vw3"
    })");
    return value;
}

// Uses a new Environment for each call, so callbacks, includes, limits and whitespace options
// never carry over from one row to the next; values defaults to the shared fixture.
std::string render(const std::string &text, const json &values = data())
{
    tmpl::Environment env;
    return env.render(text, values);
}

// QString::fromStdString reads UTF-8, so QCOMPARE failures show non-ASCII output readably.
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace


// Rows of template text and the exact bytes it must render to with the default environment and the
// fixture data.
void TestTemplate::renders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Both columns are built with fromUtf8 so that rows holding non-ASCII text such as ü compare
    // byte for byte after q() converts them back.
    auto row = [](const char *name, const char *text, const char *expected) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected);
    };
    // text and tags
    row("text", "Hello {{ name }}!", "Hello Peter!");
    // Braces and quotes that do not form an opener are plain text and pass through unchanged.
    row("lone braces and quotes", "a { b } \"c\" {x} '\n'", "a { b } \"c\" {x} '\n'");
    row("comment", "a{# {{ x }} #}b", "ab");
    // The string literal is read before any closer is searched for, so the "}}" inside quotes does
    // not end the expression.
    row("string with closer", "{{ \"}}\" }}", "}}");
    // variables
    row("array index", "{{ names.1 }}", "Seb");
    row("member", "{{ brother.name }}", "Chris");
    // @, $, - and / are read as part of a name, and obj/b resolves like obj.b; the four outputs 1,
    // 2, dash and 2 run together as 12dash2.
    row("identifier characters", "{{ @at }}{{ $d }}{{ a-b }}{{ obj/b }}", "12dash2");
    // Trace: "age / 2" divides, 29 / 2 = 14.5; "58/2" starts with a number and gives 29.0, because
    // division yields a float; "5 /2" gives 2.5; "age/2" has no spaces, so it is a path that does
    // not exist and default returns 0.
    row("division needs spaces or a number first", "{{ age / 2 }} {{ 58/2 }} {{ 5 /2 }} {{ default(age/2, 0) }}",
        "14.5 29.0 2.5 0");
    // names has two elements, so index 5 counts as missing and default takes over instead of
    // raising an error.
    row("index past end is missing", "{{ default(names.5, \"none\") }}", "none");
    // printing
    row("float keeps point", "{{ price }} {{ 1e3 }} {{ 0.001 }} {{ 5 / 2 }}", "1000.0 1000.0 0.001 2.5");
    // 2^64 − 1 stays an exact unsigned integer when printed; it is not converted to a float.
    row("big unsigned exact", "{{ big }}", "18446744073709551615");
    // A null value prints nothing at all, not the word null.
    row("null prints nothing", "[{{ nothing }}]", "[]");
    row("bool", "{{ true }} {{ flag }}", "true false");
    // The fixture writes the keys as b, a, c; the output shows them sorted and with no spaces.
    row("object sorted compact", "{{ obj }}", "{\"a\":1,\"b\":2,\"c\":3}");
    row("array compact", "{{ names }} {{ [1, \"a\", null] }}", "[\"Jeff\",\"Seb\"] [1,\"a\",null]");
    row("nested object literal", "{{ {\"a\": {\"b\": [1]}} }}", "{\"a\":{\"b\":[1]}}");
    // Floats print in the shortest form that reads back to the same value, with ".0" added when
    // that form is whole; 0.1 + 0.2 therefore shows all 17 digits.
    row("float forms", "{{ 1e15 }} {{ 123456789012345.0 }} {{ 1e-7 }} {{ 0.1 + 0.2 }} {{ -0.5 }}",
        "1e+15 123456789012345.0 1e-07 0.30000000000000004 -0.5");
    row("non-ASCII kept", "{{ [\"ü\"] }}", "[\"ü\"]");
    row("string escapes", "{{ \"a\\\"b\\n\\u00fc\" }}", "a\"b\nü");
    // operators
    row("arithmetic", "{{ age * 2 }} {{ 1-3 }} {{ 7 % 3 }} {{ 2 ^ 10 }} {{ 2 + 3 * 4 }}", "58 -2 1 1024 14");
    // Integer with integer stays integer: 4 + 1 prints 5. A float operand makes the result a
    // float, so 4.0 + 1 prints 5.0.
    row("integer stays integer", "{{ 4 + 1 }} {{ 4.0 + 1 }}", "5 5.0");
    // % takes integer parts: -7.5 % 2 becomes -7 % 2 = -1 and 7 % -2.5 becomes 7 % -2 = 1; the
    // sign follows the left operand, as in C++.
    row("modulo of negative floats", "{{ -7.5 % 2 }} {{ 7 % -2.5 }}", "-1 1");
    // Evaluated as 2 ^ (3 ^ 2) = 2 ^ 9 = 512; grouping from the left would give 64.
    row("power is right associative", "{{ 2 ^ 3 ^ 2 }}", "512");
    // 2^63 − 1 times 4 does not fit in 64 bits, so the result becomes a float instead of wrapping
    // around.
    row("overflow becomes float", "{{ 9223372036854775807 * 4 }}", "3.6893488147419103e+19");
    row("negative literal", "{{ -1 }} {{ 3 - -1 }} {{ 2*-1.5 }} {{ [-1] }}", "-1 4 -3.0 [-1]");
    // -2 is read as one literal, so -2 ^ 2 is (-2)^2 = 4 and not -(2^2); 2 ^ -1 gives the float
    // 0.5.
    row("sign belongs to the number", "{{ -2 ^ 2 }} {{ 2 ^ -1 }}", "4 0.5");
    row("parentheses", "{{ (1 + 2) * 3 }}", "9");
    row("string join", "{{ name + \"!\" }}", "Peter!");
    // An integer and a float compare by value, so 1 == 1.0 is true.
    row("comparison", "{{ 1 == 1.0 }} {{ 2 < 1 }} {{ \"a\" != \"b\" }} {{ age >= 29 }}", "true false true true");
    // If big were read as the signed value -1, max would return 1 and sort would put big first;
    // here it stays the largest number.
    row("max, min and sort with a number above 2^63",
        "{{ max([big, 1]) }} {{ min([1, big]) }} {{ sort([big, 2, 1]) }}",
        "18446744073709551615 1 [1,2,18446744073709551615]");
    // Numbers nested in lists and objects compare by value too: [big] is greater than [-1], and
    // [0.5] is less than [1].
    row("numbers compare exactly inside lists and objects",
        "{{ [1, [big]] > [1, [-1]] }} {{ {\"a\": big} == {\"a\": -1} }} {{ [big] in [[-1]] }} {{ [0.5] < [1] }}",
        "true false false true");
    // Objects compare by key before value, so {"a": 2} < {"b": 1} because "a" < "b". A list that
    // is a prefix of another sorts first, so [1, 2] < [1, 2, 0].
    row("containers compare element by element, keys first, the shorter first",
        "{{ {\"a\": 2} < {\"b\": 1} }} {{ {\"a\": 1, \"b\": 2} == {\"a\": 1, \"b\": 3} }} {{ [1, 2] < [1, 2, 0] }} "
        "{{ [[1], {\"a\": [2]}] == [[1], {\"a\": [2]}] }} {{ [[1], 3] > [[1], 2] }}",
        "true false true true true");
    // 1e308 * 10 overflows to infinity, and infinity minus infinity is NaN; every comparison with
    // NaN is false except !=, also when the NaN sits inside a list.
    row("NaN equals nothing, itself neither",
        "{% set n = 1e308 * 10 - 1e308 * 10 %}{{ n == n }} {{ n != n }} {{ n < 1 }} {{ n >= 1 }} {{ [n] != [n] }}",
        "false true false false true");
    row("in", "{{ \"Seb\" in names }} {{ 3 in names }}", "true false");
    // not binds tighter than or: (not true) or true is true, while not (true or true) is false.
    row("logic precedence", "{{ not true or true }} {{ not (true or true) }} {{ true and not false }}",
        "true false true");
    // The right operand is never evaluated, so the missing variable raises no error.
    row("short circuit", "{{ false and missing }} {{ true or missing }}", "false true");
    // truthiness
    row("truthiness",
        "{% if empty %}1{% endif %}{% if zero %}2{% endif %}{% if list %}3{% endif %}{% if nothing %}4{% endif %}"
        "{% if names %}5{% endif %}{% if obj %}6{% endif %}",
        "156");
    // pipe and member access after calls
    row("pipe", "{{ name | upper }} {{ name | replace(\"e\", \"3\") }}", "PETER P3t3r");
    // The pipe passes the left value as the first argument, so the chain is join(sort(["B","A"]),
    // ",").
    row("pipe chain", "{{ [\"B\",\"A\"] | sort | join(\",\") }}", "A,B");
    // Member and index access also work on a call's result: at(records, 1).id is 2, and
    // last(records).tags.0 is "z".
    row("member after call", "{{ at(records, 1).id }} {{ last(records).tags.0 }} {{ first(records).tags }}",
        "2 z [\"x\",\"y\"]");
    // statements
    row("if chain", "{% if age < 10 %}a{% else if age < 30 %}b{% else %}c{% endif %}", "b");
    // loop.index1 counts from 1; is_last keeps the separator off the last element.
    row("loop", "{% for n in names %}{{ loop.index1 }}:{{ n }}{% if not loop.is_last %}, {% endif %}{% endfor %}",
        "1:Jeff, 2:Seb");
    // Objects are walked in sorted key order, and is_first is true only on the first pair.
    row("loop over object in key order", "{% for k, v in obj %}{{ k }}={{ v }}{% if loop.is_first %}!{% endif %};{% endfor %}",
        "a=1!;b=2;c=3;");
    // loop.parent.index is the outer loop's index. Record 0 gives 00x and 01y, record 1 has no
    // tags, and record 2 gives 20z.
    row("nested loops and parent",
        "{% for r in records %}{% for t in r.tags %}{{ loop.parent.index }}{{ loop.index }}{{ t }} {% endfor %}{% endfor %}",
        "00x 01y 20z ");
    // The loop variable hides the data's name only inside the loop; afterwards name is Peter
    // again.
    row("loop variable hides data", "{% for name in names %}{{ name }}{% endfor %}{{ name }}", "JeffSebPeter");
    // With a single loop name, walking an object yields its keys.
    row("one name over an object walks keys", "{% for k in obj %}{{ k }}{% endfor %}", "abc");
    // An empty list runs the body zero times and raises no error.
    row("empty loop", "{% for x in list %}x{% endfor %}.", ".");
    // The first set prints 30; the second set writes a member into a copy of brother, so
    // brother.age then prints 3.
    row("set", "{% set x = age + 1 %}{{ x }}{% set brother.age = 3 %}{{ brother.age }}", "303");
    // Setting one member keeps the object's other members, and the object prints with sorted keys.
    row("set member keeps the others", "{% set brother.age = 3 %}{{ brother }}", "{\"age\":3,\"name\":\"Chris\"}");
    row("set array element", "{% set nums.0 = 9 %}{{ nums }}", "[9,1,2]");
    // The right-hand x is read while it is still the string "a"; setting a member then turns x
    // into an object that holds that earlier value under y.
    row("set member of its own value", "{% set x = \"a\" %}{% set x.y = x %}{{ x }}", "{\"y\":\"a\"}");
    // The loop keeps walking the list it started with even after l is replaced, so it prints 1 and
    // 2, and l afterwards prints 5.
    row("set replaces the list a loop walks", "{% set l = [1, 2] %}{% for x in l %}{% set l = 5 %}{{ x }}{% endfor %}{{ l }}", "125");
    // The same holds when a member the loop walks is replaced: both elements print, and l.a is 0
    // afterwards.
    row("set changes the member a loop walks",
        "{% set l = {\"a\": [1, 2]} %}{% for x in l.a %}{% set l.a = 0 %}{{ x }}{% endfor %}{{ l }}", "12{\"a\":0}");
    // The text inside raw is not parsed, so even the incomplete {% if %} comes out verbatim.
    row("raw", "{% raw %}{{ name }}{% if %}{% endraw %}", "{{ name }}{% if %}");
    // A line statement starts with ## at the start of a line; its whole line, line break included,
    // prints nothing.
    row("line statements", "## for n in names\n{{ n }}\n## endfor\nend", "Jeff\nSeb\nend");
    // ## after any other character, even a space, is plain text.
    row("line statement only at column 0", " ## x", " ## x");
    // whitespace control
    row("trim both", "a  \n {{- name -}} \n b", "a  \nPeterb");
    // Trace: the left dash before if removes the spaces on its line, and the right dash removes
    // "\n  " before y. The left dash before endif finds an empty last line, so "y  \n" stays. The
    // right dash after endif removes "  " before z.
    row("trim statements", "x\n  {%- if true -%}\n  y  \n{%- endif -%}  z", "x\ny  \nz");
    // Only spaces and tabs that make up the whole line before the tag are removed, so the space
    // after a stays; the right dash removes the space before b.
    row("trim comment", "a {#- c -#} b", "a b");
    // For a comment, the right dash stops at the first line break it removes, so the blank line
    // after it stays.
    row("a comment's right dash takes the rest of its line", "{# c -#} \t\n\n x", "\n x");
    // built-in functions
    row("case", "{{ upper(\"aB\") }} {{ lower(\"aB\") }} {{ capitalize(\"new YORK\") }}", "AB ab New york");
    // Every occurrence is replaced, not just the first one.
    row("replace all", "{{ replace(\"a-b-c\", \"-\", \"+\") }}", "a+b+c");
    // An empty search string leaves the text unchanged instead of matching everywhere.
    row("replace nothing", "{{ replace(\"abc\", \"\", \"x\") }}", "abc");
    // Matches are taken from the left without overlapping, and the replacement text is not
    // searched again: "aaa" gives "ba", and each "xy" in "xyxyz" becomes "-+-".
    row("replace letters and runs",
        "{{ replace(\"a.b.\", \".\", \"\") }} {{ replace(\"aaa\", \"aa\", \"b\") }} {{ replace(\"xyxyz\", \"xy\", \"-+-\") }}",
        "ab ba -+--+-z");
    row("length", "{{ length(name) }} {{ length(names) }} {{ length(obj) }}", "5 2 3");
    row("first last", "{{ first(names) }} {{ last(names) }}", "Jeff Seb");
    // sort returns a sorted copy; nums itself still prints in its original order.
    row("sort", "{{ sort(nums) }} {{ nums }}", "[1,2,3] [3,1,2]");
    // Values that are not strings are written as JSON text; strings are written without quotes.
    row("join non-strings", "{{ join([1, \"a\", true, 2.5], \"-\") }}", "1-a-true-2.5");
    // Joining an object joins its values in key order (1, 2, 3); joining null gives the empty
    // string.
    row("join of an object's values and of null", "{{ join(obj, \"\") }}[{{ join(nothing, \",\") }}]", "123[]");
    // even and odd use the integer part: 2.5 becomes 2, which is even; -3.5 becomes -3, which is
    // odd; 4.0 becomes 4, which is even.
    row("even and odd of floats", "{{ even(2.5) }} {{ odd(-3.5) }} {{ even(4.0) }}", "true true true");
    // The integer part -2 is not positive, so the range is empty.
    row("range of a negative float", "{{ range(-2.5) }}", "[]");
    row("range", "{{ range(3) }}", "[0,1,2]");
    row("at", "{{ at(obj, \"b\") }} {{ at(names, 0) }}", "2 Jeff");
    // round keeps an integer an integer, rounds 25.678 to 25.68, and rounds 2.5 away from zero to
    // 3.
    row("round", "{{ round(4, 0) }} {{ round(25.678, 2) }} {{ round(2.5, 0) }}", "4 25.68 3");
    // Rounding to zero digits must not pass big through a double, which would print
    // 1.8446744073709552e+19.
    row("round of an integer above 2^63 to whole numbers", "{{ round(big, 0) }}", "18446744073709551615");
    row("divisibility", "{{ divisibleBy(9, 3) }} {{ odd(3) }} {{ even(3) }}", "true true false");
    row("max min", "{{ max(nums) }} {{ min(nums) }}", "3 1");
    // The values of obj are 1, 2 and 3 in key order, so first, last, max and min give 1, 3, 3 and
    // 1.
    row("first last max min of an object walk its values", "{{ first(obj) }}{{ last(obj) }}{{ max(obj) }}{{ min(obj) }}",
        "1331");
    // int cuts toward zero, so "-1.25" gives -1 and 2.9 gives 2; float(2) gives 2.0.
    row("int float", "{{ int(\"-1.25\") }} {{ float(\"2.5\") }} {{ int(2.9) }} {{ float(2) }}", "-1 2.5 2 2.0");
    row("default missing", "{{ default(surname, \"nobody\") }}", "nobody");
    // default also catches a path whose parent is missing, as with nope.deep.
    row("default nested missing", "{{ default(message.CustomPrompt, \"p\") }}{{ default(nope.deep, 1) }}", "p1");
    // nothing exists and holds null, so default returns that null and it prints nothing; only "hi"
    // appears.
    row("default present", "{{ default(message.Text, \"p\") }}{{ default(nothing, 1) }}", "hi");
    // exists takes the path as a string and follows the dots in it.
    row("exists", "{{ exists(\"name\") }} {{ exists(\"brother.name\") }} {{ exists(\"surname\") }}", "true true false");
    row("existsIn", "{{ existsIn(brother, \"name\") }} {{ existsIn(brother, \"x\") }}", "true false");
    // isInteger(price) is false because 1000.0 was parsed as a float.
    row("type tests",
        "{{ isBoolean(flag) }}{{ isNumber(age) }}{{ isInteger(price) }}{{ isFloat(price) }}"
        "{{ isObject(obj) }}{{ isArray(names) }}{{ isString(name) }}",
        "truetruefalsetruetruetruetrue");
    // The function and its arity are checked while parsing, but the dead branch is never rendered,
    // so the type error of upper(1) never arises.
    row("unknown function in dead branch is still parsed", "{% if false %}{{ upper(1) }}{% endif %}ok", "ok");
}

// The try block turns an unexpected engine error into a failure of this row that shows the
// message, instead of an exception escaping the slot.
void TestTemplate::renders()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    try {
        QCOMPARE(q(render(text.toStdString())), expected);
    } catch (const tmpl::InjaError &e) {
        QFAIL(e.what());
    }
}

namespace {

// Rows of a template and the exact error it fails with.
void addFailureColumns()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
}

// Shared by the three failure tables; the column order from addFailureColumns must match the
// values streamed here.
void failureRow(const char *name, const char *text, const char *message)
{
    QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(message);
}

} // namespace

// Each expected message holds the error kind, a 1-based line:column, and the text.
void TestTemplate::fails_data()
{
    addFailureColumns();
    const auto row = failureRow;
    // Column 3 is where the name starts after "{{".
    row("missing variable", "{{unknown}}", "[inja.exception.render_error] (at 1:3) variable 'unknown' not found");
    row("missing member", "x\n {{ brother.age }}", "[inja.exception.render_error] (at 2:5) variable 'brother.age' not found");
    // An empty expression passes the parser and fails when rendered, at column 4 where the closer
    // starts.
    row("empty expression", "{{ }}", "[inja.exception.render_error] (at 1:4) empty expression");
    // At the end of the input the unexpected token is reported as '<eof>', one column past the
    // last character.
    row("unclosed expression", "{{", "[inja.exception.parser_error] (at 1:3) expected expression close, got '<eof>'");
    row("unclosed expression after value", "{{ a", "[inja.exception.parser_error] (at 1:5) expected expression close, got '<eof>'");
    row("two values", "{{ a b }}", "[inja.exception.parser_error] (at 1:6) expected expression close, got 'b'");
    // Of "{{" and "{%", the opener starting first wins; the % after "{{" then becomes a modulo
    // with no left operand.
    row("earliest opener wins", "{{% if true %}", "[inja.exception.parser_error] (at 1:8) too few arguments");
    row("missing operand", "{{ 1 + }}", "[inja.exception.parser_error] (at 1:8) too few arguments");
    row("for without in", "{% for x ins names %}{% endfor %}", "[inja.exception.parser_error] (at 1:10) expected 'in', got 'ins'");
    row("for without id", "{% for 1 in names %}", "[inja.exception.parser_error] (at 1:8) expected id, got '1'");
    row("unknown function", "{% if false %}{{ nope(1) }}{% endif %}", "[inja.exception.parser_error] (at 1:18) unknown function nope");
    // The argument count is part of the lookup, so upper with two arguments is reported as an
    // unknown function.
    row("arity mismatch", "{{ upper(name, 1) }}", "[inja.exception.parser_error] (at 1:4) unknown function upper");
    // The text is 14 characters long, so the position is column 15, just past its end.
    row("unmatched if", "{% if true %}x", "[inja.exception.parser_error] (at 1:15) unmatched if");
    // The endfor leaves the inner if open; the error is reported at the end of the text, column
    // 46, and names the if, not the for.
    row("unmatched for", "{% for x in names %}{% if true %}{% endfor %}", "[inja.exception.parser_error] (at 1:46) unmatched if");
    row("unknown statement", "{% end %}", "[inja.exception.parser_error] (at 1:4) expected statement, got 'end'");
    row("else without if", "{% else %}", "[inja.exception.parser_error] (at 1:4) else without matching if");
    row("endif without if", "{% endif %}", "[inja.exception.parser_error] (at 1:4) endif without matching if");
    row("endfor without for", "{% endfor %}", "[inja.exception.parser_error] (at 1:4) endfor without matching for");
    // The first else belongs to the if; the second one has no if left to match and is reported at
    // column 24.
    row("second else", "{% if 1 %}{% else %}{% else %}{% endif %}", "[inja.exception.parser_error] (at 1:24) else without matching if");
    row("set without =", "{% set x 1 %}", "[inja.exception.parser_error] (at 1:10) expected '=', got '1'");
    row("include without string", "{% include x %}", "[inja.exception.parser_error] (at 1:12) expected string, got 'x'");
    row("unclosed comment", "{# x", "[inja.exception.parser_error] (at 1:5) expected comment close, got '<eof>'");
    row("unclosed string", "{{ \"abc }}", "[inja.exception.parser_error] (at 1:11) expected string close, got '<eof>'");
    // The position of an unmatched raw is its own opening tag, column 1.
    row("unmatched raw", "{% raw %}x", "[inja.exception.parser_error] (at 1:1) unmatched raw");
    // Missing includes raise an error by default; the error comes from the renderer, at the start
    // of the statement's name.
    row("missing include", "{% include \"header.txt\" %}", "[inja.exception.render_error] (at 1:4) include 'header.txt' not found");
    // Column 13 is where the loop's source expression age starts.
    row("loop over a number", "{% for x in age %}{% endfor %}", "[inja.exception.render_error] (at 1:13) object must be an array");
    row("wrong argument type", "{{ upper(age) }}", "[inja.exception.render_error] (at 1:4) argument of 'upper' must be a string");
    // inja throws a JSON type error: its round and divisibleBy read their integers strictly.
    row("round's digits given a boolean", "{{ round(2.5, true) }}",
        "[inja.exception.render_error] (at 1:4) argument of 'round' must be a number");
    // A boolean is rejected as the divisor even though it could be read as 1.
    row("divisibleBy given a boolean", "{{ divisibleBy(4, true) }}",
        "[inja.exception.render_error] (at 1:4) argument of 'divisibleBy' must be a number");
    row("divisibleBy of a boolean", "{{ divisibleBy(true, 1) }}",
        "[inja.exception.render_error] (at 1:4) argument of 'divisibleBy' must be a number");
    // Division by zero is reported at the operator's column.
    row("division by zero", "{{ 1 / 0 }}", "[inja.exception.render_error] (at 1:6) division by zero");
    // % uses integer parts, and the integer part of 0.5 is 0.
    row("modulo by a float under 1", "{{ 5 % 0.5 }}", "[inja.exception.render_error] (at 1:6) division by zero");
    // The fallback is evaluated only because nope is missing, and an error inside it is passed on
    // unchanged.
    row("error inside default fallback", "{{ default(nope, nope2) }}", "[inja.exception.render_error] (at 1:18) variable 'nope2' not found");
    row("existsIn on missing object", "{{ existsIn(nope, \"a\") }}", "[inja.exception.render_error] (at 1:13) variable 'nope' not found");
    // first of an empty list fails instead of returning null.
    row("first of empty array", "{{ first(list) }}", "[inja.exception.render_error] (at 1:4) argument of 'first' is an empty array");
    // names has two elements, so 2 is one past the end.
    row("at out of range", "{{ at(names, 2) }}", "[inja.exception.render_error] (at 1:4) index out of range: 2");
    // Infinity and NaN have no integer part for these to take.
    row("int of infinity", "{{ int(1e300*1e300) }}", "[inja.exception.render_error] (at 1:4) argument of 'int' must be a finite number");
    // Infinity has no integer part, so it cannot be used as an index.
    row("index of infinity", "{{ at(names, 1e300*1e300) }}",
        "[inja.exception.render_error] (at 1:4) argument of 'at' must be a finite number");
    row("digits of round of infinity", "{{ round(2.5, 1e300*1e300) }}",
        "[inja.exception.render_error] (at 1:4) argument of 'round' must be a finite number");
    row("divisibleBy by infinity", "{{ divisibleBy(7, 1e300*1e300) }}",
        "[inja.exception.render_error] (at 1:4) argument of 'divisibleBy' must be a finite number");
    row("divisibleBy of infinity by 0", "{{ divisibleBy(1e300*1e300, 0) }}",
        "[inja.exception.render_error] (at 1:4) argument of 'divisibleBy' must be a finite number");
    // Column 32 is the % sign; NaN, like infinity, cannot be reduced to an integer part.
    row("modulo of NaN", "{{ (1e300*1e300 - 1e300*1e300) % 2 }}",
        "[inja.exception.render_error] (at 1:32) operands of '%' must be finite numbers");
    // Data may hold secrets: an error quotes a value of the data only when it
    // is shorter than 8 bytes, a value the template wrote always.
    row("int of a secret", "{{ int(apiKey) }}",
        "[inja.exception.render_error] (at 1:4) cannot convert to a number: a string of 19 bytes");
    // The value comes from the data and is 8 bytes or longer, so the message gives only its
    // length, 19, and not its text.
    row("float of a secret", "{{ float(apiKey) }}",
        "[inja.exception.render_error] (at 1:4) cannot convert to a number: a string of 19 bytes");
    row("a secret as a key", "{{ at(obj, apiKey) }}",
        "[inja.exception.render_error] (at 1:4) key not found: a string of 19 bytes");
    // "Peter" is 5 bytes, under the 8-byte limit, so it is quoted.
    row("int of a short value", "{{ int(name) }}",
        "[inja.exception.render_error] (at 1:4) cannot convert to a number: 'Peter'");
    // A string written in the template is always quoted, however long it is.
    row("int of written text", "{{ int(\"not a number at all\") }}",
        "[inja.exception.render_error] (at 1:4) cannot convert to a number: 'not a number at all'");
    // first() of a list literal still counts as template-written, so the 13-byte key is quoted.
    row("a written key", "{{ at(obj, first([\"Authorization\"])) }}",
        "[inja.exception.render_error] (at 1:4) key not found: 'Authorization'");
    row("super outside block", "{{ super() }}", "[inja.exception.render_error] (at 1:4) super() call is not within a block");
}

// Compares the full what() text, including kind and position; a row that renders fails the test
// and shows its output.
void TestTemplate::fails()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    try {
        const std::string output = render(text.toStdString());
        QFAIL(qPrintable("rendered instead of failing: " + q(output)));
    } catch (const tmpl::InjaError &e) {
        QCOMPARE(q(e.what()), message);
    }
}

// Whether a template fails while parsing or while rendering, and where, as inja says.
void TestTemplate::failsWhenInjaDoes_data()
{
    addFailureColumns();
    const auto row = failureRow;
    // Shared messages for the rows below that fail at column 7 or 8.
    const char *tooFew7 = "[inja.exception.parser_error] (at 1:7) too few arguments";
    const char *tooFew8 = "[inja.exception.parser_error] (at 1:8) too few arguments";
    // A minus that follows not is not read as part of a literal; the parser finds an operator with
    // no left operand.
    row("not before a minus", "{{not -1}}", tooFew7);
    row("operator without its left operand", "{{ +1 }}", tooFew7);
    // A minus joins only with a number literal; before a name it is a binary operator with nothing
    // on its left, reported at the closer.
    row("minus before a name", "{{ -age }}", "[inja.exception.parser_error] (at 1:9) too few arguments");
    // Only the last minus can join the literal 1; the first has no left operand.
    row("minus before a minus", "{{ --1 }}", tooFew8);
    // A leading and lacks its left operand; this is found only at column 10, the closer.
    row("and without its left operand", "{{ and 1 }}", "[inja.exception.parser_error] (at 1:10) too few arguments");
    row("unmatched if at the end", "{% if is_happy %}{% if is_happy %}{% endif %}",
        "[inja.exception.parser_error] (at 1:46) unmatched if");
    row("empty expression at its closer", "{{ }}", "[inja.exception.render_error] (at 1:4) empty expression");
    // Without spaces the closer starts at column 3, so the error moves there.
    row("empty expression without spaces", "{{}}", "[inja.exception.render_error] (at 1:3) empty expression");
}

// QFETCH reads the current row of whichever slot is running, so fails() works on this slot's table
// as well.
void TestTemplate::failsWhenInjaDoes()
{
    fails();
}

// One template is rendered under all four combinations of the two options, plus two rows of their
// own.
void TestTemplate::whitespaceOptions_data()
{
    QTest::addColumn<bool>("trim");
    QTest::addColumn<bool>("lstrip");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The template has indented statement lines, an indented comment line, and an inner `{%+` tag,
    // which opts out of lstrip_blocks.
    const QString text = "<\n  {% if true %}\n  x\n  {# c #}\n  {%+ if true %}y{% endif %}\n{% endif %}\n>";
    // With neither option set, each tag leaves its indentation before it and its line break after
    // it.
    QTest::newRow("off") << false << false << text << "<\n  \n  x\n  \n  y\n\n>";
    // trim_blocks removes only the line break after each statement or comment, so the next line's
    // indentation adds to the current one: "<\n" plus "  " plus "  x" gives "    x".
    QTest::newRow("trim_blocks") << true << false << text << "<\n    x\n    y>";
    // lstrip_blocks removes the spaces before a tag on its line but keeps the line break after the
    // tag.
    QTest::newRow("lstrip_blocks") << false << true << text << "<\n\n  x\n\n  y\n\n>";
    QTest::newRow("both") << true << true << text << "<\n  x\n  y>";
    // Both options also apply to the raw tags themselves: the line break after raw and the spaces
    // before endraw are removed.
    QTest::newRow("raw end tag") << true << true << QString("{% raw %}\n  a\n  {% endraw %}\n.") << "  a\n.";
    // trim_blocks treats CR LF as one line break and removes both characters.
    QTest::newRow("crlf trimmed") << true << false << QString("{% if true %}\r\na{% endif %}") << "a";
}

// The options are set on a new environment before rendering, so each row starts from the defaults
// plus its own two flags.
void TestTemplate::whitespaceOptions()
{
    QFETCH(bool, trim);
    QFETCH(bool, lstrip);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    tmpl::Environment env;
    env.set_trim_blocks(trim);
    env.set_lstrip_blocks(lstrip);
    QCOMPARE(q(env.render(text.toStdString(), data())), expected);
}

// Configurations are written against inja, so these render its bytes exactly.
void TestTemplate::sameBytesAsInja_data()
{
    QTest::addColumn<bool>("trim");
    QTest::addColumn<bool>("lstrip");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // trim and lstrip default to off, so most rows show only the effect of dashes.
    auto row = [](const char *name, const char *text, const char *expected, bool trim = false, bool lstrip = false) {
        QTest::newRow(name) << trim << lstrip << QString::fromUtf8(text) << QString::fromUtf8(expected);
    };
    // A dash on the left removes only a last line of spaces and tabs, never its line break.
    row("header lines",
        "Content-Type: application/json\n{%- if true %}\nAuthorization: Bearer {{ name }}\n{%- endif %}\nAccept: */*",
        "Content-Type: application/json\n\nAuthorization: Bearer Peter\n\nAccept: */*");
    // The left dash removes the indentation before the tag but keeps the line break before it.
    row("indented tag", "Test\n   {%- if true %}x{% endif %}", "Test\nx");
    row("spaces and tabs only", "a\n \t {{- name }}", "a\nPeter");
    // Text before the tag on the same line keeps the spaces in front of the tag from being
    // removed.
    row("text before the tag on its line", ": {{- name }}", ": Peter");
    row("text and spaces before the tag", "a  {{- name }}", "a  Peter");
    // CR is part of the line break and is kept; only the spaces after it are removed.
    row("CR LF kept", "a\r\n  {{- name }}", "a\r\nPeter");
    // Blank text between two tags counts as a line of only spaces and tabs, so it is removed.
    row("blank text between tags", "{{ name }} \t {{- name }}", "PeterPeter");
    row("comment", "a\n  {#- c #}b", "a\nb");
    // A dash on the right removes spaces, tabs, CR and LF.
    row("right dash", "{{ name -}} \n\t\r\n x", "Peterx");
    // Form feed is not one of the characters removed, so everything after the tag stays.
    row("right dash keeps a form feed", "{{ name -}}\f x", "Peter\f x");
    // The right dash of a comment removes its line break; the indentation on the next line stays.
    row("a comment's own right dash", "{# a -#}\n  b", "  b");
    row("a comment of only a right dash", "{# -#}\n  b", "  b");
    // trim_blocks: spaces and tabs after a statement or comment, then one line break.
    row("trim_blocks spaces before the line break", "{% if true %} \t\nx{% endif %}", "x", true);
    // Spaces and tabs after the tag are removed even when no line break follows them.
    row("trim_blocks spaces without line break", "{% if true %}  x{% endif %}", "x", true);
    // Only one line break is removed, so the second one is printed.
    row("trim_blocks one line break", "{% if true %}\n\nx{% endif %}", "\nx", true);
    // A lone CR counts as a line break.
    row("trim_blocks lone CR", "{% if true %}\rx{% endif %}", "x", true);
    row("trim_blocks comment", "{# c #}  \nx", "x", true);
    // Expressions are never trimmed by trim_blocks.
    row("trim_blocks leaves expressions", "{{ name }}  \nx", "Peter  \nx", true);
    // lstrip_blocks strips as a dash on the left does, except after `{%+`.
    row("lstrip_blocks after text", "a  {% if true %}x{% endif %}", "a  x", false, true);
    // Blank text right after an expression counts as a line of only spaces, so lstrip removes it.
    row("lstrip_blocks blank text after a tag", "{{ name }}  {% if true %}x{% endif %}", "Peterx", false, true);
    // `{%+` keeps the indentation that lstrip_blocks would otherwise remove.
    row("lstrip_blocks plus", "a\n  {%+ if true %}x{% endif %}", "a\n  x", false, true);
    row("lstrip_blocks comment", "a\n  {# c #}b", "a\nb", false, true);
    // `in`: list elements or object values; a single value contains only itself.
    row("in a string", "{{ \"image\" in \"image/png\" }} {{ \"image/png\" in \"image/png\" }}", "false true");
    // A single value contains only a value equal to itself, and 1 equals 1.0.
    row("in a number", "{{ 1 in 1.0 }} {{ 2 in 1 }} {{ true in true }}", "true false true");
    // in searches an object's values, not its keys.
    row("in an object's values", "{{ 1 in obj }} {{ \"a\" in obj }}", "true false");
    row("in a list", "{{ \"Seb\" in names }} {{ 1 in [1.0] }} {{ [1] in [[1]] }}", "true true true");
    // null contains nothing, not even null.
    row("in null", "{{ 1 in nothing }} {{ null in nothing }}", "false false");
    // The same rule decides the branch, so "image" is not found in the MIME type.
    row("in a branch", "{% if \"image\" in \"image/png\" %}image{% else %}other{% endif %}", "other");
    // length: null is 0, any other single value 1.
    row("length of single values", "{{ length(nothing) }} {{ length(age) }} {{ length(flag) }} {{ length(price) }}",
        "0 1 1 1");
    // length(nothing) is 0, so the else branch runs.
    row("length of an empty reply", "{% if length(nothing) > 0 %}reply{% else %}none{% endif %}", "none");
    // join writes null as null and other values as JSON.
    row("join with null", "{{ join([1, null, \"a\"], \",\") }}", "1,null,a");
    // Each element is written as compact JSON, so null is printed here even though a null on its
    // own prints nothing.
    row("join of nested values", "{{ join([[1, null], {\"a\": null}, 2.0], \";\") }}", "[1,null];{\"a\":null};2.0");
    // Functions of lists and integers given a single value or a float.
    row("join of a single value", "{{ name|join(\",\") }}", "Peter");
    // The integer part of 2.5 is 2, so range gives [0, 1].
    row("range of a float", "{{ range(2.5) }}", "[0,1]");
    row("odd of a float", "{{ odd(2.5) }}", "false");
    // true is read as index 1; 1.5 has integer part 1; 1.5 digits becomes 1 digit, so 3.7 stays
    // 3.7; 2.0 divides 4.
    row("integer arguments given a boolean or a float",
        "{{ at(names, true) }} {{ at(names, 1.5) }} {{ round(3.7, 1.5) }} {{ divisibleBy(4, 2.0) }}", "Seb Seb 3.7 true");
    // `%` takes the integer parts and gives an integer.
    row("modulo with a float", "{{ 5 % 2.0 }} {{ 7.5 % 2 }}", "1 1");
    // Nothing divides by zero in divisibleBy, also a float's integer part 0.
    row("divisibleBy zero", "{{ divisibleBy(7, 0) }} {{ divisibleBy(4, 0.5) }}", "false false");
    // A number above 2^63, as a reply's id may be, against numbers written in the template.
    row("a number above 2^63 compared",
        "{{ big > 0 }} {{ big < 1 }} {{ big == 0 }} {{ big != 0 }} {{ big >= 100 }} {{ big <= 100 }}",
        "true false false true true false");
    // big compares as the largest number, so the branch picks "big".
    row("a number above 2^63 in a condition", "{% if big > 100 %}big{% else %}small{% endif %}", "big");
    // Mixing big with a float gives a float: big / 5 ≈ 3.69e18, and big + 0.5 rounds to 2^64.
    row("a number above 2^63 with floats", "{{ big / 5 }} {{ big + 0.5 }} {{ big > 1.5 }}",
        "3.6893488147419105e+18 1.8446744073709552e+19 true");
    // A dash between a comment's marks belongs to the opening mark.
    row("dash between comment marks", "{#-#}\n ", " ");
    // The output is the same with trim_blocks on.
    row("dash between comment marks, trim_blocks", "{#-#}\n ", " ", true);
    // `not` applies to what follows before any comparison or sum does.
    row("not before a comparison", "{{not((\"\"))>null}} {{ not age == 0 }}", "true false");
    // not also binds tighter than the comparison after ==, so false == (not true) is true.
    row("not after and, or and comparisons", "{{ true and not false }} {{ false == not true }}", "true true");
    // `/` inside a name is a path separator; division needs spaces or a number first.
    row("slash path", "{{obj/a|default(\"\")}}{{obj/a}} {{ names/1 }} {{ exists(\"obj/c\") }}", "11 Seb true");
    // set x/y makes a member y of x, while age/2 with no spaces is a path that does not exist.
    row("slash path in set and default", "{% set x/y = 1 %}{{ x.y }} {{ default(age/2, \"none\") }}", "1 none");
    // exists("") names nothing, also inside a loop of one name.
    row("exists of nothing in a loop", "{%for a in mixed%}{{exists(\"\")}}{%endfor%}", "falsefalsefalsefalsefalse");
    // first, last, max and min of a single value give the value.
    row("first last max min of a single value", "{{2|max}} {{ min(2.5) }} {{last(name)}} {{ first(flag) }}", "2 2.5 Peter false");
    // A pipe may also be used inside a set.
    row("first of a value in set", "{%set b=true|first%}{{ b }}", "true");
}

// Same checks as whitespaceOptions, but an engine error fails the row with its message.
void TestTemplate::sameBytesAsInja()
{
    QFETCH(bool, trim);
    QFETCH(bool, lstrip);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    tmpl::Environment env;
    env.set_trim_blocks(trim);
    env.set_lstrip_blocks(lstrip);
    try {
        QCOMPARE(q(env.render(text.toStdString(), data())), expected);
    } catch (const tmpl::InjaError &e) {
        QFAIL(e.what());
    }
}

// Where inja fails or misbehaves, ours renders or fails as its README says.
void TestTemplate::differsFromInja_data()
{
    // addFailureColumns names the column "message", but in this table it holds either the output
    // or the error text.
    addFailureColumns(); // here the message is the output, or the error
    const auto row = failureRow;
    // inja: parser error "too few arguments".
    row("minus after an earlier tag", "{{ name }}{{ -1 }}", "Peter-1");
    row("minus after a statement", "{%if true%}{{ -1 }}{%endif%}", "-1");
    // inja: the integer wraps to -9223372036854775808.
    row("power past 64 bits", "{{ 2^70 }}", "1.1805916207174113e+21");
    // inja: false true true, comparing 2^64 - 1 as the signed -1.
    row("a number above 2^63 against a negative one", "{{ big > -1 }} {{ big == -1 }} {{ -1 in big }}",
        "true false false");
    // inja: true false false, comparing the integer as a float.
    row("an integer against a float, exactly",
        "{{ big == 18446744073709551615.0 }} {{ big < 18446744073709551616.0 }} {{ 9007199254740993 > 9007199254740992.0 }}",
        "false true true");
    // inja: -2 -1 -1 0 false, computing with 2^64 - 1 as the signed -1.
    row("arithmetic with a number above 2^63",
        "{{ big - 1 }} {{ big * 1 }} {{ big % 10 }} {{ big + 1 }} {{ divisibleBy(big, 3) }}",
        "18446744073709551614 18446744073709551615 5 1.8446744073709552e+19 true");
    // inja: undefined, a float beyond the 64-bit integers read as one.
    row("remainder of a float beyond the integers", "{{ 2.0^200 % big }} {{ divisibleBy(2.0^200, big) }}", "256 false");
    // inja: undefined, reading them as int.
    row("digits of round past the integer range", "{{ round(2.5, big) }}",
        "[inja.exception.render_error] (at 1:4) digits of 'round' out of range: an integer of 20 digits");
    // -3000000000 was written in the template, so it is quoted in full; big comes from the data
    // and is described only by its number of digits.
    row("negative digits of round past the integer range", "{{ round(2.5, -3000000000) }}",
        "[inja.exception.render_error] (at 1:4) digits of 'round' out of range: -3000000000");
    // The index is checked against the range before it is converted, so big is reported as out of
    // range and not read as a wrapped value.
    row("index of at past the integer range", "{{ at(names, big) }}",
        "[inja.exception.render_error] (at 1:4) index out of range: an integer of 20 digits");
    // inja: unverified.
    row("range of a number above 2^63", "{{ range(big) }}",
        "[inja.exception.render_error] (at 1:4) range does not fit in memory: an integer of 20 digits");
    // inja: undefined, reading them as int.
    row("modulo by a number that is not finite", "{{ -1e300 % (1e300*-1e300) }}",
        "[inja.exception.render_error] (at 1:11) operands of '%' must be finite numbers");
    // Column 11 is where range starts inside length(...).
    row("range of a number that is not finite", "{{ length(range(-1e300*1e300)) }}",
        "[inja.exception.render_error] (at 1:11) argument of 'range' must be a finite number");
    // inja: the remainder read as int.
    row("remainder beyond the 64-bit integers", "{{ 3e300 % 2e300 }} {{ isFloat(3e300 % 2e300) }}", "1e+300 true");
    // inja: a type error, it takes text only.
    row("int and float of numbers", "{{ int(2147483647) }} {{ float(10) }} {{ int(1.5e19) }} {{ int(-2.5) }} {{ int(1e30) }}",
        "2147483647 10.0 15000000000000000000 -2 1e+30");
    // inja: false.
    row("divisibleBy of a boolean by a float under 1", "{{ divisibleBy(true, 0.5) }}",
        "[inja.exception.render_error] (at 1:4) argument of 'divisibleBy' must be a number");
    // inja: prints nothing.
    row("power that overflows", "{{ 10^400 }}", "[inja.exception.render_error] (at 1:6) result of '^' overflows");
    // (-8)^0.5 has no real result; the engine reports that instead of returning NaN.
    row("power without a real result", "{{ (0 - 8)^0.5 }}",
        "[inja.exception.render_error] (at 1:11) result of '^' is not a number");
    // inja: Peter, a render error, a render error.
    row("dot at the end of a name", "{{ name. }}", "[inja.exception.render_error] (at 1:4) variable 'name.' not found");
    // A space before the dot still means member access: records.0 .id gives 1.
    row("dot after a space", "{{ records.0 .id }}", "1");
    // The dash before the closer is a trim marker, not part of the name.
    row("dash before the closer", "{{ name-}} x", "Peterx");
    // inja: a JSON parse exception.
    row("list of expressions", "{{ [name, age] }}", "[\"Peter\",29]");
    // Values in object and list literals may be any expressions, not only constants.
    row("object of expressions", "{{ {\"n\": name} }}", "{\"n\":\"Peter\"}");
    // inja: a render error "empty expression"; `2`, ignoring the rest.
    row("loop over nothing", "{%for a in%}{%endfor%}", "[inja.exception.parser_error] (at 1:11) too few arguments");
    // After the value 2, "{" cannot continue the expression, so parsing stops at column 4.
    row("text after an expression", "{{2{}}", "[inja.exception.parser_error] (at 1:4) expected expression close, got '{'");
    // inja: at 1:12.
    row("not not", "{{ not not 1 }}", "[inja.exception.parser_error] (at 1:8) too few arguments");
    // inja: false.
    row("not not after a comparison", "{{ 1 < not not ok }}", "[inja.exception.parser_error] (at 1:12) too few arguments");
    // inja: Peter; Peter}; a render error "empty expression"; a parser error.
    row("brace after the opener", "{{{name}}", "[inja.exception.parser_error] (at 1:4) expected string, got 'name'");
    // "{{{" is read as the opener followed by an object literal, and an object's key must be a
    // string.
    row("brace after the opener, spaced", "{{{ name }}}", "[inja.exception.parser_error] (at 1:5) expected string, got 'name'");
    // The expression is an empty object literal, which prints as {}.
    row("empty object after the opener", "{{{}}}", "{}");
    // An empty object is falsy, so not {} is true.
    row("empty object after not", "{{not{}}}", "true");
    // inja: Peter, x.
    row("unclosed list", "{{ [name }}", "[inja.exception.parser_error] (at 1:10) expected ']', got '}}'");
    // The closer of a statement cannot end an open list either.
    row("unclosed list in a condition", "{%if [ok %}x{%endif%}", "[inja.exception.parser_error] (at 1:10) expected ']', got '%}'");
    // inja: PETER.
    row("trailing comma in a call", "{{ upper(name,) }}", "[inja.exception.parser_error] (at 1:15) unexpected ')'");
    // inja: a render error "empty expression" at 1:1.
    row("empty condition", "{%if%}{%endif%}", "[inja.exception.parser_error] (at 1:5) too few arguments");
    // An empty value after = is a parse error, reported at the closer, column 9.
    row("empty set value", "{%set x=%}", "[inja.exception.parser_error] (at 1:9) too few arguments");
    // inja: refuses every raw block.
    row("raw", "{% raw %}{{ name }}{% endraw %}{% raw %}{% endraw %}", "{{ name }}");
}

// Each row gives either output or an error text, so both paths compare against the same column.
void TestTemplate::differsFromInja()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    try {
        QCOMPARE(q(render(text.toStdString())), message);
    } catch (const tmpl::InjaError &e) {
        QCOMPARE(q(e.what()), message);
    }
}

// Replaces all four delimiter kinds. After that "{{ name }}" is plain text, and %% starts a line
// statement.
void TestTemplate::customDelimiters()
{
    tmpl::Environment env;
    env.set_expression("<<", ">>");
    env.set_statement("<%", "%>");
    env.set_comment("<#", "#>");
    env.set_line_statement("%%");
    const std::string text = "<% for n in names %><< n >>,<% endfor %><# c #>{{ name }}\n%% if true\nok\n%% endif\n";
    // The loop prints "Jeff,Seb,", the comment prints nothing, the old-style tag prints as
    // written, and the %% lines print nothing, leaving only "ok\n".
    QCOMPARE(q(env.render(text, data())), QString("Jeff,Seb,{{ name }}\nok\n"));
}

// &, <, >, ' and " in the value are escaped as HTML entities, while non-ASCII letters are kept as
// they are.
void TestTemplate::htmlAutoescape()
{
    tmpl::Environment env;
    env.set_html_autoescape(true);
    QCOMPARE(q(env.render("<p>{{ text }}</p>", data())), QString::fromUtf8("<p>Grüße &lt;b&gt;&amp;&#39;&quot;</p>"));
}

// Callbacks are looked up by name and argument count. One added without a count serves every count
// that has no callback of its own.
void TestTemplate::callbacks()
{
    tmpl::Environment env;
    env.add_callback("pick", 1, [](tmpl::Arguments &) { return json("one"); });
    env.add_callback("pick", 2, [](tmpl::Arguments &) { return json("two"); });
    env.add_callback("pick", [](tmpl::Arguments &args) { return json(args.size()); });
    env.add_callback("greeting", 0, [](tmpl::Arguments &) { return json("hello"); });
    env.add_callback("upper", 1, [](tmpl::Arguments &) { return json("mine"); });
    int calls = 0;
    env.add_void_callback("note", 1, [&calls](tmpl::Arguments &) { ++calls; });

    // pick(1) and pick(1, 2) find the fixed-count callbacks; three arguments and none fall back to
    // the one with no count, which returns 3 and 0. A pipe passes age as the single argument, so
    // that call gives "one".
    QCOMPARE(q(env.render("{{ pick(1) }} {{ pick(1, 2) }} {{ pick(1, 2, 3) }} {{ pick() }} {{ age | pick }}", data())),
             QString("one two 3 0 one"));
    // A zero-argument callback can be called with or without parentheses.
    QCOMPARE(q(env.render("{{ greeting }} {{ greeting() }}", data())), QString("hello hello"));
    // A variable of the same name wins over a callback written without parentheses.
    QCOMPARE(q(env.render("{{ greeting }}", json{{"greeting", "data"}})), QString("data"));
    // A user callback with the same name and arity replaces the built-in upper; lower stays
    // built-in.
    QCOMPARE(q(env.render("{{ upper(name) }} {{ lower(name) }}", data())), QString("mine peter"));
    // A void callback runs, but its call prints nothing.
    QCOMPARE(q(env.render("[{{ note(name) }}]", data())), QString("[]"));
    QCOMPARE(calls, 1);

    // Callbacks are resolved when the template is parsed.
    QVERIFY_THROWS_EXCEPTION(tmpl::ParserError, env.parse("{% if false %}{{ later(1) }}{% endif %}"));
    // A template parsed earlier keeps the callback it resolved at parse time, so adding a new
    // pick(1) later leaves it printing "one".
    const tmpl::Template before = env.parse("{{ pick(1) }}");
    env.add_callback("pick", 1, [](tmpl::Arguments &) { return json("new"); });
    QCOMPARE(q(env.render(before, data())), QString("one"));
}

// The 1 MiB string makes a copy expensive, and the pointer comparisons prove none is made.
void TestTemplate::callbackArgumentsAreReferences()
{
    // Large strings reach callbacks as pointers into the data, not as copies.
    const json values = {{"file", {{"Data", std::string(1 << 20, 'A')}}}, {"files", json::array({"x"})}};
    const json *seen = nullptr;
    tmpl::Environment env;
    env.add_callback("probe", 1, [&seen](tmpl::Arguments &args) {
        // Stores the argument's address, to compare against the address inside values.
        seen = args.at(0);
        return json();
    });
    env.render("{{ probe(file.Data) }}", values);
    QCOMPARE(seen, &values["file"]["Data"]);
    env.render("{% for f in files %}{{ probe(f) }}{% endfor %}", values);
    // A loop variable also passes the element itself, not a copy of it.
    QCOMPARE(seen, &values["files"][0]);
    env.render("{{ probe(default(file.Data, 1)) }}", values);
    // default passes its chosen argument through as the same reference.
    QCOMPARE(seen, &values["file"]["Data"]);
}

// Exceptions thrown inside a callback reach the caller as their own type: they are not wrapped in
// a render error.
void TestTemplate::callbackExceptionsPassThrough()
{
    struct Custom : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
    tmpl::Environment env;
    env.add_callback("boom", 0, [](tmpl::Arguments &) -> json { throw Custom("from callback"); });
    env.add_callback("parse", 1, [](tmpl::Arguments &args) { return json::parse(args.at(0)->get<std::string>()); });
    QVERIFY_THROWS_EXCEPTION(Custom, env.render("{{ boom() }}", data()));
    // A JSON parse error from inside a callback also arrives unchanged.
    QVERIFY_THROWS_EXCEPTION(json::parse_error, env.render("{{ parse(\"{\") }}", data()));
}

// Covers registered includes, the include callback for unknown names, the lenient mode and a
// template that includes itself.
void TestTemplate::includes()
{
    tmpl::Environment env;
    // An included template sees the loop variables of the template that includes it, so loop.index
    // prints 0 and then 1.
    env.include_template("row", env.parse("<{{ n }}:{{ loop.index }}>"));
    QCOMPARE(q(env.render("{% for n in names %}{% include \"row\" %}{% endfor %}", data())),
             QString("<Jeff:0><Seb:1>"));

    QStringList asked;
    // The include callback is asked only for names that are not registered; it parses the template
    // with a separate Environment.
    env.set_include_callback([&asked](const std::string &, const std::string &name) {
        asked << q(name);
        tmpl::Environment inner;
        return inner.parse("[" + name + "]");
    });
    env.include_template("plain", env.parse("<{{ n }}>"));
    QCOMPARE(q(env.render("{% include \"a\" %}{% include \"a\" %}{% include \"plain\" %}", json{{"n", 1}})),
             QString("[a][a]<1>"));
    // "a" was included twice but asked for once, so the result of the first request is reused;
    // "plain" was registered and was never asked for.
    QCOMPARE(asked, QStringList{"a"});

    tmpl::Environment lenient;
    // With this flag off, a missing include prints nothing and the render goes on.
    lenient.set_throw_at_missing_includes(false);
    QCOMPARE(q(lenient.render("a{% include \"nope\" %}b", data())), QString("ab"));

    // A template that includes itself fails instead of overflowing the stack.
    tmpl::Environment loop;
    loop.include_template("self", loop.parse("x{% include \"self\" %}"));
    // Self-inclusion ends with a render error instead of recursing without bound.
    QVERIFY_THROWS_EXCEPTION(tmpl::RenderError, loop.render("{% include \"self\" %}", data()));
}

void TestTemplate::extendsAndBlocks()
{
    tmpl::Environment env;
    env.include_template("base", env.parse("<{% block head %}H{% endblock %}|{% block body %}B{% endblock %}>"));
    env.include_template("mid", env.parse("{% extends \"base\" %}{% block body %}m[{{ super() }}]{% endblock %}"));
    // A child template prints only its blocks through the base; the text "ignored", outside any
    // block, does not appear.
    QCOMPARE(q(env.render("{% extends \"base\" %}{% block head %}{{ name }}{% endblock %}ignored", data())),
             QString("<Peter|B>"));
    // Blocks chain from child to mid to base: c[ wraps mid's m[, which wraps base's B.
    QCOMPARE(q(env.render("{% extends \"mid\" %}{% block body %}c[{{ super() }}]{% endblock %}", data())),
             QString("<H|c[m[B]]>"));
    // super(2) goes up two levels, from the child straight to base's body, skipping mid.
    QCOMPARE(q(env.render("{% extends \"mid\" %}{% block body %}{{ super(2) }}{% endblock %}", data())),
             QString("<H|B>"));
    // A block that super() renders may replace a value the calling expression holds.
    env.add_callback("pair", 2, [](tmpl::Arguments &args) { return json(args.at(0)->dump() + args.at(1)->dump()); });
    env.include_template("setter", env.parse("{% set l = [1] %}{% block b %}{% set l = 2 %}{% endblock %}"));
    // pair receives l as [1], read before super() runs the block that sets l to 2; the argument
    // still dumps as [1], and the value of super() dumps as null.
    QCOMPARE(q(env.render("{% extends \"setter\" %}{% block b %}{{ pair(l, super()) }}{% endblock %}", data())),
             QString("[1]null"));
    // A zero from JSON data is unsigned: still no level to go up, not the same block again.
    try {
        // zero comes from the JSON data as an unsigned 0; super(0) is refused rather than meaning
        // the current block.
        env.render("{% extends \"base\" %}{% block head %}{{ super(zero) }}{% endblock %}", data());
        QFAIL("super(0) rendered");
    } catch (const tmpl::RenderError &e) {
        QCOMPARE(q(e.message), QStringLiteral("argument of 'super' must be a positive integer"));
    }
    // A block outside inheritance renders as written.
    QCOMPARE(q(env.render("{% block x %}plain{% endblock x %}", data())), QString("plain"));
    // A missing base template fails like a missing include.
    QVERIFY_THROWS_EXCEPTION(tmpl::RenderError, env.render("{% extends \"nope\" %}", data()));
}

void TestTemplate::includesNeverReadFiles()
{
    // Names that would be files elsewhere resolve only through the environment.
    tmpl::Environment env;
    // Each name looks like a file path; every one must give a "not found" error and never read the
    // file.
    for (const char *text : {"{% include \"/etc/hostname\" %}", "{% extends \"/etc/passwd\" %}",
                             "{% include \"../CMakeLists.txt\" %}"}) {
        try {
            env.render(text, data());
            QFAIL(text);
        } catch (const tmpl::RenderError &e) {
            QVERIFY2(q(e.what()).contains("not found"), e.what());
        }
    }
}

// Text from the data is printed byte for byte, even when it is not valid UTF-8.
void TestTemplate::printsInvalidUtf8()
{
    // Text that is not UTF-8 prints as it is, and inside a list without failing.
    const json values = {{"bad", std::string("a\xff")}};
    QCOMPARE(render("{{ bad }}", values), std::string("a\xff"));
    // Inside a list, the value goes through the JSON writer, which replaces the invalid byte with
    // U+FFFD (EF BF BD).
    QCOMPARE(render("{{ [bad] }}", values), std::string("[\"a\xef\xbf\xbd\"]"));
}

void TestTemplate::setLeavesDataUnchanged()
{
    const json before = data();
    tmpl::Environment env;
    // Each set writes to the render's own copy of the value, so the output shows the new values.
    QCOMPARE(q(env.render("{% set name = \"x\" %}{% set brother.name = 1 %}{% set names.0 = 2 %}{{ name }}{{ brother.name }}{{ names.0 }}", data())),
             QString("x12"));
    // The fixture compares equal to the snapshot taken before the render.
    QVERIFY(data() == before);
}

// Each row nests or chains 100000 times, far past what a recursive parser could follow.
void TestTemplate::deepNestingFails_data()
{
    QTest::addColumn<QString>("text");
    const int n = 100000;
    QTest::newRow("parentheses") << "{{ " + QString("(").repeated(n) + "1" + QString(")").repeated(n) + " }}";
    // Unclosed brackets must be refused by their depth before the missing closers are found.
    QTest::newRow("arrays") << "{{ " + QString("[").repeated(n) + " }}";
    QTest::newRow("not chain") << "{{ " + QString("not ").repeated(n) + "true }}";
    QTest::newRow("minus chain") << "{{ " + QString("-").repeated(n) + "1 }}";
    // Long flat chains of binary operators and of pipes are refused as well.
    QTest::newRow("plus chain") << "{{ 1" + QString(" + 1").repeated(n) + " }}";
    QTest::newRow("pipe chain") << "{{ 1" + QString(" | odd").repeated(n) + " }}";
    QTest::newRow("power chain") << "{{ 1" + QString(" ^ 1").repeated(n) + " }}";
    QTest::newRow("nested ifs") << QString("{% if true %}").repeated(n) + QString("{% endif %}").repeated(n);
    // Loops left open are refused by their depth as well.
    QTest::newRow("nested loops") << QString("{% for x in names %}").repeated(n);
}

void TestTemplate::deepNestingFails()
{
    QFETCH(QString, text);
    // Only ParserError is accepted, so a crash, a render error or a successful render each fail
    // the row.
    QVERIFY_THROWS_EXCEPTION(tmpl::ParserError, render(text.toStdString()));
}

// Each value nests 200000 arrays around one string, far too deep for a recursive comparison.
void TestTemplate::deepValuesCompare()
{
    // Data is read as deeply as it nests; comparing it walks without recursion.
    const auto deep = [](const char *leaf) {
        json value = leaf;
        for (int i = 0; i < 200000; ++i) {
            json outer = json::array();
            outer.push_back(std::move(value));
            value = std::move(outer);
        }
        return value;
    };
    json values = {{"a", deep("a")}, {"b", deep("b")}, {"list", json::array()}};
    values["list"].push_back(deep("c"));
    values["list"].push_back(deep("b"));
    // a and b differ only in their innermost strings: a == b is false, a < b is true, and a != a
    // is false. list holds an equal copy of b, and its deep("c") is the max and greater than b.
    QCOMPARE(q(render("{{ a == b }} {{ a < b }} {{ a != a }} {{ b in list }} {{ max(list) > b }}", values)),
             QString("false true false true true"));
}

// The 3 MiB value goes through both render_to and render.
void TestTemplate::renderToStream()
{
    const std::string big(3 << 20, 'Q');
    tmpl::Environment env;
    const tmpl::Template t = env.parse("{% for i in range(3) %}<{{ d }}>{% endfor %}");
    std::ostringstream os;
    env.render_to(os, t, json{{"d", big}});
    const std::string piece = "<" + big + ">";
    // The sizes are compared first, so a mismatch reports two numbers rather than megabytes of
    // text.
    QCOMPARE(os.str().size(), 3 * piece.size());
    QVERIFY(os.str() == piece + piece + piece);
    // render and render_to produce the same bytes.
    QVERIFY(env.render(t, json{{"d", big}}) == os.str());
}

// The flag is an atomic, so another thread could set it while the render runs.
void TestTemplate::cancelledRenderStops()
{
    // Called off from outside while it runs (here by a callback, at the third
    // pass), a render fails at its next step; what it printed stays printed.
    tmpl::Environment env;
    std::atomic<bool> cancel{false};
    env.add_void_callback("pass", 1, [&cancel](tmpl::Arguments &args) {
        // Sets the flag during the third pass, after "2" has been printed, so the next step fails.
        if (args[0]->get<int>() == 2)
            cancel = true;
    });
    const tmpl::Template t = env.parse("{% for i in range(1000) %}{{ i }}{{ pass(i) }}{% endfor %}");
    std::ostringstream os;
    try {
        env.render_to(os, t, json::object(), cancel);
        QFAIL("a cancelled render ran to its end");
    } catch (const tmpl::RenderError &error) {
        QCOMPARE(q(error.message), QStringLiteral("render cancelled"));
    }
    // The output printed before the cancel stays in the stream.
    QCOMPARE(q(os.str()), QStringLiteral("012"));

    // A flag set before the render stops it at once; one that stays clear changes nothing.
    std::ostringstream none;
    // The flag is still set, so the render fails before it prints anything.
    QVERIFY_THROWS_EXCEPTION(tmpl::RenderError, env.render_to(none, t, json::object(), cancel));
    QCOMPARE(none.str(), std::string());
    // Clears the flag so the same object can be reused to check that a clear flag changes nothing.
    cancel = false;
    const tmpl::Template plain = env.parse("{% for i in range(3) %}{{ i }}{% endfor %}");
    std::ostringstream whole;
    env.render_to(whole, plain, json::object(), cancel);
    QCOMPARE(q(whole.str()), QStringLiteral("012"));
}

// Each row sets some of the seven limits; a limit left at its default of 0 stays off, as
// limitsHoldForKeptTemplates shows with {}.
void TestTemplate::limits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qulonglong>("steps");
    QTest::addColumn<qulonglong>("stringSize");
    QTest::addColumn<qulonglong>("listSize");
    QTest::addColumn<qulonglong>("outputSize");
    QTest::addColumn<qulonglong>("builtNodes");
    QTest::addColumn<qulonglong>("builtBytes");
    QTest::addColumn<qulonglong>("valueDepth");
    // The output, or the error.
    QTest::addColumn<QString>("expected");
    // Flattens the RenderLimits into qulonglong columns, in the order limits() reads them back.
    auto row = [](const char *name, const std::string &text, tmpl::RenderLimits l, const char *expected) {
        QTest::newRow(name) << QString::fromStdString(text) << qulonglong(l.steps) << qulonglong(l.string_size)
                            << qulonglong(l.list_size) << qulonglong(l.output_size) << qulonglong(l.built_nodes)
                            << qulonglong(l.built_bytes) << qulonglong(l.value_depth) << QString::fromUtf8(expected);
    };
    const char *listError = "[inja.exception.render_error] (at 1:4) list size limit of 3 elements exceeded";
    const char *stringError = "[inja.exception.render_error] (at 1:4) string size limit of 4 bytes exceeded";
    row("range at the list limit", "{{ range(3) }}", {.list_size = 3}, "[0,1,2]");
    // range(4) would make four elements, one more than the limit of 3.
    row("range past the list limit", "{{ range(4) }}", {.list_size = 3}, listError);
    // The size is checked against the limit before any list is made, so a huge count fails at
    // once.
    row("huge range refused before it is made", "{{ length(range(2049638230412172402)) }}", {.list_size = 3},
        "[inja.exception.render_error] (at 1:11) list size limit of 3 elements exceeded");
    // big is refused by the same check as any other count above the limit.
    row("range of a number above 2^63", "{{ range(big) }}", {.list_size = 3}, listError);
    row("lists joined", "{{ [1] + [2, 3] }}", {.list_size = 3}, "[1,2,3]");
    // Joining [1, 2] and [3, 4] would make four elements; the error points at the +.
    row("lists joined past the limit", "{{ [1, 2] + [3, 4] }}", {.list_size = 3},
        "[inja.exception.render_error] (at 1:11) list size limit of 3 elements exceeded");
    // sort makes a copy, and the copy of four elements counts against the limit.
    row("sorted copy", "{{ sort([3, 1, 2, 0]) }}", {.list_size = 3}, listError);
    row("strings joined", "{{ \"ab\" + \"cd\" }}", {.string_size = 4}, "abcd");
    row("strings joined past the limit", "{{ \"ab\" + \"cde\" }}", {.string_size = 4},
        "[inja.exception.render_error] (at 1:9) string size limit of 4 bytes exceeded");
    // "aaa" with each a replaced by "bb" would be 6 bytes, over 4.
    row("replace that grows", "{{ replace(\"aaa\", \"a\", \"bb\") }}", {.string_size = 4}, stringError);
    // "aaaaaa" becomes "bbb", 3 bytes, so the replace fits.
    row("replace that shrinks", "{{ replace(\"aaaaaa\", \"aa\", \"b\") }}", {.string_size = 4}, "bbb");
    // "1, 2" is exactly 4 bytes.
    row("join", "{{ join([1, 2], \", \") }}", {.string_size = 4}, "1, 2");
    row("join past the limit", "{{ join([1, 2, 3], \",\") }}", {.string_size = 4}, stringError);
    // upper("Peter") makes a new 5-byte string, over 4.
    row("upper of a longer string", "{{ upper(name) }}", {.string_size = 4}, stringError);
    // A callback's result is checked too: "ababab" is 6 bytes.
    row("callback result", "{{ repeat(\"ab\", 3) }}", {.string_size = 4}, stringError);
    // Values read from the data are never checked against these limits, though "Peter" is 5 bytes
    // and tags has 2 elements.
    row("data is not made while rendering", "{{ name }} {{ first(names) }} {{ records.0.tags }}",
        {.string_size = 4, .list_size = 1}, "Peter Jeff [\"x\",\"y\"]");
    // The output limit counts printed bytes: "Peter!" is exactly 6.
    row("output at the limit", "{{ name }}!", {.output_size = 6}, "Peter!");
    // Column 11 is the "!" text that would be the 6th byte.
    row("text past the output limit", "{{ name }}!", {.output_size = 5},
        "[inja.exception.render_error] (at 1:11) output size limit of 5 bytes exceeded");
    // "ab" plus "Peter" would be 7 bytes, so the expression at column 6 fails.
    row("value past the output limit", "ab{{ name }}", {.output_size = 5},
        "[inja.exception.render_error] (at 1:6) output size limit of 5 bytes exceeded");
    // A million inner passes far exceed 10000 steps; the error points at the inner loop.
    row("loops that multiply", "{% for i in range(1000) %}{% for j in range(1000) %}{% endfor %}{% endfor %}",
        {.steps = 10000}, "[inja.exception.render_error] (at 1:30) render step limit of 10000 steps exceeded");
    row("steps within the limit", "{% for i in range(3) %}{{ i }}{% endfor %}", {.steps = 12}, "012");
    // With one step fewer, the render fails at the print of i at column 27.
    row("one step more", "{% for i in range(3) %}{{ i }}{% endfor %}", {.steps = 11},
        "[inja.exception.render_error] (at 1:27) render step limit of 11 steps exceeded");

    // What a render builds, all together. A value stored into itself doubles at each set.
    row("value stored into itself in a loop",
        "{% set a.x = 1 %}{% for i in range(15) %}{% set a.b = a %}{% set a.c = a %}{% endfor %}done",
        {.built_nodes = 1000}, "[inja.exception.render_error] (at 1:62) built value limit of 1000 nodes exceeded by 'set a.c'");
    // Builds 24 statements, each storing a into a new member of a, so a doubles with each one.
    std::string selfSets = "{% set a.x = 1 %}";
    for (int k = 1; k <= 24; ++k)
        selfSets += "{% set a.k" + std::to_string(k) + " = a %}";
    // The stored value doubles with each set, so the limit is passed at the 9th of 24.
    row("value stored into itself 24 times", selfSets + "done", {.built_nodes = 1000},
        "[inja.exception.render_error] (at 1:165) built value limit of 1000 nodes exceeded by 'set a.k9'");
    // The second result is only 16 bytes, under 20, yet it fails: the limit counts everything a
    // render builds, not one value.
    row("strings doubled", "{% set s = \"abcd\" %}{% set s = s + s %}{% set s = s + s %}", {.built_bytes = 20},
        "[inja.exception.render_error] (at 1:53) built value limit of 20 bytes exceeded by '+'");
    // Copying data into a list literal counts, even though reading names alone does not.
    row("copies into a literal", "{% set l = [names, names] %}", {.built_bytes = 10},
        "[inja.exception.render_error] (at 1:12) built value limit of 10 bytes exceeded by '[...]'");
    // Changing one member copies brother from the data, and that copy is counted.
    row("data copied to set one member", "{% set brother.age = 3 %}", {.built_bytes = 8},
        "[inja.exception.render_error] (at 1:4) built value limit of 8 bytes exceeded by 'set brother.age'");
    // The callback's 6-byte result is counted as soon as it is built.
    row("callback result", "{{ length(repeat(\"ab\", 3)) }}", {.built_bytes = 5},
        "[inja.exception.render_error] (at 1:11) built value limit of 5 bytes exceeded by 'repeat'");
    // range(100) is refused by its size before the list is built.
    row("range refused before it is made", "{{ length(range(100)) }}", {.built_nodes = 100},
        "[inja.exception.render_error] (at 1:11) built value limit of 100 nodes exceeded by 'range'");
    // A set counts the value it stores, so a string doubled again and again
    // stops at a quarter of the budget (here the program's limits scaled down).
    const tmpl::RenderLimits scaled{.string_size = 4096, .built_bytes = 4096};
    // Builds a template that runs step `times` times on s, then prints the length of s.
    const auto doubled = [](int times, const char *step) {
        return "{% set s = \"x\" %}{% for i in range(" + std::to_string(times) + ") %}" + step
             + "{% endfor %}{{ length(s) }}";
    };
    // Counting as the comment above says, the first set stores 1 byte, and pass k builds 2^k bytes
    // by + and stores them again by set. Ten passes total 1 + 2 × (2 + … + 1024) = 4093 bytes,
    // under 4096.
    row("string doubled by + within a quarter of the budget", doubled(10, "{% set s = s + s %}"), scaled, "1024");
    // An eleventh + would build 2048 more bytes, so the render stops there, at column 55.
    row("string doubled by + past it", doubled(11, "{% set s = s + s %}"), scaled,
        "[inja.exception.render_error] (at 1:55) built value limit of 4096 bytes exceeded by '+'");
    // With 40 passes the render stops at the same + as with eleven.
    row("string doubled by + without end", "{% set s = \"x\" %}{% for i in range(40) %}{% set s = s + s %}{% endfor %}",
        scaled, "[inja.exception.render_error] (at 1:55) built value limit of 4096 bytes exceeded by '+'");
    // replace doubles s the same way and is stopped after the same number of passes.
    row("string doubled by replace", doubled(11, "{% set s = replace(s, \"x\", \"xx\") %}"), scaled,
        "[inja.exception.render_error] (at 1:53) built value limit of 4096 bytes exceeded by 'replace'");
    // join stops one pass earlier than +, since the list literal [s, s] it is given is also built.
    row("string doubled by join", doubled(10, "{% set s = join([s, s], \"\") %}"), scaled,
        "[inja.exception.render_error] (at 1:53) built value limit of 4096 bytes exceeded by 'join'");
    // Storing each result twice, in t and again in s, uses the budget faster, so set t fails
    // within ten passes.
    row("string doubled and copied by set", doubled(10, "{% set t = s + s %}{% set s = t %}"), scaled,
        "[inja.exception.render_error] (at 1:45) built value limit of 4096 bytes exceeded by 'set t'");
    // Reading data, default on a data value, a callback's empty result and a pipe of data together
    // stay within 6 nodes and 1 byte.
    row("data costs nothing",
        "{% for r in records %}{{ r.tags }}{{ default(r.id, 0) }}{{ repeat(name, 0) }}{% endfor %}{{ names | first }}",
        {.built_nodes = 6, .built_bytes = 1}, "[\"x\",\"y\"]1[]2[\"z\"]3Jeff");

    // How deep a copy nests: a value stored into itself under more levels than
    // it loses would nest deeper at each pass.
    row("copy at the value depth", "{% set r = records %}{{ r.0.tags }}", {.value_depth = 3}, "[\"x\",\"y\"]");
    row("copy past the value depth", "{% set r = records %}", {.value_depth = 2},
        "[inja.exception.render_error] (at 1:4) value nesting limit of 2 levels exceeded by 'set r'");
    // Each pass adds two levels around x, so a depth of 5 is passed within the five passes.
    row("value stored into itself under two levels", "{% set x = 1 %}{% for i in range(5) %}{% set x = [[x]] %}{% endfor %}",
        {.value_depth = 5}, "[inja.exception.render_error] (at 1:42) value nesting limit of 5 levels exceeded by 'set x'");
    // nest(3) returns 1 inside three arrays, deeper than 2.
    row("callback result past the value depth", "{{ nest(3) }}", {.value_depth = 2},
        "[inja.exception.render_error] (at 1:4) value nesting limit of 2 levels exceeded by 'nest'");
    // Data that is only read, not copied, may nest deeper than the limit.
    row("data nested deeper is lent, not copied", "{{ records }}{{ first(records).tags }}", {.value_depth = 1},
        "[{\"id\":1,\"tags\":[\"x\",\"y\"]},{\"id\":2,\"tags\":[]},{\"id\":3,\"tags\":[\"z\"]}][\"x\",\"y\"]");
}

// Registers repeat and nest, which some rows use, then compares either the output or the error
// text against the same column.
void TestTemplate::limits()
{
    QFETCH(QString, text);
    QFETCH(qulonglong, steps);
    QFETCH(qulonglong, stringSize);
    QFETCH(qulonglong, listSize);
    QFETCH(qulonglong, outputSize);
    QFETCH(qulonglong, builtNodes);
    QFETCH(qulonglong, builtBytes);
    QFETCH(qulonglong, valueDepth);
    QFETCH(QString, expected);
    tmpl::Environment env;
    env.add_callback("repeat", 2, [](tmpl::Arguments &args) {
        std::string s;
        // Appends the first argument as many times as the second says; a count of 0 gives an empty
        // string.
        for (int i = 0; i < args.at(1)->get<int>(); ++i)
            s += args.at(0)->get<std::string>();
        return json(s);
    });
    env.add_callback("nest", 1, [](tmpl::Arguments &args) {
        json value = 1;
        for (int i = 0; i < args.at(0)->get<int>(); ++i)
            value = json::array({std::move(value)});
        return value;
    });
    // Positional, so the order must follow the fields of RenderLimits, as the row lambda reads
    // them.
    env.set_render_limits({steps, stringSize, listSize, outputSize, builtNodes, builtBytes, valueDepth});
    try {
        QCOMPARE(q(env.render(text.toStdString(), data())), expected);
    } catch (const tmpl::InjaError &e) {
        QCOMPARE(q(e.what()), expected);
    }
}

void TestTemplate::limitsHoldForKeptTemplates()
{
    tmpl::Environment env;
    // Parsed before any limits are set; the limits are read at render time, not stored in the
    // template.
    const tmpl::Template kept = env.parse("{% for i in range(5) %}{{ i }}{% endfor %}");
    QCOMPARE(q(env.render(kept, data())), QString("01234"));
    env.set_render_limits({.list_size = 4});
    // range(5) would make five elements, over the new limit of 4.
    QVERIFY_THROWS_EXCEPTION(tmpl::RenderError, env.render(kept, data()));
    std::ostringstream os;
    QVERIFY_THROWS_EXCEPTION(tmpl::RenderError, env.render_to(os, kept, data()));
    // Copying the environment copies its limits as well.
    const tmpl::Environment copy = env;
    QCOMPARE(copy.render_limits().list_size, std::size_t(4));
    // Empty limits turn every check off again, so the template renders in full.
    env.set_render_limits({});
    QCOMPARE(q(env.render(kept, data())), QString("01234"));
}

// Renders handed one usage count on from each other: together they stay
// within one render's limits, and an error says how much the earlier took.
void TestTemplate::rendersShareLimitsThroughAUsage()
{
    // The list literal [1] in the template gives set l something to build, for the built_nodes
    // row.
    tmpl::Environment env;
    const tmpl::Template t = env.parse("{% set l = [1] %}{% for i in range(3) %}{{ i }}{% endfor %}");
    // Returns either the output or the error text, so each call can be compared in one line.
    const auto render = [&](tmpl::RenderUsage &usage) {
        std::ostringstream os;
        try {
            env.render_to(os, t, json::object(), usage);
        } catch (const tmpl::RenderError &e) {
            return q(e.what());
        }
        return q(os.str());
    };
    // Each limit just fits one render: 14 steps, 3 bytes printed, 6 values built.
    const std::pair<tmpl::RenderLimits, const char *> limits[] = {
        {{.steps = 14}, "[inja.exception.render_error] (at 1:4) render step limit of 14 steps exceeded (14 of them by earlier renders)"},
        {{.output_size = 3}, "[inja.exception.render_error] (at 1:44) output size limit of 3 bytes exceeded (3 of them by earlier renders)"},
        {{.built_nodes = 6}, "[inja.exception.render_error] (at 1:4) built value limit of 6 nodes exceeded by 'set l'"},
    };
    for (const auto &[limit, error] : limits) {
        env.set_render_limits(limit);
        // A new usage for each limit, so nothing counted under the previous limit carries over.
        tmpl::RenderUsage usage;
        QCOMPARE(render(usage), QStringLiteral("012"));
        QCOMPARE(render(usage), QString::fromUtf8(error));
        // Without a usage each render has the limits to itself.
        QCOMPARE(q(env.render(t, json::object())), QStringLiteral("012"));
    }
    // What the failed render used is counted too.
    env.set_render_limits({.steps = 20});
    tmpl::RenderUsage usage;
    QCOMPARE(render(usage), QStringLiteral("012"));
    QVERIFY(render(usage).contains(QStringLiteral("step limit of 20 steps exceeded (14 of them")));
    // 21 = 14 from the first render plus 7 from the failed one; the last of those 7 crossed 20.
    QCOMPARE(usage.steps, std::size_t(21));
    // Still 3, so the failed render printed nothing before it stopped.
    QCOMPARE(usage.output_size, std::size_t(3));
    QCOMPARE(usage.built_nodes, std::size_t(0)); // counted only where the limit is on
}

void TestTemplate::serviceConfigurationTemplates()
{
    // Templates as a service configuration writes them, with callbacks like the program's.
    tmpl::Environment env;
    // Added without an argument count, so it serves calls with any number of arguments.
    env.add_callback("json_escape", [](tmpl::Arguments &args) { return json(args.at(0)->dump()); });
    env.add_callback("concat", [](tmpl::Arguments &args) {
        std::string s;
        for (const json *a : args)
            s += a->is_string() ? a->get<std::string>() : a->dump();
        return json(s);
    });
    const json vars = json::parse(R"({
        "MODEL": "model-a", "PROMPT": "Describe \"it\".",
        "Files": [{"MimeType": "image/png", "Data": "QUJD"}, {"MimeType": "image/jpeg", "Data": "REVG"}],
        "Messages": [{"Prompt": "first", "Files": [], "Reply": "ok"}]
    })");
    // CustomPrompt is missing, so PROMPT is used; json_escape writes it as a quoted JSON string,
    // with its inner quotes escaped.
    QCOMPARE(q(env.render(R"({ "model": {{ MODEL | json_escape }}, "prompt": {{ default(CustomPrompt, PROMPT) | json_escape }} })", vars)),
             QString(R"({ "model": "model-a", "prompt": "Describe \"it\"." })"));
    const std::string body =
        R"({"contents": [{% for m in Messages %}{"text": "{{ m.Prompt }}"}, {% endfor %})"
        R"({"parts": [{% for f in Files %}{"mimeType": "{{ f.MimeType }}", "data": "{{ f.Data }}"})"
        R"({% if not loop.is_last %}, {% endif %}{% endfor %}]}]})";
    // Parsing the output back as JSON shows the template built valid JSON; contents[1] is the
    // parts object that follows the single message.
    const json parsed = json::parse(env.render(body, vars));
    QCOMPARE(q(parsed["contents"][1]["parts"][1]["data"].get<std::string>()), QString("REVG"));
    // Strings are added as they are, and other values as JSON text.
    QCOMPARE(q(env.render(R"({{ concat("a", 1, true) }})", vars)), QString("a1true"));
}

// Four threads each render with their own Environment, sharing only the const fixture, whose
// one-time setup is thread-safe in C++.
void TestTemplate::environmentsOnThreads()
{
    // Rendering keeps no shared state: environments on several threads agree.
    const std::string text = "{% for r in records %}{{ r.id }}{% set x = r.id %}{% endfor %}{{ x }}";
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            tmpl::Environment env;
            // 200 renders per thread leave time for the threads to overlap.
            for (int k = 0; k < 200; ++k)
                results[i] = env.render(text, data());
        });
    }
    for (std::thread &t : threads)
        t.join();
    // Each result is the ids 1, 2 and 3 followed by x, which was last set to 3 inside the loop and
    // is still 3 after it.
    for (const std::string &r : results)
        QCOMPARE(q(r), QString("1233"));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestTemplate)
#include "tst_template.moc"
