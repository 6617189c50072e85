/*
 * Turns a LogMessage into a text line from a pattern with named placeholders such as {timestamp}
 * or {line:>5}. FmtLogFormatter asks its wrapped formatter for the pattern; LogFormatterBase
 * returns the settings' pattern. The pattern is split once into literal and field pieces, and each
 * record's line is built by appending those pieces to a UTF-8 string. A pattern the simple parser
 * rejects is handed whole to fmt with named arguments instead. Compiled patterns are published
 * through an atomic pointer, so the usual lookup takes no lock, and time-stamp text is cached per
 * thread.
 */
#include "core/log/log_formatter.h"

#include "core/log/log_level.h"
#include "core/log/qt_fmt.h"

#include <QThread>

#include <atomic>
#include <optional>
#include <vector>

namespace {

const QString kDefaultPattern = QStringLiteral("[{timestamp}] [{level}] {message}");
// formatUtf8 compares the settings' format with this exact string to choose the fast cached
// time-stamp path.
const QString kDefaultDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

enum class Field { Timestamp, Level, Category, Message, File, Function, Line, Thread, ProcessingThread };

// Exact, case-sensitive match over the nine names. An unknown name yields nullopt, which makes
// parse() fail so the whole pattern goes to fmt.
std::optional<Field> FieldByName(std::string_view name)
{
    static constexpr std::pair<std::string_view, Field> fields[] = {
        {"timestamp", Field::Timestamp}, {"level", Field::Level},
        {"category", Field::Category},   {"message", Field::Message},
        {"file", Field::File},           {"function", Field::Function},
        {"line", Field::Line},           {"thread", Field::Thread},
        {"processingThread", Field::ProcessingThread}};
    for (const auto &[fieldName, field] : fields)
        if (fieldName == name)
            return field;
    return std::nullopt;
}

// Expects 0..99; for example, 7 is written as "07".
void AppendTwoDigits(std::string &out, int value)
{
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

// The time stamp in the settings' Qt format. Records come in bursts within one
// second, so the default format reuses the text of the current second and only
// the milliseconds are written per record.
void AppendTimestamp(std::string &out, const QDateTime &timestamp, const QString &format,
                     bool defaultFormat)
{
    // Invalid time stamps skip both caches and use Qt's own rendering of the format.
    if (!timestamp.isValid()) {
        AppendUtf8(out, timestamp.toString(format));
        return;
    }
    // The same instant reads differently at another offset from UTC (records
    // made elsewhere, a change of daylight saving time): the offset and the
    // kind of time are part of what the cached text stands for.
    const int offset = timestamp.offsetFromUtc();
    const Qt::TimeSpec timeSpec = timestamp.timeSpec();
    if (defaultFormat) {
        // thread_local caches need no lock. The minimum-value sentinel makes the first call on
        // each thread fill the text.
        thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
        thread_local int cachedOffset = 0;
        thread_local std::string cachedText;
        const qint64 msecs = timestamp.toMSecsSinceEpoch();
        // Floor division, so the millisecond part is never negative: msecs -1 gives second -1 and
        // millis 999, while 1500 gives second 1 and millis 500.
        const qint64 second = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
        if (second != cachedSecond || offset != cachedOffset) {
            const QDate date = timestamp.date();
            const QTime time = timestamp.time();
            // fmt pads the fields: for example, 2024, 3 and 9 become "2024-03-09 ".
            cachedText = fmt::format("{:04}-{:02}-{:02} ", date.year(), date.month(), date.day());
            AppendTwoDigits(cachedText, time.hour());
            cachedText.push_back(':');
            AppendTwoDigits(cachedText, time.minute());
            cachedText.push_back(':');
            AppendTwoDigits(cachedText, time.second());
            cachedSecond = second;
            cachedOffset = offset;
        }
        out += cachedText;
        // millis is always 0..999; 57 becomes ".057", with the hundreds digit followed by the last
        // two digits.
        const int millis = static_cast<int>(msecs - second * 1000);
        out.push_back('.');
        out.push_back(static_cast<char>('0' + millis / 100));
        AppendTwoDigits(out, millis % 100);
        return;
    }
    // The non-default format caches the whole text, keyed by the exact millisecond, offset, time
    // spec and format string, so only records sharing an instant reuse it.
    thread_local qint64 cachedMsecs = std::numeric_limits<qint64>::min();
    thread_local int cachedOffset = 0;
    thread_local Qt::TimeSpec cachedSpec = Qt::LocalTime;
    thread_local QString cachedFormat;
    thread_local std::string cachedText;
    const qint64 msecs = timestamp.toMSecsSinceEpoch();
    if (msecs != cachedMsecs || offset != cachedOffset || timeSpec != cachedSpec
        || format != cachedFormat) {
        cachedText.clear();
        AppendUtf8(cachedText, timestamp.toString(format));
        cachedMsecs = msecs;
        cachedOffset = offset;
        cachedSpec = timeSpec;
        cachedFormat = format;
    }
    out += cachedText;
}

} // namespace

LogFormatterBase::LogFormatterBase()
    : m_settings{kDefaultPattern, kDefaultDateTimeFormat}
{
}

// Returns the pattern itself, not a formatted line; decorators use it as the source of the
// pattern.
QString LogFormatterBase::format(const LogMessage &) const
{
    return m_settings.pattern;
}

LogFormatterDecorator::LogFormatterDecorator(std::shared_ptr<ILogFormatter> wrapped)
    : m_wrapped(std::move(wrapped))
{
    // A null wrapped formatter is replaced, so formatUtf8 can call m_wrapped without a null test.
    if (!m_wrapped)
        m_wrapped = std::make_shared<LogFormatterBase>();
}

// A pattern split once into literal text and placeholders, so that a line is
// built by appending pieces instead of parsing the pattern for every record.
struct FmtLogFormatter::Compiled
{
    struct Piece
    {
        std::string literal;
        std::optional<Field> field;
        std::string formatSpec; // "{:...}" when the placeholder carries fmt format options
    };

