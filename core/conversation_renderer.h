#pragma once

#include "core/conversation_json.h"
#include "core/request_cycle.h"
#include "core/request_entry.h"
#include "core/serial_worker.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <memory>
#include <optional>

// Renders the requests and replies of a conversation on a thread of its own,
// so that neither a body of tens of MiB, with its copy converted for the
// record, nor a reply selector parsing a reply of as much holds up the
// overlay. The record's converted form (ConversationJson, the sent bodies
// above all) lives on that thread alone: each render is handed a copy of the
// record as it stands, and the bodies it names are found there. Renders run
// one at a time, in the order asked, so a configuration's template engine is
// used by one thread at a time. A render called off stops at the engine's
// next step and is never reported; what it made is let go of on its thread.
class ConversationRenderer : public QObject
{
    Q_OBJECT

public:
    // What a request is rendered from: the configured request, found already,
    // and the template variables' sources.
    struct RequestJob
    {
        ServiceConfig::ConstConfigPtr config; // keeps the engine alive while it renders
        ServiceConfig::HttpRequest request;
        QMap<int, RequestEntry> entries;
        QList<MimeData> files;
        std::optional<QString> prompt;
    };
    // What a reply is rendered from; the exchange replied to is in entries.
    struct ReplyJob
    {
        ServiceConfig::ConstConfigPtr config;
        QString selector;
        QMap<int, RequestEntry> entries;
        int exchange = 0;
        HttpServiceReply reply;
    };

    explicit ConversationRenderer(QObject *parent = nullptr);
    // Calls off the render under way and waits for it to stop, which it does
    // at the engine's next step (a template function under way ends first).
    ~ConversationRenderer() override;

    quint64 renderRequest(RequestJob job);
    // The request that render made was sent as exchange requestId: from now
    // on the conversation keeps it, body and all, for later renders, and the
    // sender's record need not keep the body. It is converted once its reply
    // has been rendered (or when a render reads it first).
    void keepRequest(quint64 render, int requestId);
    quint64 renderReply(ReplyJob job);
    // The record was cleared: the kept bodies go, on the rendering thread.
    void clear();
    // False when the render has been reported already.
    bool cancel(quint64 render);

signals:
    void requestRendered(quint64 render, const RequestCycle::Outcome<HttpServiceRequest> &outcome);
    void replyRendered(quint64 render, const RequestCycle::Outcome<RenderedReply> &outcome);

private:
    // The rendering thread's own: the conversation, and the last request
    // rendered until it is sent or the next render replaces it.
    struct Kept
    {
        ConversationJson conversation;
        quint64 rendered = 0;
        std::optional<HttpServiceRequest> request;
    };

    std::unique_ptr<Kept> m_kept = std::make_unique<Kept>();
    // Last, so that it stops before what its jobs work on goes.
    SerialWorker m_worker{this, SerialWorker::AtEnd::Wait};
};
