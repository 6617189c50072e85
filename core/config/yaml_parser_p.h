// Private to YamlParser: for yaml_parser.cpp and tst_yaml_parser only.
#pragma once

#include "core/config/yaml_parser.h"

#include <QString>

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <functional>

namespace ServiceConfig {

using TemplateMap = tsl::ordered_map<QString, YAML::Node>;

class YamlParserPrivate
{
public:
    // The text of the last load or, once preprocessed, the document's YAML.
    // Emitting costs as much as parsing and only data() and clone() read it,
    // so it is written when first asked for. So is the "templates" section:
    // preprocessing checks it but keeps it as written, and only this puts
    // every template's resolved form in its place.
    const QString &text();

    QString emittedText;
    bool textPending = false;
    bool templatesPending = false;
    YAML::Node document;
    // The document as loaded, kept to write out the templates.
    YAML::Node source;

    static TemplateMap collectTemplates(const YAML::Node &document);
    static QString toYamlText(const YAML::Node &node);

    // What the last preprocessing built: decoding counts on from there.
    uint64_t built = 0;

    // Asked during preprocessing and decoding; true stops them.
    std::function<bool()> cancelled;
};

} // namespace ServiceConfig
