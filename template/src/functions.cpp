#include "functions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tmpl::detail {

namespace {

struct Builtin
{
    std::string_view name;
    int argc;
    Op op;
};

constexpr Builtin Builtins[] = {
    {"upper", 1, Op::Upper},
    {"lower", 1, Op::Lower},
    {"capitalize", 1, Op::Capitalize},
    {"replace", 3, Op::Replace},
    {"length", 1, Op::Length},
    {"first", 1, Op::First},
    {"last", 1, Op::Last},
    {"sort", 1, Op::Sort},
    {"join", 2, Op::Join},
    {"range", 1, Op::Range},
    {"at", 2, Op::At},
    {"round", 2, Op::Round},
    {"divisibleBy", 2, Op::DivisibleBy},
    {"odd", 1, Op::Odd},
    {"even", 1, Op::Even},
    {"max", 1, Op::Max},
    {"min", 1, Op::Min},
    {"int", 1, Op::Int},
    {"float", 1, Op::Float},
    {"default", 2, Op::Default},
    {"exists", 1, Op::Exists},
    {"existsIn", 2, Op::ExistsIn},
    {"isBoolean", 1, Op::IsBoolean},
    {"isNumber", 1, Op::IsNumber},
    {"isInteger", 1, Op::IsInteger},
    {"isFloat", 1, Op::IsFloat},
    {"isObject", 1, Op::IsObject},
    {"isArray", 1, Op::IsArray},
    {"isString", 1, Op::IsString},
    {"super", 0, Op::Super},
    {"super", 1, Op::Super},
};

using Wide = __int128;

[[noreturn]] void wrongType(Op op, const char *expected)
{
    throw Failure("argument of '" + std::string(opName(op)) + "' must be " + expected);
}

Wide wide(const json &v)
{
    return v.is_number_unsigned() ? Wide(v.get<std::uint64_t>()) : Wide(v.get<std::int64_t>());
}

json fromWide(Wide v)
{
    if (v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max())
        return static_cast<std::int64_t>(v);
    if (v >= 0 && v <= std::numeric_limits<std::uint64_t>::max())
        return static_cast<std::uint64_t>(v);
    return static_cast<double>(v);
}

const std::string &needString(Op op, const json &v)
{
    if (!v.is_string())
        wrongType(op, "a string");
    return v.get_ref<const std::string &>();
}

double needNumber(Op op, const json &v)
{
    if (!v.is_number())
        wrongType(op, "a number");
    return v.get<double>();
}

// Floats this far from zero are beyond every integer a JSON value holds, yet within Wide.
constexpr double BeyondIntegers = 1.7e38;

// A float's integer part, cut towards zero; nullopt beyond the integers,
// infinite or NaN.
std::optional<Wide> integerPart(double d)
{
    const double whole = std::trunc(d);
    if (!(std::abs(whole) < BeyondIntegers))
        return std::nullopt;
    return static_cast<Wide>(whole);
}

std::optional<Wide> integerPart(const json &v)
{
    if (v.is_number_integer())
        return wide(v);
    return integerPart(v.get<double>());
}

// A value an error names. Data holds secrets, so a value of the data is
// quoted only when it is too short to be a piece of one, and otherwise
// described by its kind and size; a literal is the author's own text and is
// quoted whole. Strings are quoted, other values printed.
constexpr std::size_t ShortValue = 8;

std::string shown(const Value &v)
{
    const json &value = *v;
    std::string scratch;
    const std::string_view text = printed(value, scratch);
    if (v.isWritten() || text.size() < ShortValue)
        return value.is_string() ? "'" + std::string(text) + "'" : std::string(text);
    const std::string size = std::to_string(text.size());
    if (value.is_string())
        return "a string of " + size + " bytes";
    if (value.is_number_integer())
        return "an integer of " + std::to_string(text.size() - (text.front() == '-' ? 1 : 0)) + " digits";
    if (value.is_number_float())
        return "a float of " + size + " characters";
    return "a value of " + size + " bytes";
}

// ---- comparing values ----------------------------------------------------

using Order = std::partial_ordering;

// The order of kinds, as the JSON library has it: null < boolean < number <
// object < array < string < binary. A discarded value has no place (-1).
int kindRank(json::value_t kind)
{
    switch (kind) {
    case json::value_t::null: return 0;
    case json::value_t::boolean: return 1;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return 2;
    case json::value_t::object: return 3;
    case json::value_t::array: return 4;
    case json::value_t::string: return 5;
    case json::value_t::binary: return 6;
    default: return -1;
    }
}

// An integer against a float, exactly: by the float's integer part, then by
// its fraction. The JSON library casts instead, so 2^64 - 1 equals the float
// 2^64 and 2^53 + 1 the float 2^53.
Order compareToFloat(Wide i, double d)
{
    if (std::isnan(d))
        return Order::unordered;
    const std::optional<Wide> whole = integerPart(d);
    if (!whole)
        return d < 0 ? Order::greater : Order::less;
    if (i != *whole)
        return i <=> *whole;
    return 0.0 <=> d - std::trunc(d);
}

// Numbers by their values, whether signed, unsigned or float. The JSON
// library reads an unsigned number against a signed one as signed, so
// 2^64 - 1 would be -1 and less than 0.
Order compareNumbers(const json &a, const json &b)
{
    if (a.is_number_float() && b.is_number_float())
        return a.get<double>() <=> b.get<double>();
    if (a.is_number_integer() && b.is_number_integer())
        return wide(a) <=> wide(b);
    if (a.is_number_integer())
        return compareToFloat(wide(a), b.get<double>());
    return 0 <=> compareToFloat(wide(b), a.get<double>());
}

// Two values that are not both arrays or both objects, and not of one of
// the kinds compareScalars reads at once.
[[gnu::noinline]] Order compareOtherScalars(const json &a, const json &b)
{
    if (a.is_number() && b.is_number())
        return compareNumbers(a, b);
    const int rankA = kindRank(a.type());
    const int rankB = kindRank(b.type());
    if (rankA < 0 || rankB < 0)
        return Order::unordered;
    if (rankA != rankB)
        return rankA <=> rankB;
    switch (a.type()) {
    case json::value_t::boolean: return a.get<bool>() <=> b.get<bool>();
    case json::value_t::binary:
        return static_cast<const std::vector<std::uint8_t> &>(a.get_binary())
               <=> static_cast<const std::vector<std::uint8_t> &>(b.get_binary());
    default: return Order::equivalent; // null
    }
}

// Two values that are not both arrays or both objects. Values of one kind
// are read where they stand, in the caller's own code: most comparisons are
// of these, sorting makes millions, and the walk of two containers one per
// member.
[[gnu::always_inline]] inline Order compareScalars(const json &a, const json &b)
{
    if (a.type() == b.type()) {
        switch (a.type()) {
        case json::value_t::number_integer:
            return *a.get_ptr<const json::number_integer_t *>() <=> *b.get_ptr<const json::number_integer_t *>();
        case json::value_t::number_unsigned:
            return *a.get_ptr<const json::number_unsigned_t *>() <=> *b.get_ptr<const json::number_unsigned_t *>();
        case json::value_t::number_float:
            return *a.get_ptr<const json::number_float_t *>() <=> *b.get_ptr<const json::number_float_t *>();
        case json::value_t::string:
            return *a.get_ptr<const json::string_t *>() <=> *b.get_ptr<const json::string_t *>();
        default:
            break;
        }
    }
    return compareOtherScalars(a, b);
}

// Two arrays or two objects, walked as compareValues says. Apart from it,
// so that the path of two scalars stays short. Where only equality is asked,
// keys only match or not.
template <bool EqualityOnly>
[[gnu::noinline]] Order compareContainers(const json &a, const json &b)
{
    // The containers' own iterators, not the JSON library's, which ask for
    // the kind of value at every step.
    struct Walk
    {
        bool object;
        json::object_t::const_iterator ox, oxEnd, oy, oyEnd;
        json::array_t::const_iterator ax, axEnd, ay, ayEnd;
    };
    const auto start = [](const json &x, const json &y) {
        if (x.is_object()) {
            const auto &xs = *x.get_ptr<const json::object_t *>();
            const auto &ys = *y.get_ptr<const json::object_t *>();
            return Walk{true, xs.begin(), xs.end(), ys.begin(), ys.end(), {}, {}, {}, {}};
        }
        const auto &xs = *x.get_ptr<const json::array_t *>();
        const auto &ys = *y.get_ptr<const json::array_t *>();
        return Walk{false, {}, {}, {}, {}, xs.begin(), xs.end(), ys.begin(), ys.end()};
    };
    const auto next = [](Walk &w) {
        if (w.object)
            ++w.ox, ++w.oy;
        else
            ++w.ax, ++w.ay;
    };
    Walk walk = start(a, b);
    std::vector<Walk> outer;
    while (true) {
        const bool xEnded = walk.object ? walk.ox == walk.oxEnd : walk.ax == walk.axEnd;
        const bool yEnded = walk.object ? walk.oy == walk.oyEnd : walk.ay == walk.ayEnd;
        if (xEnded || yEnded) {
            if (!xEnded)
                return Order::greater;
            if (!yEnded)
                return Order::less;
            if (outer.empty())
                return Order::equivalent;
            walk = outer.back();
            outer.pop_back();
            continue;
        }
        // Compared where they stand, moved past only when they are equal:
        // containers that differ early cost no more than that.
        if (walk.object) {
            if constexpr (EqualityOnly) {
                if (walk.ox->first != walk.oy->first)
                    return Order::unordered;
            } else if (const Order order = walk.ox->first <=> walk.oy->first; order != 0) {
                return order;
            }
        }
        const json &x = walk.object ? walk.ox->second : *walk.ax;
        const json &y = walk.object ? walk.oy->second : *walk.ay;
        if (x.is_structured() && x.type() == y.type()) {
            next(walk);
            outer.push_back(walk);
            walk = start(x, y);
            continue;
        }
        if (const Order order = compareScalars(x, y); order != 0)
            return order;
        next(walk);
    }
}

// The order of two values, as the JSON library orders them but with numbers
// compared exactly, also inside arrays and objects: element by element, an
// object's members key first, the shorter first where one ends. NaN is
// unordered, so only `!=` holds for it. The containers around the ones being
// walked wait in a list, not on the stack: a value may nest as deeply as it is
// large. That list is only made for containers inside containers.
Order compareValues(const json &a, const json &b)
{
    if (!a.is_structured() || a.type() != b.type())
        return compareScalars(a, b);
    return compareContainers<false>(a, b);
}

// Whether compareValues would find a and b equivalent, without ordering them.
// Objects of different sizes differ; members are compared where they stand,
// so objects that differ early cost what their first members do, and only a
// member that is itself a container takes the walk.
bool equalValues(const json &a, const json &b)
{
    if (!a.is_structured() || a.type() != b.type())
        return compareScalars(a, b) == 0;
    if (a.is_object()) {
        const auto &xs = *a.get_ptr<const json::object_t *>();
        const auto &ys = *b.get_ptr<const json::object_t *>();
        if (xs.size() != ys.size())
            return false;
        for (auto x = xs.begin(), y = ys.begin(); x != xs.end(); ++x, ++y) {
            if (x->first != y->first)
                return false;
            if (x->second.is_structured() && x->second.type() == y->second.type())
                return compareContainers<true>(a, b) == 0;
            if (compareScalars(x->second, y->second) != 0)
                return false;
        }
        return true;
    }
    return compareContainers<true>(a, b) == 0;
}

bool lessThan(const json &a, const json &b)
{
    return compareValues(a, b) < 0;
}

bool isFinite(const json &number)
{
    return !number.is_number_float() || std::isfinite(number.get<double>());
}

// A number as an integer, a float cut towards zero, as inja reads the
// argument of range: `range(2.5)` is `[0, 1]`. Floats beyond the integers
// stay beyond them; infinity and NaN have no integer part.
Wide truncated(Op op, const json &v)
{
    const double d = needNumber(op, v);
    if (auto i = integerPart(v))
        return *i;
    if (!std::isfinite(d))
        wrongType(op, "a finite number");
    return d < 0 ? static_cast<Wide>(-BeyondIntegers) : static_cast<Wide>(BeyondIntegers);
}

// The index of at, taken as inja takes it: a float by its integer part, a
// boolean as 1 or 0. `at(names, 1.5)` and `at(names, true)` are the second name.
Wide needInteger(Op op, const json &v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    return truncated(op, v);
}

// odd and even of a float look at its integer part, as inja does: `odd(2.5)` is false.
bool isOdd(Op op, const json &v)
{
    if (v.is_number_integer())
        return wide(v) % 2 != 0;
    const double d = std::trunc(needNumber(op, v));
    if (!std::isfinite(d))
        wrongType(op, "a finite number");
    return std::fmod(d, 2.0) != 0;
}

const json &needArray(Op op, const json &v)
{
    if (!v.is_array())
        wrongType(op, "an array");
    return v;
}

// first, last, max and min walk a list, an object's values, or a single
// value as a list of itself, as inja does. Nothing to walk is an error.
const json &needElements(Op op, const json &v)
{
    if (v.is_null() || (v.is_array() && v.empty()) || (v.is_object() && v.empty())) {
        const char *what = v.is_null() ? "null" : v.is_array() ? "an empty array" : "an empty object";
        throw Failure("argument of '" + std::string(opName(op)) + "' is " + what);
    }
    return v;
}

bool isZero(const std::optional<Wide> &integer)
{
    return integer && *integer == 0;
}

// An integral float beyond the integers modulo an integer (not 0), exactly,
// with the float's sign: the float is its 53-bit mantissa doubled some
// hundred times, and so is the remainder. fmod would need the integer as a
// float, which rounds one past 2^53.
Wide floatRemainder(double x, Wide n)
{
    using Unsigned = unsigned __int128;
    int exponent = 0;
    const double mantissa = std::frexp(std::abs(x), &exponent);
    const auto modulus = static_cast<Unsigned>(n < 0 ? -n : n);
    auto r = static_cast<Unsigned>(std::ldexp(mantissa, 53)) % modulus;
    for (int i = 53; i < exponent; ++i)
        r = r * 2 % modulus;
    return x < 0 ? -static_cast<Wide>(r) : static_cast<Wide>(r);
}

// The remainder of a's integer part by b's (finite, b's not 0), exactly,
// with a's sign. Beyond the 64-bit integers it is a float of an integer.
json remainder(const json &a, const json &b)
{
    const std::optional<Wide> x = integerPart(a);
    const std::optional<Wide> y = integerPart(b);
    if (x && y)
        return fromWide(*x % *y);
    const double dividend = std::trunc(a.get<double>());
    const double divisor = std::trunc(b.get<double>());
    if (x) // the divisor is beyond every integer
        return fromWide(*x);
    if (y)
        return fromWide(floatRemainder(dividend, *y));
    // Both beyond the integers: fmod of integral floats is exact.
    const double r = std::fmod(dividend, divisor);
    if (const std::optional<Wide> i = integerPart(r))
        return fromWide(*i);
    return r;
}

// `%` works on the integer parts and gives an integer, as inja does:
// `7.5 % 2` is 1, `-7.5 % 2` is -1, and `5 % 0.5` divides by zero. Infinity
// and NaN have no integer part.
json modulo(const json &a, const json &b)
{
    if (!isFinite(a) || !isFinite(b))
        throw Failure("operands of '%' must be finite numbers");
    if (isZero(integerPart(b)))
        throw Failure("division by zero");
    return remainder(a, b);
}

// Whether b divides a, on their integer parts as inja reads them. Both must
// be finite numbers whatever the divisor, though inja takes a boolean where
// it is 0 (`divisibleBy(true, 0.5)`). Nothing divides by 0, in inja neither:
// `divisibleBy(4, 0.5)` is false.
bool divisible(const json &a, const json &b)
{
    needNumber(Op::DivisibleBy, a);
    needNumber(Op::DivisibleBy, b);
    if (!isFinite(a) || !isFinite(b))
        wrongType(Op::DivisibleBy, "a finite number");
    if (isZero(integerPart(b)))
        return false;
    return !truthy(remainder(a, b));
}

json arithmetic(Op op, const json &a, const json &b)
{
    if (!a.is_number() || !b.is_number()) {
        throw Failure("operands of '" + std::string(opName(op)) + "' must be numbers, got " + a.type_name()
                      + " and " + b.type_name());
    }
    const bool integers = a.is_number_integer() && b.is_number_integer();
    switch (op) {
    case Op::Add:
        if (integers)
            return fromWide(wide(a) + wide(b));
        return a.get<double>() + b.get<double>();
    case Op::Subtract:
        if (integers)
            return fromWide(wide(a) - wide(b));
        return a.get<double>() - b.get<double>();
    case Op::Multiply:
        if (integers) {
            Wide r = 0;
            if (!__builtin_mul_overflow(wide(a), wide(b), &r))
                return fromWide(r);
        }
        return a.get<double>() * b.get<double>();
    case Op::Divide:
        if (b.get<double>() == 0)
            throw Failure("division by zero");
        return a.get<double>() / b.get<double>();
    case Op::Modulo:
        return modulo(a, b);
    case Op::Power: {
        if (integers && wide(b) >= 0) {
            Wide result = 1;
            Wide base = wide(a);
            bool overflow = false;
            for (Wide e = wide(b); e > 0 && !overflow; e >>= 1) {
                if (e & 1)
                    overflow = __builtin_mul_overflow(result, base, &result);
                if (e > 1 && !overflow)
                    overflow = __builtin_mul_overflow(base, base, &base);
            }
            if (!overflow && result >= std::numeric_limits<std::int64_t>::min()
                && result <= std::numeric_limits<std::uint64_t>::max())
                return fromWide(result);
        }
        // Infinity or NaN would print as nothing: a wrong value nobody sees.
        const double result = std::pow(a.get<double>(), b.get<double>());
        if (std::isinf(result))
            throw Failure("result of '^' overflows");
        if (std::isnan(result))
            throw Failure("result of '^' is not a number");
        return result;
    }
    default:
        return nullptr;
    }
}

json add(const json &a, const json &b, Budget &budget)
{
    if (a.is_string() && b.is_string()) {
        const auto &x = a.get_ref<const std::string &>();
        const auto &y = b.get_ref<const std::string &>();
        checkStringSize(budget.limits(), x.size() + y.size());
        budget.spend(1, x.size() + y.size());
        std::string joined;
        joined.reserve(x.size() + y.size());
        joined.append(x).append(y);
        return joined;
    }
    if (a.is_array() && b.is_array()) {
        checkListSize(budget.limits(), a.size() + b.size());
        budget.spend(a);
        budget.spend(b);
        json joined = a;
        joined.insert(joined.end(), b.begin(), b.end());
        return joined;
    }
    return arithmetic(Op::Add, a, b);
}

// `x in y`: x is an element of a list or a value of an object; a single
// value (a string too) contains only itself, null nothing. So "image" is not
// in "image/png".
bool contains(const json &needle, const json &haystack)
{
    const auto isNeedle = [&needle](const json &item) { return equalValues(needle, item); };
    if (haystack.is_array() || haystack.is_object())
        return std::any_of(haystack.begin(), haystack.end(), isNeedle);
    if (haystack.is_null())
        return false;
    return isNeedle(haystack);
}

std::string changeCase(const std::string &s, Op op, Budget &budget)
{
    checkStringSize(budget.limits(), s.size());
    budget.spend(1, s.size());
    std::string result = s;
    for (std::size_t i = 0; i < result.size(); ++i) {
        char &c = result[i];
        const bool up = op == Op::Upper || (op == Op::Capitalize && i == 0);
        if (up && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!up && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Occurrences of `from` (not empty) in `s`, left to right without overlap.
std::size_t occurrences(std::string_view s, std::string_view from)
{
    if (from.size() == 1)
        return static_cast<std::size_t>(std::count(s.begin(), s.end(), from[0]));
    std::size_t count = 0;
    for (std::size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, at + from.size()))
        ++count;
    return count;
}

json replaceAll(const std::string &s, const std::string &from, const std::string &to, Budget &budget)
{
    if (from.empty()) {
        checkStringSize(budget.limits(), s.size());
        budget.spend(1, s.size());
        return s;
    }
    const std::size_t count = occurrences(s, from);
    // Sizes of strings in memory: the product cannot overflow unless the limit is off.
    const std::size_t size = s.size() - count * from.size() + count * to.size();
    checkStringSize(budget.limits(), size);
    budget.spend(1, size);
    // Written in place, a letter at a time where one letter is replaced: a
    // text of nothing but that letter would otherwise cost a call per letter.
    std::string result(size, '\0');
    char *out = result.data();
    if (from.size() == 1) {
        const char letter = from[0];
        for (const char c : s) {
            if (c != letter) {
                *out++ = c;
                continue;
            }
            for (const char t : to)
                *out++ = t;
        }
        return result;
    }
    std::size_t start = 0;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, start)) {
        out = std::copy(s.data() + start, s.data() + at, out);
        out = std::copy(to.begin(), to.end(), out);
        start = at + from.size();
    }
    std::copy(s.data() + start, s.data() + s.size(), out);
    return result;
}

// Walks a list, an object's values, or a single value as a list of itself
// (null as an empty list), as inja does: `{{ name | join(",") }}` is the name.
// The result's size is known before it is made: a first walk measures the
// pieces (strings where they stand, other values printed and dropped), the
// second prints them into the result.
json joined(const json &list, const std::string &separator, Budget &budget)
{
    std::string scratch;
    // Unlike printing, a null element reads "null" here.
    const auto text = [&scratch](const json &item) {
        return item.is_null() ? std::string_view("null") : printed(item, scratch);
    };
    std::size_t size = 0;
    bool first = true;
    for (const json &item : list) {
        size += (first ? 0 : separator.size()) + text(item).size();
        checkStringSize(budget.limits(), size);
        first = false;
    }
    budget.spend(1, size);
    std::string result;
    result.reserve(size);
    first = true;
    for (const json &item : list) {
        if (!first)
            result.append(separator);
        result.append(text(item));
        first = false;
    }
    return result;
}

// The digits of round, a float by its integer part, as inja reads them; it
// reads them as an int, so past that range it has no result.
int roundingDigits(const Value &v)
{
    const Wide digits = truncated(Op::Round, *v);
    if (digits < std::numeric_limits<int>::min() || digits > std::numeric_limits<int>::max())
        throw Failure("digits of 'round' out of range: " + shown(v));
    return static_cast<int>(digits);
}

json rounded(const json &x, int digits)
{
    if (digits == 0 && x.is_number_integer())
        return x; // itself, also past 2^63, where a float would round it
    const double d = needNumber(Op::Round, x);
    if (digits == 0) {
        const double r = std::round(d);
        if (std::abs(r) < 9.2e18)
            return static_cast<std::int64_t>(r);
        return r;
    }
    const double factor = std::pow(10.0, static_cast<double>(std::clamp(digits, -400, 400)));
    return std::round(d * factor) / factor;
}

// Reads the number at the start of a text, as the C library's stoi/stod do.
json parsedNumber(Op op, const Value &v)
{
    const std::string &text = needString(op, *v);
    std::size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r'))
        ++p;
    std::size_t q = p + (p < text.size() && text[p] == '+' ? 1 : 0);
    const char *first = text.data() + q;
    const char *last = text.data() + text.size();
    if (op == Op::Int) {
        std::int64_t i = 0;
        if (auto r = std::from_chars(first, last, i); r.ec == std::errc())
            return i;
    } else {
        double d = 0;
        if (auto r = std::from_chars(first, last, d); r.ec == std::errc())
            return d;
    }
    throw Failure("cannot convert to a number: " + shown(v));
}

} // namespace

