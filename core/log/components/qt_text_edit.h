#pragma once

#include "core/log/log_component.h"

#include <QColor>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTextCursor>

#include <atomic>
#include <functional>

class QTextEdit;

// Shows records as coloured lines in a QTextEdit (the overlay's log panel).
//
// Records may come from any thread; write() only collects them and asks the
// sink's own (GUI) thread to insert them, one batch per event loop pass, so a
// burst of records costs the GUI a bounded amount of work. Each record is one
// text block, inserted through a private cursor at the end of the document:
// the user's own cursor and selection stay as they are, and the document keeps
// at most maximumLines() blocks however the lines wrap. While paused, records are
// dropped: they are not shown later either.
//
// A line shows at most kShownCharacters and kShownLineBreaks of a record's
// message, which the log manager has masked already; a longer one is cut
// there, what is kept masked again as a text that was cut, and the line says
// how many characters more the message has. So one line costs a bounded
// layout whatever a record holds (a line with no break opportunity costs far
// more than its length), and the view keeps at most maximumLines() such
// lines.
class QtTextEditLogComponent : public QObject, public ILogComponent
{
    Q_OBJECT

public:
    QtTextEditLogComponent(QString name, QTextEdit *textEdit,
                           std::shared_ptr<ILogFormatter> formatter);
    ~QtTextEditLogComponent() override;

    bool initialize() override;
    bool write(const LogMessage &message) override;
    void setFormatterSettings(ILogFormatter::Settings settings) override;

    // What a line shows at most of a message, or of a line of the owner's: characters, and
    // line breaks (each a line more to lay out and to keep).
    static constexpr qsizetype kShownCharacters = 2000;
    static constexpr qsizetype kShownLineBreaks = 50;

    static QColor colorForLevel(LogLevel level);
    int maximumLines() const { return m_maxLines; }

    // Records written while paused are dropped, and so are those still waiting to be shown.
    void setPaused(bool paused) { m_paused = paused; }
    bool isPaused() const { return m_paused; }

    // Appends one line of the owner's own in a colour, the way a record's line is appended.
    // GUI thread only.
    void appendLine(const QString &text, const QColor &color);

public slots:
    void appendLogToWidget(const LogMessage &msg);
    void appendLogToWidget(const QString &formattedMessage, LogLevel lvl);

private slots:
    void flushPending();

private:
    // Runs an edit that appends `lines` lines at the end of the document, after making room
    // for them; the user's selection stays where it was and a view scrolled to the newest
    // line follows it.
    void editAtEnd(int lines, const std::function<void()> &append);
    void insertRecord(const LogMessage &message);
    void insertLine(const QString &text, const QColor &color);
    void removeFirstBlocks(int count);

    QPointer<QTextEdit> m_textEdit;
    const int m_maxLines = 1000;
    QString m_pattern;
    QString m_dateTimeFormat;

    QMutex m_pendingLock;
    QList<LogMessage> m_pending;
    bool m_flushScheduled = false;
    std::atomic<bool> m_paused = false;

    QTextCursor m_cursor;
    int m_removedCharacters = 0;
};
