// Every view that lays out text from outside, given one line of 1 MiB of hex digits (no break
// opportunity) where that text goes: the answer page and a chat bubble (an answer of that
// line, in a paragraph and in a code block), the request list and the request label of the
// viewer (a request of that name), the file list (names of 255 and 4,096 characters and of
// 1 MiB), the settings dialog's status line (a reason of that length), its note of skipped
// settings entries (an entry of that length), its proxy table (a proxy of that name) and the
// chat's input line (that line pasted). For each, the longest stretch the GUI thread stood
// still from the change until the view painted it (and, for a text view, laid it out to the
// end): median and range of several runs, beside the aim of 200 ms. The answer page and the
// chat bubble also with 1 MiB of words, the line with break opportunities.

#include "bench/gui_hold.h"
#include "bench/shown_page.h"
#include "bench/spread.h"
#include "core/common/allocator.h"
#include "core/config/app_config.h"
#include "core/widgets/auto_resizing_text_browser.h"
#include "core/widgets/chat_window.h"
#include "core/widgets/file_list_menu.h"
#include "core/widgets/markdown_viewer.h"
#include "core/widgets/request_info_menu.h"
#include "core/widgets/safe_text_browser.h"
#include "core/widgets/settings.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRuns = 3;

QString HexLine(qsizetype length)
{
    std::mt19937 random(1);
    QString text(length, Qt::Uninitialized);
    for (QChar &c : text)
        c = QLatin1Char("0123456789abcdef"[random() % 16]);
    return text;
}

const QString &Mebibyte()
{
    static const QString line = HexLine(qsizetype(1) << 20);
    return line;
}

QString Words()
{
    return QStringLiteral("word ").repeated((1 << 20) / 5);
}

