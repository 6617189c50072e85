/*
 * Keeps the YAML editor, the saved configuration and the loader's configuration in step. Text
 * enters the editor only through fillEditor(), which records it as m_filledText and sets the
 * editor's "checkStatus" property to Idle. onTextChanged() then marks it Changed, or shows the
 * loader's status when the text is the saved configuration's again. A syntax check hands the
 * editor's text to the loader, and its status signals come back through onLoaderStatusChanged() to
 * lock the editor and relabel the button. fillView() tries the same sources in order: the loader's
 * configuration, the saved one, then the raw text.
 */
#include "core/widgets/private/service_config_page.h"

#include "core/config/config_loader.h"
#include "core/config/inja_renderer.h"
#include "core/config/proxy_endpoint.h"
#include "core/config/yaml_parser.h"
#include "core/log/log.h"
#include "core/widgets/private/service_config_text_edit.h"
#include "core/widgets/private/widget_marks.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The dynamic property on the editor that the style sheet selects on and that checkStatus() reads
// back.
const char kCheckStatus[] = "checkStatus";
// Stored in that property instead of a status whenever the text is not the saved configuration's;
// isChanged() compares against it.
const QString kChanged = QStringLiteral("Changed");

} // namespace

ServiceConfigPage::ServiceConfigPage(QWidget *parent)
    : QWidget(parent)
    , m_loader(new ServiceConfig::ConfigLoader(this))
{
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *resetButton = new QPushButton(tr("Reset"), this);
    // reset() passes through fillEditor(), which clears m_checkReportsStatus, so the reset reports
    // on the status line itself while a running check's later statuses stay silent.
    connect(resetButton, &QPushButton::clicked, this, [this] {
        reset();
        emit statusTextChanged(tr("Service config has been reset"));
    });
    m_checkButton = new QPushButton(tr("Check Syntax"), this);
    connect(m_checkButton, &QPushButton::clicked, this, &ServiceConfigPage::onCheckServiceConfig);
    row->addWidget(resetButton);
    row->addWidget(m_checkButton);
    row->addStretch();

    m_editor = new ServiceConfigTextEdit(this);
    // A fixed-width font keeps YAML indentation columns lined up.
    m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // fillEditor() blocks this signal while it sets text, so only the user's edits reach
    // onTextChanged().
    connect(m_editor, &QPlainTextEdit::textChanged, this, &ServiceConfigPage::onTextChanged);
    connect(m_loader, &ServiceConfig::ConfigLoader::statusChanged, this, &ServiceConfigPage::onLoaderStatusChanged);

    layout->addLayout(row);
    layout->addWidget(m_editor);
}

ServiceConfigPage::~ServiceConfigPage() = default;

void ServiceConfigPage::setSavedConfig(ServiceConfig::ConstConfigPtr config)
{
    // The editor is not refilled here; the new configuration shows only after reset() or refresh()
    // falls back to it.
    m_savedConfig = std::move(config);
}

void ServiceConfigPage::showConfig(ServiceConfig::ConstConfigPtr config)
{
    // A null config leaves the loader empty, so refresh() falls back to the saved configuration.
    m_loader->setConfig(std::move(config));
    refresh();
}

void ServiceConfigPage::showText(const QString &text)
{
    // With no loader configuration and m_filledText equal to this text, fillView() hands out
    // nothing until the user edits it.
    m_loader->setConfig(nullptr);
    fillEditor(text);
}

void ServiceConfigPage::reset()
{
    m_loader->setConfig(m_savedConfig);
    refresh();
}

void ServiceConfigPage::refresh()
{
    // Order of preference: the loader's configuration, then the saved one, then the file on disk.
    if (const ServiceConfig::ConstConfigPtr config = m_loader->config()) {
        fillEditor(config->rawData());
    } else if (m_savedConfig) {
        fillEditor(m_savedConfig->rawData());
    } else {
        // Nothing loaded: the file failed to load (or is still loading). Its
        // text is what the user has to mend; an empty editor would invite
        // writing nothing over it.
        QString text;
        QFile file(m_filePath);
        // An empty path or an unreadable file leaves the editor empty.
        if (!m_filePath.isEmpty() && file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.readAll());
        fillEditor(text);
    }
}

