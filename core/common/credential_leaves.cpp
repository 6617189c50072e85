/*
 * Finds the secret leaves inside a credential's value. of() turns the value into a tree with
 * Tree() and hands walk() an expander: strings go to take(), list items are pushed with their
 * parent's Under, and map values with Below()'s verdict for their key. take() judges each leaf,
 * and visit() stops the walk at the node, leaf and unit bounds. ofGlobal() puts a global's whole
 * text before those leaves and the text's parts after them.
 */
#include "core/common/credential_leaves.h"

#include "core/common/credential_parts.h"
#include "core/common/redaction.h"

#include <QAssociativeIterable>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qsizetype kMinimumLength = 4;
constexpr qsizetype kUnnamedMinimumLength = 16;

// The map or list a value is, or the one its text is written as in JSON.
QVariant Tree(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QVariantList:
        return value;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        // A text past 1,048,576 code units, or one not opening with a brace or bracket, gives no
        // tree and so no leaves.
        if (text.size() > CredentialLeaves::kMaxJsonText || !(text.startsWith(u'{') || text.startsWith(u'[')))
            return {};
        // Qt's reader stops at a fixed nesting depth.
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        // Invalid JSON gives no tree at all rather than part of one.
        return document.isNull() ? QVariant() : document.toVariant();
    }
    default:
        return {};
    }
}

// An address with a scheme and a host, and no white space.
bool IsUrl(const QString &text)
{
    const auto space = [](QChar c) { return c.isSpace(); };
    if (!text.contains(QLatin1String("://")) || std::any_of(text.cbegin(), text.cend(), space))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

} // namespace

QStringList CredentialLeaves::ofGlobal(const QString &name, const QVariant &value, bool quoted)
{
    if (!IsCredentialVariableName(name))
        return {};
    QStringList values = of(value);
    // A global whose name is no credential's returned nothing above, not even its tree's leaves.
    if (IsCredentialGlobal(name, value, quoted)) {
        const QString text = value.toString();
        values.prepend(text);
        values += CredentialParts::Of(text);
    }
    return values;
}

QStringList CredentialLeaves::of(const QVariant &value)
{
    const QVariant tree = Tree(value);
    // Only a list at the root counts as under a credential key; a map or nothing starts as Plain.
    const bool list = tree.metaType().id() == QMetaType::QVariantList;
    return walk(tree, RootOf(list), [](const QVariant &node, Under under, CredentialLeaves &leaves, const auto &push) {
        switch (node.metaType().id()) {
        case QMetaType::QString:
            leaves.take(node.toString(), under);
            break;
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            for (const QVariant &child : node.toList()) {
                // A false push means a bound was reached, and it ends the whole walk, not just
                // this list.
                if (!push(child, under))
                    break;
            }
            break;
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QAssociativeIterable map = node.value<QAssociativeIterable>();
            for (auto it = map.begin(); it != map.end(); ++it) {
                // For example, under a Plain root "private_key" gives Credential, "client_email"
                // Readable, and any other key keeps the parent's Under.
                if (!push(it.value(), Below(under, it.key().toString())))
                    break;
            }
            break;
        }
        default:
            break;
        }
    });
}

bool CredentialLeaves::IsCredentialKey(const QString &key)
{
    const QString lower = key.trimmed().toLower();
    // Keys that end as an address does, such as "tokenUri", are never credential keys, even when
    // they contain "pass".
    const bool address = lower.endsWith(u"uri") || lower.endsWith(u"url") || lower.endsWith(u"uris")
        || lower.endsWith(u"urls");
    return !address && !IsReadableKey(lower)
        && (IsCredentialName(lower) || lower.contains(u"pass") || lower.contains(u"pwd")
            || lower.contains(u"credential"));
}

bool CredentialLeaves::IsReadableKey(const QString &key)
{
    static const QStringList kNames = {QStringLiteral("token_type"), QStringLiteral("auth_type"),
                                       QStringLiteral("expires_in"), QStringLiteral("scope"),
                                       QStringLiteral("type"),       QStringLiteral("project_id"),
                                       QStringLiteral("client_id"),  QStringLiteral("client_email"),
                                       QStringLiteral("universe_domain")};
    const QString lower = key.trimmed().toLower();
    return kNames.contains(lower) || lower.endsWith(u"_uri") || lower.endsWith(u"_url")
        || lower.endsWith(u"_uris") || lower.endsWith(u"_urls");
}

CredentialLeaves::Under CredentialLeaves::Below(Under parent, const QString &key)
{
    // Readable is checked first, so a key that is both counts as Readable.
    if (IsReadableKey(key))
        return Under::Readable;
    if (IsCredentialKey(key))
        return Under::Credential;
    return parent;
}

bool CredentialLeaves::visit()
{
    // m_nodes grows on each call, so the 4097th node fails even with leaves and units to spare.
    return ++m_nodes <= kMaxNodes && m_values.size() < kMaxLeaves && m_units < kMaxUnits;
}

void CredentialLeaves::take(const QString &leaf, Under under)
{
    const QString text = leaf.trimmed();
    // The leaf whole, and a connection string's credentials or a login's
    // password in it each alone.
    QStringList taken;
    const auto takeWhole = [&] { taken = QStringList{text} + CredentialParts::Of(text); };
    // Under a credential key, a leaf of 4 or more characters is taken whole, URL or not. Elsewhere
    // a URL gives only its login, and a Readable leaf that is no URL gives nothing.
    if (under == Under::Credential) {
        if (text.size() >= kMinimumLength)
            takeWhole();
    } else if (IsUrl(text)) {
        RequestCredentials credentials;
        credentials.addUrl(QUrl(text));
        taken = credentials.values();
    } else if (under == Under::Plain && text.size() >= kUnnamedMinimumLength) {
        takeWhole();
    }
    for (const QString &value : std::as_const(taken)) {
        // The first value that does not fit ends the leaf. With 100 units left, a 120-unit whole
        // text stops here, and its shorter parts after it are dropped too.
        if (m_values.size() >= kMaxLeaves || m_units + value.size() > kMaxUnits)
            return;
        m_units += value.size();
        m_values.append(value);
    }
}