void WaitExposed(QWidget *widget)
{
    while (!widget->windowHandle() || !widget->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void Print(const char *view, const char *what, const std::vector<double> &holds)
{
    const Spread hold = SpreadOf(holds);
    std::printf("%-22s %-40s longest hold %9.1f ms (%.1f-%.1f)  aim <= 200 ms%s\n", view, what, hold.median, hold.low,
                hold.high, hold.median <= 200 ? "" : "  OVER");
}

// The answer page of a shown viewer, given an answer.
void AnswerPage(const char *what, const QString &answer)
{
    std::vector<double> holds;
    for (int run = 0; run < kRuns; ++run) {
        MarkdownViewer viewer;
        viewer.show();
        WaitExposed(&viewer);
        auto *page = viewer.findChild<SafeTextBrowser *>();
        holds.push_back(TimeShown([&] { viewer.setMarkdownText(answer); }, [&] { return page; }).longestBusy);
    }
    Print("answer page", what, holds);
}

// A reply bubble appended to a shown chat page.
void ChatBubble(const char *what, const QString &answer)
{
    std::vector<double> holds;
    for (int run = 0; run < kRuns; ++run) {
        ChatWindow chat;
        chat.resize(700, 700);
        chat.show();
        WaitExposed(&chat);
        ChatMessage message;
        message.text = answer;
        message.role = ChatMessage::Role_Reply;
        message.color = QColor(0x30, 0x50, 0x70);
        holds.push_back(TimeShown([&] { chat.appendChatMessage(message); },
                                  [&]() -> QTextEdit * {
                                      const auto bubbles = chat.findChildren<AutoResizingTextBrowser *>();
                                      return bubbles.isEmpty() ? nullptr : bubbles.last();
                                  })
                            .longestBusy);
    }
    Print("chat bubble", what, holds);
}

// A widget shown and changed: the hold until it painted the change.
using Watched = std::function<QWidget *(QWidget *)>;

// The child of a widget with that object name.
Watched Named(const char *name)
{
    return [name](QWidget *widget) { return widget->findChild<QWidget *>(QLatin1String(name)); };
}

void Widget(const char *view, const char *what, const std::function<std::unique_ptr<QWidget>()> &make,
            const std::function<void(QWidget *)> &change, const Watched &watched = {})
{
    std::vector<double> holds;
    for (int run = 0; run < kRuns; ++run) {
        std::unique_ptr<QWidget> widget = make();
        widget->show();
        WaitExposed(widget.get());
        PaintWatch watch;
        QWidget *target = watched ? watched(widget.get()) : widget.get();
        target->installEventFilter(&watch);
        holds.push_back(MeasureUntilPainted(watch, [&] { change(widget.get()); }).longest);
        target->removeEventFilter(&watch);
    }
    Print(view, what, holds);
}

ServiceRequestLookUpData RequestNamed(const QString &name)
{
    return {QStringLiteral("Provider"), QStringLiteral("Service"), name};
}

std::unique_ptr<QWidget> ShownSettings(const AppConfig::ConstConfigPtr &app, Settings::Tab tab)
{
    auto dialog = std::make_unique<Settings>(app, nullptr, nullptr, false);
    dialog->resize(900, 700);
    dialog->findChild<QTabWidget *>()->setCurrentIndex(tab);
    return dialog;
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QuietQtMessages();
    QTemporaryDir folder;
    const AppConfig::ConstConfigPtr appConfig =
        AppConfig::CreateDefaultConfig(folder.filePath(QStringLiteral("settings.toml")), AppConfig::LoadMode_DefaultPerKey);
    const QString &line = Mebibyte();
    std::printf("one line of 1 MiB of hex digits where each view takes text from outside; median (range) of %d runs:\n",
                kRuns);

    AnswerPage("1 MiB line in a paragraph", line);
    AnswerPage("1 MiB line in a code block", QStringLiteral("```\n") + line + QStringLiteral("\n```\n"));
    AnswerPage("1 MiB of words in a paragraph", Words());
    ChatBubble("1 MiB line in a paragraph", line);
    ChatBubble("1 MiB line in a code block", QStringLiteral("```\n") + line + QStringLiteral("\n```\n"));
    ChatBubble("1 MiB of words in a paragraph", Words());

    Widget("request list", "a request named with 1 MiB",
           [] { return std::make_unique<RequestInfoMenu>(nullptr, false); },
           [&](QWidget *menu) { static_cast<RequestInfoMenu *>(menu)->setItems({RequestNamed(line)}); });
    Widget("viewer request label", "a request named with 1 MiB", [] { return std::make_unique<MarkdownViewer>(); },
           [&](QWidget *viewer) { static_cast<MarkdownViewer *>(viewer)->setRequestInfo(RequestNamed(line)); },
           Named("requestInfoLabel"));
    for (const auto &[what, name] : {std::pair{"a name of 255 characters", HexLine(255)},
                                     std::pair{"a path of 4,096 characters", HexLine(4096)},
                                     std::pair{"a name of 1 MiB", line}}) {
        Widget("file list", what, [] { return std::make_unique<FileListMenu>(nullptr); },
               [&](QWidget *list) { static_cast<FileListMenu *>(list)->addItem(name); });
    }

    Widget("settings status line", "a reason of 1 MiB", [&] { return ShownSettings(appConfig, Settings::GeneralTab); },
           [&](QWidget *dialog) { static_cast<Settings *>(dialog)->showServiceConfigFailure(line); },
           Named("statusLabel"));
    Widget("settings skipped note", "an entry of 1 MiB", [&] { return ShownSettings(appConfig, Settings::ProxiesTab); },
           [&](QWidget *dialog) {
               auto skipping = std::make_shared<AppConfig::Config>(*appConfig);
               skipping->skippedProxies = {AppConfig::SkippedEntry{line, QStringLiteral("not a proxy"), 0}};
               static_cast<Settings *>(dialog)->resetAll(SettingsView(skipping, nullptr));
           },
           Named("skippedProxiesNote"));
    for (const bool longName : {true, false}) {
        Widget("proxy table", longName ? "a proxy named with 1 MiB" : "a proxy host of 1 MiB",
               [&] { return ShownSettings(appConfig, Settings::ProxiesTab); },
               [&](QWidget *dialog) {
                   auto proxied = std::make_shared<AppConfig::Config>(*appConfig);
                   ServiceProxy proxy;
                   proxy.name = longName ? line : QStringLiteral("p");
                   proxy.proxy = QNetworkProxy(QNetworkProxy::HttpProxy,
                                               longName ? QStringLiteral("127.0.0.1") : line, 8080);
                   proxied->proxies = {proxy};
                   static_cast<Settings *>(dialog)->resetAll(SettingsView(proxied, nullptr));
               },
               [](QWidget *dialog) -> QWidget * { return dialog->findChild<QTableWidget *>()->viewport(); });
    }
    Widget("chat input line", "1 MiB pasted",
           [] {
               auto chat = std::make_unique<ChatWindow>();
               chat->resize(700, 700);
               return std::unique_ptr<QWidget>(std::move(chat));
           },
           [&](QWidget *chat) {
               QGuiApplication::clipboard()->setText(line);
               chat->findChild<QLineEdit *>()->paste();
           },
           [](QWidget *chat) -> QWidget * { return chat->findChild<QLineEdit *>(); });
    return 0;
}
