#pragma once

#include "core/common/operation_status.h"
#include "core/config/service_config.h"
#include "core/config/settings_view.h"

#include <QWidget>

class QPushButton;
class ServiceConfigTextEdit;

namespace ServiceConfig {
class ConfigLoader;
}

// The settings dialog's "Service Config" page: the YAML editor, "Reset" and
// "Check Syntax".
//
// It holds the configuration in force (the saved one) and, in its loader, the
// configuration of the last successful syntax check or the one it was handed.
// The editor's "checkStatus" property says whether the text is changed and how
// the last check ended. The check runs on the global thread pool; the editor
// is read-only meanwhile. The page never publishes anything: fillView() says
// what the dialog hands out, and the text the user typed leaves it only when
// it differs from what the page last filled in and is not empty.
class ServiceConfigPage : public QWidget
{
    Q_OBJECT

public:
    explicit ServiceConfigPage(QWidget *parent = nullptr);
    ~ServiceConfigPage() override;

    ServiceConfigTextEdit *editor() const { return m_editor; }
    QPushButton *checkButton() const { return m_checkButton; }
    ServiceConfig::ConfigLoader *loader() const { return m_loader; }

    // The configuration in force; may be null. Takes effect in the editor at
    // the next reset().
    void setSavedConfig(ServiceConfig::ConstConfigPtr config);
    ServiceConfig::ConstConfigPtr savedConfig() const { return m_savedConfig; }
    // The service configuration file. When there is no configuration to show
    // (the file failed to load), the editor shows the file's text so the user
    // can mend it.
    void setFilePath(const QString &path) { m_filePath = path; }

    // Shows the configuration (null: the saved one) and makes it the loader's.
    void showConfig(ServiceConfig::ConstConfigPtr config);
    // Shows the text, with no configuration behind it.
    void showText(const QString &text);
    // Back to the saved configuration.
    void reset();
    // Refills the editor from the loader's configuration, else the saved one,
    // else the file's text; "checkStatus" becomes "Idle".
    void refresh();

    QString checkStatus() const;
    // True when the text differs from the saved configuration's.
    bool isChanged() const;

    // Puts the service half of what the dialog hands out into the view: the
    // configuration whose text the editor holds, else the edited text. An
    // unedited or empty text is not handed out.
    void fillView(SettingsView &view);

signals:
    // A text for the dialog's status line.
    void statusTextChanged(const QString &text);
    // The text or its mark changed: the tab title may follow.
    void changeMarkUpdated();

public slots:
    // Starts a syntax check of the editor's text, or cancels the running one.
    void onCheckServiceConfig();
    void onLoaderStatusChanged(OperationStatus status);

private:
    void onTextChanged();
    void setCheckStatus(const QString &value);
    void fillEditor(const QString &text);
    // Whether the text is the configuration's, character for character.
    static bool editorHolds(const ServiceConfig::ConstConfigPtr &config, const QString &text);

    ServiceConfigTextEdit *m_editor = nullptr;
    QPushButton *m_checkButton = nullptr;
    ServiceConfig::ConfigLoader *m_loader = nullptr;
    ServiceConfig::ConstConfigPtr m_savedConfig;
    QString m_filePath;
    // The editor's text right after it was last filled.
    QString m_filledText;
    // The status line follows the check only while the check is the user's
    // latest act: a check cancelled by a reset ends without a word.
    bool m_checkReportsStatus = false;
};
