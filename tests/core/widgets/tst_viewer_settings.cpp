// The viewer's part in the settings dialog: the ⚙ button shows it, its
// buttons reach the core as viewer signals carrying the dialog's own view, and
// the core's hand-overs and proxy counters reach it through the viewer.

#include "core/widgets/markdown_viewer.h"

#include "core/config/proxy_endpoint.h"
#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "core/widgets/private/proxy_table_widget.h"
#include "core/widgets/running_settings.h"
#include "core/widgets/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

Settings *Dialog(const MarkdownViewer &viewer)
{
    return viewer.findChild<Settings *>();
}

QAbstractButton *Button(Settings *settings, const QString &text)
{
    for (QAbstractButton *button : settings->findChild<QDialogButtonBox *>()->buttons()) {
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    }
    return nullptr;
}

QCheckBox *ExcludeCheck(Settings *settings)
{
    for (QCheckBox *check : settings->findChildren<QCheckBox *>()) {
        if (check->text() == QStringLiteral("Exclude application from screen capture"))
            return check;
    }
    return nullptr;
}

// Settings with one proxy, so the counters have a row to land on.
AppConfig::ConstConfigPtr SettingsWithProxy()
{
    AppConfig::ConfigPtr config = AppConfig::CreateDefaultConfig(QString(), AppConfig::LoadMode_Strict);
    config->proxies = {{QStringLiteral("near"), false, true, *ParseProxyEndpoint(QStringLiteral("127.0.0.1:3128"))}};
    return config;
}

// The viewer is built from the settings in force: these, for one construction.
class RunningAppConfig
{
public:
    explicit RunningAppConfig(AppConfig::ConstConfigPtr config)
    {
        RunningSettings::SetAppConfigSource([config] { return config; });
    }
    ~RunningAppConfig() { RunningSettings::SetAppConfigSource({}); }
};

} // namespace

class TestViewerSettings : public QObject
{
    Q_OBJECT

private:
    Platform::FakePlatform m_platform;

private slots:
    void initTestCase() { Platform::SetCurrent(&m_platform); }

    void withoutConfigurationsTheDialogStillExists()
    {
        RunningSettings::SetAppConfigSource({});
        RunningSettings::SetServiceConfigSource({});
        MarkdownViewer viewer;
        QVERIFY(Dialog(viewer));
        QVERIFY(Dialog(viewer)->isHidden());
        QVERIFY(!Dialog(viewer)->retrieveSettings().appConfig);
    }

    void settingsButtonShowsTheDialog()
    {
        MarkdownViewer viewer;
        viewer.show();
        auto *button = viewer.findChild<QPushButton *>(QStringLiteral("settingsButton"));
        QVERIFY(button);
        button->click();
        QVERIFY(Dialog(viewer)->isVisible());
        QVERIFY(!Dialog(viewer)->isModal());
        button->click();
        QVERIFY(Dialog(viewer)->isVisible());

        // Once another window has the focus, the button gives it back to the
        // open dialog (tst_settings_on_top sees it raised on a real X server).
        viewer.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &viewer);
        button->click();
        QTRY_COMPARE(QApplication::activeWindow(), Dialog(viewer));
    }

    void dialogButtonsReachTheCoreThroughTheViewer()
    {
        const AppConfig::ConstConfigPtr config = SettingsWithProxy();
        std::unique_ptr<MarkdownViewer> viewerHolder;
        {
            RunningAppConfig running(config);
            viewerHolder = std::make_unique<MarkdownViewer>();
        }
        MarkdownViewer &viewer = *viewerHolder;
        Settings *settings = Dialog(viewer);
        QSignalSpy ok(&viewer, &MarkdownViewer::settingsOkClicked);
        QSignalSpy apply(&viewer, &MarkdownViewer::settingsApplyClicked);
        QSignalSpy cancel(&viewer, &MarkdownViewer::settingsCancelClicked);
        QSignalSpy save(&viewer, &MarkdownViewer::settingsSaveClicked);
        const auto counts = [&] { return QList<qsizetype>{apply.count(), ok.count(), cancel.count(), save.count()}; };

        settings->show();
        ExcludeCheck(settings)->toggle();
        settings->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply)->click();
        QCOMPARE(counts(), QList<qsizetype>({1, 0, 0, 0}));
        settings->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(counts(), QList<qsizetype>({1, 1, 0, 0}));
        settings->show();
        settings->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(counts(), QList<qsizetype>({1, 1, 1, 0}));
        settings->show();
        Button(settings, QStringLiteral("Save"))->click();
        QCOMPARE(counts(), QList<qsizetype>({1, 1, 1, 1}));

        // Each carries the dialog's own view, unchanged.
        for (QSignalSpy *spy : {&apply, &ok, &save}) {
            const auto view = spy->first().first().value<SettingsView>();
            QCOMPARE(view.appConfig, settings->retrieveSettings().appConfig);
            QCOMPARE(view.appConfig->excludeFromCapture, !config->excludeFromCapture);
        }

        // The core hands the published settings back through the viewer: they
        // become the baseline, which a Cancel returns to.
        const auto published = ok.first().first().value<SettingsView>();
        viewer.resetSettings(SettingsView(std::make_shared<AppConfig::Config>(*published.appConfig), nullptr));
        ExcludeCheck(settings)->toggle();
        QCOMPARE(settings->retrieveSettings().appConfig->excludeFromCapture, config->excludeFromCapture);
        viewer.resetSettings();
        QCOMPARE(settings->retrieveSettings().appConfig->excludeFromCapture, !config->excludeFromCapture);
        QCOMPARE(ExcludeCheck(settings)->isChecked(), !config->excludeFromCapture);

        // The proxy counters reach the dialog's table.
        auto *table = settings->findChild<ProxyTableWidget *>();
        viewer.incProxySuccessCounter(u"near", 2);
        viewer.incProxyFailedCounter(u"near", 1);
        QCOMPARE(table->item(0, ProxyTableWidget::SuccessColumn)->text(), QStringLiteral("2"));
        QCOMPARE(table->item(0, ProxyTableWidget::FailColumn)->text(), QStringLiteral("1"));
    }
};

QTEST_MAIN(TestViewerSettings)
#include "tst_viewer_settings.moc"
