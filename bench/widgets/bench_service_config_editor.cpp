// The service-configuration editor with a 10,000-line configuration shown:
// the time from a keystroke to the editor's repaint (first and warm), and the
// time of a full syntax check through the page (background load, status
// reports) against the bare staged load of the same text on the calling
// thread, and on a pool thread (waited for in the event loop, so that it
// really runs there). Median and range of several runs; the ratio of the medians.
//
// Then a configuration whose global holds one line of 1 and 10 MiB of hex
// digits (no break opportunity), in the shown settings dialog: the longest
// stretch the GUI thread stood still when the Service Config tab is opened,
// when Check Syntax runs its round, when Reset, Apply and a new configuration
// of that size refill the editor, when the dialog is made with it, and when a
// 1 MiB line is pasted; and the time from a key typed in the long line to the
// repaint, right after the tab opened and after the first one. Last, the
// same document in the editor (a QPlainTextEdit) and in a QTextEdit, the
// class the editor would otherwise be: shown, resized and restyled with the
// cursor deep in the line, and a 1 MiB line pasted there. "long" runs only
// these parts; "huge" adds a text of 100 MiB, which loads as no configuration
// (globals hold 32 MiB at the most) and is handed to the dialog as text, as a
// text that failed to load is; "beside" runs only the last part at 1 MiB.
// The allocator is set up as the program sets it up.

#include "bench/gui_hold.h"
#include "bench/spread.h"
#include "core/common/allocator.h"
#include "core/config/app_config.h"
#include "core/config/config_loader.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/widgets/private/service_config_page.h"
#include "core/widgets/private/line_chunks.h"
#include "core/widgets/private/service_config_text_edit.h"
#include "core/widgets/private/widget_marks.h"
#include "core/widgets/settings.h"
#include "core/widgets/style_sheet.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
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


double keystrokeToRepaint(QWidget *editor, PaintWatch &watch)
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

// The configuration above with a global whose value is one line of `mebibytes`
// MiB of hex digits: a binary blob as some configurations carry one.
QString LongValueConfiguration(int mebibytes, unsigned seed = 1)
{
    std::mt19937 random(seed);
    QString blob(qsizetype(mebibytes) << 20, Qt::Uninitialized);
    for (QChar &c : blob)
        c = QLatin1Char("0123456789abcdef"[random() % 16]);
    QString text = configuration(40);
    text.insert(text.indexOf(u'\n') + 1, QStringLiteral("  BLOB: \"") + blob + QStringLiteral("\"\n"));
    return text;
}

ServiceConfig::ConstConfigPtr Load(const QString &text)
{
    return ServiceConfig::LoadConfigFromData(text, std::make_shared<ServiceConfig::YamlParser>(),
                                             std::make_shared<ServiceConfig::InjaRenderer>(), std::nullopt, nullptr);
}

void Print(const char *what, int mebibytes, const Holds &holds, double aim)
{
    const Spread longest = SpreadOf(holds.longest);
    const Spread total = SpreadOf(holds.total);
    std::printf("  %3d MiB %-34s longest hold %8.1f ms (%.1f-%.1f)  aim <= %.0f ms%s;  done after %8.1f ms (%.1f-%.1f)\n",
                mebibytes, what, longest.median, longest.low, longest.high, aim,
                longest.median <= aim ? "" : "  OVER", total.median, total.low, total.high);
}

void PrintKeys(const char *what, int mebibytes, const std::vector<double> &keys)
{
    const Spread key = SpreadOf(keys);
    std::printf("  %3d MiB %-34s key to repaint %6.1f ms (%.1f-%.1f)  aim <= 50 ms%s\n", mebibytes, what,
                key.median, key.low, key.high, key.median <= 50 ? "" : "  OVER");
}