std::string_view opName(Op op)
{
    switch (op) {
    case Op::Add: return "+";
    case Op::Subtract: return "-";
    case Op::Multiply: return "*";
    case Op::Divide: return "/";
    case Op::Modulo: return "%";
    case Op::Power: return "^";
    case Op::In: return "in";
    default: break;
    }
    for (const Builtin &b : Builtins) {
        if (b.op == op)
            return b.name;
    }
    return "?";
}

void checkStringSize(const RenderLimits &limits, std::size_t size)
{
    if (limits.string_size && size > limits.string_size)
        throw Failure("string size limit of " + std::to_string(limits.string_size) + " bytes exceeded");
}

void checkListSize(const RenderLimits &limits, std::size_t size)
{
    if (limits.list_size && size > limits.list_size)
        throw Failure("list size limit of " + std::to_string(limits.list_size) + " elements exceeded");
}

void Budget::exceeded(const char *what, std::size_t limit) const
{
    throw BudgetFailure("built value limit of " + std::to_string(limit) + " " + what + " exceeded");
}

void Budget::spend(std::size_t nodes, std::size_t bytes)
{
    // The counts never pass a limit that is on, so the room left is exact.
    if (m_limits.built_nodes && nodes > m_limits.built_nodes - m_nodes)
        exceeded("nodes", m_limits.built_nodes);
    if (m_limits.built_bytes && bytes > m_limits.built_bytes - m_bytes)
        exceeded("bytes", m_limits.built_bytes);
    if (m_limits.built_nodes)
        m_nodes += nodes;
    if (m_limits.built_bytes)
        m_bytes += bytes;
}