void ServiceConfigPage::fillEditor(const QString &text)
{
    // The same text again (the configuration applied from it coming back) stays as it is: the
    // cursor, the view and the undo history with it.
    if (m_editor->fileTextLength() != text.size() || m_editor->fileText() != text) {
        // Without the blocker, onTextChanged() would run on the new text and mark it Changed
        // before the Idle status below is set.
        const QSignalBlocker blocker(m_editor);
        m_editor->setFileText(text);
    }
    m_filledText = text;
    // A fresh fill stops a check still running from reporting on the status line.
    m_checkReportsStatus = false;
    // Idle even when the text differs from the saved configuration, as after showText(); it
    // becomes Changed at the first key.
    setCheckStatus(OperationStatusToString(OperationStatus::Idle));
    emit changeMarkUpdated();
}

bool ServiceConfigPage::editorHolds(const ServiceConfig::ConstConfigPtr &config, const QString &text)
{
    // A null configuration holds no text, not even an empty one.
    return config && config->rawData() == text;
}

void ServiceConfigPage::onTextChanged()
{
    // On every key: the text is made only when its length is the saved one's.
    if (m_savedConfig && m_editor->fileTextLength() == m_savedConfig->rawData().size()
        && editorHolds(m_savedConfig, m_editor->fileText()))
        setCheckStatus(OperationStatusToString(m_loader->status()));
    else
        setCheckStatus(kChanged);
    emit changeMarkUpdated();
}

void ServiceConfigPage::setCheckStatus(const QString &value)
{
    // The editor is re-polished only when the value actually differs.
    SetPropertyAndRepolish(m_editor, kCheckStatus, value);
}

QString ServiceConfigPage::checkStatus() const
{
    return m_editor->property(kCheckStatus).toString();
}

bool ServiceConfigPage::isChanged() const
{
    // Only the literal Changed mark counts; Idle or any check status reads as unchanged.
    return checkStatus() == kChanged;
}

void ServiceConfigPage::onCheckServiceConfig()
{
    // Set before the cancel branch too, so the resulting Canceled status also reaches the status
    // line.
    m_checkReportsStatus = true;
    // A second press while a check runs cancels it; the button reads "Cancel" then.
    if (m_loader->status() == OperationStatus::Processing) {
        m_loader->cancel();
        qTrace("Service Config Loader canceled");
        return;
    }
    emit statusTextChanged(tr("Checking service config syntax..."));
    // Each check gets its own parser and renderer.
    m_loader->loadFromText(m_editor->fileText(), std::make_shared<ServiceConfig::YamlParser>(),
                           std::make_shared<ServiceConfig::InjaRenderer>());
}

void ServiceConfigPage::onLoaderStatusChanged(OperationStatus status)
{
    QString statusText;
    switch (status) {
    case OperationStatus::Idle: statusText = tr("Check Syntax"); break;
    case OperationStatus::Processing: statusText = tr("Checking config"); break;
    case OperationStatus::Canceled: statusText = tr("Syntax check canceled"); break;
    case OperationStatus::Failed: statusText = tr("Syntax check failed"); break;
    case OperationStatus::Succeeded: statusText = tr("Syntax's alright"); break;
    // An unknown status leaves statusText null, which skips the button and read-only updates
    // below.
    default: LOG_ERROR << "Unrecognized OperationStatus. Contact developers."; break;
    }
    if (!statusText.isNull()) {
        const bool processing = status == OperationStatus::Processing;
        // The editor is read-only while processing, so the text being checked cannot change
        // underneath.
        m_editor->setReadOnly(processing);
        m_checkButton->setText(processing ? tr("Cancel") : tr("Check Syntax"));
        if (m_checkReportsStatus)
            emit statusTextChanged(statusText);
    }
    // This replaces a Changed mark too, so right after a check of edited text isChanged() reads
    // false until the next key.
    setCheckStatus(OperationStatusToString(status));
}

void ServiceConfigPage::fillView(SettingsView &view)
{
    const QString text = m_editor->fileText();
    // The loader's configuration comes first: it is the one from the last check or the one handed
    // in.
    if (editorHolds(m_loader->config(), text)) {
        view.serviceConfig = m_loader->config();
    } else if (editorHolds(m_savedConfig, text)) {
        view.serviceConfig = m_savedConfig;
    } else if (text == m_filledText) {
        // Not edited since it was filled in (a file that failed to load, a
        // text handed in): nothing of the user's to hand out.
    } else if (text.trimmed().isEmpty()) {
        LOG_WARNING << "Empty service config is not applied";
        emit statusTextChanged(tr("Empty service config is not applied"));
    } else {
        // Only the raw text goes out; view.serviceConfig stays as it was.
        view.serviceConfigRaw = text;
    }
}