    QString pattern;
    std::string patternUtf8;
    bool valid = false; // false: the pattern is left to fmt itself, which reports the error
    std::vector<Piece> pieces;

    explicit Compiled(const QString &text)
        : pattern(text)
        , patternUtf8(text.toStdString())
    {
        // Parsed once here; a failed parse leaves pieces partial but unused, because valid stays
        // false.
        valid = parse();
    }

    bool parse()
    {
        const std::string &s = patternUtf8;
        std::string literal;
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            // A lone '}' not followed by another '}' makes the pattern invalid.
            if (c == '}') {
                if (i + 1 < s.size() && s[i + 1] == '}') {
                    literal.push_back('}');
                    ++i;
                    continue;
                }
                return false;
            }
            if (c != '{') {
                literal.push_back(c);
                continue;
            }
            // "{{" is an escaped literal brace, as in fmt.
            if (i + 1 < s.size() && s[i + 1] == '{') {
                literal.push_back('{');
                ++i;
                continue;
            }
            // The placeholder ends at the first '}'. For example, "{line:>5}" gives inside
            // "line:>5", colon 4, field Line and formatSpec "{:>5}".
            const size_t close = s.find('}', i + 1);
            if (close == std::string::npos)
                return false;
            const std::string_view inside(s.data() + i + 1, close - i - 1);
            if (inside.find('{') != std::string_view::npos)
                return false; // nested replacement fields: leave them to fmt
            const size_t colon = inside.find(':');
            const auto field = FieldByName(inside.substr(0, colon));
            if (!field)
                return false;
            // Pending literal text becomes its own piece before each field. The clear() resets the
            // moved-from string for reuse.
            if (!literal.empty())
                pieces.push_back({std::move(literal), std::nullopt, {}});
            literal.clear();
            Piece piece{{}, field, {}};
            if (colon != std::string_view::npos) {
                piece.formatSpec = "{";
                piece.formatSpec.append(inside.substr(colon));
                piece.formatSpec.push_back('}');
            }
            pieces.push_back(std::move(piece));
            // The loop's ++i then steps past the closing '}'.
            i = close;
        }
        if (!literal.empty())
            pieces.push_back({std::move(literal), std::nullopt, {}});
        return true;
    }
};

FmtLogFormatter::FmtLogFormatter(std::shared_ptr<ILogFormatter> wrapped)
    : LogFormatterDecorator(std::move(wrapped))
{
}

FmtLogFormatter::~FmtLogFormatter() = default;

const FmtLogFormatter::Compiled &FmtLogFormatter::compiled(const QString &pattern) const
{
    // Lock-free path: the acquire pairs with the release store below, so a thread that sees the
    // pointer also sees the fully built Compiled.
    const Compiled *current = m_compiled.load(std::memory_order_acquire);
    // Usually the settings' own string, shared: no need to compare the text.
    if (current && (current->pattern.isSharedWith(pattern) || current->pattern == pattern))
        return *current;
    QMutexLocker lock(&m_compileLock);
    // Loaded again under the lock: another thread may have compiled the same pattern while this
    // one waited.
    current = m_compiled.load(std::memory_order_acquire);
    if (!current || current->pattern != pattern) {
        // Pushing moves only the unique_ptrs, not the Compiled objects, so references handed out
        // earlier are not disturbed by this step.
        m_compiledVersions.push_back(std::make_unique<const Compiled>(pattern));
        current = m_compiledVersions.back().get();
        m_compiled.store(current, std::memory_order_release);
    }
    return *current;
}