void Budget::spend(const json &value)
{
    if (!m_limits.built_nodes && !m_limits.built_bytes && !m_limits.value_depth)
        return;
    const std::size_t nodeRoom = m_limits.built_nodes ? m_limits.built_nodes - m_nodes : SIZE_MAX;
    const std::size_t byteRoom = m_limits.built_bytes ? m_limits.built_bytes - m_bytes : SIZE_MAX;
    const std::size_t depthLimit = m_limits.value_depth ? m_limits.value_depth : SIZE_MAX;
    std::size_t nodes = 0;
    std::size_t bytes = 0;
    // Counts one value met in the walk, at the nesting of the containers
    // around it; containers wait in `pending` to be opened. No recursion: a
    // value may be nested as deeply as it is large.
    std::vector<std::pair<const json *, std::size_t>> pending;
    const auto count = [&](const json &v, std::size_t depth) {
        if (++nodes > nodeRoom)
            exceeded("nodes", m_limits.built_nodes);
        if (v.is_string()) {
            bytes += v.get_ref<const std::string &>().size();
        } else if (v.is_binary()) {
            bytes += v.get_binary().size();
        } else if (v.is_array() || v.is_object()) {
            if (depth + 1 > depthLimit)
                throw BudgetFailure("value nesting limit of " + std::to_string(depthLimit) + " levels exceeded");
            if (!v.empty())
                pending.emplace_back(&v, depth + 1);
        }
        if (bytes > byteRoom)
            exceeded("bytes", m_limits.built_bytes);
    };
    count(value, 0);
    while (!pending.empty()) {
        const auto [container, depth] = pending.back();
        pending.pop_back();
        if (container->size() > nodeRoom - nodes)
            exceeded("nodes", m_limits.built_nodes);
        for (auto it = container->begin(); it != container->end(); ++it) {
            if (container->is_object())
                bytes += it.key().size();
            count(*it, depth);
        }
    }
    spend(nodes, bytes);
}

