#include "core/log/components/qt_text_edit.h"

#include <QMutexLocker>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Records inserted per event loop pass; the rest waits for the next pass so
// that input and painting go on during a burst.
constexpr qsizetype kRecordsPerPass = 100;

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
    QMutexLocker lock(&m_pendingLock);
    // Only the newest maximumLines() records can end up in the view.
    if (m_pending.size() >= m_maxLines)
        m_pending.removeFirst();
    m_pending.append(message);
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
        const qsizetype count = std::min(m_pending.size(), kRecordsPerPass);
        batch = m_pending.first(count);
        m_pending.remove(0, count);
        m_flushScheduled = !m_pending.isEmpty();
        if (m_flushScheduled)
            QMetaObject::invokeMethod(this, "flushPending", Qt::QueuedConnection);
    }
    if (!m_textEdit || batch.isEmpty() || m_paused)
        return;

    editAtEnd([&] {
        QTextDocument *document = m_textEdit->document();
        // Make room for the whole batch in one removal rather than one per record.
        const int excess = (document->isEmpty() ? 0 : document->blockCount())
            + int(batch.size()) - m_maxLines;
        if (excess > 0)
            removeFirstBlocks(std::min(excess, document->blockCount() - 1));
        for (const LogMessage &message : std::as_const(batch))
            appendLogToWidget(message);
    });
}

void QtTextEditLogComponent::appendLine(const QString &text, const QColor &color)
{
    if (!m_textEdit)
        return;
    editAtEnd([&] { insertLine(text, color); });
}

void QtTextEditLogComponent::editAtEnd(const std::function<void()> &append)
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
    appendLogToWidget(format(msg), msg.level);
}

void QtTextEditLogComponent::appendLogToWidget(const QString &formattedMessage, LogLevel lvl)
{
    if (!m_textEdit)
        return;
    insertLine(formattedMessage, colorForLevel(lvl));
}

void QtTextEditLogComponent::insertLine(const QString &line, const QColor &color)
{
    QTextDocument *document = m_textEdit->document();
    if (m_cursor.isNull() || m_cursor.document() != document)
        m_cursor = QTextCursor(document);

    // The text goes in as plain text, so markup characters show as written;
    // line breaks stay inside the line's block.
    QString text = line;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.remove(QLatin1Char('\r'));

    QTextCharFormat charFormat;
    charFormat.setForeground(color);
    m_cursor.movePosition(QTextCursor::End);
    // An empty document (new, or cleared by its owner) starts with the line's block.
    if (!document->isEmpty())
        m_cursor.insertBlock(QTextBlockFormat(), charFormat);
    m_cursor.insertText(text, charFormat);

    if (document->blockCount() > m_maxLines)
        removeFirstBlocks(document->blockCount() - m_maxLines);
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
