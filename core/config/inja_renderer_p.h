// Private to InjaRenderer: for inja_renderer.cpp and tst_inja_renderer only.
#pragma once

#include "core/config/inja_renderer.h"

#include <tmpl/tmpl.hpp>

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>
#include <unordered_map>

namespace ServiceConfig {

class InjaRendererPrivate
{
public:
    InjaRendererPrivate();

    // An environment is for one thread at a time, and parsing changes it (the
    // templates an include names are registered): held across parsing and
    // rendering, and while the functions are registered.
    std::mutex lock;
    tmpl::Environment environment;

    // The templates of a configuration are few and rendered again and again: each is
    // parsed on its first render and kept. A text that does not parse is not kept, so it
    // fails again, the same way, at each render. The render limits are checked while
    // rendering, so they hold for kept templates too. Called with the lock held.
    static constexpr size_t kMaxKept = 4096;
    std::unordered_map<QString, tmpl::Template> kept;
    tmpl::Template parsed(const QString &templ);

    // Between beginLoad() and endLoad(): what the load's renders have used
    // together of the limits.
    std::optional<tmpl::RenderUsage> loadUsage;

    // Renders straight into the bytes the caller keeps: no intermediate copy.
    QByteArray renderTemplate(const QString &templ, const nlohmann::json &data, size_t sizeHint = 0,
                              const std::atomic<bool> *cancel = nullptr);
};

} // namespace ServiceConfig
