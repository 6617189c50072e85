// scripts/test runs the suite in a home of its own, so that nothing a test or
// Qt writes for a user (the file dialog's history, settings, logs, caches)
// lands in the real one. Run by that script (QB_TEST_RUN set), no folder a
// process of the run is given lies in the account's home; run by hand, the
// test has nothing to check.

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// The home of the account, as the password database has it: HOME may have
// been moved, this cannot.
QString AccountHome()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? QDir::cleanPath(QFile::decodeName(entry->pw_dir)) : QString();
}

bool IsInside(const QString &path, const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    return clean == folder || clean.startsWith(folder + u'/');
}

} // namespace

class TestTestHome : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (qEnvironmentVariableIsEmpty("QB_TEST_RUN"))
            QSKIP("Not run by scripts/test: the home is the caller's to choose");
        QVERIFY(!AccountHome().isEmpty());
        QVERIFY(AccountHome() != u"/");
    }

    void foldersAreOutsideTheHome_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "XDG_RUNTIME_DIR", "TMPDIR"}) {
            // The run sets every one: unset, most of them mean a folder in the home.
            QTest::newRow(name) << qEnvironmentVariable(name);
        }
        const std::pair<const char *, QStandardPaths::StandardLocation> locations[] = {
            {"Qt home", QStandardPaths::HomeLocation},
            {"Qt configuration", QStandardPaths::GenericConfigLocation},
            {"Qt application configuration", QStandardPaths::AppConfigLocation},
            {"Qt data", QStandardPaths::GenericDataLocation},
            {"Qt application data", QStandardPaths::AppLocalDataLocation},
            {"Qt cache", QStandardPaths::GenericCacheLocation},
            {"Qt runtime", QStandardPaths::RuntimeLocation},
            {"Qt pictures", QStandardPaths::PicturesLocation},
            {"Qt temporary files", QStandardPaths::TempLocation},
        };
        for (const auto &[name, location] : locations)
            QTest::newRow(name) << QStandardPaths::writableLocation(location);
        // Where the file dialog keeps its history.
        QTest::newRow("Qt's own settings") << QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    }

    void foldersAreOutsideTheHome()
    {
        QFETCH(QString, path);
        const QString home = AccountHome();
        QVERIFY2(!path.isEmpty(), "the folder is not set");
        QVERIFY2(!IsInside(path, home), qPrintable(QStringLiteral("%1 lies in %2").arg(path, home)));
    }
};

QTEST_GUILESS_MAIN(TestTestHome)
#include "tst_test_home.moc"
