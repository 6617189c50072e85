// Capture exclusion as the launcher applies it, on a fake platform: at start
// the overlay and every window below it follow the settings file while the
// flag for system dialog boxes keeps its start value; a change made with
// Apply reaches every window and that flag.

#include "core/launcher.h"
#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "core/widgets/file_list_menu.h"
#include "core/widgets/log_panel.h"
#include "core/widgets/markdown_viewer.h"
#include "core/widgets/request_info_menu.h"
#include "core/widgets/screenshot_tool.h"
#include "core/widgets/settings.h"
#include "tests/support/private_folders.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Truncate leaves only this case's value in the file. The launcher reads it from the config folder
// under the writable AppConfigLocation, so the path must match that location.
void WriteSettings(bool excludeFromCapture)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                           + QStringLiteral("/config");
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/settings.toml"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArrayLiteral("[General]\nexcludeFromCapture = ")
               + (excludeFromCapture ? QByteArrayLiteral("true") : QByteArrayLiteral("false"))
               + QByteArrayLiteral("\nsaveScreenshots = false\n"));
}

// Scans top-level widgets and returns the first MarkdownViewer, or null when the launcher has not
// created one.
MarkdownViewer *Viewer()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *viewer = qobject_cast<MarkdownViewer *>(window))
            return viewer;
    }
    return nullptr;
}

// The overlay and the windows it owns.
QList<QWidget *> Windows(MarkdownViewer *viewer)
{
    // The order is fixed, with the viewer first, so that systemStates and windowStates build lists
    // that compare element by element with each other and with an expected list of the same
    // length.
    return {viewer,
            viewer->findChild<LogPanel *>(),
            viewer->findChild<FileListMenu *>(),
            viewer->findChild<RequestInfoMenu *>(),
            viewer->findChild<ScreenshotTool *>(),
            viewer->findChild<Settings *>()};
}

} // namespace

class TestLauncherCapture : public QObject
{
    Q_OBJECT

private:
    // What the system was told for each window, and what the window believes.
    QList<bool> systemStates(MarkdownViewer *viewer) const
    {
        // Asks the fake platform, by native window id, what it recorded for each window in the
        // Windows order.
        QList<bool> states;
        for (QWidget *window : Windows(viewer))
            states.append(m_platform.isWindowExcludedFromCapture(window->internalWinId()));
        return states;
    }
    static QList<bool> windowStates(MarkdownViewer *viewer)
    {
        QList<bool> states;
        // Each listed window must derive from IBaseWidget, because the cast result is used without
        // a check.
        for (QWidget *window : Windows(viewer))
            states.append(qobject_cast<IBaseWidget *>(window)->isExcludedFromCapture());
        return states;
    }

    // The platform is registered once by address in initTestCase. init then assigns a fresh value
    // to this same object, so the registered pointer stays valid while every case starts with
    // cleared state.
    Platform::FakePlatform m_platform;
    std::unique_ptr<Launcher> m_launcher;

private slots:
    void initTestCase() { Platform::SetCurrent(&m_platform); }
    void init() { m_platform = Platform::FakePlatform(); }
    // Destroying the launcher after each case makes the next case build a new one, which reads the
    // settings file written for it.
    void cleanup() { m_launcher.reset(); }
    void cleanupTestCase() { Platform::SetCurrent(nullptr); }

    void startFollowsTheSettingsFile_data()
    {
        QTest::addColumn<bool>("exclude");
        QTest::newRow("excluded") << true;
        QTest::newRow("not excluded") << false;
    }

    void startFollowsTheSettingsFile()
    {
        QFETCH(bool, exclude);
        WriteSettings(exclude);
        m_launcher = std::make_unique<Launcher>();
        MarkdownViewer *viewer = Viewer();
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        // With six windows and exclude true this is {true, true, true, true, true, true}. Both the
        // platform's record and each window's own belief must equal it.
        const QList<bool> expected(Windows(viewer).size(), exclude);
        QCOMPARE(systemStates(viewer), expected);
        QCOMPARE(windowStates(viewer), expected);
        // The settings were first published before the overlay existed: system
        // dialog boxes keep the start value until they are published again.
        QVERIFY(m_platform.excludeDialogsFromCapture());
    }

    void applyReachesEveryWindow()
    {
        WriteSettings(false);
        m_launcher = std::make_unique<Launcher>();
        MarkdownViewer *viewer = Viewer();
        auto *dialog = viewer->findChild<Settings *>();
        QCheckBox *check = nullptr;
        // Picks the checkbox by its visible text. If several matched, the last one found would be
        // used.
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
            if (box->text() == QStringLiteral("Exclude application from screen capture"))
                check = box;
        }
        QVERIFY(check);
        QPushButton *apply = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply);
        const qsizetype count = Windows(viewer).size();
        // The settings dialog is shown before its check box is toggled and Apply is clicked.
        viewer->showSettings();

        check->setChecked(true);
        apply->click();
        QCOMPARE(systemStates(viewer), QList<bool>(count, true));
        QCOMPARE(windowStates(viewer), QList<bool>(count, true));
        // Apply publishes the settings again after the overlay exists, so the dialog flag now
        // follows the check box.
        QVERIFY(m_platform.excludeDialogsFromCapture());

        check->setChecked(false);
        apply->click();
        QCOMPARE(systemStates(viewer), QList<bool>(count, false));
        QCOMPARE(windowStates(viewer), QList<bool>(count, false));
        // Turning the check box off again and clicking Apply shows that the dialog flag follows
        // false too, unlike at start, where it kept its start value.
        QVERIFY(!m_platform.excludeDialogsFromCapture());
    }
};

int main(int argc, char *argv[])
{
    return RunWithPrivateFolders<TestLauncherCapture>(argc, argv);
}

#include "tst_launcher_capture.moc"
