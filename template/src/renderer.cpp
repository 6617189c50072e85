#include "renderer.hpp"

#include "functions.hpp"
#include "parser.hpp"

#include <algorithm>
#include <deque>
#include <optional>

namespace tmpl::detail {

// Renders with the data by reference: variables resolve to pointers into the
// data, loop variables to pointers into the list, and strings are written
// straight into the output.
class Renderer
{
public:
    Renderer(const json &data, const TemplateTable &templates, const RenderConfig &config, Output &out,
             const std::atomic<bool> *cancel, const RenderUsage &before)
        : m_data(data)
        , m_templates(templates)
        , m_config(config)
        , m_out(out)
        , m_budget(config.limits, before.built_nodes, before.built_bytes)
        , m_cancel(cancel)
        , m_before(before)
        , m_steps(before.steps)
    {
    }

    // What this render and those it counts on from have used together.
    RenderUsage usage() const
    {
        return {m_steps, m_before.output_size + m_out.written(), m_budget.nodes(), m_budget.bytes()};
    }

    void render(const TemplateData &tmpl)
    {
        const TemplateData *tpl = &tmpl;
        m_stack = {tpl};
        m_current = tpl;
        renderBlock(tpl->root);
    }

private:
    // Rendering nests through statements, includes, blocks and super(); each
    // level costs stack, so the total is bounded.
    static constexpr int MaxDepth = 256;

    struct LoopFrame
    {
        const Node *node;
        const json *value;
        json key; // the key of an object loop, else null
        std::size_t index;
        std::size_t size;
    };

    struct BlockFrame
    {
        const std::string *name;
        std::size_t level; // index into m_stack of the template whose version renders
    };

    struct DepthGuard
    {
        DepthGuard(Renderer &r, std::size_t pos) : renderer(r)
        {
            if (++renderer.m_depth > MaxDepth)
                renderer.fail("maximum nesting depth exceeded", pos);
        }
        ~DepthGuard() { --renderer.m_depth; }
        Renderer &renderer;
    };

    [[noreturn]] void fail(const std::string &message, std::size_t pos) const
    {
        throw RenderError(message, m_current->location(pos));
    }

    const TemplateData *findTemplate(const std::string &name) const
    {
        auto it = m_templates.find(name);
        return it == m_templates.end() ? nullptr : it->second.d.get();
    }

    // ---- statements ---------------------------------------------------------

    void renderBlock(const Block &block)
    {
        for (const Node &node : block) {
            if (m_stopped)
                return;
            renderNode(node);
        }
    }

    // Where renders share the limits, how much of one the earlier renders took.
    static std::string byEarlier(std::size_t earlier, std::size_t limit)
    {
        if (earlier == 0)
            return {};
        return " (" + std::to_string(std::min(earlier, limit)) + " of them by earlier renders)";
    }

    // Counts one unit of work against the step limit; where the render can
    // be called off, this is where it stops.
    void charge(std::size_t pos)
    {
        if (m_cancel && m_cancel->load(std::memory_order_relaxed))
            fail("render cancelled", pos);
        const std::size_t limit = m_config.limits.steps;
        if (limit && ++m_steps > limit)
            fail("render step limit of " + std::to_string(limit) + " steps exceeded" + byEarlier(m_before.steps, limit),
                 pos);
    }

    // A callback's result, which only exists once it is made.
    void checkSize(const json &value, std::size_t pos) const
    {
        try {
            if (value.is_string())
                checkStringSize(m_config.limits, value.get_ref<const std::string &>().size());
            else if (value.is_array())
                checkListSize(m_config.limits, value.size());
        } catch (const Failure &failure) {
            fail(failure.what(), pos);
        }
    }

    // What builds a value, for the message when the budget is spent.
    static std::string builder(const Node &node) { return "set " + node.name; }
    static std::string builder(const Expr &e)
    {
        switch (e.kind) {
        case Expr::Kind::Array: return "[...]";
        case Expr::Kind::Object: return "{...}";
        case Expr::Kind::Call: return e.name.empty() ? std::string(opName(e.op)) : e.name;
        default: return e.name;
        }
    }

    template <typename Site>
    [[noreturn]] void overBudget(const BudgetFailure &failure, const Site &site) const
    {
        fail(std::string(failure.what()) + " by '" + builder(site) + "'", site.pos);
    }

    // Counts what `site` builds against the budget: a value (its whole size)
    // or a number of nodes and bytes.
    template <typename Site, typename... Amount>
    void spend(const Site &site, const Amount &...amount)
    {
        try {
            m_budget.spend(amount...);
        } catch (const BudgetFailure &failure) {
            overBudget(failure, site);
        }
    }

