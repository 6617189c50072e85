#include "core/common/credential_leaves.h"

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
        if (text.size() > CredentialLeaves::kMaxJsonText || !(text.startsWith(u'{') || text.startsWith(u'[')))
            return {};
        // Qt's reader stops at a fixed nesting depth.
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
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
    if (IsCredentialGlobal(name, value, quoted))
        values.prepend(value.toString());
    return values;
}

QStringList CredentialLeaves::of(const QVariant &value)
{
    return walk(Tree(value), [](const QVariant &node, bool credential, CredentialLeaves &leaves, const auto &push) {
        switch (node.metaType().id()) {
        case QMetaType::QString:
            leaves.take(node.toString(), credential);
            break;
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            for (const QVariant &child : node.toList()) {
                if (!push(child, credential))
                    break;
            }
            break;
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QAssociativeIterable map = node.value<QAssociativeIterable>();
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (!push(it.value(), credential || IsCredentialKey(it.key().toString())))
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
    const bool address = lower.endsWith(u"uri") || lower.endsWith(u"url") || lower.endsWith(u"uris")
        || lower.endsWith(u"urls");
    return !address
        && (IsCredentialName(lower) || lower.contains(u"pass") || lower.contains(u"pwd")
            || lower.contains(u"credential"));
}

bool CredentialLeaves::visit()
{
    return ++m_nodes <= kMaxNodes && m_values.size() < kMaxLeaves && m_units < kMaxUnits;
}

void CredentialLeaves::take(const QString &leaf, bool underCredentialKey)
{
    const QString text = leaf.trimmed();
    QStringList taken;
    if (underCredentialKey) {
        if (text.size() >= kMinimumLength)
            taken.append(text);
    } else if (text.size() >= kUnnamedMinimumLength) {
        if (IsUrl(text)) {
            RequestCredentials credentials;
            credentials.addUrl(QUrl(text));
            taken = credentials.values();
        } else {
            taken.append(text);
        }
    }
    for (const QString &value : std::as_const(taken)) {
        if (m_values.size() >= kMaxLeaves || m_units + value.size() > kMaxUnits)
            return;
        m_units += value.size();
        m_values.append(value);
    }
}
