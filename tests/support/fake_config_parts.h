#pragma once

#include "core/config/inja_renderer.h"
#include "core/config/yaml_parser.h"

#include <QSemaphore>
#include <QStringList>

#include <functional>

// The smallest service configuration that loads: one provider, service and request.
inline const QString kValidServiceConfigText = QStringLiteral(
    "serviceProviders:\n- name: P\n  services:\n  - name: S\n    requests:\n    - name: R\n      body: b\n"
    "      method: m\n      useProxies: 'true'\n      ignoreSslErrors: 'true'\n"
    "      display: {request: {selector: s}, reply: {selector: r}}\n");

// A provider, a service and a request written once and named `count` times
// each through YAML aliases: count³ requests to decode in a few hundred bytes.
// Without a body each of them is rejected with a message.
inline QString AliasedServiceConfigText(int count, bool withBody = true)
{
    const auto repeated = [count](const QString &alias) {
        QStringList items;
        for (int i = 0; i < count; ++i)
            items.append(alias);
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    };
    return QStringLiteral("defs:\n  r: &r {name: R, %1method: m, useProxies: 'true', ignoreSslErrors: 'true', "
                          "display: {request: {selector: s}, reply: {selector: r}}}\n"
                          "  s: &s {name: S, requests: %2}\n  p: &p {name: P, services: %3}\n"
                          "serviceProviders: %4\n")
        .arg(withBody ? QStringLiteral("body: b, ") : QString(), repeated(QStringLiteral("*r")),
             repeated(QStringLiteral("*s")), repeated(QStringLiteral("*p")));
}

// The real parser and engine with a hook before each stage's call, so tests can
// fail a stage or cancel a load at an exact point.
struct StageHooks
{
    std::function<bool(const char *stage)> before = [](const char *) { return true; };
};

class HookedParser : public ServiceConfig::YamlParser
{
public:
    explicit HookedParser(std::shared_ptr<StageHooks> hooks)
        : m_hooks(std::move(hooks))
    {
    }
    bool load(QString text) override { return m_hooks->before("load") && YamlParser::load(std::move(text)); }
    bool preprocess() override { return m_hooks->before("preprocess") && YamlParser::preprocess(); }
    std::optional<ServiceConfig::Root> extractRoot() override
    {
        if (!m_hooks->before("extractRoot"))
            return std::nullopt;
        return YamlParser::extractRoot();
    }

private:
    std::shared_ptr<StageHooks> m_hooks;
};

class HookedRenderer : public ServiceConfig::InjaRenderer
{
public:
    explicit HookedRenderer(std::shared_ptr<StageHooks> hooks)
        : m_hooks(std::move(hooks))
    {
    }
    bool initialize() override { return m_hooks->before("initialize") && InjaRenderer::initialize(); }
    // Every render comes through here, over variables converted or not.
    std::optional<QByteArray> renderJson(const QString &templ, const nlohmann::json &data, size_t sizeHint = 0,
                                         const std::atomic<bool> *cancel = nullptr) override
    {
        if (!m_hooks->before("render"))
            return std::nullopt;
        return InjaRenderer::renderJson(templ, data, sizeHint, cancel);
    }

private:
    std::shared_ptr<StageHooks> m_hooks;
};

// Holds a load in its first stage ("initialize") until released.
struct Gate
{
    QSemaphore entered;
    QSemaphore release;
};

inline std::shared_ptr<ServiceConfig::ITemplateEngine> GatedEngine(const std::shared_ptr<Gate> &gate)
{
    auto hooks = std::make_shared<StageHooks>();
    hooks->before = [gate](const char *stage) {
        if (qstrcmp(stage, "initialize") == 0) {
            gate->entered.release();
            gate->release.acquire();
        }
        return true;
    };
    return std::make_shared<HookedRenderer>(hooks);
}
