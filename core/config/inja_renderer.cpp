#include "core/config/inja_renderer.h"
#include "core/config/inja_renderer_p.h"

#include "core/config/bounded_json.h"

#include "core/log/log.h"

#include <QDebug>
#include <QStringEncoder>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <bit>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string_view>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

using nlohmann::json;

namespace ServiceConfig {

namespace {

// UTF-8 straight into a std::string: attachments are megabytes of Base64 text,
// and every megabyte of fresh memory costs page faults.
std::string ToUtf8(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    const bool ascii = QtPrivate::isAscii(text);
    std::string result;
    result.resize(size_t(ascii ? text.size() : encoder.requiredSpace(text.size())));
    char *end = encoder.appendToBuffer(result.data(), text);
    result.resize(size_t(end - result.data()));
    return result;
}

// Appends to a byte array whose capacity the caller reserved.
class ByteArraySink : public std::streambuf
{
public:
    explicit ByteArraySink(QByteArray &target)
        : m_target(target)
    {
    }

protected:
    std::streamsize xsputn(const char *text, std::streamsize count) override
    {
        m_target.append(text, qsizetype(count));
        return count;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_target.append(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

private:
    QByteArray &m_target;
};

QString FromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

template <typename Map>
json MapToJson(const Map &map)
{
    json object = json::object();
    for (auto it = map.begin(); it != map.end(); ++it)
        object.emplace(ToUtf8(it.key()), VariantToJson(it.value()));
    return object;
}

const std::string &StringArgument(const json *value, const char *function)
{
    if (!value->is_string())
        throw std::runtime_error(std::string(function) + ": argument must be a string");
    return value->get_ref<const std::string &>();
}

// How many bytes at the start of `text` a JSON string holds as they are
// (anything but a control character, '"' and '\\'). Sixteen bytes at a time
// where SSE2 is there: attachments are megabytes of Base64 with nothing to escape.
size_t PlainRunLength(std::string_view text)
{
    const char *in = text.data();
    const size_t size = text.size();
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i controlMax = _mm_set1_epi8(0x1f);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const auto special = [&](__m128i v) {
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, controlMax), controlMax);
        return _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    };
    const auto load = [in](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at)); };
    for (; i + 64 <= size; i += 64) {
        const __m128i a = load(i), b = load(i + 16), c = load(i + 32), d = load(i + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(special(a), special(b)), _mm_or_si128(special(c), special(d)))))
            break;
    }
    for (; i + 16 <= size; i += 16) {
        if (const int bits = _mm_movemask_epi8(special(load(i))))
            return i + size_t(std::countr_zero(unsigned(bits)));
    }
#endif
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x20 || c == '"' || c == '\\')
            break;
    }
    return i;
}

// The escaped text of a JSON string literal, without its quotes, handed to
// `write` in pieces: long plain runs go out whole, without a copy.
template <typename Write>
void WriteJsonStringContent(std::string_view text, Write &&write)
{
    // Scanned a cache-sized block at a time, so that the copy reads what the
    // scan has just brought in rather than the text from memory again.
    constexpr size_t kBlock = 64 * 1024;
    for (size_t i = 0; i < text.size();) {
        const size_t block = std::min(kBlock, text.size() - i);
        const size_t run = PlainRunLength(text.substr(i, block));
        if (run > 0)
            write(text.substr(i, run));
        i += run;
        if (run == block)
            continue;
        const auto c = static_cast<unsigned char>(text[i++]);
        switch (c) {
        case '"': write("\\\""); break;
        case '\\': write("\\\\"); break;
        case '\b': write("\\b"); break;
        case '\f': write("\\f"); break;
        case '\n': write("\\n"); break;
        case '\r': write("\\r"); break;
        case '\t': write("\\t"); break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            write(std::string_view(escape, 6));
            break;
        }
        }
    }
}

// A string as a JSON string literal, as compact dump() writes it.
template <typename Write>
void WriteJsonString(std::string_view text, Write &&write)
{
    write(std::string_view("\"", 1));
    WriteJsonStringContent(text, write);
    write(std::string_view("\"", 1));
}

