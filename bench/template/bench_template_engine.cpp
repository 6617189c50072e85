// Parse and render times of small, medium and large templates over small and
// large data: long lists of records, nested loops, function calls.
#include "timing.hpp"

#include "tmpl/tmpl.hpp"

#include <cstdio>

using tmpl::json;

namespace {

json makeData(int records)
{
    json list = json::array();
    for (int i = 0; i < records; ++i) {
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
    std::string text = "{# a long page #}\n{% set limit = 3 %}";
    for (int section = 0; section < 20; ++section) {
        const std::string n = std::to_string(section);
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

} // namespace

int main()
{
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
        const double parseSeconds = bench::bestSeconds([&] { parsed = env.parse(c.text); });
        std::printf("%-8s parse %7zu B template  %9.2f us  %8.1f MB/s of template text\n", c.name, c.text.size(),
                    parseSeconds * 1e6, static_cast<double>(c.text.size()) / parseSeconds / 1e6);
        for (const auto &[dataName, data] : {std::pair{"10 records", &smallData}, {"10000 records", &largeData}}) {
            std::string output;
            const double seconds = bench::bestSeconds([&] { output = env.render(parsed, *data); });
            const std::string label = std::string(c.name) + " render, " + dataName;
            bench::report(label.c_str(), output.size(), seconds);
        }
    }
    return 0;
}
