// libFuzzer entry: parses and renders arbitrary template text over fixed data.
// Any exception of the engine is a clean failure; a crash, hang or sanitizer
// report is a bug. Work limits keep loops that multiply (nested loops,
// self-including templates, doubling strings, values stored into
// themselves) from reading as hangs. As in the program, json_parse reads JSON
// within the program's bounds, and what a render prints is read back as JSON
// (a global's text is) and printed again.
#include "core/config/bounded_json.h"
#include "tmpl/tmpl.hpp"

#include "parser.hpp"
#include "renderer.hpp"

#include <cstddef>
#include <cstdint>

namespace {

using tmpl::json;
using namespace tmpl::detail;

struct Setup
{
    json data;
    LexerConfig plain;
    LexerConfig trimming;
    CallbackTable callbacks;
    TemplateTable templates;
    RenderConfig config;
};

Setup makeSetup()
{
    Setup s;
    s.data = json::parse(R"({
        "name": "Peter", "names": ["Jeff", "Seb", "Ann"], "brother": {"name": "Chris", "age": 31},
        "age": 29, "price": 2.5, "big": 18446744073709551615, "neg": -9223372036854775808,
        "nothing": null, "flag": true, "empty": "", "list": [], "obj": {"b": 2, "a": [1, 2]},
        "Files": [{"MimeType": "image/png", "Data": "QUJDRA=="}],
        "Messages": [{"Prompt": "p", "Reply": "{\"a\": 1}"}]
    })");
    s.trimming.trimBlocks = true;
    s.trimming.lstripBlocks = true;
    auto add = [&s](const std::string &name, int argc, tmpl::CallbackFunction f) {
        s.callbacks[{name, argc}] = std::make_shared<const Callback>(Callback{std::move(f), {}});
    };
    add("concat", -1, [](tmpl::Arguments &args) {
        std::string text;
        for (const json *a : args)
            text += a->is_string() ? a->get<std::string>() : a->dump(-1, ' ', false, json::error_handler_t::replace);
        return json(text);
    });
    add("json_escape", 1, [](tmpl::Arguments &args) {
        return json(args.at(0)->dump(-1, ' ', false, json::error_handler_t::replace));
    });
    add("greeting", 0, [](tmpl::Arguments &) { return json("hello"); });
    add("json_parse", 1, [](tmpl::Arguments &args) {
        if (!args.at(0)->is_string())
            throw tmpl::RenderError("json_parse: argument must be a string", {});
        return BoundedJson::Parse(args.at(0)->get_ref<const std::string &>());
    });
    s.callbacks[{"log", 1}] = std::make_shared<const Callback>(Callback{{}, [](tmpl::Arguments &) {}});

    tmpl::Environment env;
    s.templates.emplace("header", env.parse("<{{ name }}{% if exists(\"loop\") %}{{ loop.index }}{% endif %}>"));
    s.templates.emplace("base", env.parse("[{% block a %}A{% endblock %}|{% block b %}B{% endblock %}]"));
    s.templates.emplace("child", env.parse("{% extends \"base\" %}{% block b %}c{{ super() }}{% endblock %}"));
    s.templates.emplace("self", env.parse("x{% include \"self\" %}{% include \"self\" %}"));

    s.config.throwAtMissingIncludes = true;
    s.config.limits.steps = 200000;
    s.config.limits.string_size = 1 << 16;
    s.config.limits.list_size = 1 << 16;
    s.config.limits.output_size = 1 << 20;
    s.config.limits.built_nodes = 1 << 16;
    s.config.limits.built_bytes = 1 << 22;
    s.config.limits.value_depth = BoundedJson::kMaxDepth;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    static const Setup setup = makeSetup();
    const std::string_view text(reinterpret_cast<const char *>(bytes), size);
    const LexerConfig &lexer = size % 2 ? setup.trimming : setup.plain;
    try {
        auto tpl = parseTemplate(text, lexer, setup.callbacks, [](const std::string &) {});
        std::string result;
        {
            Output out(result);
            renderTemplate(*tpl, setup.data, setup.templates, setup.config, out);
        }
        const json read = BoundedJson::Parse(result, false);
        if (!read.is_discarded())
            (void)read.dump();
    } catch (const tmpl::InjaError &) {
    } catch (const json::exception &) {
    } catch (const BoundedJson::LimitExceeded &) {
    }
    return 0;
}