// The shown settings dialog with the configuration, on its General tab.
std::unique_ptr<Settings> ShownDialog(const AppConfig::ConstConfigPtr &app, const ServiceConfig::ConstConfigPtr &config)
{
    auto dialog = std::make_unique<Settings>(app, config, nullptr, false);
    dialog->resize(900, 700);
    dialog->show();
    while (!dialog->windowHandle() || !dialog->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return dialog;
}

// Puts the cursor in the middle of the long line.
void IntoTheLongLine(ServiceConfigTextEdit *editor)
{
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(editor->document()->characterCount() / 2);
    editor->setTextCursor(cursor);
    editor->setFocus();
}

void LongLine(int mebibytes, int runs, const AppConfig::ConstConfigPtr &app)
{
    const QString text = LongValueConfiguration(mebibytes);
    const ServiceConfig::ConstConfigPtr config = Load(text);
    const ServiceConfig::ConstConfigPtr other = Load(LongValueConfiguration(mebibytes, 2));
    if (!config || !other) {
        std::fprintf(stderr, "the configuration of %d MiB did not load\n", mebibytes);
        std::exit(1);
    }
    Holds made, open, check, reset, apply, refill, paste;
    std::vector<double> keysWhileLaying, firstKeys, keys;
    QString pasted(qsizetype(1) << 20, QLatin1Char('7'));
    for (int run = 0; run < runs; ++run) {
        std::unique_ptr<Settings> dialog;
        made.add(Measure([&] { dialog = std::make_unique<Settings>(app, config, nullptr, false); }, [] { return true; }));
        dialog.reset();
        dialog = ShownDialog(app, config);
        auto *tabs = dialog->findChild<QTabWidget *>();
        auto *page = dialog->findChild<ServiceConfigPage *>();
        ServiceConfigTextEdit *editor = page->editor();
        PaintWatch watch;
        editor->viewport()->installEventFilter(&watch);

        // A change is done when the editor has painted after it: it lays out
        // only the blocks in view.
        const auto measure = [&](const std::function<void()> &change) { return MeasureUntilPainted(watch, change); };

        // The tab opened, and a key typed in the long line as soon as it shows.
        open.add(measure([&] { tabs->setCurrentIndex(Settings::ServiceConfigTab); }));
        IntoTheLongLine(editor);
        keysWhileLaying.push_back(keystrokeToRepaint(editor, watch));

        // Reset to the saved text, then keys in the laid-out line: the first
        // marks the text changed.
        reset.add(measure([&] { dialog->resetServiceConfigTab(); }));
        IntoTheLongLine(editor);
        firstKeys.push_back(keystrokeToRepaint(editor, watch));
        for (int key = 0; key < 5; ++key)
            keys.push_back(keystrokeToRepaint(editor, watch));

        // Check Syntax, its whole round: read-only, the result, editable again.
        check.add(Measure([&] { page->checkButton()->click(); },
                          [&] { return page->loader()->status() != OperationStatus::Processing && !editor->isReadOnly(); }));
        if (page->loader()->status() != OperationStatus::Succeeded) {
            std::fprintf(stderr, "the check of %d MiB failed\n", mebibytes);
            std::exit(1);
        }
        QThreadPool::globalInstance()->waitForDone();

        // Apply: the text is handed out, loaded by the core (not timed here),
        // and its configuration comes back.
        ServiceConfig::ConstConfigPtr applied;
        Hold handedOut = Measure([&] {
            const SettingsView view = dialog->retrieveSettings();
            applied = view.serviceConfig;
        }, [] { return true; });
        apply.add(measure([&] { dialog->resetAll(SettingsView(nullptr, applied)); }));
        apply.longest.back() = std::max(apply.longest.back(), handedOut.longest);

        // Another configuration of that size.
        refill.add(measure([&] { dialog->resetAll(SettingsView(nullptr, other)); }));

        // A line of 1 MiB pasted into the long line.
        QGuiApplication::clipboard()->setText(pasted);
        IntoTheLongLine(editor);
        paste.add(measure([&] { editor->paste(); }));
        if (editor->fileText().size() != other->rawData().size() + pasted.size()) {
            std::fprintf(stderr, "the paste lost text\n");
            std::exit(1);
        }
    }
    Print("settings dialog made with it", mebibytes, made, 200);
    Print("Service Config tab opened", mebibytes, open, 200);
    Print("Check Syntax round", mebibytes, check, 200);
    Print("Reset", mebibytes, reset, 200);
    Print("Apply and hand-back", mebibytes, apply, 200);
    Print("another configuration handed in", mebibytes, refill, 200);
    Print("1 MiB line pasted into it", mebibytes, paste, 200);
    PrintKeys("key as soon as the tab shows", mebibytes, keysWhileLaying);
    PrintKeys("first key (marks the text changed)", mebibytes, firstKeys);
    PrintKeys("further keys", mebibytes, keys);
}

// A text too large to load (its global is over the cap) handed to the shown
// dialog as text, typed in, and checked (the check fails).
void HugeText(int mebibytes, const AppConfig::ConstConfigPtr &app)
{
    const QString text = LongValueConfiguration(mebibytes);
    std::unique_ptr<Settings> dialog = ShownDialog(app, nullptr);
    dialog->findChild<QTabWidget *>()->setCurrentIndex(Settings::ServiceConfigTab);
    auto *page = dialog->findChild<ServiceConfigPage *>();
    ServiceConfigTextEdit *editor = page->editor();
    PaintWatch watch;
    editor->viewport()->installEventFilter(&watch);
    Holds shown, check;
    shown.add(MeasureUntilPainted(watch, [&] { dialog->setUiServiceConfigRaw(text); }));
    IntoTheLongLine(editor);
    std::vector<double> keys;
    for (int key = 0; key < 5; ++key)
        keys.push_back(keystrokeToRepaint(editor, watch));
    check.add(Measure([&] { page->checkButton()->click(); },
                      [&] { return page->loader()->status() != OperationStatus::Processing && !editor->isReadOnly(); }));
    Print("handed in as text, tab shown", mebibytes, shown, 200);
    Print("Check Syntax round (refused)", mebibytes, check, 200);
    PrintKeys("keys in the line", mebibytes, keys);
}

// Why the editor is a plain text edit: the same document, held in the same
// chunks, styled as in the dialog, in the editor and in a QTextEdit. A
// QTextEdit lays the text out from the top down, so what needs a place deep in
// the line after the layout was dropped (a restyle, a resize) waits for
// everything above it, and a paste is laid out whole at once.
void BesideQTextEdit(int mebibytes, int runs)
{
    const QString text = LongValueConfiguration(mebibytes);
    const QString pasted = LongValueConfiguration(1).section(u'"', 1, 1);
    enum { Plain, Rich };
    std::vector<double> open[2], resize[2], restyledKey[2], paste[2];
    for (int run = 0; run < runs; ++run) {
        for (const int kind : {Plain, Rich}) {
            std::unique_ptr<QAbstractScrollArea> edit;
            if (kind == Plain)
                edit = std::make_unique<ServiceConfigTextEdit>();
            else
                edit = std::make_unique<QTextEdit>();
            QTextDocument *document = kind == Plain ? static_cast<QPlainTextEdit *>(edit.get())->document()
                                                    : static_cast<QTextEdit *>(edit.get())->document();
            const auto cursorOf = [&] {
                return kind == Plain ? static_cast<QPlainTextEdit *>(edit.get())->textCursor()
                                     : static_cast<QTextEdit *>(edit.get())->textCursor();
            };
            const auto setCursor = [&](const QTextCursor &cursor) {
                if (kind == Plain)
                    static_cast<QPlainTextEdit *>(edit.get())->setTextCursor(cursor);
                else
                    static_cast<QTextEdit *>(edit.get())->setTextCursor(cursor);
            };
            // Laid out as far as this kind lays out by itself: the plain one no further than the
            // view, the other to the end, unless a change left it to lay out later what is out
            // of view (then it is laid out here, before the next case).
            QElapsedTimer sinceChange;
            const auto settled = [&] {
                const QTextBlock last = document->lastBlock();
                return kind == Plain || (last.layout() && last.layout()->lineCount() > 0)
                       || sinceChange.hasExpired(5000);
            };
            const auto layOutAll = [&] {
                document->documentLayout()->blockBoundingRect(document->lastBlock());
                for (int i = 0; i < 5; ++i)
                    QApplication::processEvents();
            };
            LoadStyleSheet(edit.get(), QStringLiteral(":/styles/settings.style"));
            edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            edit->resize(900, 700);
            edit->show();
            while (!edit->windowHandle() || !edit->windowHandle()->isExposed())
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            PaintWatch watch;
            edit->viewport()->installEventFilter(&watch);
            const auto measure = [&](const std::function<void()> &change) {
                sinceChange.start();
                return MeasureUntilPainted(watch, change, settled);
            };
            open[kind].push_back(measure([&] { LineChunks::SetText(document, text); }).longest);
            QTextCursor middle = cursorOf();
            middle.setPosition(document->characterCount() / 2);
            setCursor(middle);
            edit->setFocus();
            layOutAll();
            resize[kind].push_back(measure([&] { edit->resize(880, 700); }).longest);
            layOutAll();
            SetPropertyAndRepolish(edit.get(), "checkStatus", QStringLiteral("Changed"));
            restyledKey[kind].push_back(keystrokeToRepaint(edit.get(), watch));
            layOutAll();
            paste[kind].push_back(measure([&] {
                QTextCursor cursor = cursorOf();
                LineChunks::Insert(cursor, pasted, QStringLiteral("\n"));
            }).longest);
        }
    }
    const auto line = [mebibytes](const char *what, const std::vector<double> *figures, double aim) {
        const Spread plain = SpreadOf(figures[Plain]);
        const Spread rich = SpreadOf(figures[Rich]);
        std::printf("  %3d MiB %-34s QPlainTextEdit %7.1f ms (%.1f-%.1f)  QTextEdit %8.1f ms (%.1f-%.1f)  aim <= %.0f ms\n",
                    mebibytes, what, plain.median, plain.low, plain.high, rich.median, rich.low, rich.high, aim);
    };
    line("shown (longest hold)", open, 200);
    line("resized, the line in view", resize, 200);
    line("restyled, then a key in the line", restyledKey, 50);
    line("1 MiB line pasted (longest hold)", paste, 200);
}

} // namespace

