#pragma once

#include "core/log/log_component.h"

#include <QColor>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTextCursor>

class QTextEdit;

// Shows records as coloured lines in a QTextEdit (the overlay's log panel).
//
// Records may come from any thread; write() only collects them and asks the
// sink's own (GUI) thread to insert them, one batch per event loop pass, so a
// burst of records costs the GUI a bounded amount of work. Each record is one
// text block, inserted through a private cursor at the end of the document:
// the user's own cursor and selection stay as they are, and the document keeps
// at most maximumLines() blocks however the lines wrap.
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

    static QColor colorForLevel(LogLevel level);
    int maximumLines() const { return m_maxLines; }

public slots:
    void appendLogToWidget(const LogMessage &msg);
    void appendLogToWidget(const QString &formattedMessage, LogLevel lvl);

private slots:
    void flushPending();

private:
    void removeFirstBlocks(int count);

    QPointer<QTextEdit> m_textEdit;
    const int m_maxLines = 1000;
    QString m_pattern;
    QString m_dateTimeFormat;

    QMutex m_pendingLock;
    QList<LogMessage> m_pending;
    bool m_flushScheduled = false;

    QTextCursor m_cursor;
    int m_removedCharacters = 0;
};