// Text a template reads as JSON. A document nested too deep fails the render,
// naming the function: unlike text that is not JSON, it is no answer to carry
// on without.
json ParseText(const std::string &text, const char *function)
{
    try {
        return BoundedJson::Parse(text);
    } catch (const BoundedJson::LimitExceeded &e) {
        throw BoundedJson::LimitExceeded(std::string(function) + ": " + e.what());
    }
}

std::string EscapeJsonString(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 2);
    WriteJsonString(text, [&result](std::string_view piece) { result.append(piece); });
    return result;
}

bool LooksLikePlainText(const QString &text)
{
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        return c != u'{' && c != u'[' && c != u'"';
    }
    return false;
}

void WriteTemplateLog(LogLevel level, const std::string &message)
{
    switch (level) {
    case LogLevel_Trace:
        LOG_TRACE << message;
        break;
    case LogLevel_Debug:
        LOG_DEBUG << message;
        break;
    case LogLevel_Info:
        LOG_INFO << message;
        break;
    case LogLevel_Warning:
        LOG_WARNING << message;
        break;
    case LogLevel_Error:
        LOG_ERROR << message;
        break;
    default:
        LOG_FATAL << message;
        break;
    }
}

std::optional<LogLevel> LogLevelFromName(const std::string &name)
{
    static const std::pair<const char *, LogLevel> levels[] = {
        {"trace", LogLevel_Trace}, {"debug", LogLevel_Debug}, {"info", LogLevel_Info},
        {"warning", LogLevel_Warning}, {"error", LogLevel_Error}, {"fatal", LogLevel_Fatal}};
    for (const auto &[levelName, level] : levels) {
        if (name == levelName)
            return level;
    }
    return std::nullopt;
}

// Far beyond any real request (several attachments of 64 MiB and a long chat
// history fit easily), yet a mistake such as range(2049638230412172402) or a
// loop that multiplies fails the render within seconds instead of freezing or
// killing the program.
//
// What a render builds counts apart from what it is given: the attachments
// and the kept requests it is lent cost nothing. The built-in requests build
// a parsed reply per earlier exchange, the reply selector one of the reply
// that came: some hundred values and twice the reply's bytes (128 MiB for
// the largest reply), against 512 Ki values (a value stored into itself
// reaches them within a tenth of a second and some 60 MB) and 512 MiB. What
// is built is memory written afresh, some 3 ms a MiB on a slow virtual
// machine: with 1 GiB a string doubled again and again took 4 to 7
// CPU-seconds before it was refused, with 512 MiB about one.
tmpl::RenderLimits ProgramRenderLimits()
{
    tmpl::RenderLimits limits;
    limits.steps = 20'000'000;
    limits.string_size = size_t(512) << 20;
    limits.list_size = size_t(4) << 20;
    limits.output_size = size_t(1) << 30;
    limits.built_nodes = size_t(512) << 10;
    limits.built_bytes = size_t(512) << 20;
    // A copy of a value read from outside stays within the depth it was read
    // with; a template nests what it makes only a few levels deeper.
    limits.value_depth = BoundedJson::kMaxDepth;
    return limits;
}

} // namespace

json VariantToJson(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return nullptr;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return ToUtf8(*static_cast<const QString *>(value.constData()));
    case QMetaType::QStringList: {
        json array = json::array();
        for (const QString &item : *static_cast<const QStringList *>(value.constData()))
            array.push_back(ToUtf8(item));
        return array;
    }
    case QMetaType::QVariantList: {
        json array = json::array();
        for (const QVariant &item : *static_cast<const QVariantList *>(value.constData()))
            array.push_back(VariantToJson(item));
        return array;
    }
    case QMetaType::QVariantMap:
        return MapToJson(*static_cast<const QVariantMap *>(value.constData()));
    case QMetaType::QVariantHash:
        return MapToJson(*static_cast<const QVariantHash *>(value.constData()));
    case QMetaType::QByteArray:
        // Byte arrays claim to convert to lists; they have no JSON form here.
        return nullptr;
    default:
        break;
    }
    if (value.canConvert<QVariantList>()) {
        json array = json::array();
        for (const QVariant &item : value.value<QVariantList>())
            array.push_back(VariantToJson(item));
        return array;
    }
    if (value.canConvert<QVariantMap>())
        return MapToJson(value.value<QVariantMap>());
    return nullptr;
}

