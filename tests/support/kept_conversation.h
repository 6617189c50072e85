#pragma once

#include "core/conversation_json.h"
#include "core/request_cycle.h"

#include <functional>

// The record kept as the launcher keeps it: each sent request's body moved
// to the conversation (the renderer's keepRequest) and converted, as once
// its reply has come; the record's own copy of the body released.
inline void KeepAsSent(QMap<int, RequestEntry> &entries, ConversationJson &conversation)
{
    for (RequestEntry &entry : entries) {
        conversation.keep(entry.id, entry.request);
        entry.request.body = QByteArray();
    }
    conversation.convertKept();
}

// A request made as the launcher makes it: the selection found, then
// rendered over the record the conversation lends (the renderer's thread
// does that step). `change` may alter the request found before it renders.
inline RequestCycle::Outcome<HttpServiceRequest>
MakeRequest(const ServiceConfig::ConstConfigPtr &config, const ServiceRequestLookUpData &selected,
            ConversationJson &conversation, const QMap<int, RequestEntry> &entries, const QList<MimeData> &files,
            const std::optional<QString> &prompt, const std::function<void(ServiceConfig::HttpRequest &)> &change = {})
{
    RequestCycle::Outcome<ServiceConfig::HttpRequest> found = RequestCycle::FindRequest(config, selected);
    if (!found.value)
        return {std::nullopt, found.status, found.errors};
    if (change)
        change(*found.value);
    RenderVariables variables(conversation, entries);
    return RequestCycle::RenderRequest(config, *found.value, variables.data, variables.forRequest(files, prompt));
}

// The reply to exchange `exchange`, rendered as the launcher renders it with
// the selector it found.
inline RequestCycle::Outcome<RenderedReply> MakeReply(const ServiceConfig::ConstConfigPtr &config,
                                                      const QString &selector, ConversationJson &conversation,
                                                      const QMap<int, RequestEntry> &entries, int exchange,
                                                      const HttpServiceReply &reply)
{
    RenderVariables variables(conversation, entries);
    return RequestCycle::RenderReply(config, selector, reply, variables.data,
                                     variables.forReply(entries.value(exchange), reply));
}
