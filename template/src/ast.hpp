// The parsed form of a template: a tree of statements over expression trees.
// Built once by the parser and read-only afterwards, so one parsed template
// may be rendered by several threads at once.
#pragma once

#include "tmpl/tmpl.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tmpl::detail {

// How deeply expressions, statements, includes and blocks may nest. Keeps
// hostile input from exhausting the stack (also on 1 MB Windows stacks).
inline constexpr int MaxNesting = 96;
// Height of one expression tree; long chains like `a + b + ... + z` count too.
inline constexpr int MaxExpressionDepth = 256;

struct Callback
{
    CallbackFunction function;     // set for a callback with a result
    VoidCallbackFunction procedure; // set for a void callback
    PrintFunction print;            // may be set beside function: prints its result without making it
    bool printsString = false;      // the result is always a string, written by print
    StringFilterFunction filter;    // prints the result over a string argument given in pieces
};

enum class Op : std::uint8_t {
    // operators
    Not, And, Or, In, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,
    Add, Subtract, Multiply, Divide, Modulo, Power,
    // built-in functions
    Upper, Lower, Capitalize, Replace, Length, First, Last, Sort, Join, Range, At,
    Round, DivisibleBy, Odd, Even, Max, Min, Int, Float, Default, Exists, ExistsIn,
    IsBoolean, IsNumber, IsInteger, IsFloat, IsObject, IsArray, IsString, Super,
};

// Names with a meaning inside loops, recognised once when parsing.
enum class LoopName : std::uint8_t { None, Loop, Parent, Index, Index1, IsFirst, IsLast };

// One segment of a dotted path; `index` is set when the segment is a number.
struct PathSegment
{
    std::string key;
    std::size_t index = NoIndex;
    LoopName loopName = LoopName::None;
    static constexpr std::size_t NoIndex = static_cast<std::size_t>(-1);
};
using Path = std::vector<PathSegment>;

struct Expr
{
    enum class Kind : std::uint8_t {
        Literal,  // literal
        Variable, // path, name; fallback: zero-argument callback
        Member,   // args[0] followed by path
        Array,    // args
        Object,   // keys, args
        Call,     // op, args (operators and built-ins)
        Callback, // callback, args
    };

    Kind kind = Kind::Literal;
    Op op = Op::Not;
    std::size_t pos = 0; // byte offset into the template text
    int depth = 1;       // height of this tree, bounded by MaxExpressionDepth
    json literal;
    std::string name; // variable or function name, for messages
    Path path;
    std::vector<std::string> keys;
    std::vector<std::unique_ptr<Expr>> args;
    std::shared_ptr<const Callback> callback;
};
using ExprPtr = std::unique_ptr<Expr>;

struct Node;
using Block = std::vector<Node>;

struct Node
{
    enum class Kind : std::uint8_t {
        Text,     // textBegin, textLength
        Print,    // expr (null: `{{ }}`)
        If,       // conditions, bodies (one more body when there is an else)
        For,      // name (value), name2 (key, may be empty), expr, bodies[0]
        Set,      // path, name, expr
        Include,  // name
        Extends,  // name
        BlockDef, // name, bodies[0]
    };

    Kind kind = Kind::Text;
    std::size_t pos = 0;
    std::size_t textBegin = 0;
    std::size_t textLength = 0;
    ExprPtr expr;
    std::vector<ExprPtr> conditions;
    std::vector<Block> bodies;
    std::string name;
    std::string name2;
    Path path;
};

struct TemplateData
{
    std::string content;
    Block root;
    std::map<std::string, const Block *, std::less<>> blocks; // block name -> body

    SourceLocation location(std::size_t pos) const;
};

} // namespace tmpl::detail