    // Output is refused before it is written, so it never grows past the limit.
    void write(std::string_view text, std::size_t pos)
    {
        const std::size_t limit = m_config.limits.output_size;
        if (limit && text.size() > limit - std::min(limit, m_before.output_size + m_out.written()))
            fail("output size limit of " + std::to_string(limit) + " bytes exceeded"
                     + byEarlier(m_before.output_size, limit),
                 pos);
        m_out.write(text);
    }

    void renderNode(const Node &node)
    {
        charge(node.pos);
        switch (node.kind) {
        case Node::Kind::Text:
            write(std::string_view(m_current->content).substr(node.textBegin, node.textLength), node.pos);
            break;
        case Node::Kind::Print:
            if (!node.expr)
                fail("empty expression", node.pos);
            if (!printCallback(*node.expr, node.pos))
                print(*eval(*node.expr), node.pos);
            break;
        case Node::Kind::If: {
            DepthGuard guard(*this, node.pos);
            for (std::size_t i = 0; i < node.conditions.size(); ++i) {
                if (truthy(*eval(*node.conditions[i]))) {
                    renderBlock(node.bodies[i]);
                    return;
                }
            }
            if (node.bodies.size() > node.conditions.size())
                renderBlock(node.bodies.back());
            break;
        }
        case Node::Kind::For:
            renderFor(node);
            break;
        case Node::Kind::Set:
            assign(node);
            break;
        case Node::Kind::Include:
            renderInclude(node);
            break;
        case Node::Kind::Extends:
            renderExtends(node);
            break;
        case Node::Kind::BlockDef:
            renderBlockDef(node);
            break;
        }
    }

    void renderFor(const Node &node)
    {
        DepthGuard guard(*this, node.pos);
        const Value list = eval(*node.expr);
        const bool pairs = !node.name2.empty();
        if (pairs ? !list->is_object() : !(list->is_array() || list->is_object()))
            fail(std::string("object must be ") + (pairs ? "an object" : "an array"), node.expr->pos);

        m_loops.push_back(LoopFrame{&node, nullptr, json(), 0, list->size()});
        LoopFrame &frame = m_loops.back();
        struct Pop
        {
            std::deque<LoopFrame> &loops;
            ~Pop() { loops.pop_back(); }
        } pop{m_loops};

        if (list->is_array()) {
            for (const json &item : *list) {
                charge(node.pos);
                frame.value = &item;
                renderBlock(node.bodies[0]);
                ++frame.index;
                if (m_stopped)
                    return;
            }
            return;
        }
        for (auto it = list->begin(); it != list->end(); ++it) {
            charge(node.pos);
            // A one-name loop over an object walks its keys.
            frame.key = it.key();
            frame.value = pairs ? &it.value() : &frame.key;
            renderBlock(node.bodies[0]);
            ++frame.index;
            if (m_stopped)
                return;
        }
    }

    void assign(const Node &node)
    {
        // Own the value before any target changes: it may refer into one.
        // Each set costs the value it stores in full, a copy or a value just
        // made (again, beside what its builder spent): a stored value lives
        // on, inside a loop beside the value it replaces until the loop ends,
        // so a string doubled by `{% set s = s + s %}` again and again stops
        // at a quarter of the budget instead of taking all of it.
        Value result = eval(*node.expr);
        spend(node, *result);
        json value = result.take();
        const Path &path = node.path;
        const std::string &name = path.front().key;
        // A running loop or an expression that called super() may still refer
        // to a value that `set` replaces: such values are kept until neither runs.
        const bool referenced = !m_loops.empty() || m_superDepth > 0;
        if (!referenced)
            m_retired.clear();

        auto it = m_locals.find(name);
        std::unique_ptr<json> top;
        if (path.size() > 1) {
            // `set a.b = x` changes one member of `a` and keeps the others.
            if (it != m_locals.end() && !referenced) {
                top = std::move(it->second);
            } else if (it != m_locals.end()) {
                spend(node, *it->second);
                top = std::make_unique<json>(*it->second);
            } else if (auto found = lookup(Path{path.front()})) {
                if (found->isRef())
                    spend(node, **found);
                top = std::make_unique<json>(found->take());
            }
        }
        if (!top)
            top = std::make_unique<json>();
        json *target = top.get();
        for (std::size_t i = 1; i < path.size(); ++i) {
            const PathSegment &segment = path[i];
            if (target->is_array() && segment.index < target->size()) {
                target = &(*target)[segment.index];
            } else {
                if (!target->is_object())
                    *target = json::object();
                target = &(*target)[segment.key];
            }
        }
        *target = std::move(value);

        if (it == m_locals.end()) {
            m_locals.emplace(name, std::move(top));
            return;
        }
        if (it->second && referenced)
            m_retired.push_back(std::move(it->second));
        it->second = std::move(top);
    }

