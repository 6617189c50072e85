/*
 * Runs every render and every change to the kept conversation as a job on one SerialWorker, in the
 * order posted, so the Kept state is reached only through those jobs. A render job returns a
 * callback that emits its outcome, or an empty delivery when cancelled. Bookkeeping jobs return
 * empty deliveries. keepRequest relies on being posted after the renderRequest it names, and
 * renderReply queues convertKept right behind its render.
 */
#include "core/conversation_renderer.h"

ConversationRenderer::ConversationRenderer(QObject *parent)
    : QObject(parent)
{
}

ConversationRenderer::~ConversationRenderer() = default;

quint64 ConversationRenderer::renderRequest(RequestJob job)
{
    // kept is a raw pointer. It stays valid because m_worker, declared after m_kept, is destroyed
    // first.
    return m_worker.post([this, kept = m_kept.get(), job = std::move(job)](
                             quint64 id, const std::atomic<bool> &cancelled) -> SerialWorker::Delivery {
        RequestCycle::Outcome<HttpServiceRequest> outcome;
        {
            // The inner scope destroys RenderVariables before the outcome is used, so borrowed
            // requests and texts are back in the conversation even when the render is cancelled.
            RenderVariables variables(kept->conversation, job.entries);
            outcome = RequestCycle::RenderRequest(job.config, job.request, variables.data,
                                                  variables.forRequest(job.files, job.prompt), &cancelled);
        }
        if (cancelled)
            return {};
        kept->rendered = id;
        kept->request = outcome.value; // its bytes are shared, not copied
        return [this, id, outcome = std::move(outcome)] { emit requestRendered(id, outcome); };
    });
}

void ConversationRenderer::keepRequest(quint64 render, int requestId)
{
    m_worker.post([kept = m_kept.get(), render, requestId](quint64, const std::atomic<bool> &) {
        // The request is kept only if no later render has replaced it. For example, after renders
        // 5 and 6, keepRequest(5, 3) finds rendered equal to 6 and keeps nothing. Either way, the
        // held request is released.
        if (kept->rendered == render && kept->request)
            kept->conversation.keep(requestId, std::move(*kept->request));
        kept->request.reset();
        return SerialWorker::Delivery();
    });
}

quint64 ConversationRenderer::renderReply(ReplyJob job)
{
    const quint64 render = m_worker.post([this, kept = m_kept.get(), job = std::move(job)](
                             quint64 id, const std::atomic<bool> &cancelled) -> SerialWorker::Delivery {
        // value() yields a default RequestEntry for a missing id. The copy lives through the
        // render because the callback from forReply refers to it.
        const RequestEntry exchange = job.entries.value(job.exchange);
        RequestCycle::Outcome<RenderedReply> outcome;
        {
            RenderVariables variables(kept->conversation, job.entries);
            outcome = RequestCycle::RenderReply(job.config, job.selector, job.reply, variables.data,
                                                variables.forReply(exchange, job.reply), &cancelled);
        }
        if (cancelled)
            return {};
        return [this, id, outcome = std::move(outcome)] { emit replyRendered(id, outcome); };
    });
    // The request the reply answers is converted for the record once the
    // reply is on its way to the screen, while the user reads it: not before
    // (the reply would wait), nor at the next send (the send would).
    m_worker.post([kept = m_kept.get()](quint64, const std::atomic<bool> &) {
        kept->conversation.convertKept();
        return SerialWorker::Delivery();
    });
    return render;
}

void ConversationRenderer::clear()
{
    m_worker.post([kept = m_kept.get()](quint64, const std::atomic<bool> &) {
        kept->conversation.clear();
        return SerialWorker::Delivery();
    });
}

bool ConversationRenderer::cancel(quint64 render)
{
    return m_worker.cancel(render);
}
