#include "core/log/components/qt_text_edit.h"

#include "core/log/secrets/log_secrets.h"

#include <QLocale>
#include <QMutexLocker>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Records, and characters of their lines, inserted per event loop pass; the
// rest waits for the next pass so that input and painting go on during a
// burst. A line of kShownCharacters with no break opportunity takes a few
// milliseconds to lay out, and a pass takes about five of them.
constexpr qsizetype kRecordsPerPass = 100;
constexpr qsizetype kCharactersPerPass = 10000;

// What a cut line ends with; %1 says how many more characters there are.
constexpr char16_t kMessageRest[] = u" \u2026 [%1 of this message not shown; the log file has it whole]";
constexpr char16_t kLineRest[] = u" \u2026 [%1 of this line not shown]";

// The characters a line shows as line breaks.
bool IsLineBreak(QChar c)
{
    return c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Characters as a reader counts them: a surrogate pair is one.
qsizetype CharacterCount(QStringView text)
{
    qsizetype count = text.size();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
            --count;
    }
    return count;
}

// Where a line stops showing a text: after kShownCharacters, or before the
// line break past kShownLineBreaks, and never inside a surrogate pair.
qsizetype CutAt(QStringView text)
{
    const qsizetype end = std::min(text.size(), QtTextEditLogComponent::kShownCharacters);
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (IsLineBreak(text[i]) && ++breaks > QtTextEditLogComponent::kShownLineBreaks)
            return i;
    }
    if (end < text.size() && text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        return end - 1;
    return end;
}

// The start of a text as a line shows it, and how much more there is. The
// text is masked already; the part kept is masked again as a text that was
// cut, so that the cut leaves no start of a secret at its end.
QString Shortened(const QString &text, const char16_t *rest)
{
    const qsizetype cut = CutAt(text);
    if (cut == text.size())
        return text;
    const QStringView whole(text);
    const qsizetype more = CharacterCount(whole.sliced(cut));
    return LogSecrets::instance().maskedStart(whole.first(cut))
        + QString::fromUtf16(rest).arg(QLocale().toString(more)
                                       + (more == 1 ? QStringLiteral(" more character") : QStringLiteral(" more characters")));
}

} // namespace

QtTextEditLogComponent::QtTextEditLogComponent(QString name, QTextEdit *textEdit,
                                               std::shared_ptr<ILogFormatter> formatter)
    : ILogComponent(std::move(name), std::move(formatter))
    , m_textEdit(textEdit)
    , m_pattern(QStringLiteral("[{timestamp}] [{level}] {message}"))
    , m_dateTimeFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
{
}

QtTextEditLogComponent::~QtTextEditLogComponent()
{
    // Before the QObject part goes: no thread may post to a half-destroyed sink.
    unregisterComponent();
}

bool QtTextEditLogComponent::initialize()
{
    if (!m_textEdit)
        return false;
    // A log view has nothing to undo, and an undo history would keep every
    // line ever shown.
    m_textEdit->document()->setUndoRedoEnabled(false);
    return true;
}

void QtTextEditLogComponent::setFormatterSettings(ILogFormatter::Settings settings)
{
    m_pattern = settings.pattern;
    m_dateTimeFormat = settings.dateTimeFormat;
    ILogComponent::setFormatterSettings(std::move(settings));
}

// Each level keeps its hue, light enough to read at 4.5:1 or better on the
// log panel's translucent grey whatever desktop shows through it (the grey
// over white is the hardest case).
QColor QtTextEditLogComponent::colorForLevel(LogLevel level)
{
    switch (level) {
    case LogLevel_Debug: return QColor(0, 255, 255);
    case LogLevel_Info: return QColor(255, 255, 255);
    case LogLevel_Warning: return QColor(255, 255, 0);
    case LogLevel_Error: return QColor(255, 176, 176);
    case LogLevel_Fatal: return QColor(255, 168, 255);
    case LogLevel_Trace:
    default: return QColor(196, 196, 196);
    }
}

bool QtTextEditLogComponent::write(const LogMessage &message)
{
    if (!passesLevel(message) || m_paused)
        return true;
    // Cut here rather than when shown: what waits is bounded in characters too.
    LogMessage shown = message;
    shown.message = Shortened(message.message, kMessageRest);
    QMutexLocker lock(&m_pendingLock);
    // Only the newest maximumLines() records can end up in the view.
    if (m_pending.size() >= m_maxLines)
        m_pending.removeFirst();
    m_pending.append(std::move(shown));
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        QMetaObject::invokeMethod(this, "flushPending", Qt::QueuedConnection);
    }
    return true;
}