QString FmtLogFormatter::format(const LogMessage &message) const
{
    // The line is built as UTF-8 and converted to a QString once at the end.
    std::string line;
    formatUtf8(message, line);
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

void FmtLogFormatter::formatUtf8(const LogMessage &message, std::string &out) const
{
    // The wrapped formatter gives the pattern (LogFormatterBase: the pattern itself).
    const QString pattern = m_wrapped->format(message);
    const Settings &config = settings();
    const Compiled &compiledPattern = compiled(pattern);
    // Remembered so that the catch block can drop a partly written line.
    const size_t start = out.size();

    try {
        // Full fmt formatting with named arguments; a bad pattern throws and is caught below.
        if (!compiledPattern.valid) {
            const auto arguments = buildArguments(message);
            fmt::vformat_to(std::back_inserter(out), compiledPattern.patternUtf8, arguments);
            return;
        }
        // The cached per-second time-stamp path is used only when the format equals the default
        // text exactly.
        const bool defaultTimeFormat = config.dateTimeFormat == kDefaultDateTimeFormat;
        std::string value;
        for (const auto &piece : compiledPattern.pieces) {
            if (!piece.field) {
                out += piece.literal;
                continue;
            }
            // Without a format spec the field is written straight into out. With one, it is
            // collected in value and then formatted as a string.
            std::string &target = piece.formatSpec.empty() ? out : value;
            value.clear();
            switch (*piece.field) {
            case Field::Timestamp:
                AppendTimestamp(target, message.timestamp, config.dateTimeFormat, defaultTimeFormat);
                break;
            case Field::Level: target += LogLevelLineName(message.level); break;
            case Field::Category: AppendUtf8(target, message.category); break;
            case Field::Message: AppendUtf8(target, message.message); break;
            case Field::File: AppendUtf8(target, message.file); break;
            case Field::Function: AppendUtf8(target, message.function); break;
            // The line is formatted as an integer, so numeric specs such as {line:04} work. The
            // continue skips the string formatting below.
            case Field::Line:
                if (piece.formatSpec.empty()) {
                    out += fmt::format_int(message.line).str();
                } else {
                    fmt::vformat_to(std::back_inserter(out), piece.formatSpec,
                                    fmt::make_format_args(message.line));
                }
                continue;
            case Field::Thread: AppendUtf8(target, message.threadName); break;
            case Field::ProcessingThread: AppendUtf8(target, CurrentThreadName()); break;
            }
            // The spec applies to the string value, so only string options fit; for example,
            // "{:>5}" with thread name "ui" gives "   ui".
            if (!piece.formatSpec.empty())
                fmt::vformat_to(std::back_inserter(out), piece.formatSpec,
                                fmt::make_format_args(fmt::string_view(value.data(), value.size())));
        }
    } catch (const std::exception &e) {
        // A broken pattern must not cost the record: write it with the error.
        out.resize(start);
        // The record's own message is kept after the error text, so the record is still written.
        out += "{log pattern error: ";
        out += e.what();
        out += "} ";
        AppendUtf8(out, message.message);
    }
}

fmt::dynamic_format_arg_store<fmt::format_context>
FmtLogFormatter::buildArguments(const LogMessage &message) const
{
    // Each field of the fast path is offered under the same name, so a pattern left to fmt sees
    // the same placeholders. The time stamp here is rendered without the caches.
    const auto utf8 = [](const QString &text) { return text.toStdString(); };
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    store.push_back(fmt::arg("timestamp", utf8(message.timestamp.toString(settings().dateTimeFormat))));
    store.push_back(fmt::arg("level", message.level));
    store.push_back(fmt::arg("category", utf8(message.category)));
    store.push_back(fmt::arg("message", utf8(message.message)));
    store.push_back(fmt::arg("file", utf8(message.file)));
    store.push_back(fmt::arg("function", utf8(message.function)));
    store.push_back(fmt::arg("line", message.line));
    store.push_back(fmt::arg("thread", utf8(message.threadName)));
    store.push_back(fmt::arg("processingThread", utf8(CurrentThreadName())));
    return store;
}

std::shared_ptr<ILogFormatter> MakeFmtLogFormatter(const QString &pattern)
{
    auto formatter = std::make_shared<FmtLogFormatter>(std::make_shared<LogFormatterBase>());
    formatter->settings().pattern = pattern;
    return formatter;
}
