// Parse and render times of small, medium and large templates over small and
// large data: long lists of records, nested loops, function calls. Then the
// time of comparing objects, which configurations do to pick a reply apart.
#include "timing.hpp"

#include "tmpl/tmpl.hpp"

#include <cstdio>
#include <string_view>

using tmpl::json;

namespace {

// Times the template engine on generated data. makeData builds a root object with a few scalars
// and a list of records, and the templates read those names: the small one reads only scalars, the
// medium and large ones loop over the records. main times parsing of each template, then rendering
// the parsed result over 10 and then 10000 records, reporting through bench::report.
// compareObjects fills an array with altered copies of one object and subtracts the time of a bare
// truth test from the same loop with an equality test.
json makeData(int records)
{
    json list = json::array();
    for (int i = 0; i < records; ++i) {
        // Every field but tags varies with i or is shared by all records; active is false for
        // every third record (0, 3, 6…), so the medium template's if takes both branches.
        list.push_back({
            {"id", i},
            {"name", "user" + std::to_string(i)},
            {"email", "user" + std::to_string(i) + "@example.org"},
            {"active", i % 3 != 0},
            {"score", i * 1.37},
            {"tags", {"alpha", "beta", "gamma"}},
            {"address", {{"city", "Town"}, {"zip", std::to_string(10000 + i)}}},
        });
    }
    // title, name, age and records are the names the templates read; renaming them here changes
    // what renders.
    return {{"title", "Report"}, {"name", "Peter"}, {"age", 29}, {"records", list}};
}

const char *const SmallTemplate = "Hello {{ name }}! You are {{ age }}. {{ title | upper }}\n";

const char *const MediumTemplate =
    "<h1>{{ title }}</h1>\n"
    "{% for r in records %}"
    "{{ loop.index1 }}. {{ r.name | upper }} <{{ r.email }}> "
    "{% if r.active %}active{% else %}inactive{% endif %} "
    "score={{ round(r.score, 2) }} tags={{ join(r.tags, \",\") }}\n"
    "{% endfor %}";

std::string largeTemplate()
{
    // limit is set once at the top and compared inside every section's inner tag loop.
    std::string text = "{# a long page #}\n{% set limit = 3 %}";
    for (int section = 0; section < 20; ++section) {
        const std::string n = std::to_string(section);
        // Each of the twenty sections loops over all records, so one render walks the list twenty
        // times; section 5 over 10000 records prints ids 5, 25, 45… (500 rows) plus the first
        // record.
        text += "<section id=\"s" + n + "\">{{ title }} " + n + "\n"
                "{% for r in records %}{% if r.id % 20 == " + n + " or loop.is_first %}"
                "<row{{ loop.index }}>{{ r.name }} {{ r.address.city }}/{{ r.address.zip }}"
                "{% for t in r.tags %}{% if loop.index < limit %}[{{ loop.parent.index }}:{{ t | capitalize }}]"
                "{% endif %}{% endfor %}"
                "{{ default(r.missing, \"-\") }} {{ length(r.tags) }} {{ r.score * 2 + 1 }}</row>\n"
                "{% endif %}{% endfor %}</section>\n";
    }
    return text;
}

// 20,000 objects of three members against one, differing where the case
// says: a walk that does more than it must before it compares shows most
// where the objects differ early. The loop alone is timed too, and a
// comparison's time is what the case takes beyond it.
void compareObjects()
{
    // ref has three members; each case builds o from it and changes at most one thing.
    const json ref = {{"id", 1}, {"kind", "text"}, {"size", 3}};
    struct Case
    {
        const char *name;
        const char *key;
        json value;
    };
    // A null key means the member set itself differs; the equal case writes the value ref already
    // holds, so every o == ref is true.
    const Case cases[] = {
        {"first key differs", nullptr, nullptr},
        {"first value differs", "id", 2},
        {"last value differs", "size", 4},
        {"equal", "id", 1},
    };
    constexpr int Count = 20000;
    tmpl::Environment env;
    // The bare if still visits each object but compares nothing, so its time is the baseline
    // subtracted below.
    const tmpl::Template loop = env.parse("{% for o in objs %}{% if o %}={% endif %}{% endfor %}");
    const tmpl::Template compare = env.parse("{% for o in objs %}{% if o == ref %}={% endif %}{% endfor %}");
    std::printf("comparing objects: %d o == ref over 3-member objects\n", Count);
    for (const Case &c : cases) {
        json o = ref;
        if (c.key) {
            o[c.key] = c.value;
        } else {
            o.erase("id");
            o["a"] = 1; // sorts first
        }
        json values = {{"objs", json::array()}, {"ref", ref}};
        for (int i = 0; i < Count; ++i)
            values["objs"].push_back(o);
        std::string output;
        const double loopSeconds = bench::bestSeconds([&] { output = env.render(loop, values); });
        const double seconds = bench::bestSeconds([&] { output = env.render(compare, values); });
        // If compare takes 1000 us and the loop 800 us, (0.001 − 0.0008) × 1e9 / 20000 gives 10 ns
        // a comparison.
        std::printf("%-20s %8.1f us, the loop alone %8.1f us: %6.1f ns a comparison\n", c.name, seconds * 1e6,
                    loopSeconds * 1e6, (seconds - loopSeconds) * 1e9 / Count);
    }
}

} // namespace

// Given "compare", only the comparisons run.
int main(int argc, char **argv)
{
    // Returning here skips building the 10000-record data and the parse and render timings.
    if (argc > 1 && std::string_view(argv[1]) == "compare") {
        compareObjects();
        return 0;
    }
    const json smallData = makeData(10);
    const json largeData = makeData(10000);
    const std::string large = largeTemplate();
    struct Case
    {
        const char *name;
        std::string text;
    };
    const Case cases[] = {{"small", SmallTemplate}, {"medium", MediumTemplate}, {"large", large}};

    std::printf("template engine: parse, and render over 10 / 10000 records\n");
    for (const Case &c : cases) {
        tmpl::Environment env;
        tmpl::Template parsed;
        // Every round parses anew into parsed; the last parse is what the renders below use.
        const double parseSeconds = bench::bestSeconds([&] { parsed = env.parse(c.text); });
        std::printf("%-8s parse %7zu B template  %9.2f us  %8.1f MB/s of template text\n", c.name, c.text.size(),
                    parseSeconds * 1e6, static_cast<double>(c.text.size()) / parseSeconds / 1e6);
        // The pairs hold pointers so the initializer list does not copy the 10000-record data.
        for (const auto &[dataName, data] : {std::pair{"10 records", &smallData}, {"10000 records", &largeData}}) {
            std::string output;
            const double seconds = bench::bestSeconds([&] { output = env.render(parsed, *data); });
            const std::string label = std::string(c.name) + " render, " + dataName;
            // report also times a memcpy of the output size to give a ratio.
            bench::report(label.c_str(), output.size(), seconds);
        }
    }
    compareObjects();
    return 0;
}
