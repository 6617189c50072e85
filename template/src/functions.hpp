// Values met while rendering, the operators and the built-in functions.
#pragma once

#include "ast.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace tmpl::detail {

// The result of an expression: a reference into the data (no copy of large
// strings) or a value of its own.
class Value
{
public:
    Value() = default;
    // Anything a json can be made of becomes an owned value.
    template <typename T>
        requires(!std::is_same_v<std::decay_t<T>, Value> && std::is_constructible_v<json, T>)
    Value(T &&value) : m_own(std::forward<T>(value)) // NOLINT: implicit on purpose
    {
    }
    static Value ref(const json &value)
    {
        Value v;
        v.m_ref = &value;
        return v;
    }
    // A literal: text the template's author wrote, which errors may quote whole.
    static Value written(const json &value)
    {
        Value v = ref(value);
        v.m_written = true;
        return v;
    }

    const json &operator*() const { return m_ref ? *m_ref : m_own; }
    const json *operator->() const { return m_ref ? m_ref : &m_own; }
    bool isRef() const { return m_ref != nullptr; }
    bool isWritten() const { return m_written; }

    // The value as an owned json, copied only when it is a reference.
    json take() { return m_ref ? *m_ref : std::move(m_own); }

    // A part of this value (an element or member), without copying when this is a reference.
    Value part(const json &element) const
    {
        if (!m_ref)
            return Value(json(element));
        return m_written ? written(element) : ref(element);
    }

private:
    const json *m_ref = nullptr;
    json m_own;
    bool m_written = false;
};

// A failing operator or built-in; the renderer adds the location.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Building past RenderLimits::built_nodes or built_bytes; the renderer adds
// what was building.
struct BudgetFailure : Failure
{
    using Failure::Failure;
};

// What one render has built so far. Without it a value stored into itself
// (`{% set a.b = a %}` again and again) doubles at each step and takes
// gigabytes within a few hundred steps and bytes of template. Only what is
// made counts: references into the data cost nothing.
class Budget
{
public:
    // Counting on from what earlier renders built, when they share the limits.
    explicit Budget(const RenderLimits &limits, std::size_t nodes = 0, std::size_t bytes = 0)
        : m_limits(limits)
        , m_nodes(limits.built_nodes ? std::min(nodes, limits.built_nodes) : 0)
        , m_bytes(limits.built_bytes ? std::min(bytes, limits.built_bytes) : 0)
    {
    }

    const RenderLimits &limits() const { return m_limits; }
    std::size_t nodes() const { return m_nodes; }
    std::size_t bytes() const { return m_bytes; }

    // Counts values about to be made; throws BudgetFailure when they do not fit.
    void spend(std::size_t nodes, std::size_t bytes);
    // Counts a copy of `value` (or `value` itself, just made). Its size is
    // measured only as far as the limits reach, so a huge value costs no
    // more than the limits to refuse.
    void spend(const json &value);

private:
    [[noreturn]] void exceeded(const char *what, std::size_t limit) const;

    const RenderLimits &m_limits;
    std::size_t m_nodes = 0;
    std::size_t m_bytes = 0;
};

std::optional<Op> findBuiltin(std::string_view name, std::size_t argc);
// The operator's sign or the built-in's name, for messages.
std::string_view opName(Op op);

bool truthy(const json &value);
json negate(const json &number);

// Refuse a string or list beyond the limits, before it is made.
void checkStringSize(const RenderLimits &limits, std::size_t size);
void checkListSize(const RenderLimits &limits, std::size_t size);

// Operators and built-ins over evaluated arguments. And, Or, Default, Exists
// and Super need the renderer and are not handled here. What they build stays
// within the size limits and is spent from the budget before it is made.
Value apply(Op op, Value *args, std::size_t argc, Budget &budget);

} // namespace tmpl::detail

namespace tmpl::detail {

// The text `{{ value }}` prints: a string's own text (no copy), numbers,
// true/false, nothing for null, compact JSON for arrays and objects.
// `scratch` holds the text when it is not the string itself.
std::string_view printed(const json &value, std::string &scratch);

} // namespace tmpl::detail
