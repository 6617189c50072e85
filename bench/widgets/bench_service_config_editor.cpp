// The service-configuration editor with a 10,000-line configuration shown:
// the time from a keystroke to the editor's repaint (first and warm), and the
// time of a full syntax check through the page (background load, status
// reports) against the bare staged load of the same text on the calling
// thread, and on a pool thread (waited for in the event loop, so that it
// really runs there). Median and range of several runs; the ratio of the medians.
// The allocator is set up as the program sets it up.

#include "bench/spread.h"
#include "core/common/allocator.h"
#include "core/config/config_loader.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/widgets/private/service_config_page.h"
#include "core/widgets/private/service_config_text_edit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QPushButton>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// About lineCount lines: services of ten lines each, every value a template.
QString configuration(int lineCount)
{
    QString text = QStringLiteral("globals:\n  KEY: \"k\"\n  PROMPT: \"{{ KEY }} prompt\"\nserviceProviders:\n- name: P\n  services:\n");
    for (int service = 0; text.count(u'\n') < lineCount; ++service) {
        text += QStringLiteral("  - name: S%1\n    requests:\n    - name: R%1\n"
                               "      body: '{\"prompt\": \"{{ PROMPT }}\", \"n\": %1}'\n"
                               "      method: POST\n      useProxies: 'true'\n      ignoreSslErrors: 'false'\n"
                               "      display:\n        request: {selector: s}\n        reply: {selector: r}\n")
                    .arg(service);
    }
    return text;
}

// Notes when the editor's viewport paints.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double keystrokeToRepaint(ServiceConfigTextEdit *editor, PaintWatch &watch)
{
    watch.painted = false;
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs the load on the global pool and waits in the event loop for its end.
template <typename Load>
ServiceConfig::ConfigPtr onPoolThread(const Load &load)
{
    QFutureWatcher<ServiceConfig::ConfigPtr> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<ServiceConfig::ConfigPtr>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(load));
    loop.exec();
    return watcher.result();
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse();
    QApplication app(argc, argv);
    const int runs = 15;
    const QString text = configuration(10000);

    ServiceConfigPage tab;
    tab.resize(900, 700);
    tab.showText(text);
    tab.show();
    PaintWatch watch;
    tab.editor()->viewport()->installEventFilter(&watch);
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QTextCursor cursor = tab.editor()->textCursor();
    cursor.setPosition(text.size() / 2);
    tab.editor()->setTextCursor(cursor);
    tab.editor()->setFocus();

    const double first = keystrokeToRepaint(tab.editor(), watch);
    std::vector<double> keys;
    for (int run = 0; run < runs * 2; ++run)
        keys.push_back(keystrokeToRepaint(tab.editor(), watch));
    const Spread key = SpreadOf(keys);
    std::printf("service config editor, %lld lines shown: keystroke to repaint first %.2f ms, warm median %.2f ms "
                "(range %.2f-%.2f, %d runs)\n",
                qlonglong(text.count(u'\n')), first, key.median, key.low, key.high, runs * 2);

    // Both loads read the same bytes: drop the typed characters.
    tab.showText(text);
    const auto bareLoad = [&text] {
        return ServiceConfig::LoadConfigFromData(text, std::make_shared<ServiceConfig::YamlParser>(),
                                                 std::make_shared<ServiceConfig::InjaRenderer>(), std::nullopt, nullptr);
    };
    std::vector<double> checks, bares, pooled;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        tab.checkButton()->click();
        // Idle in the event loop while the check runs, as the program's GUI
        // thread does.
        while (tab.loader()->status() == OperationStatus::Processing)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        checks.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (tab.loader()->status() != OperationStatus::Succeeded) {
            std::fprintf(stderr, "the check failed\n");
            return 1;
        }
        // What the check leaves to the pool (taking the previous result
        // apart) must not run into the baselines.
        QThreadPool::globalInstance()->waitForDone();

        timer.restart();
        const auto config = bareLoad();
        bares.push_back(double(timer.nsecsElapsed()) / 1e6);

        // The same bare load on a pool thread: what the thread alone costs.
        // Waited for in the event loop, as the check is: result() would run a
        // task that has not started yet on this thread instead.
        timer.restart();
        const ServiceConfig::ConfigPtr pooledConfig = onPoolThread(bareLoad);
        pooled.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!config || !pooledConfig) {
            std::fprintf(stderr, "the bare load failed\n");
            return 1;
        }
    }
    const Spread check = SpreadOf(checks);
    const Spread bare = SpreadOf(bares);
    const Spread pool = SpreadOf(pooled);
    std::printf("syntax check %.1f ms (range %.1f-%.1f) vs bare staged load %.1f ms (range %.1f-%.1f), %d runs: "
                "ratio %.2f (aim <= 1.2)\n",
                check.median, check.low, check.high, bare.median, bare.low, bare.high, runs,
                check.median / bare.median);
    std::printf("bare staged load on a pool thread %.1f ms (range %.1f-%.1f): ratio to the bare load %.2f; "
                "syntax check to it %.2f\n",
                pool.median, pool.low, pool.high, pool.median / bare.median, check.median / pool.median);
    return 0;
}
