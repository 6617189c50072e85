// The variables of a realistic request: two screenshots of 8 MiB as Base64
// text and 20 earlier exchanges whose replies fit every built-in service.
#pragma once

#include "core/config/service_config.h"

#include <nlohmann/json.hpp>

#include <QVariantList>
#include <QVariantMap>

namespace BenchData {

inline QByteArray Base64ScreenshotBytes(qsizetype bytes)
{
    QByteArray raw(bytes / 4 * 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < raw.size(); ++i)
        raw[i] = char((i * 131 + 7) & 0xff);
    return raw.toBase64();
}

inline QString Base64Screenshot(qsizetype bytes)
{
    return QString::fromLatin1(Base64ScreenshotBytes(bytes));
}

// A reply every built-in service's selector finds its answer in.
inline QString ReplyBody(int id)
{
    const QString answer = QStringLiteral("Answer %1: use a hash map, O(n).\n```cpp\nint main() {}\n```").arg(id);
    return QStringLiteral(
               R"({"candidates":[{"content":{"parts":[{"text":%1}],"role":"model"}}],"output":[{"content":[{"text":%1}]}],"response":%1,"message":{"role":"assistant","content":%1}})")
        .arg(QString::fromStdString(nlohmann::json(answer.toStdString()).dump()));
}

inline QVariantMap Exchange(int id)
{
    return {{QStringLiteral("Id"), id},
            {QStringLiteral("Files"), QVariantList{}},
            {QStringLiteral("CustomPrompt"), QStringLiteral("Question %1?").arg(id)},
            {QStringLiteral("ServiceRequest"), QVariantMap{{QStringLiteral("Body"), QStringLiteral("{}")}}},
            {QStringLiteral("ServiceReply"), QVariantMap{{QStringLiteral("Body"), ReplyBody(id)}}}};
}

// Files, Messages and CustomPrompt, made once and set on each request's
// context as the program does (copies share the attachment text).
struct RequestVariables
{
    QVariantList files;
    QVariantList messages;
    QString prompt = QStringLiteral("Solve \"it\"");

    void applyTo(ServiceConfig::RenderingContext &context) const
    {
        context.setVariable(QStringLiteral("Files"), files);
        context.setVariable(QStringLiteral("Messages"), messages);
        context.setVariable(QStringLiteral("CustomPrompt"), prompt);
    }
};

inline RequestVariables MakeRequestVariables()
{
    RequestVariables variables;
    const QString screenshot = Base64Screenshot(8 * 1024 * 1024);
    for (const char *name : {"one.png", "two.png"})
        variables.files.append(QVariantMap{{QStringLiteral("Type"), QStringLiteral("image/png")},
                                           {QStringLiteral("IsBase64Encoded"), true},
                                           {QStringLiteral("SourceName"), QString::fromLatin1(name)},
                                           {QStringLiteral("SourcePath"), QString::fromLatin1(name)},
                                           {QStringLiteral("Data"), screenshot}});
    for (int i = 1; i <= 20; ++i)
        variables.messages.append(Exchange(i));
    return variables;
}

} // namespace BenchData
