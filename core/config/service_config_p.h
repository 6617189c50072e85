// Private to Config: for service_config.cpp and the service configuration tests only.
#pragma once

#include "core/config/service_config.h"

namespace ServiceConfig {

class ConfigPrivate
{
public:
    QString path;
    QString rawData;
    std::shared_ptr<IConfigParser> parser;
    std::shared_ptr<ITemplateEngine> renderer;
    std::optional<Root> root;
    QList<ServiceProxy> proxies;
    QList<ServiceRequestLookUpData> requestsLookUpData;
};

} // namespace ServiceConfig
