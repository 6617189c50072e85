/*
 * Tests ConfigLoader, which turns a service configuration text into a config by way of a parser
 * and a renderer on a pool thread and reports its progress through statusChanged. Each test starts
 * a load with loadFromText, then waits with QTRY_COMPARE until the statuses recorded by a
 * QSignalSpy match, and checks the config that is kept, the messages logged and what the log masks
 * as secret. Gate and GatedEngine hold a load inside the engine, so that cancel, a second load or
 * destruction meets a load that is still running. Acquire the gate's entered semaphore before
 * acting, and release its release semaphore afterwards, or the pool task never ends.
 */
#include "core/config/config_loader.h"
#include "core/config/service_config_loader.h"
#include "tests/support/fake_config_parts.h"
#include "core/log/secrets/log_secrets.h"
#include "tests/support/message_log.h"
#include "tests/support/service_account_key.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

using namespace ServiceConfig;
using Status = ConfigLoader::Status;

namespace {

// Converts each recorded emission into the Status carried in its first argument, in emission
// order. QTRY_COMPARE calls this again on every poll, so the list grows as queued signals arrive.
QList<Status> Statuses(const QSignalSpy &spy)
{
    QList<Status> result;
    for (const QList<QVariant> &args : spy)
        result.append(args.at(0).value<Status>());
    return result;
}

} // namespace

class TestConfigLoader : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void cancelReturnsToIdle();
    void secondLoadReplacesTheFirst();
    void setConfig();
    void destroyWhileLoading();
    void checkedTextMakesItsSecretsKnown();
};

void TestConfigLoader::outcomes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Status>("status");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("logged");

    // The requests column is the expected size of requestsLookUpData; -1 marks a failed load,
    // after which the config set before must still be the same pointer.
    QTest::newRow("valid") << kValidServiceConfigText << Status::Succeeded << 1 << "";
    // Removing every body line still loads, but it leaves zero request entries: an empty lookup
    // table counts as success, not as failure.
    QTest::newRow("every request dropped") << QString(kValidServiceConfigText).remove(QStringLiteral("      body: b\n"))
                                           << Status::Succeeded << 0 << "";
    QTest::newRow("syntax error") << "a: [1" << Status::Failed << -1 << "Failed to parse config";
    // A stage that throws: Qt reports it as canceled, yet the check failed.
    QTest::newRow("lone scalar") << "text" << Status::Failed << -1 << "Config check failed: ";
    // Headers given as a map instead of plain text fail conversion in a later stage, not in
    // parsing.
    QTest::newRow("headers as map") << QString(kValidServiceConfigText).replace(QStringLiteral("body: b"), QStringLiteral("headers: {a: b}\n      body: b"))
                                    << Status::Failed << -1 << "bad conversion";
}

void TestConfigLoader::outcomes()
{
    QFETCH(QString, text);
    QFETCH(Status, status);
    QFETCH(int, requests);
    QFETCH(QString, logged);

    MessageLog log;
    ConfigLoader loader;
    const ConstConfigPtr previous = CreateDefaultConfig();
    loader.setConfig(previous);
    QSignalSpy spy(&loader, &ConfigLoader::statusChanged);
    loader.loadFromText(text, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    // The status is already Processing when loadFromText returns, before any event is processed.
    QCOMPARE(loader.status(), Status::Processing);
    // The whole list is compared, so any extra emission, such as a second Processing, fails the
    // row.
    QTRY_COMPARE(Statuses(spy), (QList<Status>{Status::Processing, status}));
    QCOMPARE(loader.status(), status);
    if (requests >= 0) {
        // On success a new config object replaces the one set before the load.
        QVERIFY(loader.config() != previous);
        QCOMPARE(loader.config()->requestsLookUpData().size(), requests);
    } else {
        QCOMPARE(loader.config(), previous);
    }
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.joined()));
}

void TestConfigLoader::cancelReturnsToIdle()
{
    MessageLog log;
    ConfigLoader loader;
    QSignalSpy spy(&loader, &ConfigLoader::statusChanged);
    // With no load running, cancel logs nothing and emits nothing; the spy's final check confirms
    // that no status was sent.
    loader.cancel(); // nothing runs: nothing happens
    QVERIFY(log.lines().isEmpty());

    auto gate = std::make_shared<Gate>();
    loader.loadFromText(kValidServiceConfigText, std::make_shared<YamlParser>(), GatedEngine(gate));
    // Waiting here makes sure the cancel reaches a load that is already inside the engine.
    gate->entered.acquire();
    loader.cancel();
    QVERIFY(log.contains(QStringLiteral("Is loading, has been canceled")));
    // Cancelling does not change the status at once; it stays Processing until the held task
    // returns.
    QCOMPARE(loader.status(), Status::Processing);
    gate->release.release();
    // A canceled load ends in Idle, not Failed, and keeps no config.
    QTRY_COMPARE(loader.status(), Status::Idle);
    QCOMPARE(Statuses(spy), (QList<Status>{Status::Processing, Status::Idle}));
    QVERIFY(!loader.config());
}