json Latin1ToJson(const QByteArray &bytes)
{
    if (QtPrivate::isAscii(QLatin1StringView(bytes)))
        return std::string(bytes.constData(), size_t(bytes.size()));
    return ToUtf8(QString::fromLatin1(bytes));
}

json Utf8ToJson(const QByteArray &bytes)
{
    // As QString reads them: invalid sequences become replacement characters
    // and a leading byte-order mark is dropped.
    if (!bytes.isValidUtf8())
        return ToUtf8(QString::fromUtf8(bytes));
    const QByteArrayView text = bytes.startsWith("\xef\xbb\xbf") ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes);
    return std::string(text.data(), size_t(text.size()));
}

json VariablesToJson(const Variables &variables)
{
    json object = json::object();
    for (const auto &[name, var] : variables)
        object[ToUtf8(name)] = VariantToJson(var.value);
    return object;
}

QVariant JsonToVariant(const json &value)
{
    switch (value.type()) {
    case json::value_t::number_integer:
        return qint64(value.get<std::int64_t>());
    case json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        // Above the signed range an id would wrap to a negative number.
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            return quint64(number);
        return qint64(number);
    }
    case json::value_t::number_float:
        return value.get<double>();
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::string:
        return FromUtf8(value.get_ref<const std::string &>());
    case json::value_t::array: {
        QVariantList list;
        list.reserve(qsizetype(value.size()));
        for (const json &item : value)
            list.append(JsonToVariant(item));
        return list;
    }
    case json::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(FromUtf8(it.key()), JsonToVariant(it.value()));
        return map;
    }
    default:
        qCritical().noquote() << QStringLiteral("Failed to parse from json, details: ")
                                     + QStringLiteral("type must be a number, string, boolean, array or object, but is ")
                                     + QString::fromUtf8(value.type_name());
        return {};
    }
}

JsonExtent MeasureJson(const json &value)
{
    JsonExtent extent;
    std::vector<const json *> pending{&value};
    while (!pending.empty()) {
        const json &current = *pending.back();
        pending.pop_back();
        ++extent.values;
        if (current.is_string()) {
            extent.textBytes += current.get_ref<const std::string &>().size();
        } else if (current.is_object()) {
            for (auto it = current.begin(); it != current.end(); ++it) {
                extent.textBytes += it.key().size();
                pending.push_back(&it.value());
            }
        } else if (current.is_array()) {
            for (const json &item : current)
                pending.push_back(&item);
        }
    }
    return extent;
}

size_t JsonTextSize(const json &value)
{
    return MeasureJson(value).textBytes;
}

json GetJsonByPath(const json &value, const std::string &path)
{
    const json *current = &value;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('.', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view segment(path.data() + start, end - start);
        start = end + 1;
        if (segment.empty())
            continue;
        if (current->is_object()) {
            const auto it = current->find(std::string(segment));
            if (it == current->end())
                return nullptr;
            current = &*it;
        } else if (current->is_array()) {
            size_t digits = 0;
            size_t index = 0;
            while (digits < segment.size() && segment[digits] >= '0' && segment[digits] <= '9') {
                if (index > (std::numeric_limits<size_t>::max() - 9) / 10)
                    return nullptr;
                index = index * 10 + size_t(segment[digits] - '0');
                ++digits;
            }
            if (digits == 0 || index >= current->size())
                return nullptr;
            current = &(*current)[index];
        } else {
            return nullptr;
        }
    }
    return *current;
}

InjaRendererPrivate::InjaRendererPrivate()
{
    environment.set_render_limits(ProgramRenderLimits());
}

