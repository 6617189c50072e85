/*
 * Builds the log panel, an overlay with a level chooser and Pause and Clear buttons over a
 * read-only text view, and ties it to the log manager through a text-edit sink that writes into
 * that view. The constructor must run setupUi before registerLogComponent, since the sink is
 * handed the view that setupUi creates. appendMessage, toggleLogging and setLogLevel all reach
 * through that sink, so none of them may run before registration. The pause flag is kept both
 * here, to drop the panel's own lines, and in the sink, to drop records.
 */
#include "core/widgets/log_panel.h"

#include "core/log/components/qt_text_edit.h"
#include "core/log/log.h"
#include "core/log/log_formatter.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Position is the level: the chooser's index is cast straight to LogLevel, so index 0, "Trace", is
// LogLevel 0 and this order must follow the enum.
const char *const kLevelNames[] = {"Trace", "Debug", "Info", "Warn", "Error", "Fatal"};

// Shared by Pause and Clear, with a red background on hover.
const QString kButtonStyle = QStringLiteral(
    "QPushButton {"
    " background: transparent;"
    " color: white;"
    " border: none;"
    " padding: 4px 8px;"
    " border-radius: 4px;"
    " }"
    "QPushButton:hover {"
    " background: #e64c4c;"
    " }");

} // namespace

LogPanel::LogPanel(QWidget *parent)
    : OverlayWidget(QStringLiteral("LogPanel"), parent, false)
{
    setupUi();
    placeBesideParent();
    registerLogComponent();
}

LogPanel::~LogPanel()
{
    // The sink goes first: its destructor unregisters it, so the log manager never holds a
    // sink whose view is gone.
    m_textEditLogComponent.reset();
}

void LogPanel::setupUi()
{
    auto *panelLayout = new QVBoxLayout(this);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    auto *topBar = new QWidget;
    topBar->setMaximumHeight(38);
    topBar->setStyleSheet(QStringLiteral(
        "background: rgba(50, 50, 50, 220); border-top-left-radius: 10px; border-top-right-radius: 10px;"));
    auto *barLayout = new QHBoxLayout(topBar);

    auto *caption = new QLabel(QStringLiteral("Level:"));
    caption->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));

    m_levelComboBox = new QComboBox;
    m_levelComboBox->setObjectName(QStringLiteral("levelComboBox"));
    m_levelComboBox->setStyleSheet(QStringLiteral(
        "QComboBox {"
        " background: transparent;"
        " color: white;"
        " border: none;"
        " padding: 4px 8px;"
        " border-radius: 4px;"
        " }"));
    for (const char *name : kLevelNames)
        m_levelComboBox->addItem(QString::fromLatin1(name));
    // Index 0 matches m_logLevel's starting LogLevel_Trace.
    m_levelComboBox->setCurrentIndex(0);
    // Connected after the entries exist, so that building the chooser applies no level.
    connect(m_levelComboBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // currentIndexChanged reports -1 when the chooser has no current entry, and that maps to
        // no level.
        if (index >= 0)
            setLogLevel(LogLevel(index));
    });

    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacer->setStyleSheet(QStringLiteral("background: transparent;"));

    m_pauseButton = new QPushButton(QStringLiteral("Pause"));
    m_pauseButton->setObjectName(QStringLiteral("pauseButton"));
    m_pauseButton->setStyleSheet(kButtonStyle);
    m_clearButton = new QPushButton(QStringLiteral("Clear"));
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setStyleSheet(kButtonStyle);
    connect(m_pauseButton, &QPushButton::clicked, this, &LogPanel::toggleLogging);
    connect(m_clearButton, &QPushButton::clicked, this, &LogPanel::clear);

    barLayout->addWidget(caption);
    barLayout->addWidget(m_levelComboBox);
    barLayout->addWidget(spacer);
    barLayout->addWidget(m_pauseButton);
    barLayout->addWidget(m_clearButton);

    m_logTextEdit = new QTextEdit;
    m_logTextEdit->setObjectName(QStringLiteral("logTextEdit"));
    m_logTextEdit->setReadOnly(true);
    m_logTextEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_logTextEdit->setStyleSheet(QStringLiteral(
        "QTextEdit {"
        " background: rgba(50, 50, 50, 220);"
        " color: gray;"
        " font-family: Consolas, monospace;"
        " font-size: 12px;"
        " border-radius: 8px;"
        " padding: 5px;"
        " border: none;"
        " }"));

    panelLayout->addWidget(topBar);
    panelLayout->addWidget(m_logTextEdit);
    setMinimumSize(400, 300);
}

void LogPanel::placeBesideParent()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    // Ten pixels right of the parent's right edge, level with its top: a parent at x 100, y 50 and
    // 700 wide gives x 810, y 50.
    const QPoint topRight(parent->x() + parent->width() + 10, parent->y());
    resize(width(), parent->height());
    move(topRight);
}

void LogPanel::registerLogComponent()
{
    m_textEditLogComponent = std::make_unique<QtTextEditLogComponent>(
        QStringLiteral("TextEditLog"), m_logTextEdit, MakeFmtLogFormatter(QStringLiteral("[{level}] {message}")));
    // On success the sink stays registered until the destructor resets it.
    if (LogManager::instance().addComponent(m_textEditLogComponent.get())) {
        qDebug() << "Initialized text edit log component";
        return;
    }
    // On failure the panel still writes one error line straight through the sink into the view, in
    // the sink's error colour.
    qCritical() << "Failed to add text edit component";
    appendMessage(QStringLiteral("Failed to initialized text edit component. This panel is now useless."),
                  QtTextEditLogComponent::colorForLevel(LogLevel_Error));
}

void LogPanel::appendMessage(QString message, QColor color)
{
    if (m_isStopped)
        return;
    // Through the sink's own cursor at the end: a click or selection of the user's in the
    // view does not decide where the line goes.
    m_textEditLogComponent->appendLine(message, color);
    // Scrolling to the maximum after each line keeps the newest line in sight.
    m_logTextEdit->verticalScrollBar()->setValue(m_logTextEdit->verticalScrollBar()->maximum());
}

void LogPanel::clear()
{
    // Only the view is emptied; the sink stays registered and new records keep arriving.
    m_logTextEdit->clear();
}

void LogPanel::toggleLogging()
{
    // The new state goes to the button text, the sink and the signal alike: true means stopped,
    // and the button then reads "Resume".
    m_isStopped = !m_isStopped;
    m_pauseButton->setText(m_isStopped ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_textEditLogComponent->setPaused(m_isStopped);
    emit loggingChanged(m_isStopped);
}

void LogPanel::setLogLevel(LogLevel lvl)
{
    m_textEditLogComponent->setLevel(lvl);
    // getLogLevel returns this stored copy, so it reports Trace until a level is first set here,
    // whatever the sink holds.
    m_logLevel = lvl;
}

LogLevel LogPanel::getLogLevel()
{
    return m_logLevel;
}
