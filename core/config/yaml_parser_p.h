#pragma once

#include "core/config/yaml_parser.h"

#include <QString>
#include <QStringList>

#include <yaml-cpp/yaml.h>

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
    YAML::Node resolveNode(const YAML::Node &node);
    YAML::Node mergeNodes(const YAML::Node &base, const YAML::Node &overlay);
    YAML::Node mergeSequences(const YAML::Node &base, const YAML::Node &overlay);
    static YAML::Node mergeScalars(const YAML::Node &base, const YAML::Node &overlay);
    static QString toYamlText(const YAML::Node &node);

    // Preprocessing state: the templates and the names being resolved.
    TemplateMap templates;
    QStringList chain;
    bool cycle = false;
};

} // namespace ServiceConfig