std::optional<Op> findBuiltin(std::string_view name, std::size_t argc)
{
    for (const Builtin &b : Builtins) {
        if (b.name == name && static_cast<std::size_t>(b.argc) == argc)
            return b.op;
    }
    return std::nullopt;
}

bool truthy(const json &value)
{
    switch (value.type()) {
    case json::value_t::boolean: return value.get<bool>();
    case json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float: return value.get<double>() != 0;
    case json::value_t::string: return true;
    case json::value_t::array:
    case json::value_t::object: return !value.empty();
    default: return false;
    }
}

json negate(const json &number)
{
    if (number.is_number_integer())
        return fromWide(-wide(number));
    if (number.is_number_float())
        return -number.get<double>();
    wrongType(Op::Subtract, "a number");
}

std::string_view printed(const json &value, std::string &scratch)
{
    scratch.clear();
    switch (value.type()) {
    case json::value_t::string:
        return value.get_ref<const std::string &>();
    case json::value_t::null:
    case json::value_t::discarded:
        return {};
    case json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
        char buffer[24];
        auto r = value.is_number_unsigned()
                     ? std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>())
                     : std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>());
        scratch.assign(buffer, r.ptr);
        return scratch;
    }
    case json::value_t::number_float: {
        // The JSON library's own shortest form, which keeps a point or
        // exponent ("1000.0"), without the cost of a serializer per number.
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return "null";
        char buffer[64];
        scratch.assign(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, d));
        return scratch;
    }
    default:
        // Strings that are not UTF-8 must not make printing fail.
        scratch = value.dump(-1, ' ', false, json::error_handler_t::replace);
        return scratch;
    }
}