void QtTextEditLogComponent::flushPending()
{
    QList<LogMessage> batch;
    {
        QMutexLocker lock(&m_pendingLock);
        qsizetype count = 0;
        qsizetype characters = 0;
        while (count < std::min(m_pending.size(), kRecordsPerPass)) {
            characters += m_pending.at(count).message.size();
            if (count > 0 && characters > kCharactersPerPass)
                break;
            ++count;
        }
        batch = m_pending.first(count);
        m_pending.remove(0, count);
        m_flushScheduled = !m_pending.isEmpty();
        if (m_flushScheduled)
            QMetaObject::invokeMethod(this, "flushPending", Qt::QueuedConnection);
    }
    if (!m_textEdit || batch.isEmpty() || m_paused)
        return;

    editAtEnd(int(batch.size()), [&] {
        for (const LogMessage &message : std::as_const(batch))
            insertRecord(message);
    });
}

void QtTextEditLogComponent::appendLine(const QString &text, const QColor &color)
{
    if (!m_textEdit)
        return;
    editAtEnd(1, [&] { insertLine(Shortened(text, kLineRest), color); });
}

void QtTextEditLogComponent::editAtEnd(int lines, const std::function<void()> &append)
{
    QScrollBar *scrollBar = m_textEdit->verticalScrollBar();
    const bool followNewest = !scrollBar || scrollBar->value() >= scrollBar->maximum();
    QTextDocument *document = m_textEdit->document();
    if (m_cursor.isNull() || m_cursor.document() != document)
        m_cursor = QTextCursor(document);
    // Text inserted at the end drags along a user cursor that sits there;
    // a selection the user made is put back where it was.
    const QTextCursor userCursor = m_textEdit->textCursor();
    const bool hadSelection = userCursor.hasSelection();
    const int oldAnchor = userCursor.anchor();
    const int oldPosition = userCursor.position();
    m_removedCharacters = 0;
    // Room first, in an edit of its own: the layout takes one edit as one
    // stretch, and a stretch from the first line to the last would have
    // every line laid out again.
    const int excess = (document->isEmpty() ? 0 : document->blockCount()) + lines - m_maxLines;
    if (excess > 0) {
        m_cursor.beginEditBlock();
        removeFirstBlocks(std::min(excess, document->blockCount() - 1));
        m_cursor.endEditBlock();
    }
    m_cursor.beginEditBlock();
    append();
    m_cursor.endEditBlock();
    if (hadSelection) {
        const int anchor = oldAnchor - m_removedCharacters;
        const int position = oldPosition - m_removedCharacters;
        const QTextCursor now = m_textEdit->textCursor();
        if (anchor >= 0 && position >= 0 && (now.anchor() != anchor || now.position() != position)) {
            QTextCursor restored(document);
            restored.setPosition(anchor);
            restored.setPosition(position, QTextCursor::KeepAnchor);
            m_textEdit->setTextCursor(restored);
        }
    }
    if (followNewest && scrollBar)
        scrollBar->setValue(scrollBar->maximum());
}

void QtTextEditLogComponent::appendLogToWidget(const LogMessage &msg)
{
    if (!m_textEdit)
        return;
    LogMessage shown = msg;
    shown.message = Shortened(msg.message, kMessageRest);
    editAtEnd(1, [&] { insertRecord(shown); });
}

void QtTextEditLogComponent::appendLogToWidget(const QString &formattedMessage, LogLevel lvl)
{
    if (!m_textEdit)
        return;
    editAtEnd(1, [&] { insertLine(Shortened(formattedMessage, kLineRest), colorForLevel(lvl)); });
}

// A record whose message is cut already.
void QtTextEditLogComponent::insertRecord(const LogMessage &message)
{
    insertLine(format(message), colorForLevel(message.level));
}

void QtTextEditLogComponent::insertLine(const QString &line, const QColor &color)
{
    QTextDocument *document = m_textEdit->document();
    if (m_cursor.isNull() || m_cursor.document() != document)
        m_cursor = QTextCursor(document);

    // The text goes in as plain text, so markup characters show as written;
    // line breaks stay inside the line's block, and so do the characters that
    // would start a block or a frame.
    QString text = line;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    text.replace(QChar(0xFDD0), QChar::ReplacementCharacter);
    text.replace(QChar(0xFDD1), QChar::ReplacementCharacter);
    text.remove(QLatin1Char('\r'));

    QTextCharFormat charFormat;
    charFormat.setForeground(color);
    m_cursor.movePosition(QTextCursor::End);
    // An empty document (new, or cleared by its owner) starts with the line's block.
    if (!document->isEmpty())
        m_cursor.insertBlock(QTextBlockFormat(), charFormat);
    m_cursor.insertText(text, charFormat);
}

void QtTextEditLogComponent::removeFirstBlocks(int count)
{
    if (count <= 0)
        return;
    QTextCursor first(m_textEdit->document()->firstBlock());
    first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
    m_removedCharacters += first.selectionEnd() - first.selectionStart();
    first.removeSelectedText();
}
