#pragma once

#include "core/log/log_level.h"
#include "core/widgets/overlay_widget.h"

#include <QColor>

#include <memory>

class QComboBox;
class QPushButton;
class QTextEdit;
class QtTextEditLogComponent;

// The overlay window that shows the program's log while it runs: one coloured line per
// record ("[LEVEL] message"), fed by the panel's own text-edit sink, which it registers with
// the log manager as "TextEditLog". A level chooser sets the sink's level, Pause stops lines
// from being added (records of the paused time are not shown later) and Clear empties the
// view. It opens beside its parent, as tall as it.
class LogPanel : public OverlayWidget
{
    Q_OBJECT

public:
    explicit LogPanel(QWidget *parent = nullptr);
    ~LogPanel() override;

signals:
    void loggingChanged(bool isStopped);

public slots:
    // Appends a line of the panel's own in a colour, shown as written; nothing while paused.
    void appendMessage(QString message, QColor color);
    void clear();
    void toggleLogging();
    // Sets the sink's level; the level chooser keeps its selection.
    void setLogLevel(LogLevel lvl);
    LogLevel getLogLevel();

private:
    void setupUi();
    void placeBesideParent();
    void registerLogComponent();

    QTextEdit *m_logTextEdit = nullptr;
    QComboBox *m_levelComboBox = nullptr;
    QPushButton *m_pauseButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    bool m_isStopped = false;
    LogLevel m_logLevel = LogLevel_Trace;
    std::unique_ptr<QtTextEditLogComponent> m_textEditLogComponent;
};
