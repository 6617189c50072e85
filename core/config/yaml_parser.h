#pragma once

#include "core/config/service_config.h"

#include <memory>

namespace ServiceConfig {

class YamlParserPrivate;

// The service configuration in YAML: template inheritance ("extends",
// "templates", "++append++", "++prepend++", sequence elements matched by
// "name") and decoding into the model.
class YamlParser : public IConfigParser
{
public:
    YamlParser();
    ~YamlParser() override;

    YamlParser(const YamlParser &) = delete;
    YamlParser &operator=(const YamlParser &) = delete;

    bool load(QString text) override;
    bool preprocess() override;
    void setCancellationCheck(std::function<bool()> cancelled) override;
    std::optional<Root> extractRoot() override;
    QVariant parse(const QString &text) const override;
    // Holds a YamlParserPrivate *.
    std::any data() override;
    std::shared_ptr<IConfigParser> clone() const override;

    // The text of the last load, or the YAML emitted after preprocessing.
    const QString &text() const;

private:
    std::unique_ptr<YamlParserPrivate> d;
};

} // namespace ServiceConfig