    void renderInclude(const Node &node)
    {
        const TemplateData *tpl = findTemplate(node.name);
        if (!tpl) {
            if (m_config.throwAtMissingIncludes)
                fail("include '" + node.name + "' not found", node.pos);
            return;
        }
        DepthGuard guard(*this, node.pos);
        auto stack = std::move(m_stack);
        auto blocks = std::move(m_blocks);
        const TemplateData *current = m_current;
        m_stack = {tpl};
        m_blocks.clear();
        m_current = tpl;
        renderBlock(tpl->root);
        m_stopped = false; // an `extends` inside the included template ends only that one
        m_stack = std::move(stack);
        m_blocks = std::move(blocks);
        m_current = current;
    }

    void renderExtends(const Node &node)
    {
        const TemplateData *parent = findTemplate(node.name);
        if (!parent) {
            if (m_config.throwAtMissingIncludes)
                fail("extends '" + node.name + "' not found", node.pos);
            return;
        }
        DepthGuard guard(*this, node.pos);
        const TemplateData *current = m_current;
        m_stack.push_back(parent);
        m_current = parent;
        renderBlock(parent->root);
        m_current = current;
        m_stopped = true; // the parent has rendered the whole page
    }

    // Renders the version of a block from the level `from` upwards; false when none has it.
    bool renderBlockVersion(const std::string &name, std::size_t from, std::size_t pos)
    {
        for (std::size_t level = from; level < m_stack.size(); ++level) {
            auto it = m_stack[level]->blocks.find(name);
            if (it == m_stack[level]->blocks.end())
                continue;
            DepthGuard guard(*this, pos);
            const TemplateData *current = m_current;
            m_blocks.push_back(BlockFrame{&name, level});
            m_current = m_stack[level];
            renderBlock(*it->second);
            m_current = current;
            m_blocks.pop_back();
            return true;
        }
        return false;
    }

    void renderBlockDef(const Node &node)
    {
        if (!renderBlockVersion(node.name, 0, node.pos)) {
            DepthGuard guard(*this, node.pos);
            renderBlock(node.bodies[0]);
        }
    }

    // ---- printing -----------------------------------------------------------

    // A callback that can print its result itself writes it straight into the
    // output; false when the expression is no such call.
    bool printCallback(const Expr &e, std::size_t pos)
    {
        if (e.kind != Expr::Kind::Callback || !e.callback->print || m_config.htmlAutoescape)
            return false;
        charge(e.pos);
        const Writer out = [this, pos](std::string_view text) { write(text, pos); };
        const Expr *inner = e.args.size() == 1 ? e.args[0].get() : nullptr;
        if (e.callback->filter && inner && inner->kind == Expr::Kind::Callback && inner->callback->printsString) {
            // f(g(...)): g's pieces go through f as g writes them.
            charge(inner->pos);
            std::vector<Value> values;
            Arguments args = evalArguments(*inner, values);
            e.callback->filter([&](const Writer &piece) { inner->callback->print(args, piece); }, out);
            return true;
        }
        std::vector<Value> values;
        Arguments args = evalArguments(e, values);
        e.callback->print(args, out);
        return true;
    }

    void print(const json &value, std::size_t pos)
    {
        const std::string_view text = printed(value, m_scratch);
        if (!m_config.htmlAutoescape) {
            write(text, pos);
            return;
        }
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::string_view entity;
            switch (text[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&#39;"; break;
            default: continue;
            }
            write(text.substr(start, i - start), pos);
            write(entity, pos);
            start = i + 1;
        }
        write(text.substr(start), pos);
    }

    // ---- variables ----------------------------------------------------------

    static const json *walk(const json *value, const Path &path, std::size_t from)
    {
        for (std::size_t i = from; i < path.size() && value; ++i) {
            const PathSegment &segment = path[i];
            if (value->is_object()) {
                auto it = value->find(segment.key);
                value = it == value->end() ? nullptr : &*it;
            } else if (value->is_array() && segment.index < value->size()) {
                value = &(*value)[segment.index];
            } else {
                value = nullptr;
            }
        }
        return value;
    }

    json loopObject(std::size_t frameIndex) const
    {
        const LoopFrame &frame = m_loops[frameIndex];
        json loop = {
            {"index", frame.index},
            {"index1", frame.index + 1},
            {"is_first", frame.index == 0},
            {"is_last", frame.index + 1 == frame.size},
        };
        if (frameIndex > 0)
            loop["parent"] = loopObject(frameIndex - 1);
        return loop;
    }

