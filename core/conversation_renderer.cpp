#include "core/conversation_renderer.h"

ConversationRenderer::ConversationRenderer(QObject *parent)
    : QObject(parent)
{
}

ConversationRenderer::~ConversationRenderer() = default;

quint64 ConversationRenderer::renderRequest(RequestJob job)
{
    return m_worker.post([this, kept = m_kept.get(), job = std::move(job)](
                             quint64 id, const std::atomic<bool> &cancelled) -> SerialWorker::Delivery {
        RequestCycle::Outcome<HttpServiceRequest> outcome;
        {
            RenderVariables variables(kept->conversation, job.entries);
            outcome = RequestCycle::RenderRequest(job.config, job.request, variables.data,
                                                  variables.forRequest(job.files, job.prompt), &cancelled);
        }
        if (cancelled)
            return {};
        kept->rendered = id;
        // Converted here, so that the copy the record keeps is not made on
        // the thread that sends.
        kept->request = outcome.value ? ConversationJson::converted(*outcome.value) : nlohmann::json();
        return [this, id, outcome = std::move(outcome)] { emit requestRendered(id, outcome); };
    });
}

void ConversationRenderer::keepRequest(quint64 render, int requestId)
{
    m_worker.post([kept = m_kept.get(), render, requestId](quint64, const std::atomic<bool> &) {
        if (kept->rendered == render && !kept->request.is_null())
            kept->conversation.keep(requestId, std::move(kept->request));
        kept->request = nlohmann::json();
        return SerialWorker::Delivery();
    });
}

quint64 ConversationRenderer::renderReply(ReplyJob job)
{
    return m_worker.post([this, kept = m_kept.get(), job = std::move(job)](
                             quint64 id, const std::atomic<bool> &cancelled) -> SerialWorker::Delivery {
        RequestCycle::Outcome<RenderedReply> outcome;
        {
            RenderVariables variables(kept->conversation, job.entries);
            outcome = RequestCycle::RenderReply(job.config, job.selector, job.reply, variables.data,
                                                variables.forReply(job.entries[job.exchange], job.reply), &cancelled);
        }
        if (cancelled)
            return {};
        return [this, id, outcome = std::move(outcome)] { emit replyRendered(id, outcome); };
    });
}

bool ConversationRenderer::cancel(quint64 render)
{
    return m_worker.cancel(render);
}
