#pragma once

#include "core/config/inja_renderer.h"

#include <tmpl/tmpl.hpp>

#include <QByteArray>
#include <QString>

namespace ServiceConfig {

class InjaRendererPrivate
{
public:
    InjaRendererPrivate();

    tmpl::Environment environment;

    // Renders straight into the bytes the caller keeps: no intermediate copy.
    QByteArray renderTemplate(const QString &templ, const nlohmann::json &data, size_t sizeHint = 0);
};

} // namespace ServiceConfig