namespace {

int TenThousandLines()
{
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

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse();
    // Each figure as soon as it is measured: the long runs take minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QuietQtMessages();
    const bool longOnly = argc > 1 && (std::strcmp(argv[1], "long") == 0 || std::strcmp(argv[1], "huge") == 0);
    const bool huge = argc > 1 && std::strcmp(argv[1], "huge") == 0;
    if (argc > 1 && std::strcmp(argv[1], "beside") == 0) {
        BesideQTextEdit(1, 3);
        return 0;
    }
    if (!longOnly) {
        if (const int status = TenThousandLines())
            return status;
    }
    QTemporaryDir folder;
    const AppConfig::ConstConfigPtr appConfig =
        AppConfig::CreateDefaultConfig(folder.filePath(QStringLiteral("settings.toml")), AppConfig::LoadMode_DefaultPerKey);
    std::printf("settings dialog, 900x700, a global of one line of hex digits; median (range) of the runs:\n");
    LongLine(1, 5, appConfig);
    LongLine(10, 3, appConfig);
    if (huge)
        HugeText(100, appConfig);
    std::printf("the same document in chunks, styled as in the dialog, 900x700, cursor in the middle of the line:\n");
    BesideQTextEdit(1, 3);
    BesideQTextEdit(10, 1);
    return 0;
}
