#pragma once

#include "core/request_cycle.h"
#include "core/request_entry.h"

#include <QMap>

#include <nlohmann/json.hpp>

#include <map>

// The conversation as the service configuration's templates read it
// ("Messages"), made for each render without converting the whole record
// again. An exchange's sent request is the large part (its body carries every
// attachment it sent), so it is converted once, when the exchange is
// recorded or soon after, and kept here; the record releases its own copy of
// the body.
// A render borrows the kept requests and gives them back afterwards, so no
// megabyte of them is copied per send. Everything else of an exchange is
// small or shared (the attachments' bytes) and is converted for each render,
// except the text of the pending attachments: each is converted once, kept
// while the attachment lives, and lent to "Files" the same way.
class ConversationJson
{
public:
    // Keeps the request the exchange id sent, its body with it: converted when
    // a render first reads it, or by convertKept(), whichever comes first.
    void keep(int id, HttpServiceRequest request);
    void convertKept();
    // Every exchange that did not fail, oldest first, as "Messages": the kept
    // requests are moved in (an exchange recorded elsewhere is converted now).
    nlohmann::json borrowMessages(const QMap<int, RequestEntry> &entries);
    // Takes the kept requests back out of what borrowMessages gave.
    void giveBack(nlohmann::json &messages);
    // A copy of one exchange's converted request.
    nlohmann::json request(const RequestEntry &entry);
    void clear();

    // The attachments as "Files", the kept text of each moved in.
    nlohmann::json borrowFiles(const QList<MimeData> &files);
    // Takes the kept texts back out of what borrowFiles gave.
    void giveBackFiles(nlohmann::json &files);

private:
    // The entry's request as kept, converted now if no one has yet.
    nlohmann::json &keptRequest(const RequestEntry &entry);

    std::map<int, nlohmann::json> m_requests;
    std::map<int, HttpServiceRequest> m_unconverted; // kept by keep(id, request), not converted yet

    // An attachment's bytes (held, so that they stay where they are) and
    // their converted text; dropped once no attachment holds the bytes.
    struct KeptText
    {
        QByteArray source;
        nlohmann::json text;
    };
    std::vector<KeptText> m_texts;
    std::vector<std::pair<size_t, size_t>> m_lentTexts; // (index into m_texts, index into "Files")
};

// The variables of one render, made from the record: only those the
// templates can reach are converted, and the conversation's kept requests
// are lent to data until this ends. This is what the launcher renders
// through; a template sees here the values that the QVariant forms of
// request_entry.h convert to.
class RenderVariables
{
public:
    RenderVariables(ConversationJson &conversation, const QMap<int, RequestEntry> &entries);
    ~RenderVariables();

    RenderVariables(const RenderVariables &) = delete;
    RenderVariables &operator=(const RenderVariables &) = delete;

    // "Files", "Messages" and, with a prompt, "CustomPrompt".
    RequestCycle::AddVariables forRequest(const QList<MimeData> &files, const std::optional<QString> &prompt);
    // "ServiceRequest", "ServiceReply", "Files", "Messages" and, when the
    // exchange had a prompt, "CustomPrompt".
    RequestCycle::AddVariables forReply(const RequestEntry &entry, const HttpServiceReply &reply);

    nlohmann::json data = nlohmann::json::object();

private:
    ConversationJson &m_conversation;
    const QMap<int, RequestEntry> &m_entries;
    bool m_filesLent = false;
};
