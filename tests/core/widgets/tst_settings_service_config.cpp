// The settings dialog's Service Config tab inside the dialog: the text of a
// file that failed to load, the tab title, the status line and what Ok, Apply
// and Save hand out.

#include "core/config/config_loader.h"
#include "core/config/service_config_loader.h"
#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "core/widgets/private/service_config_page.h"
#include "core/widgets/private/service_config_text_edit.h"
#include "core/widgets/settings.h"
#include "tests/support/fake_config_parts.h"

#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace ServiceConfig;

// Named as the dialog's friend, to read its status line and tab titles.
class TestSettings : public QObject
{
    Q_OBJECT

    Platform::FakePlatform m_platform;
    // The dialog finds services.yaml in the same folder as settings.toml, which is how
    // failedFileIsShownAndKept gets its broken file to the dialog.
    QTemporaryDir m_dir;

    // A fresh default config each time, so no test sees settings left over from another.
    AppConfig::ConfigPtr appConfig() const
    {
        return AppConfig::CreateDefaultConfig(m_dir.filePath(QStringLiteral("settings.toml")),
                                              AppConfig::LoadMode_DefaultPerKey);
    }
    // Parses the text from memory into a service config that the tests pass to the dialog as the
    // saved one.
    static ConstConfigPtr load(const QString &text)
    {
        return LoadConfigFromData(text, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>(),
                                  std::nullopt, nullptr);
    }
    static QString status(const Settings &dialog) { return dialog.m_statusLabel->text(); }
    static QString title(const Settings &dialog) { return dialog.m_tabWidget->tabText(Settings::ServiceConfigTab); }
    static ServiceConfigPage *tab(const Settings &dialog) { return dialog.m_serviceConfigPage; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Platform::SetCurrent(&m_platform);
    }

    // services.yaml did not load at start-up: the editor shows it, and an edit
    // elsewhere hands out nothing that could be written over it.
    void failedFileIsShownAndKept()
    {
        // Broken YAML with CRLF line ends, so the editor can be shown to keep the file's bytes
        // unchanged.
        const QByteArray broken = "serviceProviders:\r\n- name: [P\r\n";
        QFile file(m_dir.filePath(QStringLiteral("services.yaml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(broken);
        file.close();

        Settings dialog(appConfig(), nullptr, nullptr, false);
        QCOMPARE(tab(dialog)->editor()->fileText(), QString::fromUtf8(broken));
        QCOMPARE(title(dialog), QStringLiteral("Service Config"));
        // Ticking a box edits another tab and leaves the service config untouched.
        dialog.findChildren<QCheckBox *>().first()->click();
        const SettingsView view = dialog.retrieveSettings();
        QVERIFY(!view.serviceConfigRaw);
        QVERIFY(!view.serviceConfig);
        // Removed so later tests load only the config they pass in.
        QVERIFY(file.remove());
    }

    void editMarksTheTabAndResetClearsIt()
    {
        const ConstConfigPtr saved = load(kValidServiceConfigText);
        Settings dialog(appConfig(), saved, nullptr, false);
        tab(dialog)->editor()->insertPlainText(QStringLiteral("# note\n"));
        QCOMPARE(title(dialog), QStringLiteral("Service Config *"));
        // Edited text is handed out raw, since it may not parse.
        QVERIFY(dialog.retrieveSettings().serviceConfigRaw);

        dialog.resetServiceConfigTab();
        QCOMPARE(title(dialog), QStringLiteral("Service Config"));
        QCOMPARE(tab(dialog)->editor()->fileText(), kValidServiceConfigText);
        // After a reset, the same saved pointer is handed back, not a copy loaded again.
        QCOMPARE(dialog.retrieveSettings().serviceConfig, saved);
    }

    // A check that a reset cancelled ends after the reset: the reset's words stay.
    void resetDuringCheckKeepsItsStatusLine()
    {
        Settings dialog(appConfig(), load(kValidServiceConfigText), nullptr, false);
        tab(dialog)->editor()->setFileText(QStringLiteral("a: b\n"));
        dialog.onCheckServiceConfig();
        QCOMPARE(status(dialog), QStringLiteral("Checking config"));
        auto gate = std::make_shared<Gate>();
        // The gated engine stops inside the render step until it is released, and entered.acquire
        // waits for that point, so the reset below lands while the load is still running.
        tab(dialog)->loader()->loadFromText(QStringLiteral("a: b\n"), std::make_shared<YamlParser>(), GatedEngine(gate));
        gate->entered.acquire();

        dialog.resetServiceConfig();
        gate->release.release();
        // Release lets the cancelled load finish; waiting for Idle makes sure its result has been
        // handled before the status line is read.
        QTRY_COMPARE(tab(dialog)->loader()->status(), OperationStatus::Idle);
        QCOMPARE(status(dialog), QStringLiteral("Service config has been reset"));
        // Once the load is over, the editor accepts edits again.
        QVERIFY(!tab(dialog)->editor()->isReadOnly());
    }

    void handedRawTextIsShownNotHandedBack()
    {
        const ConstConfigPtr saved = load(kValidServiceConfigText);
        Settings dialog(appConfig(), saved, nullptr, false);
        SettingsView view;
        view.serviceConfigRaw = QStringLiteral("a: [1");
        // Raw text from the view goes into the editor unchecked, so the check status stays Idle.
        dialog.resetAll(view);
        QCOMPARE(tab(dialog)->editor()->fileText(), QStringLiteral("a: [1"));
        QCOMPARE(tab(dialog)->checkStatus(), QStringLiteral("Idle"));
        QCOMPARE(status(dialog), QStringLiteral("Config has been reset"));
        const SettingsView out = dialog.retrieveSettings();
        // Text that was only handed in is not handed back, and no parsed config is made from it.
        QVERIFY(!out.serviceConfigRaw);
        QVERIFY(!out.serviceConfig);
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings_service_config.moc"
