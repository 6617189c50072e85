#include "core/config/yaml_parser.h"
#include "core/config/yaml_parser_p.h"
#include "core/config/request_renderer.h"
#include "core/common/credential_leaves.h"
#include "core/common/redaction.h"
#include "core/log/secrets/log_secrets.h"

#include <QDebug>
#include <QMessageLogger>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <bit>
#include <deque>
#include <memory_resource>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ServiceConfig {

namespace {

// The most preprocessing may build, in nodes, whatever the file: a resolved
// node takes about 110 bytes, so this is about 220 MB and a second's work,
// while the built-in configuration builds a few hundred and a chain of 5000
// templates that each add a key and a letter to a text under two hundred
// thousand. A text built by appending counts one node for every
// kBytesPerNode bytes it holds.
constexpr uint64_t kMaxBuiltNodes = 2'000'000;
constexpr uint64_t kBytesPerNode = 128;

// Decoding, and reading a text into values, may visit as many nodes: an alias
// stands for everything its anchor holds and is read again wherever it stands,
// so a list of aliases of lists of aliases is millions of entries in a
// kilobyte. The built-in configuration decodes about 300, a file of a
// thousand requests about 15,000. A text read
// is held as UTF-16, twice its UTF-8 size, and a global twice more while it is
// rendered: one node for every kDecodedBytesPerNode bytes keeps what decoding
// holds within the same few hundred megabytes.
constexpr uint64_t kDecodedBytesPerNode = 32;
// A rejected entry writes a message: an entry that aliases repeat must not
// fill the log (and rotate the user's log files away) before the limit is met.
constexpr uint64_t kNodesPerMessage = 1000;

// The deepest that maps may nest while templates and aliases are resolved, or
// that values may nest when a text is read. The YAML parser refuses to read
// more than about 250 maps within maps, but an alias nests its anchor's whole
// content once more wherever it stands, and every level costs stack: ten
// thousand levels would overflow a thread's.
constexpr int kMaxDepth = 500;

// Lookups go through a const node: the non-const operator[] would insert the key.
YAML::Node Child(const YAML::Node &node, const char *key)
{
    return node[key];
}

// A missing key gives an invalid node, whose kind the library refuses to tell.
bool IsMap(const YAML::Node &node)
{
    return node.IsDefined() && node.IsMap();
}

bool Has(const YAML::Node &node, const char *key)
{
    return IsMap(node) && Child(node, key).IsDefined();
}

// A scalar's text as written; null reads "null". A map or sequence raises the
// library's conversion error, which fails the load.
QString Text(const YAML::Node &node)
{
    if (node.IsNull())
        return QStringLiteral("null");
    return QString::fromStdString(node.as<std::string>());
}

// Whether the file wrote the scalar as a string: quoted or a block scalar (the
// YAML library tags those "!", a plain scalar "?"), or tagged "!!str".
bool WrittenAsString(const YAML::Node &node)
{
    return node.IsScalar() && (node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str");
}

// The string leaves of a map or sequence (CredentialLeaves): a file may nest
// without end, or alias one node many times.
QStringList CredentialLeavesOf(const YAML::Node &root)
{
    using Under = CredentialLeaves::Under;
    return CredentialLeaves::walk(root, CredentialLeaves::RootOf(root.IsSequence()),
                                  [](const YAML::Node &node, Under under, CredentialLeaves &leaves, const auto &push) {
        if (node.IsScalar()) {
            const QString text = QString::fromStdString(node.Scalar());
            if (WrittenAsString(node) || !IsPlainNumberOrFlag(text))
                leaves.take(text, under);
        } else if (node.IsSequence()) {
            for (const YAML::Node &child : node) {
                if (!push(child, under))
                    break;
            }
        } else if (node.IsMap()) {
            for (auto it = node.begin(); it != node.end(); ++it) {
                const QString key = it->first.IsScalar() ? QString::fromStdString(it->first.Scalar()) : QString();
                if (!push(it->second, CredentialLeaves::Below(under, key)))
                    break;
            }
        }
    });
}

// What each global named like a credential makes known, as the file writes it
// at the top of its globals, before anything else reads the file: its text,
// or the leaves of the map or sequence it holds (which fails the load later).
QStringList WrittenCredentials(const YAML::Node &document)
{
    QStringList values;
    if (!IsMap(document))
        return values;
    const YAML::Node globals = Child(document, "globals");
    if (!IsMap(globals))
        return values;
    for (auto it = globals.begin(); it != globals.end(); ++it) {
        if (!it->first.IsScalar())
            continue;
        const QString name = QString::fromStdString(it->first.Scalar());
        if (it->second.IsScalar()) {
            values += CredentialLeaves::ofGlobal(name, QString::fromStdString(it->second.Scalar()),
                                                 WrittenAsString(it->second));
        } else if (IsCredentialVariableName(name)) {
            values += CredentialLeavesOf(it->second);
        }
    }
    return values;
}

// Work counted against a fixed amount, with a cancellation check asked now and
// then: asking costs a lock in the promise, every few thousand steps is prompt
// enough.
class WorkBudget
{
public:
    struct Cancelled
    {
    };

    // `limit` 0 counts without a limit.
    WorkBudget(uint64_t limit, std::function<bool()> cancelled)
        : m_cancelled(std::move(cancelled))
        , m_limit(limit)
    {
    }

    // False once more than the limit has been spent.
    [[nodiscard]] bool spend(uint64_t units)
    {
        m_spent += units;
        return !m_limit || m_spent <= m_limit;
    }

    uint64_t spent() const { return m_spent; }

    // One step of a walk: throws Cancelled once the load has been cancelled.
    [[nodiscard]] bool step()
    {
        if ((++m_steps & 1023u) == 0 && m_cancelled && m_cancelled())
            throw Cancelled();
        return spend(1);
    }

private:
    const std::function<bool()> m_cancelled;
    const uint64_t m_limit;
    uint64_t m_spent = 0;
    unsigned m_steps = 0;
};

// One level of a recursive walk, for as long as it lasts.
class Nesting
{
public:
    explicit Nesting(int &depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~Nesting() { --m_depth; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;

    bool tooDeep() const { return m_depth > kMaxDepth; }

private:
    int &m_depth;
};

} // namespace

namespace {

class MergedMap;

// A resolved value: a node (as written, or built here), or a map that
// inheritance merged and that is written out as a node only where one is needed.
struct Value
{
    YAML::Node node;
    MergedMap *merged = nullptr;

    Value() = default;
    Value(const YAML::Node &n, MergedMap *m = nullptr)
        : node(n)
        , merged(m)
    {
    }
    Value(const Value &) = default;
    // A node's assignment writes into the node it refers to; rebind instead.
    Value &operator=(const Value &other)
    {
        node.reset(other.node);
        merged = other.merged;
        return *this;
    }

    bool isDefined() const { return merged || node.IsDefined(); }
    bool isMap() const { return merged || (node.IsDefined() && node.IsMap()); }
    bool isSequence() const { return !merged && node.IsDefined() && node.IsSequence(); }
    bool isScalar() const { return !merged && node.IsDefined() && node.IsScalar(); }
};

// A key as preprocessing compares it: the scalar's text, "null" for null. A map
// or sequence raises the library's conversion error.
std::string KeyText(const YAML::Node &key)
{
    return key.IsNull() ? std::string("null") : key.as<std::string>();
}

// One entry of a merged map. `position` is its place in the written-out map.
struct Entry
{
    std::string key;
    size_t hash = 0;
    uint32_t position = 0;
    YAML::Node keyNode;
    Value value;
};

// A branch of the hash trie that holds a merged map's entries: one slot per set
// bit of the bitmap, each either an entry or a deeper branch. Below the last
// level of hash bits a branch is a plain list of entries whose hashes are equal.
struct Branch
{
    uint32_t bitmap = 0;
    uint32_t count = 0;
    const void **items = nullptr;
    bool *isBranch = nullptr;
};

constexpr int kTrieBits = 5;
constexpr int kTrieLevels = 64 / kTrieBits;

// A map built by inheritance. Heirs share every entry they do not change with
// their base: adding or replacing a key copies one path of the trie, so a chain
// of templates that each add a key costs as much as its length, not its square.
// Keys written twice in a map stay as written beside the trie: a merge only ever
// meets the first of them.
class MergedMap
{
public:
    const Branch *root = nullptr;
    uint32_t size = 0;
    const std::vector<const Entry *> *duplicates = nullptr;
    // The node it was written out as, once it was.
    YAML::Node written;
    bool isWritten = false;
};

// Template inheritance over one document. Every map is resolved at most once
// (a template named many times, or reached again through the "templates" section,
// reuses its first result), sequence elements are matched by name through an
// index, maps merged by inheritance share what they inherit (MergedMap), and
// every node built here lives in one node store, so that adding a child never
// copies another store (the library merges stores on insertion). Results share
// unchanged subtrees with the source and with each other; nothing changes a node
// in place afterwards, so sharing is safe.
//
// Whatever it builds is counted against a limit: a template that extends its
// parent twice per level doubles at every level, and a file of a kilobyte could
// otherwise keep the loader busy for hours; a long text that every template of
// a chain appends to is copied by each of them. How deep maps nest is limited
// too (kMaxDepth), and a chain of templates is resolved from its far end, so
// that a long one does not nest at all.
class Resolver
{
public:
    struct Cycle
    {
    };
    // The template being resolved when the limit was met, empty outside any.
    struct TooLarge
    {
        QString templateName;
    };
    struct TooDeep
    {
        QString templateName;
    };

    // `limit` bounds the work, 0 for none. With `templatesAsWritten` the top-level
    // "templates" section is resolved (so that its faults fail the load) but kept
    // as written in the result: nothing reads it after preprocessing, and writing
    // out every heir of a long chain would cost the chain's square.
    Resolver(const TemplateMap &templates, const std::function<bool()> &cancelled, uint64_t limit,
             bool templatesAsWritten)
        : m_templates(templates)
        , m_budget(limit, cancelled)
        , m_templatesAsWritten(templatesAsWritten)
    {
    }

    YAML::Node resolveDocument(const YAML::Node &document);
    // What it has built and visited so far.
    uint64_t spent() const { return m_budget.spent(); }

private:
    struct Memo
    {
        YAML::Node source;
        Value result;
        bool resolving = false;
        bool done = false;
    };
    using Entries = std::vector<std::pair<YAML::Node, YAML::Node>>;

    Value resolve(const YAML::Node &node);
    Value resolveMap(const YAML::Node &node);
    void resolveBasesFirst(const YAML::Node &templ);
    YAML::Node resolvePlainMap(const YAML::Node &node, bool templatesAsWritten);
    YAML::Node resolveSequence(const YAML::Node &sequence);
    Value mergeNodes(const Value &base, const Value &overlay);
    YAML::Node mergeSequences(const YAML::Node &base, const YAML::Node &overlay);
    YAML::Node mergeScalars(const YAML::Node &base, const YAML::Node &overlay);

    MergedMap *toMerged(const Value &map);
    template <typename F>
    void forEachEntry(const Value &map, F &&f);
    std::vector<const Entry *> orderedEntries(const MergedMap &map);
    const Entry *find(const Branch *branch, size_t hash, const std::string &key) const;
    const Branch *insert(const Branch *branch, int level, const Entry *entry);
    const Entry *newEntry(Entry entry);
    Value childOf(const Value &map, const char *key);
    YAML::Node written(const Value &value);

    YAML::Node newNode(YAML::NodeType::value type);
    YAML::Node newMap(const Entries &entries);
    Memo *memoFor(const YAML::Node &node);
    void count(uint64_t units);
    void checkCancelled();
    QString currentTemplate() const;

    const TemplateMap &m_templates;
    WorkBudget m_budget;
    const bool m_templatesAsWritten;
    // Keyed by the node's place in the text; identity decides within a place.
    std::unordered_map<int, std::vector<Memo>> m_memo;
    // Holds the node store that every built node joins.
    YAML::Node m_store{YAML::NodeType::Sequence};
    // Everything a merged map is made of lives as long as the resolver.
    std::deque<Entry> m_entries;
    std::deque<MergedMap> m_maps;
    std::deque<std::vector<const Entry *>> m_duplicateLists;
    std::pmr::monotonic_buffer_resource m_arena;
    // The templates being resolved, innermost last.
    std::vector<QString> m_chain;
    // Work done after the last template was merged is still its doing.
    QString m_lastTemplate;
    // Maps being resolved or merged, one within the other.
    int m_depth = 0;
};

QString Resolver::currentTemplate() const
{
    return m_chain.empty() ? m_lastTemplate : m_chain.back();
}

void Resolver::count(uint64_t units)
{
    if (!m_budget.spend(units))
        throw TooLarge{currentTemplate()};
}

void Resolver::checkCancelled()
{
    if (!m_budget.step())
        throw TooLarge{currentTemplate()};
}

Resolver::Memo *Resolver::memoFor(const YAML::Node &node)
{
    // A node built here has no place in the text; it is resolved anew each time
    // (its templates are still resolved once), so that looking it up stays cheap.
    const int pos = node.Mark().pos;
    if (pos < 0)
        return nullptr;
    std::vector<Memo> &place = m_memo[pos];
    for (Memo &memo : place) {
        if (memo.source.is(node))
            return &memo;
    }
    place.push_back({node, {}, false, false});
    return &place.back();
}

YAML::Node Resolver::newNode(YAML::NodeType::value type)
{
    count(1);
    YAML::Node node(type);
    m_store.push_back(node);
    return node;
}

YAML::Node Resolver::newMap(const Entries &entries)
{
    count(entries.size());
    YAML::Node result = newNode(YAML::NodeType::Map);
    for (const auto &[key, value] : entries)
        result.force_insert(key, value);
    return result;
}

YAML::Node Resolver::resolveDocument(const YAML::Node &document)
{
    if (m_templatesAsWritten && document.IsMap() && !Has(document, "extends"))
        return resolvePlainMap(document, true);
    return written(resolve(document));
}

Value Resolver::resolve(const YAML::Node &node)
{
    if (!node.IsMap())
        return {node};
    checkCancelled();
    const Nesting nesting(m_depth);
    if (nesting.tooDeep())
        throw TooDeep{currentTemplate()};
    // The memo entry may move while the map is resolved: find it again after.
    if (Memo *memo = memoFor(node)) {
        if (memo->done)
            return memo->result;
        // A map met again on the way to its own result inherits from itself.
        if (memo->resolving)
            throw Cycle();
        memo->resolving = true;
    } else {
        return resolveMap(node);
    }
    const Value result = resolveMap(node);
    Memo *memo = memoFor(node);
    memo->result = result;
    memo->done = true;
    return result;
}

Value Resolver::resolveMap(const YAML::Node &node)
{
    if (Has(node, "extends")) {
        const QString name = Text(Child(node, "extends"));
        Value base;
        // Named in the message should the work grow past the limit: while its
        // base is resolved and while the map is merged into it.
        m_chain.push_back(name);
        m_lastTemplate = name;
        if (const auto it = m_templates.find(name); it != m_templates.end()) {
            resolveBasesFirst(it->second);
            base = resolve(it->second);
        }
        const Value result = mergeNodes(base, {node});
        m_chain.pop_back();
        return result;
    }
    return {resolvePlainMap(node, false)};
}

// Resolves the bases of `templ` that are not yet resolved, the far end of the
// chain first, so that each finds its own base done.
void Resolver::resolveBasesFirst(const YAML::Node &templ)
{
    std::vector<YAML::Node> chain;
    std::unordered_set<int> places;
    YAML::Node node = templ;
    while (IsMap(node)) {
        const Memo *memo = memoFor(node);
        if (!memo || memo->done || memo->resolving || !Has(node, "extends"))
            break;
        // Back at a template of this chain: it extends itself.
        if (!places.insert(node.Mark().pos).second)
            throw Cycle();
        chain.push_back(node);
        const auto it = m_templates.find(Text(Child(node, "extends")));
        if (it == m_templates.end())
            break;
        node.reset(it->second);
    }
    // The first is the caller's to resolve.
    for (size_t i = chain.size(); i > 1; --i) {
        checkCancelled();
        resolve(chain[i - 1]);
    }
}

YAML::Node Resolver::resolveSequence(const YAML::Node &sequence)
{
    std::vector<YAML::Node> elements;
    bool changed = false;
    for (const YAML::Node &element : sequence) {
        elements.push_back(written(resolve(element)));
        changed = changed || !elements.back().is(element);
    }
    if (!changed)
        return sequence;
    YAML::Node result = newNode(YAML::NodeType::Sequence);
    for (const YAML::Node &element : elements)
        result.push_back(element);
    return result;
}

YAML::Node Resolver::resolvePlainMap(const YAML::Node &node, bool templatesAsWritten)
{
    // A subtree that inherits nothing is kept as it is.
    Entries entries;
    bool changed = false;
    for (auto it = node.begin(); it != node.end(); ++it) {
        const YAML::Node value = it->second;
        YAML::Node resolved = value;
        if (templatesAsWritten && it->first.IsScalar() && it->first.Scalar() == "templates" && value.IsMap()
            && !Has(value, "extends")) {
            for (auto t = value.begin(); t != value.end(); ++t) {
                // Named in the messages while it is resolved.
                m_chain.push_back(Text(t->first));
                if (t->second.IsMap())
                    resolve(t->second);
                else if (t->second.IsSequence())
                    resolveSequence(t->second);
                m_chain.pop_back();
            }
        } else if (value.IsMap()) {
            resolved.reset(written(resolve(value)));
        } else if (value.IsSequence()) {
            resolved.reset(resolveSequence(value));
        }
        changed = changed || !resolved.is(value);
        entries.emplace_back(it->first, resolved);
    }
    return changed ? newMap(entries) : node;
}

const Entry *Resolver::newEntry(Entry entry)
{
    count(1);
    entry.hash = std::hash<std::string>()(entry.key);
    return &m_entries.emplace_back(std::move(entry));
}

const Entry *Resolver::find(const Branch *branch, size_t hash, const std::string &key) const
{
    for (int level = 0; branch; ++level) {
        if (level == kTrieLevels) {
            for (uint32_t i = 0; i < branch->count; ++i) {
                const auto *entry = static_cast<const Entry *>(branch->items[i]);
                if (entry->key == key)
                    return entry;
            }
            return nullptr;
        }
        const uint32_t bit = 1u << ((hash >> (level * kTrieBits)) & 31u);
        if (!(branch->bitmap & bit))
            return nullptr;
        const int slot = std::popcount(branch->bitmap & (bit - 1));
        if (!branch->isBranch[slot]) {
            const auto *entry = static_cast<const Entry *>(branch->items[slot]);
            return entry->key == key ? entry : nullptr;
        }
        branch = static_cast<const Branch *>(branch->items[slot]);
    }
    return nullptr;
}

// A copy of `branch` with `entry` added, or put in place of the entry with its key.
const Branch *Resolver::insert(const Branch *branch, int level, const Entry *entry)
{
    count(1);
    const Branch empty;
    const Branch &old = branch ? *branch : empty;
    auto *copy = new (m_arena.allocate(sizeof(Branch), alignof(Branch))) Branch(old);
    const auto resize = [&](uint32_t count) {
        copy->items = static_cast<const void **>(m_arena.allocate(count * sizeof(void *), alignof(void *)));
        copy->isBranch = static_cast<bool *>(m_arena.allocate(count, alignof(bool)));
        copy->count = count;
    };
    const auto copySlots = [&](uint32_t from, uint32_t to, uint32_t n) {
        std::copy_n(old.items + from, n, copy->items + to);
        std::copy_n(old.isBranch + from, n, copy->isBranch + to);
    };

    if (level == kTrieLevels) {
        for (uint32_t i = 0; i < old.count; ++i) {
            if (static_cast<const Entry *>(old.items[i])->key == entry->key) {
                resize(old.count);
                copySlots(0, 0, old.count);
                copy->items[i] = entry;
                return copy;
            }
        }
        resize(old.count + 1);
        copySlots(0, 0, old.count);
        copy->items[old.count] = entry;
        copy->isBranch[old.count] = false;
        return copy;
    }

    const uint32_t bit = 1u << ((entry->hash >> (level * kTrieBits)) & 31u);
    const uint32_t slot = uint32_t(std::popcount(old.bitmap & (bit - 1)));
    if (!(old.bitmap & bit)) {
        resize(old.count + 1);
        copySlots(0, 0, slot);
        copySlots(slot, slot + 1, old.count - slot);
        copy->items[slot] = entry;
        copy->isBranch[slot] = false;
        copy->bitmap |= bit;
        return copy;
    }
    resize(old.count);
    copySlots(0, 0, old.count);
    if (old.isBranch[slot]) {
        copy->items[slot] = insert(static_cast<const Branch *>(old.items[slot]), level + 1, entry);
    } else if (const auto *present = static_cast<const Entry *>(old.items[slot]); present->key == entry->key) {
        copy->items[slot] = entry;
    } else {
        copy->items[slot] = insert(insert(nullptr, level + 1, present), level + 1, entry);
        copy->isBranch[slot] = true;
    }
    return copy;
}

MergedMap *Resolver::toMerged(const Value &map)
{
    if (map.merged)
        return map.merged;
    // A key written twice is found at its first place.
    MergedMap &result = m_maps.emplace_back();
    std::vector<const Entry *> *duplicates = nullptr;
    for (auto it = map.node.begin(); it != map.node.end(); ++it) {
        std::string key = KeyText(it->first);
        const Entry *entry = newEntry({std::move(key), 0, result.size++, it->first, {it->second}});
        if (find(result.root, entry->hash, entry->key)) {
            if (!duplicates)
                duplicates = &m_duplicateLists.emplace_back();
            duplicates->push_back(entry);
        } else {
            result.root = insert(result.root, 0, entry);
        }
    }
    result.duplicates = duplicates;
    return &result;
}

std::vector<const Entry *> Resolver::orderedEntries(const MergedMap &map)
{
    count(map.size);
    std::vector<const Entry *> result(map.size);
    const auto walk = [&](const auto &self, const Branch *branch) -> void {
        for (uint32_t i = 0; i < branch->count; ++i) {
            if (branch->isBranch[i]) {
                self(self, static_cast<const Branch *>(branch->items[i]));
            } else {
                const auto *entry = static_cast<const Entry *>(branch->items[i]);
                result[entry->position] = entry;
            }
        }
    };
    if (map.root)
        walk(walk, map.root);
    if (map.duplicates) {
        for (const Entry *entry : *map.duplicates)
            result[entry->position] = entry;
    }
    return result;
}

template <typename F>
void Resolver::forEachEntry(const Value &map, F &&f)
{
    if (!map.merged) {
        for (auto it = map.node.begin(); it != map.node.end(); ++it)
            f(it->first, Value{it->second});
        return;
    }
    for (const Entry *entry : orderedEntries(*map.merged))
        f(entry->keyNode, entry->value);
}

Value Resolver::childOf(const Value &map, const char *key)
{
    if (!map.merged)
        return {Child(map.node, key)};
    const std::string text(key);
    if (const Entry *entry = find(map.merged->root, std::hash<std::string>()(text), text))
        return entry->value;
    return {YAML::Node(YAML::NodeType::Undefined)};
}

YAML::Node Resolver::written(const Value &value)
{
    MergedMap *map = value.merged;
    if (!map)
        return value.node;
    if (!map->isWritten) {
        Entries entries;
        for (const Entry *entry : orderedEntries(*map))
            entries.emplace_back(entry->keyNode, written(entry->value));
        map->written.reset(newMap(entries));
        map->isWritten = true;
    }
    return map->written;
}

Value Resolver::mergeNodes(const Value &base, const Value &overlay)
{
    if (!overlay.isDefined())
        return base;
    if (base.isScalar() && overlay.isScalar())
        return {mergeScalars(base.node, overlay.node)};
    if (!base.isMap() || !overlay.isMap())
        return overlay;
    checkCancelled();
    const Nesting nesting(m_depth);
    if (nesting.tooDeep())
        throw TooDeep{currentTemplate()};

    // Keys of the base keep their places; keys only the overlay has follow.
    const MergedMap *from = toMerged(base);
    MergedMap result;
    result.root = from->root;
    result.size = from->size;
    result.duplicates = from->duplicates;
    forEachEntry(overlay, [&](const YAML::Node &keyNode, const Value &value) {
        std::string key = KeyText(keyNode);
        const size_t hash = std::hash<std::string>()(key);
        const Entry *current = find(result.root, hash, key);
        if (!current) {
            result.root = insert(result.root, 0, newEntry({std::move(key), 0, result.size++, keyNode, value}));
            return;
        }
        Value merged;
        if (current->value.isMap() && value.isMap())
            merged = mergeNodes(current->value, value);
        else if (current->value.isSequence() && value.isSequence())
            merged = {mergeSequences(current->value.node, value.node)};
        else if (current->value.isScalar() && value.isScalar())
            merged = {mergeScalars(current->value.node, value.node)};
        else
            merged = value;
        result.root = insert(result.root, 0,
                             newEntry({std::move(key), 0, current->position, current->keyNode, merged}));
    });
    return {YAML::Node(), &m_maps.emplace_back(std::move(result))};
}

YAML::Node Resolver::mergeSequences(const YAML::Node &base, const YAML::Node &overlay)
{
    // Elements match by their "name"; the first match takes the overlay. Only maps
    // have names. A name that is no scalar fails the load once a search reaches it.
    std::vector<Value> elements;
    std::unordered_map<QString, std::vector<size_t>> named;
    size_t firstBadName = SIZE_MAX;
    const auto hasName = [&](const Value &element) {
        return element.isMap() && childOf(element, "name").isDefined();
    };
    const auto nameOf = [&](const Value &element) -> std::optional<QString> {
        const Value name = childOf(element, "name");
        if (name.isMap() || name.isSequence())
            return std::nullopt;
        return Text(name.node);
    };
    const auto index = [&](size_t place) {
        if (!hasName(elements[place]))
            return;
        if (const std::optional<QString> name = nameOf(elements[place])) {
            std::vector<size_t> &places = named[*name];
            places.insert(std::lower_bound(places.begin(), places.end(), place), place);
        } else {
            firstBadName = std::min(firstBadName, place);
        }
    };
    const auto unindex = [&](size_t place) {
        if (!hasName(elements[place]))
            return;
        if (const std::optional<QString> name = nameOf(elements[place])) {
            std::vector<size_t> &places = named[*name];
            places.erase(std::find(places.begin(), places.end(), place));
        }
    };
    for (const YAML::Node &element : base) {
        elements.push_back({element});
        index(elements.size() - 1);
    }
    for (const YAML::Node &element : overlay) {
        const Value resolved = resolve(element);
        size_t match = SIZE_MAX;
        if (Has(element, "name")) {
            const QString text = Text(Child(element, "name"));
            if (const auto it = named.find(text); it != named.end() && !it->second.empty())
                match = it->second.front();
            if (firstBadName < match)
                Text(written(childOf(elements[firstBadName], "name"))); // raises the library's error
        }
        if (match == SIZE_MAX) {
            elements.push_back(resolved);
            index(elements.size() - 1);
        } else {
            unindex(match);
            elements[match] = mergeNodes(elements[match], resolved);
            index(match);
        }
    }
    YAML::Node result = newNode(YAML::NodeType::Sequence);
    count(elements.size());
    for (const Value &element : elements)
        result.push_back(written(element));
    return result;
}

YAML::Node Resolver::mergeScalars(const YAML::Node &base, const YAML::Node &overlay)
{
    static const std::string append = "++append++";
    static const std::string prepend = "++prepend++";
    const std::string &baseText = base.Scalar();
    const std::string &text = overlay.Scalar();
    if (!text.starts_with(append) && !text.starts_with(prepend))
        return overlay;
    count((baseText.size() + text.size()) / kBytesPerNode);
    YAML::Node result = newNode(YAML::NodeType::Scalar);
    if (text.starts_with(append))
        result = baseText + text.substr(append.size());
    else
        result = text.substr(prepend.size()) + baseText;
    // Text joined to text is a string, as if the file had quoted it.
    result.SetTag("!");
    return result;
}

} // namespace

TemplateMap YamlParserPrivate::collectTemplates(const YAML::Node &document)
{
    TemplateMap result;
    const YAML::Node node = Child(document, "templates");
    if (!node.IsDefined())
        return result;
    // A sequence with elements has no keys: reading one raises the library's error.
    for (auto it = node.begin(); it != node.end(); ++it)
        result.try_emplace(Text(it->first), it->second);
    return result;
}

const QString &YamlParserPrivate::text()
{
    if (textPending) {
        if (templatesPending) {
            // The same resolution again, this time writing out every template. It reaches two
            // maps deeper than the one that loaded the file: a file at the depth limit keeps its
            // templates as written.
            try {
                document.reset(Resolver(collectTemplates(source), {}, 0, false).resolveDocument(source));
            } catch (const Resolver::TooDeep &) {
                qWarning("The templates nest too deep to be written out resolved; they are written as read");
            }
            templatesPending = false;
        }
        emittedText = toYamlText(document);
        textPending = false;
    }
    return emittedText;
}

QString YamlParserPrivate::toYamlText(const YAML::Node &node)
{
    YAML::Emitter emitter;
    emitter << node;
    if (!emitter.good())
        qDebug("Emitter failed state");
    return QString::fromUtf8(emitter.c_str(), qsizetype(emitter.size()));
}

// ---------------------------------------------------------------------------
// Decoding

namespace {

// Decoding's count of what it visits and reads, and the entry it is reading,
// to name in the message when the count runs out. It goes on from what
// preprocessing built: one limit holds for the whole load, so that a file that
// comes close to it in both does not take twice the time.
class DecodeBudget
{
public:
    struct TooLarge
    {
        QString where;
        // The rejected entries reported so far, and whether an alias repeated one.
        int rejected = 0;
        bool repeated = false;

        // Whether the reports of rejected entries used up most of the count.
        bool mostlyRejections() const { return uint64_t(rejected) * kNodesPerMessage * 2 >= kMaxBuiltNodes; }
    };

    DecodeBudget(uint64_t built, std::function<bool()> cancelled)
        : m_work(kMaxBuiltNodes, std::move(cancelled))
    {
        spend(built);
    }

    // One element or part of one, about to be decoded. Looking a key up in a
    // map reads its keys one by one: a map counts as many as it holds (a
    // request, looked up in a dozen times, costs that much more).
    void visit(const YAML::Node &node)
    {
        if (!m_work.step())
            throw tooLarge();
        if (IsMap(node))
            spend(node.size());
    }

    // The value's text (see Text), counted by its size.
    QString text(const YAML::Node &node)
    {
        if (node.IsScalar())
            spend(1 + node.Scalar().size() / kDecodedBytesPerNode);
        return Text(node);
    }

    // The stream of the message on a rejected entry (or a part of one, node).
    QDebug reject(const YAML::Node &node)
    {
        spend(kNodesPerMessage);
        ++m_rejected;
        // An alias stands at its anchor's place in the text.
        const int place = node.Mark().pos;
        if (place >= 0 && !m_rejectedPlaces.insert(place).second)
            m_repeated = true;
        return QMessageLogger().critical();
    }

    // The entry being read while it lives: `kind` "name".
    class Entry
    {
    public:
        Entry(DecodeBudget &budget, const char *kind, const QString &name)
            : m_budget(budget)
        {
            m_budget.m_path.emplace_back(kind, name);
        }
        ~Entry() { m_budget.m_path.pop_back(); }
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;

    private:
        DecodeBudget &m_budget;
    };

private:
    void spend(uint64_t units)
    {
        if (!m_work.spend(units))
            throw tooLarge();
    }

    TooLarge tooLarge() const { return {where(), m_rejected, m_repeated}; }

    QString where() const
    {
        if (m_path.empty())
            return QStringLiteral("the configuration");
        QStringList parts;
        for (const auto &[kind, name] : m_path)
            parts.append(QStringLiteral("%1 \"%2\"").arg(QLatin1String(kind), name));
        return parts.join(QStringLiteral(" > "));
    }

    WorkBudget m_work;
    std::vector<std::pair<const char *, QString>> m_path;
    int m_rejected = 0;
    bool m_repeated = false;
    std::unordered_set<int> m_rejectedPlaces;
};

OrderedMap<GlobalVar> ReadGlobalVars(const YAML::Node &node, const char *key, DecodeBudget &budget)
{
    OrderedMap<GlobalVar> result;
    const YAML::Node map = Child(node, key);
    if (!IsMap(map))
        return result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        budget.visit(it->second);
        GlobalVar var;
        var.name = budget.text(it->first);
        const DecodeBudget::Entry entry(budget, "global", var.name);
        // "KEY:" is YAML null: an unset value, not the text "null".
        var.value = it->second.IsNull() ? QString() : budget.text(it->second);
        var.quoted = WrittenAsString(it->second);
        result.try_emplace(var.name, std::move(var));
    }
    return result;
}

template <typename T>
OrderedMap<T> ReadNamedNodes(const YAML::Node &node, const char *key, const BaseNode *enclosing,
                             DecodeBudget &budget);

std::optional<Proxy> DecodeProxy(const YAML::Node &node, const QString &name, const BaseNode *,
                                 DecodeBudget &budget)
{
    if (!IsMap(node))
        return std::nullopt;
    Proxy proxy;
    proxy.name = name;
    if (!Has(node, "endpoint")) {
        budget.reject(node) << "Failed to parse proxy endpoint, name - " << name;
        return std::nullopt;
    }
    proxy.endpoint = budget.text(Child(node, "endpoint"));
    return proxy;
}

std::optional<Request> DecodeRequest(const YAML::Node &node, DecodeBudget &budget)
{
    if (!IsMap(node))
        return std::nullopt;
    budget.visit(node);
    Request request;
    request.name = QStringLiteral("Request");
    if (!Has(node, "selector")) {
        budget.reject(node) << "Failed to parse display request reply selector";
        return std::nullopt;
    }
    request.selector = budget.text(Child(node, "selector"));
    return request;
}

std::optional<Reply> DecodeReply(const YAML::Node &node, DecodeBudget &budget)
{
    if (!IsMap(node))
        return std::nullopt;
    budget.visit(node);
    Reply reply;
    reply.name = QStringLiteral("Reply");
    if (!Has(node, "selector")) {
        budget.reject(node) << "Failed to parse http request reply selector";
        return std::nullopt;
    }
    reply.selector = budget.text(Child(node, "selector"));
    return reply;
}

std::optional<Display> DecodeDisplay(const YAML::Node &node, DecodeBudget &budget)
{
    if (!IsMap(node))
        return std::nullopt;
    budget.visit(node);
    Display display;
    display.name = QStringLiteral("Display");
    if (!Has(node, "request")) {
        budget.reject(node) << "Failed to parse display request selector";
        return std::nullopt;
    }
    std::optional<Request> request = DecodeRequest(Child(node, "request"), budget);
    if (!request)
        return std::nullopt;
    if (!Has(node, "reply")) {
        budget.reject(node) << "Failed to parse display reply selector";
        return std::nullopt;
    }
    std::optional<Reply> reply = DecodeReply(Child(node, "reply"), budget);
    if (!reply)
        return std::nullopt;
    display.request = std::move(*request);
    display.reply = std::move(*reply);
    return display;
}

std::optional<HttpRequest> DecodeHttpRequest(const YAML::Node &node, const QString &name,
                                             const BaseNode *enclosing, DecodeBudget &budget)
{
    if (!IsMap(node))
        return std::nullopt;
    HttpRequest request;
    request.name = name;
    const auto required = [&](const char *key, QString &field, const char *message) {
        if (!Has(node, key)) {
            budget.reject(node) << message << name;
            return false;
        }
        field = budget.text(Child(node, key));
        return true;
    };
    if (Has(node, "headers"))
        request.headers = budget.text(Child(node, "headers"));
    if (!required("body", request.body, "Failed to parse http request body, name - "))
        return std::nullopt;
    request.enabled = Has(node, "enabled") ? budget.text(Child(node, "enabled")) : QStringLiteral("true");
    if (!required("method", request.method, "Failed to parse http request method, name - ")
        || !required("useProxies", request.useProxies, "Failed to parse http request use proxies, name - ")
        || !required("ignoreSslErrors", request.ignoreSslErrors,
                     "Failed to parse http request ignore ssl errors, name - "))
        return std::nullopt;
    if (Has(node, "url")) {
        request.url = budget.text(Child(node, "url"));
    } else if (const auto *service = dynamic_cast<const Service *>(enclosing)) {
        request.url = service->baseUrl;
    } else {
        budget.reject(node) << "Failed to parse http request url, name - " << name;
        return std::nullopt;
    }
    if (Has(node, "display")) {
        if (std::optional<Display> display = DecodeDisplay(Child(node, "display"), budget))
            request.display = std::move(*display);
    }
    if (request.display.reply.name.isEmpty()) {
        budget.reject(node) << "Failed to parse http request reply, name - " << name;
        return std::nullopt;
    }
    return request;
}

std::optional<Service> DecodeService(const YAML::Node &node, const QString &name, const BaseNode *,
                                     DecodeBudget &budget)
{
    if (!IsMap(node))
        return std::nullopt;
    Service service;
    service.name = name;
    if (Has(node, "baseUrl"))
        service.baseUrl = budget.text(Child(node, "baseUrl"));
    service.requests = ReadNamedNodes<HttpRequest>(node, "requests", &service, budget);
    return service;
}

std::optional<ServiceProvider> DecodeServiceProvider(const YAML::Node &node, const QString &name,
                                                     const BaseNode *, DecodeBudget &budget)
{
    if (!IsMap(node))
        return std::nullopt;
    ServiceProvider provider;
    provider.name = name;
    provider.services = ReadNamedNodes<Service>(node, "services", &provider, budget);
    return provider;
}

template <typename T>
std::optional<T> Decode(const YAML::Node &node, const QString &name, const BaseNode *enclosing,
                        DecodeBudget &budget)
{
    if constexpr (std::is_same_v<T, Proxy>)
        return DecodeProxy(node, name, enclosing, budget);
    else if constexpr (std::is_same_v<T, ServiceProvider>)
        return DecodeServiceProvider(node, name, enclosing, budget);
    else if constexpr (std::is_same_v<T, Service>)
        return DecodeService(node, name, enclosing, budget);
    else
        return DecodeHttpRequest(node, name, enclosing, budget);
}

// What an entry of T is called in the messages.
template <typename T>
constexpr const char *Kind()
{
    if constexpr (std::is_same_v<T, Proxy>)
        return "proxy";
    else if constexpr (std::is_same_v<T, ServiceProvider>)
        return "provider";
    else if constexpr (std::is_same_v<T, Service>)
        return "service";
    else
        return "request";
}

template <typename T>
OrderedMap<T> ReadNamedNodes(const YAML::Node &node, const char *key, const BaseNode *enclosing,
                             DecodeBudget &budget)
{
    OrderedMap<T> result;
    const YAML::Node sequence = Child(node, key);
    if (!sequence.IsDefined() || !sequence.IsSequence())
        return result;
    for (const YAML::Node &element : sequence) {
        budget.visit(element);
        if (!Has(element, "name"))
            continue;
        const QString name = budget.text(Child(element, "name"));
        const DecodeBudget::Entry entry(budget, Kind<T>(), name);
        if (std::optional<T> decoded = Decode<T>(element, name, enclosing, budget))
            result.try_emplace(name, std::move(*decoded));
    }
    return result;
}

QVariant ScalarToVariant(const std::string &scalar)
{
    const QString text = QString::fromStdString(scalar);
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    // Only an integer written in its plain decimal form becomes a number, so that
    // "007", "1.0" or a 20-digit id keep their text.
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (ok && QString::number(number) == text)
        return number;
    return text;
}

// A YAML text's values, within the limits that decoding keeps: a header block
// of a few lines could otherwise stand for millions of values through aliases.
class VariantReader
{
public:
    struct TooLarge
    {
    };
    struct TooDeep
    {
    };

    QVariant read(const YAML::Node &node)
    {
        if (!m_work.step())
            throw TooLarge();
        switch (node.Type()) {
        case YAML::NodeType::Scalar:
            return ScalarToVariant(scalar(node));
        case YAML::NodeType::Sequence: {
            const Nesting nesting(m_depth);
            if (nesting.tooDeep())
                throw TooDeep();
            QVariantList list;
            for (const YAML::Node &element : node)
                list.append(read(element));
            return list;
        }
        case YAML::NodeType::Map: {
            const Nesting nesting(m_depth);
            if (nesting.tooDeep())
                throw TooDeep();
            QVariantHash hash;
            for (auto it = node.begin(); it != node.end(); ++it) {
                if (it->first.IsScalar())
                    scalar(it->first);
                hash.insert(Text(it->first), read(it->second));
            }
            return hash;
        }
        default:
            return {};
        }
    }

private:
    // A scalar's text, counted by its size.
    const std::string &scalar(const YAML::Node &node)
    {
        const std::string &text = node.Scalar();
        if (!m_work.spend(text.size() / kDecodedBytesPerNode))
            throw TooLarge();
        return text;
    }

    WorkBudget m_work{kMaxBuiltNodes, {}};
    int m_depth = 0;
};

} // namespace

YamlParser::YamlParser()
    : d(std::make_unique<YamlParserPrivate>())
{
}

YamlParser::~YamlParser() = default;

bool YamlParser::load(QString text)
{
    try {
        d->document.reset(YAML::Load(text.toStdString()));
    } catch (const YAML::DeepRecursion &e) {
        // The library's own description says only "bad file".
        qDebug().noquote() << QStringLiteral("YAML Parser Exception: %1 (the text nests too deep to be read)")
                                  .arg(QString::fromStdString(e.what()));
        return false;
    } catch (const YAML::ParserException &e) {
        qDebug().noquote() << QStringLiteral("YAML Parser Exception: ") + QString::fromStdString(e.what());
        return false;
    }
    LogSecrets::instance().addConfigurationSecrets(ServiceConfig::ForTheLog(WrittenCredentials(d->document)));
    d->emittedText = std::move(text);
    d->textPending = false;
    d->templatesPending = false;
    d->built = 0;
    return true;
}

bool YamlParser::preprocess()
{
    const TemplateMap templates = d->collectTemplates(d->document);
    Resolver resolver(templates, d->cancelled, kMaxBuiltNodes, true);
    YAML::Node result;
    try {
        result = resolver.resolveDocument(d->document);
    } catch (const Resolver::Cycle &) {
        qDebug("Failed to preprocess");
        return false;
    } catch (const Resolver::TooLarge &tooLarge) {
        qWarning().noquote() << QStringLiteral("Failed to preprocess: resolving template \"%1\" builds more than %2 "
                                               "nodes, the most a configuration may build; a template that "
                                               "extends its parent more than once doubles at every level")
                                    .arg(tooLarge.templateName)
                                    .arg(kMaxBuiltNodes);
        return false;
    } catch (const Resolver::TooDeep &tooDeep) {
        const QString where = tooDeep.templateName.isEmpty()
            ? QString()
            : QStringLiteral(" in template \"%1\"").arg(tooDeep.templateName);
        qWarning().noquote() << QStringLiteral("Failed to preprocess: maps nest more than %1 deep%2, the deepest a "
                                               "configuration may nest; an alias (*name) nests all that its anchor "
                                               "(&name) holds once more")
                                    .arg(kMaxDepth)
                                    .arg(where);
        return false;
    } catch (const WorkBudget::Cancelled &) {
        return false;
    }
    // Assignment would write into the loaded document; rebind instead.
    d->source.reset(d->document);
    d->document.reset(result);
    d->built = resolver.spent();
    d->textPending = true;
    d->templatesPending = true;
    return true;
}

void YamlParser::setCancellationCheck(std::function<bool()> cancelled)
{
    d->cancelled = std::move(cancelled);
}

std::optional<Root> YamlParser::extractRoot()
{
    DecodeBudget budget(d->built, d->cancelled);
    try {
        Root root;
        root.globals = ReadGlobalVars(d->document, "globals", budget);
        root.proxies = ReadNamedNodes<Proxy>(d->document, "proxies", nullptr, budget);
        root.serviceProviders = ReadNamedNodes<ServiceProvider>(d->document, "serviceProviders", nullptr, budget);
        return root;
    } catch (const DecodeBudget::TooLarge &tooLarge) {
        if (tooLarge.mostlyRejections()) {
            // Each report counts for many nodes, so that aliases cannot fill the log.
            const QString aliases = tooLarge.repeated
                ? QStringLiteral(" (an alias (*name) reports what its anchor (&name) holds again wherever it stands)")
                : QString();
            qWarning().noquote() << QStringLiteral("Failed to decode: the configuration has more entries that cannot "
                                                   "be used than it may report: %1 are reported above%2, and the "
                                                   "next is in %3. Correct or remove them")
                                        .arg(tooLarge.rejected)
                                        .arg(aliases, tooLarge.where);
        } else {
            qWarning().noquote() << QStringLiteral("Failed to decode: reading %1 visits more than %2 nodes with "
                                                   "those that inheritance built, the most a configuration may "
                                                   "hold; an alias (*name) stands for all that its anchor (&name) "
                                                   "holds and is read again wherever it stands")
                                        .arg(tooLarge.where)
                                        .arg(kMaxBuiltNodes);
        }
    } catch (const WorkBudget::Cancelled &) {
    }
    return std::nullopt;
}

QVariant YamlParser::parse(const QString &text) const
{
    const auto fail = [](const char *reason) {
        qWarning() << "Failed to parse YAML:" << reason;
        return QVariant();
    };
    try {
        return VariantReader().read(YAML::Load(text.toStdString()));
    } catch (const YAML::Exception &e) {
        return fail(e.what());
    } catch (const VariantReader::TooLarge &) {
        return fail(qPrintable(QStringLiteral("the text stands for more than %1 values, an alias (*name) for all "
                                              "that its anchor (&name) holds")
                                   .arg(kMaxBuiltNodes)));
    } catch (const VariantReader::TooDeep &) {
        return fail(qPrintable(QStringLiteral("values nest more than %1 deep").arg(kMaxDepth)));
    }
}

std::any YamlParser::data()
{
    d->text();
    return d.get();
}

std::shared_ptr<IConfigParser> YamlParser::clone() const
{
    auto copy = std::make_shared<YamlParser>();
    copy->d->emittedText = d->emittedText;
    copy->d->textPending = d->textPending;
    copy->d->templatesPending = d->templatesPending;
    copy->d->built = d->built;
    copy->d->source.reset(d->source);
    copy->d->document.reset(d->document);
    return copy;
}

const QString &YamlParser::text() const
{
    return d->text();
}

} // namespace ServiceConfig
