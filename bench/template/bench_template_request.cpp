// A request body like the built-in service configuration's: two 8 MB Base64
// attachments and 20 earlier messages, parsed and rendered anew per request
// as the program does. Attachments inserted as they are (Gemini-style) and
// through json_escape (Yandex-style).
#include "timing.hpp"

#include "tmpl/tmpl.hpp"

#include <cstdio>

using tmpl::json;

namespace {

// Builds one set of variables and renders two request-body templates over it, as a service request
// would be built. base64 derives text from a fixed seed, so every run gets the same attachments,
// and makeVariables stores each earlier reply as JSON text that templates must parse again.
// addFunctions registers the callbacks the templates call, with byPath walking dotted keys for get
// and json_extract. main hands raw template text to render, so each timed round both parses and
// renders, then checks the output is valid JSON before reporting.
std::string base64(std::size_t bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(bytes, 'A');
    std::uint32_t state = 12345;
    // Each character is replaced by one of the 64 alphabet entries chosen by six bits from the top
    // of state.
    for (char &c : text) {
        state = state * 1664525u + 1013904223u;
        c = alphabet[(state >> 24) & 63];
    }
    return text;
}

json makeVariables()
{
    json files = json::array();
    // 8u << 20 is 8,388,608 characters per attachment; two of them make most of each rendered
    // body.
    for (int i = 0; i < 2; ++i)
        files.push_back({{"MimeType", "image/png"}, {"Data", base64(8u << 20)}, {"SourceName", "shot.png"}});
    json messages = json::array();
    for (int i = 0; i < 20; ++i) {
        // The reply is dumped to a string, so each render parses it again once per message.
        const json reply = {{"candidates", {{{"content", {{"role", "model"}, {"parts", {{{"text", "Answer " + std::to_string(i) + " with \"quotes\"\nand lines"}}}}}}}}}};
        messages.push_back({
            {"CustomPrompt", "Question number " + std::to_string(i)},
            {"Files", json::array({{{"MimeType", "image/png"}, {"Data", base64(2048)}}})},
            {"ServiceReply", {{"Body", reply.dump()}}},
        });
    }
    // No top-level CustomPrompt is given, so the closing user turn falls back to DEFAULT_PROMPT
    // through default.
    return {{"GEMINI_API_KEY", "key"}, {"DEFAULT_PROMPT", "Analyse the pictures and solve the task."},
            {"Files", files}, {"Messages", messages}};
}

// Prompts and Data sit between quotes without escaping; the generated values contain no quote or
// backslash.
const char *const GeminiBody = R"({
  "contents": [
{% for m in Messages %}
    {"role": "user", "parts": [{"text": "{{ default(m.CustomPrompt, DEFAULT_PROMPT) }}"}{% for f in m.Files %}, {"inlineData": {"mimeType": "{{ f.MimeType }}", "data": "{{ f.Data }}"}}{% endfor %}]},
    {{ get(json_parse(m.ServiceReply.Body), "candidates.0.content") }},
{% endfor %}
    {"role": "user", "parts": [{"text": "{{ default(CustomPrompt, DEFAULT_PROMPT) }}."}{% for f in Files %}, {"inlineData": {"mimeType": "{{ f.MimeType }}", "data": "{{ f.Data }}"}}{% endfor %}]}
  ]
})";

// json_escape output already carries its quotes, so the template writes none around it; the reply
// text with quotes and newlines needs this.
const char *const YandexBody = R"({
  "model": "gpt://folder/gemma-3-27b-it/latest",
  "input": [
    {"role": "developer", "content": "You are a helpful assistant."},
{% for m in Messages %}
    {"role": "user", "content": [{"type": "input_text", "text": {{ default(m.CustomPrompt, DEFAULT_PROMPT) | json_escape }}}{% for f in m.Files %}, {"type": "input_image", "image_url": {{ concat("data:", f.MimeType, ";base64,", f.Data) | json_escape }}}{% endfor %}]},
    {"role": "assistant", "content": {{ json_extract(m.ServiceReply.Body, "candidates.0.content.parts.0.text") | json_escape }}},
{% endfor %}
    {"role": "user", "content": [{"type": "input_text", "text": {{ default(CustomPrompt, DEFAULT_PROMPT) | json_escape }}}{% for f in Files %}, {"type": "input_image", "image_url": {{ concat("data:", f.MimeType, ";base64,", f.Data) | json_escape }}}{% endfor %}]}
  ],
  "temperature": 0.8
})";

// A missing key or out-of-range index yields null, and later segments leave null as it is since
// neither branch matches it. For "candidates.0.content": object key candidates, then array index
// 0, then key content.
json byPath(json value, const std::string &path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        // With no further dot find gives npos, clamped to the end so the last segment runs to it.
        const std::size_t dot = std::min(path.find('.', start), path.size());
        const std::string key = path.substr(start, dot - start);
        if (value.is_object())
            value = value.contains(key) ? json(value[key]) : json();
        else if (value.is_array())
            value = std::stoul(key) < value.size() ? json(value[std::stoul(key)]) : json();
        start = dot + 1;
    }
    return value;
}

// Callbacks shaped like the program's template functions.
void addFunctions(tmpl::Environment &env)
{
    // Dumping gives JSON text, so a string comes back quoted and escaped.
    env.add_callback("json_escape", [](tmpl::Arguments &args) { return json(args.at(0)->dump()); });
    env.add_callback("json_parse", [](tmpl::Arguments &args) { return json::parse(args.at(0)->get_ref<const std::string &>()); });
    env.add_callback("get", 2, [](tmpl::Arguments &args) { return byPath(*args[0], args[1]->get<std::string>()); });
    env.add_callback("json_extract", [](tmpl::Arguments &args) {
        return byPath(json::parse(args.at(0)->get_ref<const std::string &>()), args.at(1)->get<std::string>());
    });
    // Strings are appended raw and other values as JSON text, e.g. "data:" + "image/png" +
    // ";base64," + the data.
    env.add_callback("concat", [](tmpl::Arguments &args) {
        std::string text;
        for (const json *a : args)
            text += a->is_string() ? a->get_ref<const std::string &>() : a->dump();
        return json(std::move(text));
    });
}

} // namespace

int main()
{
    const json variables = makeVariables();
    std::printf("request body: 2 x 8 MB Base64 attachments, 20 earlier messages; parse + render per request\n");
    for (const auto &[name, text] : {std::pair{"gemini-style body ({{ f.Data }})", GeminiBody},
                                     {"yandex-style body (json_escape)", YandexBody}}) {
        tmpl::Environment env;
        addFunctions(env);
        std::string output;
        // A budget of 2 s instead of the default 0.6 s, since each render handles about 16 MiB.
        const double seconds = bench::bestSeconds([&] { output = env.render(text, variables); }, 2.0);
        // An invalid body only prints a warning; its time is still reported.
        if (!json::accept(output))
            std::printf("warning: %s did not render valid JSON\n", name);
        bench::report(name, output.size(), seconds);
    }
    return 0;
}