    std::optional<Value> lookupLoop(const Path &path) const
    {
        std::size_t frame = m_loops.size() - 1;
        std::size_t i = 1;
        for (; i < path.size() && path[i].loopName == LoopName::Parent; ++i) {
            if (frame == 0)
                return std::nullopt;
            --frame;
        }
        if (i == path.size())
            return Value(loopObject(frame));
        if (i + 1 != path.size())
            return std::nullopt;
        const LoopFrame &f = m_loops[frame];
        switch (path[i].loopName) {
        case LoopName::Index: return Value(json(f.index));
        case LoopName::Index1: return Value(json(f.index + 1));
        case LoopName::IsFirst: return Value(json(f.index == 0));
        case LoopName::IsLast: return Value(json(f.index + 1 == f.size));
        default: break;
        }
        return std::nullopt;
    }

    std::optional<Value> lookup(const Path &path) const
    {
        const std::string &first = path.front().key;
        for (auto it = m_loops.rbegin(); it != m_loops.rend(); ++it) {
            // A loop of one name has no key name: "" names nothing.
            const json *root = first == it->node->name                              ? it->value
                             : !it->node->name2.empty() && first == it->node->name2 ? &it->key
                                                                                     : nullptr;
            if (root) {
                if (const json *found = walk(root, path, 1))
                    return Value::ref(*found);
                return std::nullopt; // a loop variable hides the data's variable
            }
        }
        if (path.front().loopName == LoopName::Loop && !m_loops.empty())
            return lookupLoop(path);
        if (auto it = m_locals.find(first); it != m_locals.end()) {
            if (const json *found = walk(it->second.get(), path, 1))
                return Value::ref(*found);
        }
        if (const json *found = walk(&m_data, path, 0))
            return Value::ref(*found);
        return std::nullopt;
    }

    // ---- expressions --------------------------------------------------------

    // An expression that may name a missing variable or member: nullopt then.
    std::optional<Value> evalIfFound(const Expr &e)
    {
        if (e.kind == Expr::Kind::Variable) {
            if (auto found = lookup(e.path))
                return found;
            if (e.callback)
                return invoke(e);
            return std::nullopt;
        }
        if (e.kind == Expr::Kind::Member) {
            auto base = evalIfFound(*e.args[0]);
            if (!base)
                return std::nullopt;
            const json *found = walk(&**base, e.path, 0);
            if (!found)
                return std::nullopt;
            return base->part(*found);
        }
        return eval(e);
    }

    Value eval(const Expr &e)
    {
        charge(e.pos);
        switch (e.kind) {
        case Expr::Kind::Literal:
            return Value::written(e.literal);
        case Expr::Kind::Variable:
        case Expr::Kind::Member:
            if (auto found = evalIfFound(e))
                return std::move(*found);
            fail("variable '" + missingName(e) + "' not found", e.pos);
        case Expr::Kind::Array: {
            spend(e, std::size_t(1), std::size_t(0));
            json list = json::array();
            for (const ExprPtr &item : e.args)
                list.push_back(element(e, *item));
            return list;
        }
        case Expr::Kind::Object: {
            spend(e, std::size_t(1), std::size_t(0));
            json object = json::object();
            for (std::size_t i = 0; i < e.args.size(); ++i) {
                spend(e, std::size_t(0), e.keys[i].size());
                object[e.keys[i]] = element(e, *e.args[i]);
            }
            return object;
        }
        case Expr::Kind::Call:
            return call(e);
        case Expr::Kind::Callback:
            return invoke(e);
        }
        return {};
    }

    // A value of an array or object literal: a copy of what it refers to,
    // or the value just made (whose builder has counted what it holds).
    json element(const Expr &literal, const Expr &item)
    {
        Value value = eval(item);
        if (value.isRef())
            spend(literal, *value);
        else
            spend(literal, std::size_t(1), std::size_t(0));
        return value.take();
    }

    static std::string missingName(const Expr &e)
    {
        if (e.kind == Expr::Kind::Variable)
            return e.name;
        std::string name;
        for (const PathSegment &segment : e.path)
            name += (name.empty() ? "" : ".") + segment.key;
        return name;
    }

    // The arguments of a call, evaluated into values; the pointers point into them.
    Arguments evalArguments(const Expr &e, std::vector<Value> &values)
    {
        values.reserve(e.args.size());
        for (const ExprPtr &arg : e.args)
            values.push_back(eval(*arg));
        Arguments args;
        args.reserve(values.size());
        for (const Value &v : values)
            args.push_back(&*v);
        return args;
    }

