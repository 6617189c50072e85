// The Linux platform layer on the offscreen platform: capture exclusion
// records, the dialog hook, standard output, and hotkeys without X11.

#include "core/platform/platform.h"
#include "core/platform/platform_linux.h"
#include "tests/support/private_folders.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

Platform::LinuxPlatform *Linux()
{
    return dynamic_cast<Platform::LinuxPlatform *>(Platform::Current());
}

std::unique_ptr<QDialog> MakeDialog(int kind)
{
    switch (kind) {
    case 0: {
        auto dialog = std::make_unique<QFileDialog>();
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        return dialog;
    }
    case 1: {
        auto dialog = std::make_unique<QColorDialog>();
        dialog->setOption(QColorDialog::DontUseNativeDialog);
        return dialog;
    }
    default: {
        auto dialog = std::make_unique<QFontDialog>();
        dialog->setOption(QFontDialog::DontUseNativeDialog);
        return dialog;
    }
    }
}

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Linux()); }

    void captureExclusionIsRecordedPerWindow()
    {
        QWidget first;
        QWidget second;
        first.show();
        second.show();
        QVERIFY(!IsWindowExcludedFromCapture(first.winId()));
        QVERIFY(SetWindowExcludeFromCapture(first.winId(), true));
        QVERIFY(IsWindowExcludedFromCapture(first.winId()));
        QVERIFY(!IsWindowExcludedFromCapture(second.winId()));
        QVERIFY(SetWindowExcludeFromCapture(first.winId(), false));
        QVERIFY(!IsWindowExcludedFromCapture(first.winId()));
        QVERIFY(!SetWindowExcludeFromCapture(0, true));

        Linux()->setCaptureExclusionRefused(true);
        QVERIFY(!SetWindowExcludeFromCapture(second.winId(), true));
        QVERIFY(!IsWindowExcludedFromCapture(second.winId()));
        Linux()->setCaptureExclusionRefused(false);
    }

    void dialogHook_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("file") << 0;
        QTest::newRow("colour") << 1;
        QTest::newRow("font") << 2;
    }

    // main() installed the hook before the application object existed.
    void dialogHook()
    {
        QFETCH(int, kind);
        SetExcludeDialogsFromCapture(true);
        auto excluded = MakeDialog(kind);
        excluded->show();
        QVERIFY(IsWindowExcludedFromCapture(excluded->winId()));

        // The flag reaches dialogs opened afterwards only.
        SetExcludeDialogsFromCapture(false);
        QVERIFY(IsWindowExcludedFromCapture(excluded->winId()));
        auto included = MakeDialog(kind);
        included->show();
        QVERIFY(!IsWindowExcludedFromCapture(included->winId()));

        // Treated once: showing it again keeps the state it got then.
        SetExcludeDialogsFromCapture(true);
        included->hide();
        included->show();
        QVERIFY(!IsWindowExcludedFromCapture(included->winId()));
    }

    void dialogHookLeavesOtherWindowsAlone()
    {
        SetExcludeDialogsFromCapture(true);
        QDialog plain;
        plain.show();
        QVERIFY(!IsWindowExcludedFromCapture(plain.winId()));
    }

    void removedHookTreatsNothing()
    {
        {
            CaptureExclusionHook hook; // a second hook, removed at the end of the scope
            QVERIFY(hook.isInstalled());
        }
        SetExcludeDialogsFromCapture(true);
        auto dialog = MakeDialog(0);
        dialog->show();
        QVERIFY(!IsWindowExcludedFromCapture(dialog->winId()));
        QVERIFY(Platform::Current()->installDialogHook()); // back for the rest
    }

    void stdoutAvailability()
    {
        QVERIFY(IsStdoutAvailable());
        const int saved = ::dup(STDOUT_FILENO);
        QVERIFY(saved >= 0);
        ::close(STDOUT_FILENO);
        const bool closedAvailable = IsStdoutAvailable();
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        QVERIFY(!closedAvailable);
        QVERIFY(IsStdoutAvailable());
    }

    void hotkeysNeedX11()
    {
        std::string error;
        QVERIFY(!Linux()->registerHotkey(0x7251, Platform::ModControl, 0x51, error));
        QCOMPARE(QString::fromStdString(error),
                 QStringLiteral("Global hotkeys need an X11 display; the display platform is \"offscreen\""));
        QCOMPARE(Linux()->keyScan(u'q'), -1);
        QVERIFY(!Linux()->isKeyDown(0x51));
        // Which native events are hotkeys can only be asked with a hotkey
        // registered: tst_x11_hotkey does it on a real X server.
    }
};

int main(int argc, char **argv)
{
    // The file dialog keeps its history in the user's configuration folder.
    QTemporaryDir folders;
    if (!UsePrivateFolders(folders))
        return 2;
    // As the program does it: the hook comes before the application object.
    CaptureExclusionHook hook;
    QApplication app(argc, argv);
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform.moc"