tmpl::Template InjaRendererPrivate::parsed(const QString &templ)
{
    if (const auto it = kept.find(templ); it != kept.end())
        return it->second;
    tmpl::Template result = environment.parse(ToUtf8(templ));
    if (kept.size() < kMaxKept)
        kept.try_emplace(templ, result);
    return result;
}

QByteArray InjaRendererPrivate::renderTemplate(const QString &templ, const json &data, size_t sizeHint,
                                               const std::atomic<bool> *cancel)
{
    QByteArray result;
    if (sizeHint > 0)
        result.reserve(qsizetype(sizeHint));
    ByteArraySink sink(result);
    std::ostream stream(&sink);
    const std::lock_guard guard(lock);
    const tmpl::Template parsed = this->parsed(templ);
    if (loadUsage)
        environment.render_to(stream, parsed, data, *loadUsage, cancel);
    else if (cancel)
        environment.render_to(stream, parsed, data, *cancel);
    else
        environment.render_to(stream, parsed, data);
    return result;
}

InjaRenderer::InjaRenderer()
    : d(std::make_unique<InjaRendererPrivate>())
{
}

InjaRenderer::~InjaRenderer() = default;

bool InjaRenderer::initialize()
{
    const std::lock_guard guard(d->lock);
    tmpl::Environment &env = d->environment;
    // Functions are bound while parsing: what was kept predates these.
    d->kept.clear();

    // Printed, concat and json_escape write their pieces straight into the
    // output: a body holds megabytes of attachments, copied once that way.
    const auto concatPieces = [](tmpl::Arguments &args, const tmpl::Writer &write) {
        for (const json *arg : args) {
            if (arg->is_string())
                write(arg->get_ref<const std::string &>());
            else
                write(arg->dump());
        }
    };
    env.add_callback(
        "concat", -1,
        [concatPieces](tmpl::Arguments &args) {
            std::string result;
            size_t size = 0;
            for (const json *arg : args)
                size += arg->is_string() ? arg->get_ref<const std::string &>().size() : 0;
            result.reserve(size);
            concatPieces(args, [&result](std::string_view piece) { result.append(piece); });
            return json(std::move(result));
        },
        concatPieces, true, {});
    env.add_callback("json_parse", [](tmpl::Arguments &args) {
        if (args.empty())
            throw std::runtime_error("json_parse: missing argument");
        return ParseText(StringArgument(args[0], "json_parse"), "json_parse");
    });
    env.add_callback("get", 2, [](tmpl::Arguments &args) {
        return GetJsonByPath(*args[0], StringArgument(args[1], "get"));
    });
    env.add_callback("json_extract", [](tmpl::Arguments &args) {
        if (args.size() < 2)
            throw std::runtime_error("json_extract: expects a value and a path");
        const std::string &path = StringArgument(args[1], "json_extract");
        if (!args[0]->is_string())
            return GetJsonByPath(*args[0], path);
        try {
            return GetJsonByPath(ParseText(args[0]->get_ref<const std::string &>(), "json_extract"), path);
        } catch (const json::parse_error &e) {
            qDebug() << "JSON parse error in json_extract:" << e.what();
            return json();
        }
    });
    env.add_callback(
        "json_escape", -1,
        [](tmpl::Arguments &args) {
            if (args.empty())
                throw std::runtime_error("json_escape: missing argument");
            if (args[0]->is_string())
                return json(EscapeJsonString(args[0]->get_ref<const std::string &>()));
            return json(args[0]->dump());
        },
        [](tmpl::Arguments &args, const tmpl::Writer &write) {
            if (args.empty())
                throw std::runtime_error("json_escape: missing argument");
            if (args[0]->is_string())
                WriteJsonString(args[0]->get_ref<const std::string &>(), write);
            else
                write(args[0]->dump());
        },
        false,
        // Escaping is byte by byte, so the pieces of a string escape as the whole would.
        [](const std::function<void(const tmpl::Writer &)> &pieces, const tmpl::Writer &write) {
            write("\"");
            pieces([&write](std::string_view piece) { WriteJsonStringContent(piece, write); });
            write("\"");
        });
    env.add_void_callback("log", 2, [](tmpl::Arguments &args) {
        const std::string &name = StringArgument(args[0], "log");
        const std::optional<LogLevel> level = LogLevelFromName(name);
        if (!level)
            throw tmpl::InjaError("render_error", "log callback error: unrecognized log lvl - " + name + ".");
        WriteTemplateLog(*level, StringArgument(args[1], "log"));
    });
    static const std::pair<const char *, LogLevel> logFunctions[] = {
        {"log_trace", LogLevel_Trace}, {"log_debug", LogLevel_Debug}, {"log_info", LogLevel_Info},
        {"log_warning", LogLevel_Warning}, {"log_error", LogLevel_Error}, {"log_fatal", LogLevel_Fatal}};
    for (const auto &[name, level] : logFunctions) {
        env.add_void_callback(name, 1, [name = name, level = level](tmpl::Arguments &args) {
            WriteTemplateLog(level, StringArgument(args[0], name));
        });
    }
    return true;
}