void TestConfigLoader::secondLoadReplacesTheFirst()
{
    MessageLog log;
    ConfigLoader loader;
    QSignalSpy spy(&loader, &ConfigLoader::statusChanged);
    auto gate = std::make_shared<Gate>();
    loader.loadFromText(QStringLiteral("a: [1"), std::make_shared<YamlParser>(), GatedEngine(gate));
    // The first load is now held inside the gated engine, so the second call meets a running load.
    gate->entered.acquire();
    loader.loadFromText(kValidServiceConfigText, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    QCOMPARE(log.count(QStringLiteral("ConfigLoader::loadFromText called while already loading. "
                                      "Cancelling previous operation.")),
             1);
    gate->release.release();
    QTRY_COMPARE(loader.status(), Status::Succeeded);
    // Only one Processing and one Succeeded are emitted: the replaced load emits no status of its
    // own.
    QCOMPARE(Statuses(spy), (QList<Status>{Status::Processing, Status::Succeeded}));
    QVERIFY(loader.config());
}

void TestConfigLoader::setConfig()
{
    ConfigLoader loader;
    QSignalSpy spy(&loader, &ConfigLoader::statusChanged);
    // The dialog hands over the configuration it shows, a pointer to const.
    const ConstConfigPtr shown = CreateDefaultConfig();
    // setConfig stores the pointer as given, nullptr clears it, and neither call changes the
    // status or emits a signal.
    loader.setConfig(shown);
    QCOMPARE(loader.config(), shown);
    loader.setConfig(nullptr);
    QVERIFY(!loader.config());
    QCOMPARE(loader.status(), Status::Idle);
    QCOMPARE(spy.size(), 0);
}

void TestConfigLoader::destroyWhileLoading()
{
    MessageLog log;
    auto gate = std::make_shared<Gate>();
    int emitted = 0;
    {
        ConfigLoader loader;
        loader.loadFromText(kValidServiceConfigText, std::make_shared<YamlParser>(), GatedEngine(gate));
        connect(&loader, &ConfigLoader::statusChanged, this, [&] { ++emitted; });
        // The loader is destroyed at the end of this block while its task still waits at the gate.
        gate->entered.acquire();
    }
    gate->release.release();
    // After the release the task finishes with no loader left; waitForDone and processEvents then
    // deliver anything it queued.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // Destruction cancels the running load, which is logged once, and no statusChanged reaches the
    // connection made before.
    QCOMPARE(log.count(QStringLiteral("Is loading, has been canceled")), 1);
    QCOMPARE(emitted, 0);
}

// A text checked in the settings dialog may hold a new key: the log knows it
// from the moment the text is read, though the check then fails.
void TestConfigLoader::checkedTextMakesItsSecretsKnown()
{
    ConfigLoader loader;
    QSignalSpy spy(&loader, &ConfigLoader::statusChanged);
    // The self-extending template makes the check fail after the globals have been read.
    const QString text = QStringLiteral("globals:\n  NEW_API_KEY: 'candidate-key-7788aa'\n"
                                        "templates: {A: {extends: A}}\nx: {extends: A}\n")
        + kValidServiceConfigText;
    loader.loadFromText(text, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    QTRY_COMPARE(Statuses(spy), (QList<Status>{Status::Processing, Status::Failed}));
    // Although this load failed, the key it brought is masked.
    QCOMPARE(LogSecrets::instance().masked(QStringLiteral("echo candidate-key-7788aa")), QStringLiteral("echo ***"));

    // A key a template builds is known as soon as it is rendered.
    loader.loadFromText(QStringLiteral("globals:\n  BASE: abc123def\n  SESSION_TOKEN: 'tok-{{ BASE }}-z'\n")
                            + kValidServiceConfigText,
                        std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    // mid(2) skips the two statuses of the first load, since the spy keeps recording across loads.
    QTRY_COMPARE(Statuses(spy).mid(2), (QList<Status>{Status::Processing, Status::Succeeded}));
    // The rendered value is the text that is masked, not the template that produced it.
    QCOMPARE(LogSecrets::instance().masked(QStringLiteral("echo tok-abc123def-z")), QStringLiteral("echo ***"));

    // A key file written unquoted is a YAML map, which no global may hold:
    // the secrets in it are known all the same.
    loader.loadFromText(QStringLiteral("globals:\n  SA_KEY: %1\n").arg(ServiceAccountKey::Json())
                            + kValidServiceConfigText,
                        std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    // An unquoted key file is a map, which a global may not hold, so this load fails.
    QTRY_COMPARE(Statuses(spy).mid(4), (QList<Status>{Status::Processing, Status::Failed}));
    // MaskingFault yields an empty text when the masked output passes its check; anything else is
    // shown as the failure message.
    const QString fault = ServiceAccountKey::MaskingFault(LogSecrets::instance().masked(ServiceAccountKey::Json()),
                                                          ServiceAccountKey::kNames);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Pasted as its file holds it, a member a line: quoted a line at a time,
    // as an error quotes a file, the lines that only name things stay readable.
    loader.loadFromText(QStringLiteral("globals:\n  SA_KEY: |\n    %1\n")
                                .arg(ServiceAccountKey::FileText().trimmed().replace(u'\n', QStringLiteral("\n    ")))
                            + kValidServiceConfigText,
                        std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    QTRY_COMPARE(Statuses(spy).mid(6), (QList<Status>{Status::Processing, Status::Succeeded}));
    QStringList quoted;
    // Each line of the key file is masked on its own behind a prefix, as an error message would
    // quote it.
    for (const QString &line : ServiceAccountKey::FileText().split(u'\n'))
        quoted.append(LogSecrets::instance().masked(QStringLiteral("line: ") + line));
    // The lines listed here are the ones that only name things, which the comment above expects to
    // stay readable after masking.
    const QString fileFault = ServiceAccountKey::MaskingFault(quoted.join(u'\n'),
        {QStringLiteral("\"project_id\": \"%1\",").arg(ServiceAccountKey::kProjectId),
         QStringLiteral("\"client_email\": \"%1\",").arg(ServiceAccountKey::kClientEmail),
         QStringLiteral("\"token_uri\": \"https://oauth2.googleapis.com/token\","),
         QStringLiteral("\"universe_domain\": \"googleapis.com\"")});
    QVERIFY2(fileFault.isEmpty(), qPrintable(fileFault));
}

QTEST_GUILESS_MAIN(TestConfigLoader)
#include "tst_config_loader.moc"