Value apply(Op op, Value *args, std::size_t argc, Budget &budget)
{
    const RenderLimits &limits = budget.limits();
    const json &a = *args[0];
    const json &b = argc > 1 ? *args[1] : a;
    switch (op) {
    case Op::Not: return !truthy(a);
    case Op::In: return contains(a, b);
    case Op::Equal: return equalValues(a, b);
    case Op::NotEqual: return !equalValues(a, b);
    case Op::Less: return compareValues(a, b) < 0;
    case Op::LessEqual: return compareValues(a, b) <= 0;
    case Op::Greater: return compareValues(a, b) > 0;
    case Op::GreaterEqual: return compareValues(a, b) >= 0;
    case Op::Add: return add(a, b, budget);
    case Op::Subtract:
    case Op::Multiply:
    case Op::Divide:
    case Op::Modulo:
    case Op::Power: return arithmetic(op, a, b);

    case Op::Upper:
    case Op::Lower:
    case Op::Capitalize: return changeCase(needString(op, a), op, budget);
    case Op::Replace:
        return replaceAll(needString(op, a), needString(op, b), needString(op, *args[2]), budget);
    case Op::Length:
        // Null has length 0 and any other single value 1, as in inja.
        if (a.is_string())
            return a.get_ref<const std::string &>().size();
        return a.size();
    case Op::First: return args[0].part(*needElements(op, a).begin());
    case Op::Last: return args[0].part(*std::prev(needElements(op, a).end()));
    case Op::Sort: {
        checkListSize(limits, needArray(op, a).size());
        if (args[0].isRef())
            budget.spend(a); // the sorted copy
        json sorted = args[0].take();
        // stable_sort stays in bounds even when NaN breaks the ordering.
        std::stable_sort(sorted.begin(), sorted.end(), lessThan);
        return sorted;
    }
    case Op::Join:
        return joined(a, needString(op, b), budget);
    case Op::Range: {
        const Wide n = std::max<Wide>(truncated(op, a), 0);
        const auto size = static_cast<std::size_t>(std::min<Wide>(n, std::numeric_limits<std::size_t>::max()));
        checkListSize(limits, size);
        budget.spend(size < SIZE_MAX ? size + 1 : size, 0);
        json list = json::array();
        try {
            list.get_ref<json::array_t &>().reserve(size);
        } catch (const std::exception &) {
            throw Failure("range does not fit in memory: " + shown(args[0]));
        }
        for (Wide i = 0; i < n; ++i)
            list.push_back(static_cast<std::int64_t>(i));
        return list;
    }
    case Op::At:
        if (a.is_object()) {
            const std::string &key = needString(op, b);
            auto it = a.find(key);
            if (it == a.end())
                throw Failure("key not found: " + shown(args[1]));
            return args[0].part(*it);
        }
        if (a.is_array()) {
            const Wide i = needInteger(op, b);
            if (i < 0 || i >= static_cast<Wide>(a.size()))
                throw Failure("index out of range: " + shown(args[1]));
            return args[0].part(a[static_cast<std::size_t>(i)]);
        }
        wrongType(op, "an array or object");
    case Op::Round: return rounded(a, roundingDigits(args[1]));
    case Op::DivisibleBy: return divisible(a, b);
    case Op::Odd: return isOdd(op, a);
    case Op::Even: return !isOdd(op, a);
    case Op::Max:
    case Op::Min: {
        const json &list = needElements(op, a);
        auto it = op == Op::Max ? std::max_element(list.begin(), list.end(), lessThan)
                                : std::min_element(list.begin(), list.end(), lessThan);
        return args[0].part(*it);
    }
    case Op::Int:
        // A number is taken as itself, a float by its integer part: a float
        // beyond the 64-bit integers stays one, as `*` makes it.
        if (a.is_number_integer())
            return args[0];
        if (a.is_number_float()) {
            if (!isFinite(a))
                wrongType(op, "a finite number");
            if (const std::optional<Wide> i = integerPart(a))
                return fromWide(*i);
            return std::trunc(a.get<double>());
        }
        return parsedNumber(op, args[0]);
    case Op::Float:
        if (a.is_number())
            return a.get<double>();
        return parsedNumber(op, args[0]);
    case Op::ExistsIn:
        return a.is_object() && a.contains(needString(op, b));
    case Op::IsBoolean: return a.is_boolean();
    case Op::IsNumber: return a.is_number();
    case Op::IsInteger: return a.is_number_integer();
    case Op::IsFloat: return a.is_number_float();
    case Op::IsObject: return a.is_object();
    case Op::IsArray: return a.is_array();
    case Op::IsString: return a.is_string();
    default:
        throw Failure("operator not handled here");
    }
}

} // namespace tmpl::detail
