// tmpl: an engine for the inja template language over nlohmann-json values.
//
// The public API mirrors inja's, so code written against inja reads the same:
//
//     tmpl::Environment env;
//     env.add_callback("greet", 1, [](tmpl::Arguments& args) {
//         return "Hello " + args.at(0)->get<std::string>();
//     });
//     std::string text = env.render("{{ greet(name) }}", tmpl::json{{"name", "Peter"}});
//
// Unlike inja, `include` and `extends` never read the file system: they resolve
// only templates registered with include_template() or returned by the include
// callback.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tmpl {

using json = nlohmann::json;

// Arguments of a callback: pointers to the evaluated values, valid during the call.
using Arguments = std::vector<const json *>;
using CallbackFunction = std::function<json(Arguments &args)>;
using VoidCallbackFunction = std::function<void(Arguments &args)>;
// Receives printed text, piece by piece, straight into the output.
using Writer = std::function<void(std::string_view text)>;
// Writes what `{{ f(args) }}` prints, without making the result first.
using PrintFunction = std::function<void(Arguments &args, const Writer &write)>;
// Writes what `{{ f(g(...)) }}` prints for a g whose result is a string that
// its PrintFunction writes in pieces: `pieces` hands those pieces to a writer.
using StringFilterFunction =
    std::function<void(const std::function<void(const Writer &)> &pieces, const Writer &write)>;

// 1-based line and column of the token an error refers to; 0:0 when unknown.
struct SourceLocation
{
    std::size_t line = 0;
    std::size_t column = 0;
};

// what() reads "[inja.exception.<type>] (at LINE:COLUMN) <message>".
struct InjaError : std::runtime_error
{
    InjaError(const std::string &type, const std::string &message);
    InjaError(const std::string &type, const std::string &message, SourceLocation location);

    const std::string type;
    const std::string message;
    const SourceLocation location;
};

struct ParserError : InjaError
{
    ParserError(const std::string &message, SourceLocation location);
};

struct RenderError : InjaError
{
    RenderError(const std::string &message, SourceLocation location);
};

struct FileError : InjaError
{
    explicit FileError(const std::string &message);
    FileError(const std::string &message, SourceLocation location);
};

struct DataError : InjaError
{
    DataError(const std::string &message, SourceLocation location);
};

// Bounds on the work of one render, so that a template written wrongly (or
// by someone else) fails with a RenderError instead of running until memory
// or patience runs out. A bound of 0 is off; all are off by default, as in inja.
struct RenderLimits
{
    std::size_t steps = 0;       // statements, loop passes and expressions evaluated
    std::size_t string_size = 0; // bytes of one string made while rendering
    std::size_t list_size = 0;   // elements of one list made while rendering
    std::size_t output_size = 0; // bytes of output
    // Everything one render builds, all together: the values that `set` copies,
    // array and object literals, and the results of functions and callbacks.
    // The data given to the render costs nothing, however large.
    std::size_t built_nodes = 0; // values, elements and members
    std::size_t built_bytes = 0; // bytes of their strings and keys
    // Levels of arrays and objects in a value that a render copies or a
    // callback returns: printing, comparing and copying a value recurse once
    // per level. What a render makes nests at most this deep plus the levels
    // one expression writes.
    std::size_t value_depth = 0;
};

// What renders have used of their limits. Handed from one render to the next
// (render_to with a usage), it makes the limits hold for all of them together.
struct RenderUsage
{
    std::size_t steps = 0;
    std::size_t output_size = 0;
    std::size_t built_nodes = 0;
    std::size_t built_bytes = 0;
};

namespace detail {
struct TemplateData;
class Renderer;
} // namespace detail

// A parsed template. Cheap to copy: copies share the parsed form, which is
// never changed after parsing.
class Template
{
public:
    Template();

    // The text the template was parsed from.
    const std::string &content() const;

private:
    friend class Environment;
    friend class detail::Renderer;

    explicit Template(std::shared_ptr<const detail::TemplateData> data);

    std::shared_ptr<const detail::TemplateData> d;
};

// Settings, callbacks and named templates. One environment is used by one
// thread at a time; separate environments share nothing.
class Environment
{
public:
    using IncludeCallback = std::function<Template(const std::string &path, const std::string &name)>;

    Environment();
    ~Environment();
    Environment(const Environment &other);
    Environment &operator=(const Environment &other);
    Environment(Environment &&other) noexcept;
    Environment &operator=(Environment &&other) noexcept;

    // Delimiters; defaults "{{" "}}", "{%" "%}", "##", "{#" "#}".
    void set_expression(const std::string &open, const std::string &close);
    void set_statement(const std::string &open, const std::string &close);
    void set_line_statement(const std::string &open);
    void set_comment(const std::string &open, const std::string &close);

    // All off by default, except throw_at_missing_includes.
    void set_trim_blocks(bool trim_blocks);
    void set_lstrip_blocks(bool lstrip_blocks);
    void set_html_autoescape(bool html_autoescape);
    void set_throw_at_missing_includes(bool will_throw);

    // Checked while rendering, so they hold for templates parsed earlier too.
    void set_render_limits(const RenderLimits &limits);
    const RenderLimits &render_limits() const;

    // Throws ParserError. Functions are resolved here, so an unknown function
    // fails the parse even in a branch that never runs.
    Template parse(std::string_view input);

    // Throw ParserError, RenderError; exceptions of callbacks pass through unchanged.
    std::string render(std::string_view input, const json &data);
    std::string render(const Template &tmpl, const json &data);
    std::ostream &render_to(std::ostream &os, const Template &tmpl, const json &data);
    // As above, for a render that another thread may call off while it runs:
    // once `cancel` reads true, the render fails with a RenderError ("render
    // cancelled") at its next step. A callback under way is not interrupted.
    std::ostream &render_to(std::ostream &os, const Template &tmpl, const json &data,
                            const std::atomic<bool> &cancel);
    // As above, for one of several renders that share their limits: it counts on
    // from what `usage` holds, and `usage` holds what it has added when it ends,
    // by an error too. Without `cancel` nobody can call it off.
    std::ostream &render_to(std::ostream &os, const Template &tmpl, const json &data, RenderUsage &usage,
                            const std::atomic<bool> *cancel = nullptr);

    // Without num_args the callback takes any number of arguments. A call is
    // matched first by (name, exact count), then by (name, any count).
    void add_callback(const std::string &name, const CallbackFunction &callback);
    void add_callback(const std::string &name, int num_args, const CallbackFunction &callback);
    // As above; where the call's result is printed as it stands (`{{ f(x) }}`
    // or `{{ x | f }}`, without HTML escaping), `print` writes the same text
    // instead, so that a result of megabytes is never made.
    void add_callback(const std::string &name, int num_args, const CallbackFunction &callback,
                      const PrintFunction &print);
    // As above, for a callback that makes a string (its print writes that
    // string's text); `filter` lets a one-argument callback printed over it
    // (`{{ g(x) | f }}`) take the pieces as they are written.
    void add_callback(const std::string &name, int num_args, const CallbackFunction &callback,
                      const PrintFunction &print, bool printsString, const StringFilterFunction &filter);
    void add_void_callback(const std::string &name, const VoidCallbackFunction &callback);
    void add_void_callback(const std::string &name, int num_args, const VoidCallbackFunction &callback);

    // Makes a template available to `include` and `extends` under that name.
    void include_template(const std::string &name, const Template &tmpl);
    // Asked, while parsing, for a named template that is not registered; the
    // result is registered under that name. `path` is always empty.
    void set_include_callback(const IncludeCallback &callback);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tmpl
