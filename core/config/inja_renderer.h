#pragma once

#include "core/config/service_config.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace ServiceConfig {

// Qt values <-> JSON values, as templates see them.
nlohmann::json VariantToJson(const QVariant &value);
nlohmann::json VariablesToJson(const Variables &variables);
QVariant JsonToVariant(const nlohmann::json &value);
// Bytes as the JSON string a QString made from them converts to, without
// the QString: the same text, made in one copy.
nlohmann::json Latin1ToJson(const QByteArray &bytes);
nlohmann::json Utf8ToJson(const QByteArray &bytes);

// What a value holds: its values (itself, each element and each member) and
// the bytes of all its strings, keys included. Walked without recursion.
struct JsonExtent
{
    size_t values = 0;
    size_t textBytes = 0;
};
JsonExtent MeasureJson(const nlohmann::json &value);
// Bytes of all string values, keys included: what printing them all would take.
size_t JsonTextSize(const nlohmann::json &value);

// The value at a dotted path ("a.0.b"); null when any step is missing.
nlohmann::json GetJsonByPath(const nlohmann::json &value, const std::string &path);

class InjaRendererPrivate;

// The template engine of the service configuration. A configuration's
// renderer is shared by everyone who holds the configuration, on any thread:
// it renders one template at a time, and a render on another thread waits.
class InjaRenderer : public ITemplateEngine
{
public:
    InjaRenderer();
    ~InjaRenderer() override;

    InjaRenderer(const InjaRenderer &) = delete;
    InjaRenderer &operator=(const InjaRenderer &) = delete;

    // Registers the program's template functions.
    bool initialize() override;
    std::optional<QString> render(const QString &templ, const Variables &variables) override;
    std::optional<QString> render(const QString &templ, const QString &jsonData,
                                  const Variables &variables) override;
    std::optional<QByteArray> renderJson(const QString &templ, const nlohmann::json &data, size_t sizeHint = 0,
                                         const std::atomic<bool> *cancel = nullptr) override;
    void beginLoad(size_t textBytes) override;
    void endLoad() override;
    QVariant parseJson(const QString &text) override;
    std::shared_ptr<ITemplateEngine> clone() override;

private:
    std::unique_ptr<InjaRendererPrivate> d;
};

} // namespace ServiceConfig
