// The chat page on the offscreen platform: message ids, deleting and clearing bubbles,
// the previews row and its sizes, sending, and file drops.

#include "core/widgets/chat_message_widget.h"
#include "core/widgets/chat_window.h"
#include "core/widgets/interactive_label.h"
#include "core/widgets/safe_text_browser.h"
#include "tests/support/widget_parts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

namespace {

// The caller's id is replaced by the page: an id of 42 comes back as 1. Every message gets the
// user role and a mostly transparent blue.
ChatMessage Message(const QString &text, qint64 id = 0)
{
    ChatMessage message;
    message.id = id;
    message.text = text;
    message.role = ChatMessage::Role_User;
    message.color = QColor(0, 120, 215, 25);
    return message;
}

// A screenshot whose red channel tells which one it is.
QPixmap Screenshot(int number, QSize size = QSize(200, 100))
{
    // The red channel holds the number, so numbers up to 255 fit. Scaling a solid fill keeps its
    // colour, and NumberOf reads it back from the label's pixel (0, 0).
    QPixmap pixmap(size);
    pixmap.fill(QColor(number, 0, 0));
    return pixmap;
}

int NumberOf(const QLabel *label)
{
    return label->pixmap().toImage().pixelColor(0, 0).red();
}

QHBoxLayout *PreviewsRow(const ChatWindow &page)
{
    // Gives nullptr if the bar's layout is not a QHBoxLayout.
    return qobject_cast<QHBoxLayout *>(Part<QWidget>(page, "previewsBar")->layout());
}

QList<InteractiveLabel *> PreviewLabels(const ChatWindow &page)
{
    // This also finds labels already taken out of the row whose deferred deletion has not run yet.
    return page.findChildren<InteractiveLabel *>();
}

// Reaches the page's drop handler directly, as Qt would.
class DropTarget : public ChatWindow
{
public:
    using ChatWindow::dropEvent;
};

// Sends a drag-enter, with no move, and then optionally a drop at the same point. Both are
// delivered synchronously with sendEvent. The caller keeps ownership of the mime data.
void Drag(ChatWindow &page, QMimeData *data, bool drop)
{
    const QPoint where(50, 50);
    QDragEnterEvent enter(where, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &enter);
    if (drop) {
        QDropEvent dropEvent(QPointF(where), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &dropEvent);
    }
}

bool LaidOutToTheEnd(const QTextDocument *document)
{
    const QTextBlock last = document->lastBlock();
    // While a document is laid out lazily, blocks not yet reached have no lines. A last block with
    // at least one line means layout has reached the end.
    return last.layout() && last.layout()->lineCount() > 0;
}

// Notes, at a view's first paint, whether its document was laid out to its end.
class LayoutAtPaint : public QObject
{
public:
    explicit LayoutAtPaint(const QTextDocument *document)
        : m_document(document)
    {
    }

    bool painted = false;
    bool laidOutToTheEndAtFirstPaint = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only the first paint is recorded. Returning false lets the paint go on normally.
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            laidOutToTheEndAtFirstPaint = LaidOutToTheEnd(m_document);
        }
        return false;
    }

private:
    // Not owned; it must outlive the filter.
    const QTextDocument *m_document;
};

} // namespace

class ChatWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: ids count from the start of the process.
    void idsCountAcrossClearsAndPages()
    {
        ChatWindow page;
        // The page ignores the id passed in (42) and assigns 1. Looking up 42 therefore finds
        // nothing, and the found value refers to the stored message.
        QCOMPARE(page.appendChatMessage(Message(QStringLiteral("first"), 42)), 1);
        QCOMPARE(page.appendChatMessage(Message(QStringLiteral("second"))), 2);
        auto found = page.findChatMessage(1);
        QVERIFY(found);
        QCOMPARE(found->get().id, 1);
        QCOMPARE(found->get().text, QStringLiteral("first"));
        QVERIFY(!page.findChatMessage(42));

        page.clearChatMessages();
        QVERIFY(!page.findChatMessage(1));
        QVERIFY(!page.findChatMessage(2));
        // Clearing does not reset the counter, so the next id is 3.
        QCOMPARE(page.appendChatMessage(Message(QStringLiteral("third"))), 3);

        ChatWindow other;
        // The counter is shared by all pages: a new page continues at 4.
        QCOMPARE(other.appendChatMessage(Message(QStringLiteral("fourth"))), 4);
    }

    void deletingAndClearingBubbles()
    {
        ChatWindow page;
        QSignalSpy removed(&page, &ChatWindow::messageRemoved);
        const int kept = page.appendChatMessage(Message(QStringLiteral("kept")));
        const int deleted = page.appendChatMessage(Message(QStringLiteral("deleted")));
        QPointer<ChatMessageWidget> bubble;
        for (ChatMessageWidget *widget : page.findChildren<ChatMessageWidget *>()) {
            if (widget->message().id == deleted)
                bubble = widget;
        }
        QVERIFY(bubble);
        // The signal is emitted directly, without going through the context menu.
        emit bubble->deleteRequested();
        emit bubble->deleteRequested(); // a second request finds nothing to delete
        QCOMPARE(removed.size(), 1);
        // The removal signal carries the removed message, with its page-assigned id and its text.
        QCOMPARE(removed[0][0].value<ChatMessage>().id, deleted);
        QCOMPARE(removed[0][0].value<ChatMessage>().text, QStringLiteral("deleted"));
        QVERIFY(!page.findChatMessage(deleted));
        QVERIFY(page.findChatMessage(kept));
        // The bubble is deleted later, so the QPointer becomes null only once events have run.
        QTRY_VERIFY(!bubble);

        page.clearChatMessages();
        // Clearing does not emit messageRemoved; the count stays at one.
        QCOMPARE(removed.size(), 1);
        QTRY_COMPARE(page.findChildren<ChatMessageWidget *>().size(), 0);
        // The column still ends in its stretch and takes new bubbles before it.
        page.appendChatMessage(Message(QStringLiteral("after")));
        auto *column = qobject_cast<QVBoxLayout *>(Part<QWidget>(page, "messagesContainer")->layout());
        // After clearing, the column holds only its stretch. A new bubble goes in before it: the
        // widget at 0, the spacer at 1.
        QCOMPARE(column->count(), 2);
        QVERIFY(column->itemAt(0)->widget());
        QVERIFY(column->itemAt(1)->spacerItem());
    }

    // A short message in a tall page: the bubble's text keeps its document's
    // height and the spare room stays below the last bubble.
    void bubblesKeepTheirTextsHeight()
    {
        ChatWindow page;
        page.resize(700, 900);
        // A 900-pixel-high page leaves a lot of spare room below two short bubbles. None of that
        // room may stretch a text view beyond its document's height.
        ChatMessage message = Message(QStringLiteral("Two lines of text in a bubble that is wide enough "
                                                     "to hold them without any more room."));
        ChatAttachment attachment;
        attachment.preview = Screenshot(1, QSize(300, 150));
        message.attachments.append(attachment);
        page.appendChatMessage(message);
        page.appendChatMessage(Message(QStringLiteral("short")));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (ChatMessageWidget *bubble : page.findChildren<ChatMessageWidget *>()) {
            auto *view = bubble->findChild<QTextBrowser *>();
            // Waits until layout settles, because the view's height is set through later events.
            QTRY_COMPARE(view->height(), int(view->document()->size().height()));
        }
    }

    // The column keeps its layout's margins on both sides while no scroll bar shows; a long
    // reply brings the bar up and no bubble reaches under it; clearing takes it away again.
    void columnMarginsWithAndWithoutTheScrollBar()
    {
        ChatWindow page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *area = Part<QScrollArea>(page, "scrollArea");
        QWidget *viewport = area->viewport();
        const auto reply = [](const QString &text) {
            ChatMessage message = Message(text);
            message.role = ChatMessage::Role_Reply;
            return message;
        };
        // The room left of and right of every bubble once it is shown and laid out.
        const auto gaps = [&page, viewport] {
            QList<std::pair<int, int>> result;
            for (ChatMessageWidget *bubble : page.findChildren<ChatMessageWidget *>()) {
                // If a bubble never becomes visible, an empty list is returned, so the caller's
                // size check fails.
                if (!QTest::qWaitFor([bubble] { return bubble->isVisible(); }))
                    return QList<std::pair<int, int>>();
                QCoreApplication::processEvents();
                const int left = bubble->mapTo(viewport, QPoint(0, 0)).x();
                // The right gap is measured from the viewport's width, which shrinks while the
                // vertical bar is shown.
                const int right = viewport->width() - bubble->mapTo(viewport, QPoint(bubble->width(), 0)).x();
                result.append({left, right});
            }
            return result;
        };

        page.appendChatMessage(reply(QStringLiteral("short")));
        auto shown = gaps();
        QCOMPARE(shown.size(), 1);
        QVERIFY(!area->verticalScrollBar()->isVisible());
        // The first gap becomes the reference margin for every later measurement.
        const int margin = shown[0].first;
        QCOMPARE(shown[0].second, margin);

        // 400 repeats make the column taller than the viewport, which brings up the scroll bar.
        page.appendChatMessage(reply(QStringLiteral("many words of a long reply ").repeated(400)));
        QTRY_VERIFY(area->verticalScrollBar()->isVisible());
        shown = gaps();
        QCOMPARE(shown.size(), 2);
        for (const auto &[left, right] : shown) {
            QCOMPARE(left, margin);
            QCOMPARE(right, margin);
        }

        page.clearChatMessages();
        QTRY_VERIFY(!area->verticalScrollBar()->isVisible());
        page.appendChatMessage(reply(QStringLiteral("short again")));
        shown = gaps();
        // After clearing and hiding the bar, a new bubble gets the same margins, so no width is
        // left over from the long reply.
        QCOMPARE(shown, (QList<std::pair<int, int>>{{margin, margin}}));
    }

    // A long reply shows its first lines before the rest of it is laid out, then takes the
    // height of its whole text, and the column ends at its bottom.
    void longReplyPaintsBeforeItIsLaidOut()
    {
        ChatWindow page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // 3000 wrapping paragraphs make a document large enough to be laid out lazily.
        ChatMessage message = Message(QStringLiteral("A paragraph of a long reply that wraps in the bubble.\n\n").repeated(3000));
        message.role = ChatMessage::Role_Reply;
        page.appendChatMessage(message);
        auto *view = page.findChild<ChatMessageWidget *>()->findChild<SafeTextBrowser *>();
        // The reply may be read on a worker: its first paint is the view's first once it has it.
        std::unique_ptr<LayoutAtPaint> watcher;
        const auto watch = [&] {
            watcher = std::make_unique<LayoutAtPaint>(view->document());
            view->viewport()->installEventFilter(watcher.get());
        };
        // If the document is still pending, the watcher is created only when documentReplaced
        // delivers the final document. Otherwise it watches the current one at once.
        if (view->hasPendingDocument())
            connect(view, &SafeTextBrowser::documentReplaced, this, watch);
        else
            watch();
        QTRY_VERIFY(watcher && watcher->painted);
        // The first paint must come before layout reaches the last block.
        QVERIFY(!watcher->laidOutToTheEndAtFirstPaint);
        QTextDocument *document = view->document();

        // Layout of the whole text may take long, so the wait is up to 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(LaidOutToTheEnd(document), 60000);
        QTRY_COMPARE(view->height(), int(document->size().height()));
        QScrollBar *bar = Part<QScrollArea>(page, "scrollArea")->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // The scroll bar ends at its maximum, which keeps the bottom of the long reply in view.
        QTRY_COMPARE(bar->value(), bar->maximum());
        // Removed before the watcher is destroyed. Locals are destroyed in reverse order, so the
        // watcher goes before the page and its view.
        view->viewport()->removeEventFilter(watcher.get());
    }

    void colourChangedThroughTheFoundMessage()
    {
        ChatWindow page;
        const int id = page.appendChatMessage(Message(QStringLiteral("hi")));
        // The found message is the one the bubble shows, so a change made through it is seen by
        // the bubble's message().
        page.findChatMessage(id)->get().color = Qt::darkRed;
        QCOMPARE(page.findChildren<ChatMessageWidget *>().constFirst()->message().color, QColor(Qt::darkRed));
    }

    void previewSizes_data()
    {
        QTest::addColumn<int>("added");
        QTest::addColumn<QList<int>>("deleted");
        QTest::addColumn<QList<int>>("row");  // screenshot numbers in the row, in order
        QTest::addColumn<int>("side");

        auto numbers = [](int from, int to) {
            QList<int> list;
            for (int i = from; i <= to; ++i)
                list.append(i);
            return list;
        };
        // Each preview is fitted into a square box of side pixels while keeping its ratio, so a
        // 200×100 screenshot becomes side × side/2. Up to 8 previews get 64, 9 to 12 get 48 and 13
        // to 16 get 32. The row shows at most 16.
        QTest::newRow("8") << 8 << QList<int>{} << numbers(1, 8) << 64;
        QTest::newRow("9") << 9 << QList<int>{} << numbers(1, 9) << 48;
        QTest::newRow("12") << 12 << QList<int>{} << numbers(1, 12) << 48;
        QTest::newRow("13") << 13 << QList<int>{} << numbers(1, 13) << 32;
        QTest::newRow("16") << 16 << QList<int>{} << numbers(1, 16) << 32;
        QTest::newRow("17") << 17 << QList<int>{} << numbers(1, 16) << 32;
        // Deleting index 0 from 17 previews brings in the seventeenth, giving numbers 2 to 17.
        QTest::newRow("17, one deleted") << 17 << QList<int>{0} << numbers(2, 17) << 32;
        // QList<int>(9, -1) holds nine deletions of index −1, the last preview. That leaves 8
        // previews, back at 64.
        QTest::newRow("17, back to 8") << 17 << QList<int>(9, -1) << numbers(1, 8) << 64;
    }
    void previewSizes()
    {
        QFETCH(int, added);
        QFETCH(QList<int>, deleted);
        QFETCH(QList<int>, row);
        QFETCH(int, side);
        // Filled while hidden (another page is in front), then shown.
        ChatWindow page;
        for (int i = 1; i <= added; ++i)
            page.addScreenshotPreview(Screenshot(i));
        for (int index : deleted)
            QVERIFY(page.deleteScreenshotPreview(index));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The count includes previews that do not fit in the row: 17 added means 17 counted.
        QCOMPARE(page.screenshotPreviewsSize(), qsizetype(added - deleted.size()));

        QHBoxLayout *previewsRow = PreviewsRow(page);
        QList<int> shown;
        for (int i = 0; i < previewsRow->count(); ++i) {
            auto *label = qobject_cast<QLabel *>(previewsRow->itemAt(i)->widget());
            shown.append(NumberOf(label));
            QCOMPARE(label->size(), QSize(side, side / 2));
            QVERIFY(label->isVisible());
        }
        QCOMPARE(shown, row);
        // A preview beyond the row is out of sight, not a stray box on the page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (InteractiveLabel *label : PreviewLabels(page))
            QCOMPARE(label->isVisible(), row.contains(NumberOf(label)));
    }

    void previewsBarAndDeletion()
    {
        ChatWindow page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QWidget *bar = Part<QWidget>(page, "previewsBar");
        QSignalSpy removed(&page, &ChatWindow::screenshotPreviewRemoved);

        QTest::ignoreMessage(QtWarningMsg, "Screenshots preview widgets list is empty");
        // With no previews, deleting index −1 warns and returns false.
        QVERIFY(!page.deleteScreenshotPreview(-1));
        QTest::ignoreMessage(QtWarningMsg, "Screenshot preview is null. Unable to add a preview");
        page.addScreenshotPreview(QPixmap());
        // A null pixmap is refused with a warning and adds nothing. The bar stays hidden while
        // there are no previews.
        QCOMPARE(page.screenshotPreviewsSize(), 0);
        QVERIFY(bar->isHidden());

        // Taller than wide: 64 px high and proportionally narrower.
        page.addScreenshotPreview(Screenshot(1, QSize(50, 100)));
        QVERIFY(bar->isVisible());
        // A 50×100 screenshot fitted into a 64-pixel box becomes 32×64.
        QCOMPARE(PreviewsRow(page)->itemAt(0)->widget()->size(), QSize(32, 64));
        page.addScreenshotPreview(Screenshot(2));
        page.addScreenshotPreview(Screenshot(3));

        QTest::ignoreMessage(QtWarningMsg, "\"Index 5 is out of range, must be: 0 <= 5 < 3\"");
        // An index outside 0 to 2 is refused with a warning that names the range. Only −1 is
        // accepted as the last index, so −2 fails. Neither refusal emits removed.
        QVERIFY(!page.deleteScreenshotPreview(5));
        QTest::ignoreMessage(QtWarningMsg, "\"Index -2 is out of range, must be: 0 <= -2 < 3\"");
        QVERIFY(!page.deleteScreenshotPreview(-2));
        QVERIFY(removed.isEmpty());

        QVERIFY(page.deleteScreenshotPreview(-1));
        QCOMPARE(removed.size(), 1);
        // The signal carries the resolved index 2, not −1.
        QCOMPARE(removed[0][0].toInt(), 2);
        QVERIFY(page.deleteScreenshotPreview(0));
        QVERIFY(page.deleteScreenshotPreview(0));
        // Two more deletions at index 0 empty the row, and the bar hides.
        QVERIFY(bar->isHidden());

        page.addScreenshotPreview(Screenshot(4));
        page.addScreenshotPreview(Screenshot(5));
        QSignalSpy clicked(&page, &ChatWindow::screenshotPreviewClicked);
        QTest::mouseClick(PreviewsRow(page)->itemAt(1)->widget(), Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        // Clicking the second preview reports its index, 1.
        QCOMPARE(clicked[0][0].toInt(), 1);
        QCOMPARE(page.screenshotPreviewsSize(), 2); // the owner decides

        page.clearChatPreviews();
        QCOMPARE(page.screenshotPreviewsSize(), 0);
        QVERIFY(bar->isHidden());
        // Clearing emits removed once for each of the two remaining previews, making three in
        // total.
        QCOMPARE(removed.size(), 3);
    }

    // A removed preview leaves the page's sight at once, not when its deletion runs.
    void removedPreviewsAreHiddenAtOnce()
    {
        ChatWindow page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (int i = 1; i <= 3; ++i)
            page.addScreenshotPreview(Screenshot(i));
        const QList<InteractiveLabel *> labels = PreviewLabels(page);
        QCOMPARE(labels.size(), 3);
        QPointer<InteractiveLabel> removed;
        for (InteractiveLabel *label : labels) {
            if (NumberOf(label) == 2)
                removed = label;
        }
        QVERIFY(removed && removed->isVisible());
        QVERIFY(page.deleteScreenshotPreview(1));
        // The label still exists, because its deletion is deferred, but it must already be hidden.
        QVERIFY(removed);
        QVERIFY(!removed->isVisible());

        QList<QPointer<InteractiveLabel>> cleared;
        for (InteractiveLabel *label : PreviewLabels(page)) {
            if (label != removed)
                cleared.append(label);
        }
        page.clearChatPreviews();
        for (const QPointer<InteractiveLabel> &label : cleared) {
            QVERIFY(label);
            QVERIFY(!label->isVisible());
        }
        // The label is deleted once the deferred deletion runs.
        QTRY_VERIFY(!removed);
    }

    void sending_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byReturn");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("left");
        // Sent text is trimmed and the field is emptied. A field holding only whitespace sends
        // nothing and keeps its text, whether by the button or by Return.
        QTest::newRow("button") << "  a question  " << false << QStringList{"a question"} << "";
        QTest::newRow("return") << "a question" << true << QStringList{"a question"} << "";
        QTest::newRow("empty") << "" << false << QStringList{} << "";
        QTest::newRow("spaces by button") << "   " << false << QStringList{} << "   ";
        QTest::newRow("spaces by return") << " \t " << true << QStringList{} << " \t ";
    }
    void sending()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byReturn);
        QFETCH(QStringList, sent);
        QFETCH(QString, left);
        ChatWindow page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy spy(&page, &ChatWindow::messageSent);
        auto *input = Part<QLineEdit>(page, "inputField");
        input->setText(typed);
        if (byReturn) {
            input->setFocus();
            QTest::keyClick(input, Qt::Key_Return);
        } else {
            QTest::mouseClick(Part<QPushButton>(page, "sendButton"), Qt::LeftButton);
        }
        QStringList prompts;
        // The first argument of each emission is the sent prompt.
        for (const QList<QVariant> &arguments : spy)
            prompts.append(arguments[0].toString());
        QCOMPARE(prompts, sent);
        QCOMPARE(input->text(), left);
    }

    void droppingFiles()
    {
        // Derived from ChatWindow so the test can call dropEvent directly at the end.
        DropTarget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QWidget *overlay = Part<QWidget>(page, "dropOverlay");
        // The overlay covers exactly the scroll area's geometry.
        QCOMPARE(overlay->geometry(), Part<QScrollArea>(page, "scrollArea")->geometry());
        QSignalSpy chosen(&page, &ChatWindow::filesChosen);

        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")), QUrl(QStringLiteral("https://example.org/b.png")),
                       QUrl::fromLocalFile(QStringLiteral("/tmp/c d.txt"))});
        // A drag-enter without a drop shows the overlay, and a drag-leave hides it again.
        Drag(page, &files, false);
        QVERIFY(overlay->isVisible());
        QDragLeaveEvent leave;
        QApplication::sendEvent(&page, &leave);
        QVERIFY(!overlay->isVisible());

        Drag(page, &files, true);
        QVERIFY(!overlay->isVisible());
        QCOMPARE(chosen.size(), 1);
        // Only local files are passed on, as local paths; a name with a space comes back decoded.
        // The https URL is dropped.
        QCOMPARE(chosen[0][0].toStringList(), (QStringList{"/tmp/a.png", "/tmp/c d.txt"}));

        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.org/"))});
        Drag(page, &web, true);
        // A drop holding only web URLs still emits filesChosen, with an empty list.
        QCOMPARE(chosen.size(), 2);
        QVERIFY(chosen[1][0].toStringList().isEmpty());

        QMimeData text;
        text.setText(QStringLiteral("words"));
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &enter);
        // Mime data with text but no URLs is refused at drag-enter, and the overlay stays hidden.
        QVERIFY(!enter.isAccepted());
        QVERIFY(!overlay->isVisible());
        // Qt delivers no drop after a refused drag; the page refuses one all the same.
        QTest::ignoreMessage(QtWarningMsg, "No urls in mime data for drop event");
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        page.dropEvent(&drop);
        QVERIFY(!drop.isAccepted());
        // The refused drop emits no filesChosen.
        QCOMPARE(chosen.size(), 2);
    }
};

// Creates the QApplication and runs the private slots in declaration order. The first test relies
// on that order for its ids.
QTEST_MAIN(ChatWindowTest)
#include "tst_chat_window.moc"
