// JSON read from outside (replies, rendered text) within bounds on its shape.
// Printing, comparing, copying and converting a value recurse once per level
// of nesting, so a value nested without bound would overflow the stack of
// whoever walks it; the parser itself does not recurse. Qt-free: the template
// fuzzer reads JSON the same way.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace BoundedJson {

// Far above real replies (a few levels deep), far below what a walk of the
// value takes of a thread's stack.
inline constexpr std::size_t kMaxDepth = 500;

// A document past a bound: it may well be JSON, but it is not taken.
struct LimitExceeded : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
struct TooDeep : LimitExceeded
{
    using LimitExceeded::LimitExceeded;
};
struct TooManyValues : LimitExceeded
{
    using LimitExceeded::LimitExceeded;
};

namespace detail {

// The library's errors quote the text they failed on ("last read: '…'",
// "number overflow parsing '…'"): a piece of a reply, which may repeat a
// secret of the request. These keep their id and where they happened, line
// and column or byte, and lose the quote.
inline nlohmann::json::parse_error WithoutExcerpt(std::size_t position, const std::string &token,
                                                  const nlohmann::json::parse_error &e)
{
    // "[json.exception.parse_error.101] parse error at line L, column C: <message>; last read: '<token>'…"
    std::string what = e.what();
    const std::string excerpt = "; last read: '" + token + "'";
    const std::size_t quote = what.find(excerpt);
    if (quote == std::string::npos)
        return e;
    what.erase(quote, excerpt.size());
    std::size_t line = 0;
    std::size_t column = 0;
    int consumed = 0;
    const std::size_t at = what.find(" at line ");
    if (at != std::string::npos
        && std::sscanf(what.c_str() + at, " at line %zu, column %zu: %n", &line, &column, &consumed) == 2
        && consumed > 0 && line > 0) {
        return nlohmann::json::parse_error::create(e.id, nlohmann::detail::position_t{position, column, line - 1},
                                                   what.substr(at + std::size_t(consumed)), nullptr);
    }
    const std::size_t message = what.find(": ");
    return nlohmann::json::parse_error::create(e.id, position, what.substr(message == std::string::npos ? 0 : message + 2),
                                               nullptr);
}

inline nlohmann::json::out_of_range WithoutExcerpt(std::size_t position, const std::string &,
                                                   const nlohmann::json::out_of_range &e)
{
    if (e.id != 406) // number overflow: the only one that quotes
        return e;
    return nlohmann::json::out_of_range::create(e.id, "number overflow at byte " + std::to_string(position), nullptr);
}

// The library's own document builder, with the bounds checked on the way.
class BoundedSax
{
public:
    using json = nlohmann::json;

    BoundedSax(json &root, bool allowExceptions, std::size_t maxValues, std::size_t maxDepth)
        : m_dom(root, allowExceptions)
        , m_maxValues(maxValues)
        , m_maxDepth(maxDepth)
    {
    }

    bool null() { return value() && m_dom.null(); }
    bool boolean(bool v) { return value() && m_dom.boolean(v); }
    bool number_integer(json::number_integer_t v) { return value() && m_dom.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value() && m_dom.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t &text) { return value() && m_dom.number_float(v, text); }
    bool string(json::string_t &v) { return value() && m_dom.string(v); }
    bool binary(json::binary_t &v) { return value() && m_dom.binary(v); }
    bool start_object(std::size_t size) { return enter() && m_dom.start_object(size); }
    bool key(json::string_t &v) { return m_dom.key(v); }
    bool end_object() { return leave() && m_dom.end_object(); }
    bool start_array(std::size_t size) { return enter() && m_dom.start_array(size); }
    bool end_array() { return leave() && m_dom.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string &token, const Exception &e)
    {
        return m_dom.parse_error(position, token, WithoutExcerpt(position, token, e));
    }
    bool is_errored() const { return m_dom.is_errored(); }

private:
    bool value()
    {
        if (m_maxValues && ++m_values > m_maxValues)
            throw TooManyValues("JSON of more than " + std::to_string(m_maxValues) + " values");
        return true;
    }
    bool enter()
    {
        if (++m_depth > m_maxDepth)
            throw TooDeep("JSON nested deeper than " + std::to_string(m_maxDepth)
                                + " levels, the most the program reads");
        return value();
    }
    bool leave()
    {
        --m_depth;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> m_dom;
    const std::size_t m_maxValues;
    const std::size_t m_maxDepth;
    std::size_t m_values = 0;
    std::size_t m_depth = 0;
};

} // namespace detail

// What json::parse(text, nullptr, allowExceptions, false) gives (no comments;
// without exceptions a text that is not JSON gives a discarded value), except
// that a document nested deeper than maxDepth arrays and objects throws
// TooDeep, and one of more than maxValues values (0: any number)
// TooManyValues, either way.
inline nlohmann::json Parse(std::string_view text, bool allowExceptions = true, std::size_t maxValues = 0,
                            std::size_t maxDepth = kMaxDepth)
{
    nlohmann::json result;
    detail::BoundedSax sax(result, allowExceptions, maxValues, maxDepth);
    const bool parsed = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &sax,
                                                  nlohmann::json::input_format_t::json, true, false);
    if (!parsed || sax.is_errored())
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return result;
}

} // namespace BoundedJson
