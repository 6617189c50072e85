#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

// The secrets inside a credential that holds a map or a list. A pasted
// service-account key is a JSON object whose private key, key id and client
// secret are secrets each, and a request may send one of them alone
// ("{{ SA_KEY.private_key | json_escape }}"), or the whole object in another
// spelling than the file's. A string leaf counts when a key above it names a
// credential (IsCredentialKey) and it has 4 characters or more (the log looks
// for nothing shorter), or else when it has 16 or more and is no plain URL (a
// token endpoint names a place; a URL with a login gives its credentials).
// The parts of a leaf that count on their own count too (CredentialParts: a
// connection string's AccountKey, a DSN's password).
// The items of a list the credential holds itself count as under a
// credential key (API_KEYS: '["k-1", "k-2"]'); a map's values go by their
// own keys. A key that describes a credential or names an account
// (IsReadableKey: "token_type", "scope", "project_id", "client_email") keeps
// what is under it readable whatever its length, but for a URL's login; of
// such a key and a credential's, the nearer one above a leaf decides.
// Numbers, flags and nulls are no leaves.
//
// A file may be hostile: walks keep a stack of their own and stop after
// kMaxNodes nodes or once kMaxLeaves leaves or kMaxUnits code units are
// taken; a JSON text longer than kMaxJsonText is not read.
class CredentialLeaves
{
public:
    static constexpr qsizetype kMaxNodes = 4096;
    static constexpr qsizetype kMaxLeaves = 128;
    static constexpr qsizetype kMaxUnits = qsizetype(256) << 10;
    static constexpr qsizetype kMaxJsonText = qsizetype(1) << 20;

    // What a configuration's global makes known to the log: its value when it
    // can be a key (IsCredentialGlobal) with the parts of it that count on
    // their own (CredentialParts), and, under a credential's name, the leaves
    // of the map, the list or the JSON text it holds.
    static QStringList ofGlobal(const QString &name, const QVariant &value, bool quoted);

    // The leaves of a map or a list a credential holds, or of a text that is
    // a JSON object or array; none for any other value.
    static QStringList of(const QVariant &value);

    // What the keys above a node say of it.
    enum class Under { Plain, Credential, Readable };

    // A map key that names a credential: IsCredentialName's words, or pass,
    // pwd or credential ("private_key", "client_secret", "refresh_token",
    // "db_pass"), but not one that describes a credential (IsReadableKey)
    // or ends as an address does ("tokenUri").
    static bool IsCredentialKey(const QString &key);
    // A map key whose value describes a credential rather than holds one
    // ("token_type", "auth_type", "expires_in", "scope", "type", an address
    // such as "token_uri" or "auth_url"), or names the account a key belongs
    // to ("project_id", "client_id", "client_email", "universe_domain").
    static bool IsReadableKey(const QString &key);

    // What a map's value under `key` is, below a node of `parent`.
    static Under Below(Under parent, const QString &key);
    // What the root of a credential's value is: a list's items count as
    // under a credential key.
    static Under RootOf(bool list) { return list ? Under::Credential : Under::Plain; }

    // The leaves of a tree of any kind, walked from its root depth first with
    // a stack of its own within the bounds. expand(node, under, leaves, push)
    // gives a string node's text to leaves.take(), or each child of a map or
    // list to push(child, under), which tells whether the walk goes on.
    template <typename Node, typename Expand>
    static QStringList walk(const Node &root, Under rootUnder, Expand expand)
    {
        CredentialLeaves leaves;
        std::vector<std::pair<Node, Under>> stack;
        bool more = true;
        const auto push = [&](const Node &node, Under under) {
            more = more && leaves.visit();
            if (more)
                stack.emplace_back(node, under);
            return more;
        };
        push(root, rootUnder);
        while (more && !stack.empty()) {
            const auto [node, under] = std::move(stack.back());
            stack.pop_back();
            expand(node, under, leaves, push);
        }
        return leaves.m_values;
    }

    // Keeps a string leaf when it counts (above).
    void take(const QString &leaf, Under under);

private:
    // Counts one node; false once the walk must stop.
    bool visit();

    QStringList m_values;
    qsizetype m_nodes = 0;
    qsizetype m_units = 0;
};