    Value invoke(const Expr &e)
    {
        std::vector<Value> values;
        Arguments args = evalArguments(e, values);
        // Exceptions of callbacks pass through unchanged.
        if (e.callback->function) {
            Value result = e.callback->function(args);
            checkSize(*result, e.pos);
            // A number or boolean is gone at once, or counted where it is stored.
            if (result->is_string() || result->is_structured())
                spend(e, *result);
            return result;
        }
        e.callback->procedure(args);
        return {};
    }

    Value call(const Expr &e)
    {
        switch (e.op) {
        case Op::And:
            return json(truthy(*eval(*e.args[0])) && truthy(*eval(*e.args[1])));
        case Op::Or:
            return json(truthy(*eval(*e.args[0])) || truthy(*eval(*e.args[1])));
        case Op::Default:
            if (auto found = evalIfFound(*e.args[0]))
                return std::move(*found);
            return eval(*e.args[1]);
        case Op::Exists: {
            const Value name = eval(*e.args[0]);
            if (!name->is_string())
                fail("argument of 'exists' must be a string", e.pos);
            return json(lookup(splitPath(name->get_ref<const std::string &>())).has_value());
        }
        case Op::Super:
            callSuper(e);
            return {};
        default:
            break;
        }
        Value args[3];
        for (std::size_t i = 0; i < e.args.size() && i < 3; ++i)
            args[i] = eval(*e.args[i]);
        try {
            return apply(e.op, args, e.args.size(), m_budget);
        } catch (const BudgetFailure &failure) {
            overBudget(failure, e);
        } catch (const Failure &failure) {
            fail(failure.what(), e.pos);
        } catch (const json::exception &error) {
            fail(error.what(), e.pos);
        }
    }

    void callSuper(const Expr &e)
    {
        if (m_blocks.empty())
            fail("super() call is not within a block", e.pos);
        std::size_t levels = 1;
        if (!e.args.empty()) {
            const Value n = eval(*e.args[0]);
            // A zero read from JSON is unsigned, and super(0) would render its own block again.
            const bool positive = n->is_number_unsigned() ? n->get<std::uint64_t>() > 0
                                                          : n->is_number_integer() && n->get<std::int64_t>() > 0;
            if (!positive)
                fail("argument of 'super' must be a positive integer", e.pos);
            levels = n->get<std::size_t>();
        }
        const BlockFrame frame = m_blocks.back();
        std::size_t from = frame.level;
        // Skip `levels` templates that define the block.
        for (std::size_t step = 0; step < levels; ++step) {
            std::size_t next = from + 1;
            while (next < m_stack.size() && !m_stack[next]->blocks.count(*frame.name))
                ++next;
            if (next >= m_stack.size())
                fail("could not find block with name '" + *frame.name + "'", e.pos);
            from = next;
        }
        ++m_superDepth;
        struct Leave
        {
            int &depth;
            ~Leave() { --depth; }
        } leave{m_superDepth};
        renderBlockVersion(*frame.name, from, e.pos);
    }

    const json &m_data;
    const TemplateTable &m_templates;
    const RenderConfig &m_config;
    Output &m_out;
    Budget m_budget; // what this render has built
    const std::atomic<bool> *m_cancel; // null when nobody can call the render off
    const RenderUsage m_before;        // what earlier renders sharing the limits used

    // `set` values by name; the data stays untouched. Each value has a place
    // of its own, so replacing one leaves the others where they are.
    std::map<std::string, std::unique_ptr<json>, std::less<>> m_locals;
    std::vector<std::unique_ptr<json>> m_retired; // replaced while perhaps referred to
    int m_superDepth = 0;
    std::deque<LoopFrame> m_loops;            // innermost last; a deque keeps frames in place
    std::vector<const TemplateData *> m_stack; // the rendered template, then its parents
    std::vector<BlockFrame> m_blocks;
    const TemplateData *m_current = nullptr;   // where node positions point
    int m_depth = 0;
    std::size_t m_steps;
    bool m_stopped = false; // set once `extends` has rendered the parent
    std::string m_scratch;
};

void renderTemplate(const TemplateData &tmpl, const json &data, const TemplateTable &templates,
                    const RenderConfig &config, Output &out, const std::atomic<bool> *cancel, RenderUsage *usage)
{
    Renderer renderer(data, templates, config, out, cancel, usage ? *usage : RenderUsage());
    try {
        renderer.render(tmpl);
    } catch (...) {
        if (usage)
            *usage = renderer.usage();
        throw;
    }
    if (usage)
        *usage = renderer.usage();
}

} // namespace tmpl::detail
