// Private to YamlParser: for yaml_parser.cpp and tst_yaml_parser only.
#pragma once

#include "core/config/yaml_parser.h"

#include <QString>

#include <yaml-cpp/yaml.h>

#include <functional>

namespace ServiceConfig {

using TemplateMap = tsl::ordered_map<QString, YAML::Node>;

class YamlParserPrivate
{
public:
    // The text of the last load or, once preprocessed, the document's YAML.
    // Emitting costs as much as parsing and only data() and clone() read it,
    // so it is written when first asked for.
    const QString &text()
    {
        if (textPending) {
            emittedText = toYamlText(document);
            textPending = false;
        }
        return emittedText;
    }

    QString emittedText;
    bool textPending = false;
    YAML::Node document;

    TemplateMap collectTemplates() const;
    static QString toYamlText(const YAML::Node &node);

    // Asked during preprocessing; true stops it.
    std::function<bool()> cancelled;
};

} // namespace ServiceConfig
