/*
 * Implements the library's error types and the Environment, which keeps lexer and render settings,
 * registered callbacks and named templates in one private struct. parse passes the text, lexer
 * settings and callbacks to the parser, and each include it meets is loaded into the template
 * table through the include callback. render and render_to walk the parsed tree of a Template
 * against the data, with that table and the render settings, into a string or a stream. Copying an
 * Environment copies the private struct, so settings changed on one copy leave the other
 * unchanged.
 */
#include "tmpl/tmpl.hpp"

#include "ast.hpp"
#include "parser.hpp"
#include "renderer.hpp"

#include <algorithm>

namespace tmpl {

namespace {

std::string errorText(const std::string &type, const std::string &message, SourceLocation location)
{
    // Builds text such as "[inja.exception.parser_error] (at 3:5) message"; a location whose line
    // is 0 or less gets no position part.
    std::string text = "[inja.exception." + type + "] ";
    if (location.line > 0)
        text += "(at " + std::to_string(location.line) + ":" + std::to_string(location.column) + ") ";
    return text + message;
}

} // namespace

InjaError::InjaError(const std::string &type, const std::string &message)
    : InjaError(type, message, SourceLocation{})
{
}

InjaError::InjaError(const std::string &type, const std::string &message, SourceLocation location)
    : std::runtime_error(errorText(type, message, location))
    , type(type)
    , message(message)
    , location(location)
{
}

ParserError::ParserError(const std::string &message, SourceLocation location)
    : InjaError("parser_error", message, location)
{
}

RenderError::RenderError(const std::string &message, SourceLocation location)
    : InjaError("render_error", message, location)
{
}

FileError::FileError(const std::string &message) : InjaError("file_error", message) {}

FileError::FileError(const std::string &message, SourceLocation location)
    : InjaError("file_error", message, location)
{
}

DataError::DataError(const std::string &message, SourceLocation location)
    : InjaError("json_error", message, location)
{
}

SourceLocation detail::TemplateData::location(std::size_t pos) const
{
    SourceLocation result{1, 1};
    const std::size_t end = std::min(pos, content.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (content[i] == '\n') {
            ++result.line;
            result.column = 1;
        } else {
            ++result.column;
        }
    }
    return result;
}

// A default Template holds empty data rather than none, so content() can be read without a prior
// parse.
Template::Template() : d(std::make_shared<detail::TemplateData>()) {}

Template::Template(std::shared_ptr<const detail::TemplateData> data) : d(std::move(data)) {}

const std::string &Template::content() const
{
    return d->content;
}

struct Environment::Private
{
    detail::LexerConfig lexer;
    detail::RenderConfig render;
    detail::CallbackTable callbacks;
    detail::TemplateTable templates;
    IncludeCallback includeCallback;