std::optional<QString> InjaRenderer::render(const QString &templ, const Variables &variables)
{
    const std::optional<QByteArray> text = renderJson(templ, VariablesToJson(variables));
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(*text);
}

void InjaRenderer::beginLoad(size_t textBytes)
{
    tmpl::RenderLimits limits = ProgramRenderLimits();
    limits.output_size = std::min(limits.output_size, textBytes);
    limits.string_size = std::min(limits.string_size, textBytes);
    limits.built_bytes = std::min(limits.built_bytes, textBytes);
    const std::lock_guard guard(d->lock);
    d->environment.set_render_limits(limits);
    d->loadUsage.emplace();
}

void InjaRenderer::endLoad()
{
    const std::lock_guard guard(d->lock);
    d->environment.set_render_limits(ProgramRenderLimits());
    d->loadUsage.reset();
}

std::optional<QByteArray> InjaRenderer::renderJson(const QString &templ, const json &data, size_t sizeHint,
                                                   const std::atomic<bool> *cancel)
{
    try {
        return d->renderTemplate(templ, data, sizeHint, cancel);
    } catch (const std::exception &e) {
        if (cancel && cancel->load())
            return std::nullopt; // called off: not a fault of the template
        qWarning() << "Inja rendering failed:" << e.what();
    } catch (...) {
        // Nothing thrown inside a template may leave the engine.
        qWarning() << "Inja rendering failed:" << "unknown exception";
    }
    return std::nullopt;
}

std::optional<QString> InjaRenderer::render(const QString &templ, const QString &jsonData,
                                            const Variables &variables)
{
    try {
        json data = BoundedJson::Parse(ToUtf8(jsonData));
        data.merge_patch(VariablesToJson(variables));
        return QString::fromUtf8(d->renderTemplate(templ, data));
    } catch (const tmpl::InjaError &e) {
        qCritical() << "Failed to render: " << e.what();
    } catch (const std::exception &e) {
        qCritical() << "Failed to parse json, details: " << e.what();
    } catch (...) {
        qCritical() << "Failed to parse json, details: " << "unknown exception";
    }
    return std::nullopt;
}

QVariant InjaRenderer::parseJson(const QString &text)
{
    try {
        return JsonToVariant(BoundedJson::Parse(ToUtf8(text)));
    } catch (const BoundedJson::LimitExceeded &e) {
        qCritical() << "Failed to parse json, details: " << e.what();
        return {};
    } catch (const json::exception &e) {
        if (LooksLikePlainText(text))
            return text;
        qCritical() << "Failed to parse json, details: " << e.what();
        return {};
    }
}

std::shared_ptr<ITemplateEngine> InjaRenderer::clone()
{
    auto copy = std::make_shared<InjaRenderer>();
    copy->initialize();
    return copy;
}

} // namespace ServiceConfig
