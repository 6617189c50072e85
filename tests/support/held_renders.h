#pragma once

#include "core/config/inja_renderer.h"
#include "tests/support/held_calls.h"

#include <memory>

// Renders that hold until the test releases them, standing in for a template
// function that takes long (json_parse over a reply of tens of MiB). Only the
// templates that hold `marker` are held. Released, a render goes on as the
// program's engine renders; one called off meanwhile then ends without a
// result. With EndWhenCancelled a held render ends as soon as it is called
// off, as the engine's own steps do. This object releases every render when
// it goes.
class HeldRenders
{
public:
    enum class Cancel { WaitForRelease, EndWhenCancelled };

    explicit HeldRenders(QString marker, Cancel cancel = Cancel::WaitForRelease)
        : m_engine(std::make_shared<Engine>(std::move(marker), cancel, m_calls))
    {
        m_engine->initialize();
    }
    ~HeldRenders() { release(); }
    HeldRenders(const HeldRenders &) = delete;
    HeldRenders &operator=(const HeldRenders &) = delete;

    // The engine to load a service configuration with.
    std::shared_ptr<ServiceConfig::ITemplateEngine> engine() const { return m_engine; }

    void release() { m_calls->release(); }
    int entered() const { return m_calls->entered(); }
    int returned() const { return m_calls->returned(); }
    bool ranOut() const { return m_calls->ranOut(); }

private:
    class Engine : public ServiceConfig::InjaRenderer
    {
    public:
        Engine(QString marker, Cancel cancel, std::shared_ptr<HeldCalls> calls)
            : m_marker(std::move(marker))
            , m_cancel(cancel)
            , m_calls(std::move(calls))
        {
        }

        std::optional<QByteArray> renderJson(const QString &templ, const nlohmann::json &data, size_t sizeHint,
                                             const std::atomic<bool> *cancel) override
        {
            if (!templ.contains(m_marker))
                return InjaRenderer::renderJson(templ, data, sizeHint, cancel);
            m_calls->hold([this, cancel] { return m_cancel == Cancel::EndWhenCancelled && cancel && *cancel; });
            std::optional<QByteArray> text = InjaRenderer::renderJson(templ, data, sizeHint, cancel);
            m_calls->leave();
            return text;
        }

    private:
        const QString m_marker;
        const Cancel m_cancel;
        const std::shared_ptr<HeldCalls> m_calls;
    };

    std::shared_ptr<HeldCalls> m_calls = std::make_shared<HeldCalls>();
    std::shared_ptr<Engine> m_engine;
};