    void addCallback(const std::string &name, int numArgs, detail::Callback callback)
    {
        // Callbacks are keyed by name and argument count, and every negative count is stored as
        // -1. Registering the same name and count again replaces the earlier callback.
        callbacks[{name, numArgs < 0 ? -1 : numArgs}] =
            std::make_shared<const detail::Callback>(std::move(callback));
    }
};

Environment::Environment() : d(std::make_unique<Private>()) {}
Environment::~Environment() = default;
// The new Private is copied from the other's, so the copy owns its own tables and settings.
Environment::Environment(const Environment &other) : d(std::make_unique<Private>(*other.d)) {}

Environment &Environment::operator=(const Environment &other)
{
    if (this != &other)
        d = std::make_unique<Private>(*other.d);
    return *this;
}

// A moved-from Environment holds no private struct, so it should only be assigned to or destroyed.
Environment::Environment(Environment &&other) noexcept = default;
Environment &Environment::operator=(Environment &&other) noexcept = default;

void Environment::set_expression(const std::string &open, const std::string &close)
{
    d->lexer.expressionOpen = open;
    d->lexer.expressionClose = close;
}

void Environment::set_statement(const std::string &open, const std::string &close)
{
    d->lexer.statementOpen = open;
    d->lexer.statementClose = close;
}

void Environment::set_line_statement(const std::string &open)
{
    d->lexer.lineStatement = open;
}

void Environment::set_comment(const std::string &open, const std::string &close)
{
    d->lexer.commentOpen = open;
    d->lexer.commentClose = close;
}

void Environment::set_trim_blocks(bool trim_blocks)
{
    d->lexer.trimBlocks = trim_blocks;
}

void Environment::set_lstrip_blocks(bool lstrip_blocks)
{
    d->lexer.lstripBlocks = lstrip_blocks;
}

void Environment::set_html_autoescape(bool html_autoescape)
{
    d->render.htmlAutoescape = html_autoescape;
}

void Environment::set_throw_at_missing_includes(bool will_throw)
{
    d->render.throwAtMissingIncludes = will_throw;
}

void Environment::set_render_limits(const RenderLimits &limits)
{
    d->render.limits = limits;
}

const RenderLimits &Environment::render_limits() const
{
    return d->render.limits;
}

Template Environment::parse(std::string_view input)
{
    // Runs for each include the parser meets. A name that is already in the table, whether added
    // by include_template or by an earlier parse, is never loaded again, and without an include
    // callback nothing is loaded.
    auto onInclude = [this](const std::string &name) {
        if (d->templates.count(name) || !d->includeCallback)
            return;
        Template found = d->includeCallback(std::string(), name);
        // emplace leaves an existing entry under the same name unchanged.
        d->templates.emplace(name, std::move(found));
    };
    return Template(detail::parseTemplate(input, d->lexer, d->callbacks, onInclude));
}

std::string Environment::render(std::string_view input, const json &data)
{
    return render(parse(input), data);
}

std::string Environment::render(const Template &tmpl, const json &data)
{
    std::string result;
    // The output writes into result, which is returned once rendering has finished.
    detail::Output out(result);
    detail::renderTemplate(*tmpl.d, data, d->templates, d->render, out);
    return result;
}

std::ostream &Environment::render_to(std::ostream &os, const Template &tmpl, const json &data)
{
    detail::Output out(os);
    detail::renderTemplate(*tmpl.d, data, d->templates, d->render, out);
    // Flushed after rendering, so buffered text reaches the stream before it is returned. If
    // rendering throws, this flush is skipped.
    out.flush();
    return os;
}

std::ostream &Environment::render_to(std::ostream &os, const Template &tmpl, const json &data,
                                     const std::atomic<bool> &cancel)
{
    detail::Output out(os);
    // The cancel flag is passed through to the renderer; this overload collects no usage.
    detail::renderTemplate(*tmpl.d, data, d->templates, d->render, out, &cancel);
    out.flush();
    return os;
}

std::ostream &Environment::render_to(std::ostream &os, const Template &tmpl, const json &data, RenderUsage &usage,
                                     const std::atomic<bool> *cancel)
{
    detail::Output out(os);
    // cancel may be null here; usage is filled in by the renderer.
    detail::renderTemplate(*tmpl.d, data, d->templates, d->render, out, cancel, &usage);
    out.flush();
    return os;
}

void Environment::add_callback(const std::string &name, const CallbackFunction &callback)
{
    add_callback(name, -1, callback);
}

void Environment::add_callback(const std::string &name, int num_args, const CallbackFunction &callback)
{
    // Field order is function, procedure, print, printsString, filter; this overload sets only
    // function.
    d->addCallback(name, num_args, detail::Callback{callback, {}, {}, false, {}});
}

void Environment::add_callback(const std::string &name, int num_args, const CallbackFunction &callback,
                               const PrintFunction &print)
{
    d->addCallback(name, num_args, detail::Callback{callback, {}, print, false, {}});
}

void Environment::add_callback(const std::string &name, int num_args, const CallbackFunction &callback,
                               const PrintFunction &print, bool printsString, const StringFilterFunction &filter)
{
    d->addCallback(name, num_args, detail::Callback{callback, {}, print, printsString, filter});
}

void Environment::add_void_callback(const std::string &name, const VoidCallbackFunction &callback)
{
    add_void_callback(name, -1, callback);
}

void Environment::add_void_callback(const std::string &name, int num_args,
                                    const VoidCallbackFunction &callback)
{
    // Sets only procedure, so the callback produces no result.
    d->addCallback(name, num_args, detail::Callback{{}, callback, {}, false, {}});
}

void Environment::include_template(const std::string &name, const Template &tmpl)
{
    // Replaces any template already stored under this name, whether it was added here or loaded by
    // parse.
    d->templates.insert_or_assign(name, tmpl);
}

void Environment::set_include_callback(const IncludeCallback &callback)
{
    d->includeCallback = callback;
}

} // namespace tmpl
