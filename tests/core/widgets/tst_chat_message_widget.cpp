// The chat bubble on the offscreen platform: thumbnails, placement by role, painting,
// text width, links and resources of outside text, and the "Delete Message" menu.

#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "core/widgets/auto_resizing_text_browser.h"
#include "core/widgets/chat_message_widget.h"
#include "core/widgets/running_settings.h"
#include "tests/support/url_catcher.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <functional>

namespace {

// Returns a pixmap of one solid colour, so a test can later find that colour among painted pixels
// or read it back from a scaled copy.
QPixmap Filled(int width, int height, const QColor &color = Qt::green)
{
    QPixmap pixmap(width, height);
    pixmap.fill(color);
    return pixmap;
}

// The role defaults to a reply and the colour to red. The resource test passes black instead, so
// that a red bubble background cannot be mistaken for the red picture on disk.
ChatMessage Message(const QString &text, int role = ChatMessage::Role_Reply,
                    const QColor &color = QColor(Qt::red))
{
    ChatMessage message;
    message.text = text;
    message.role = role;
    message.color = color;
    return message;
}

// Returns the first AutoResizingTextBrowser child, or nullptr if the bubble has none.
AutoResizingTextBrowser *TextView(const ChatMessageWidget &bubble)
{
    return bubble.findChild<AutoResizingTextBrowser *>();
}

// Looks up a child by its objectName and gives nullptr when no child has that name. The tests
// depend on the names "attachments" and "bubble".
QWidget *Named(const ChatMessageWidget &bubble, const char *name)
{
    return bubble.findChild<QWidget *>(QLatin1String(name));
}

QImage ImageOf(const QVariant &resource)
{
    // A resource may come back either as an image or as encoded bytes. Bytes are decoded with
    // fromData instead of converted, so both forms give a QImage. Data that cannot be decoded
    // gives a null image.
    if (resource.canConvert<QImage>() && resource.metaType().id() != QMetaType::QByteArray)
        return resource.value<QImage>();
    return QImage::fromData(resource.toByteArray());
}

QByteArray PngBytes(const QColor &color)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes a 64×64 square as PNG in memory. The file on disk and the data: URL use the same
    // bytes apart from the colour, so a row differs only in where its picture comes from.
    Filled(64, 64, color).save(&buffer, "PNG");
    return bytes;
}

// Runs the bubble's context menu; act gets the menu while it is shown and closes it.
// Returns whether a menu was shown.
bool RunContextMenu(ChatMessageWidget &bubble, const std::function<void(QMenu *)> &act)
{
    bool shown = false;
    // The zero timer is queued before the menu is requested. If the menu runs its own loop, the
    // timer fires inside it while the popup is active. If no menu appears, there is no active
    // popup, and shown stays false.
    QTimer::singleShot(0, &bubble, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            shown = true;
            act(menu);
            menu->close();
        }
    });
    // The point (2, 2) lies inside the shown bubble.
    bubble.onContextMenuRequested(QPoint(2, 2));
    // Lets the queued timer run in case the request returned without an event loop of its own. The
    // lambda captures shown by reference, so it must fire before this function returns.
    QCoreApplication::processEvents();
    return shown;
}

} // namespace

class ChatMessageWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    // Installs the fake platform for every test function in this class. It is reset to null at the
    // end, so no pointer to m_platform outlives the test object.
    void initTestCase() { Platform::SetCurrent(&m_platform); }
    void cleanupTestCase() { Platform::SetCurrent(nullptr); }

    void thumbnailRows_data()
    {
        // One character per attachment: v a preview, n no preview, h hidden.
        QTest::addColumn<QString>("attachments");
        QTest::addColumn<QList<int>>("rows");
        // Visible attachments are placed three to a row: four give rows of 3 and 1. Hidden ones
        // are skipped, so "vhvhvv" also has four and gives 3, 1. Attachments without a preview
        // still count, so seven give 3, 3, 1.
        QTest::newRow("none") << "" << QList<int>{};
        QTest::newRow("four") << "vvvv" << QList<int>{3, 1};
        QTest::newRow("hidden take no place") << "vhvhvv" << QList<int>{3, 1};
        QTest::newRow("all hidden") << "hh" << QList<int>{};
        QTest::newRow("without previews") << "nnnnnnn" << QList<int>{3, 3, 1};
    }
    void thumbnailRows()
    {
        QFETCH(QString, attachments);
        QFETCH(QList<int>, rows);
        ChatMessage message = Message(QStringLiteral("text"));
        for (QChar kind : attachments) {
            // An attachment is built from a preview, a file name and a hidden flag. 'n' gives a
            // null preview and 'h' sets the flag.
            message.attachments.append({kind == u'n' ? QPixmap() : Filled(40, 40),
                                        QStringLiteral("a.png"), kind == u'h'});
        }
        ChatMessageWidget bubble(message);
        QWidget *area = Named(bubble, "attachments");
        QVERIFY(area);
        // The attachment area is hidden exactly when there is no row to show.
        QCOMPARE(area->isHidden(), rows.isEmpty());
        QList<int> counted;
        // The area's layout holds one nested layout per row, and each row's item count is
        // compared.
        for (int i = 0; i < area->layout()->count(); ++i)
            counted.append(area->layout()->itemAt(i)->layout()->count());
        QCOMPARE(counted, rows);
    }

    void thumbnailPictures()
    {
        ChatMessage message = Message(QString());
        message.attachments = {{Filled(1000, 500), QStringLiteral("wide.png"), false},
                               {QPixmap(), QStringLiteral("notes.txt"), false}};
        // A file without a preview shows an empty box, and nothing is scaled for it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("null pixmap")));
        ChatMessageWidget bubble(message);
        const QList<QLabel *> labels = Named(bubble, "attachments")->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 2);
        // A 1000×500 preview is scaled to a width of 300 while keeping its 2:1 ratio, which gives
        // 300×150. Both boxes are at least 150×150, whether or not they have a picture.
        QCOMPARE(labels[0]->pixmap().size(), QSize(300, 150));
        QCOMPARE(labels[0]->minimumSize(), QSize(150, 150));
        QVERIFY(labels[1]->pixmap().isNull());
        QCOMPARE(labels[1]->minimumSize(), QSize(150, 150));
        // Without text there is no text view.
        QVERIFY(TextView(bubble)->isHidden());
        // An empty text leaves the view out of the bubble's layout, as well as hiding it.
        QCOMPARE(Named(bubble, "bubble")->layout()->indexOf(TextView(bubble)), -1);
    }

    void placementByRole_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("onTheRight");
        QTest::addColumn<bool>("wholeWidth");
        // Roles are plain ints, so the unnamed value 7 is covered too; it is laid out like a
        // reply. Role 0 sits on the left at the narrow width, and only role 1 sits on the right.
        QTest::newRow("none") << 0 << false << false;
        QTest::newRow("user") << 1 << true << false;
        QTest::newRow("reply") << 2 << false << true;
        QTest::newRow("other") << 7 << false << true;
    }
    void placementByRole()
    {
        QFETCH(int, role);
        QFETCH(bool, onTheRight);
        QFETCH(bool, wholeWidth);
        ChatMessageWidget bubble(Message(QStringLiteral("Hello"), role));
        bubble.resize(500, 200);
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        const QRect area = Named(bubble, "bubble")->geometry();
        if (wholeWidth) {
            QCOMPARE(area.left(), 0);
            QCOMPARE(area.width(), 500);
        } else {
            // Eight parts of ten for the bubble, two for the empty side.
            QVERIFY2(area.width() >= 390 && area.width() <= 400, qPrintable(QString::number(area.width())));
            // QRect::right() is left + width − 1, so a bubble that ends at the widget's right edge
            // reports 499.
            QCOMPARE(onTheRight ? area.right() : area.left(), onTheRight ? 499 : 0);
        }
        // A minimum width hint of zero lets an enclosing layout narrow the bubble as far as it
        // needs.
        QCOMPARE(bubble.minimumSizeHint().width(), 0);
    }

    void paintsTheMessageColour()
    {
        ChatMessageWidget bubble(Message(QStringLiteral("Hello"), ChatMessage::Role_Reply, Qt::red));
        bubble.resize(300, 100);
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        const QRect area = Named(bubble, "bubble")->geometry();
        // The sample point is 4 pixels inside the bubble's left edge, at its vertical centre:
        // inside the bubble but away from the text, so it shows the background.
        const QPoint margin(area.left() + 4, area.center().y());
        QCOMPARE(bubble.grab().toImage().pixelColor(margin), QColor(Qt::red));
        // message() gives a writable reference. Changing the colour and calling update() is
        // enough, because the colour is read again when painting, and grab() renders
        // synchronously.
        bubble.message().color = Qt::blue;
        bubble.update();
        QCOMPARE(bubble.grab().toImage().pixelColor(margin), QColor(Qt::blue));
    }

    void textFollowsTheBubbleWidth()
    {
        // A thousand characters of short words wrap into many lines at either width.
        ChatMessageWidget bubble(Message(QStringLiteral("word ").repeated(200)));
        bubble.resize(300, 400);
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        QTextDocument *document = TextView(bubble)->document();
        // The document's text width is kept 20 pixels narrower than the bubble. The view's height
        // hint is the document height truncated to an int.
        QCOMPARE(document->textWidth(), qreal(Named(bubble, "bubble")->width() - 20));
        const qreal narrowHeight = document->size().height();
        QCOMPARE(TextView(bubble)->sizeHint().height(), int(narrowHeight));

        bubble.resize(600, 400);
        // Lets the resize reach the bubble and its text view before the widths are compared again.
        QCoreApplication::processEvents();
        QCOMPARE(document->textWidth(), qreal(Named(bubble, "bubble")->width() - 20));
        // A wider bubble wraps into fewer lines, so the document gets shorter, and the view's
        // height hint follows it.
        QVERIFY(document->size().height() < narrowHeight);
        QCOMPARE(TextView(bubble)->sizeHint().height(), int(document->size().height()));
    }

    void codeBlocksAreHighlighted()
    {
        // A fenced block tagged cpp, after a plain paragraph. The loop looks for the block whose
        // text starts with "int".
        ChatMessageWidget bubble(Message(QStringLiteral("Text\n\n```cpp\nint main() { return 0; }\n```\n")));
        QTextDocument *document = TextView(bubble)->document();
        QTextBlock code = document->firstBlock();
        while (code.isValid() && !code.text().startsWith(QLatin1String("int")))
            code = code.next();
        QVERIFY(code.isValid());
        // The highlighting is set as formats on the block's layout, not on the text itself, so a
        // non-empty list shows that the code line was highlighted.
        QVERIFY(!code.layout()->formats().isEmpty());
    }

    // A clicked link never changes the view: web links go to the user's browser, others
    // go nowhere.
    void linksOpenOutside()
    {
        UrlCatcher web;
        UrlCatcher files;
        // Both schemes are routed to catchers, so that QDesktopServices::openUrl records URLs
        // instead of opening them. The scope guard removes the handlers even when a check returns
        // early.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &web, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
        const auto unset = qScopeGuard([] {
            QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
            QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        });
        ChatMessageWidget bubble(Message(QStringLiteral(
            "Go to [the site](https://example.org/a) or [the file](file:///etc/hostname) "
            "or [a page](notes.md)")));
        bubble.resize(700, 200);
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        AutoResizingTextBrowser *view = TextView(bubble);
        const QString before = view->toPlainText();
        for (const QString &text : {QStringLiteral("the site"), QStringLiteral("the file"),
                                    QStringLiteral("a page")}) {
            QTextCursor cursor = view->document()->find(text);
            QVERIFY(!cursor.isNull());
            // Moving two characters into the link text puts the click point inside the anchor
            // rather than on its edge.
            cursor.setPosition(cursor.selectionStart() + 2);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(cursor).center());
            // Unchanged plain text shows that the browser did not navigate to the clicked link.
            QCOMPARE(view->toPlainText(), before);
        }
        QCOMPARE(web.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
        QVERIFY(files.urls.isEmpty());
    }

    // What an outside text names is shown only from data: URLs and the program's resources:
    // the local picture is red, the one in the data: URL blue.
    void resourcesOnlyFromDataAndQrc_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("shown");
        // The data function only builds strings. The red file itself is written by the test
        // function for each row.
        const QString path = m_dir.filePath(QStringLiteral("secret.png"));
        // A blue PNG, base64-encoded in a data: URL.
        const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(PngBytes(Qt::blue).toBase64());
        QTest::newRow("path") << QStringLiteral("![x](%1)").arg(path) << QColor(Qt::red) << false;
        QTest::newRow("file url") << QStringLiteral("![x](%1)").arg(QUrl::fromLocalFile(path).toString())
                                  << QColor(Qt::red) << false;
        QTest::newRow("html") << QStringLiteral("<img src=\"%1\">").arg(path) << QColor(Qt::red) << false;
        QTest::newRow("data") << QStringLiteral("![x](%1)").arg(data) << QColor(Qt::blue) << true;
    }
    void resourcesOnlyFromDataAndQrc()
    {
        QFETCH(QString, markdown);
        QFETCH(QColor, colour);
        QFETCH(bool, shown);
        // The red picture really exists on disk for each row, so its absence from the painted
        // bubble can only come from the widget not loading it.
        QFile secret(m_dir.filePath(QStringLiteral("secret.png")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write(PngBytes(Qt::red));
        secret.close();

        ChatMessageWidget bubble(Message(QStringLiteral("Look: ") + markdown, ChatMessage::Role_Reply, Qt::black));
        bubble.resize(400, 300);
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        const QImage drawn = bubble.grab().toImage();
        bool found = false;
        // Every pixel is scanned for an exact match, which works because each picture is one solid
        // colour.
        for (int y = 0; y < drawn.height() && !found; ++y) {
            for (int x = 0; x < drawn.width() && !found; ++x)
                found = drawn.pixelColor(x, y) == colour;
        }
        QCOMPARE(found, shown);

        const QUrl qrc(QStringLiteral("qrc:/qt-project.org/styles/commonstyle/images/standardbutton-apply-16.png"));
        // The view's own loadResource must still resolve a qrc: URL. ImageOf accepts either form
        // of result it may return.
        QVERIFY(!ImageOf(TextView(bubble)->loadResource(QTextDocument::ImageResource, qrc)).isNull());
    }

    void contextMenuFollowsTheSettings()
    {
        ChatMessageWidget bubble(Message(QStringLiteral("Hello")));
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));

        // No settings yet: the default, excluded from capture.
        std::optional<bool> excluded;
        QStringList entries;
        // While the menu is open, the fake platform tells whether the menu's window was marked as
        // excluded from capture.
        QVERIFY(RunContextMenu(bubble, [&](QMenu *menu) {
            excluded = m_platform.isWindowExcludedFromCapture(menu->winId());
            for (QAction *action : menu->actions())
                entries.append(action->text());
        }));
        QCOMPARE(excluded, true);
        QCOMPARE(entries.last(), QStringLiteral("Delete Message"));
        QVERIFY(entries[entries.size() - 2].isEmpty()); // the separator

        auto config = std::make_shared<AppConfig::Config>();
        config->excludeFromCapture = false;
        // The lambda holds the shared_ptr by value, so the config lives as long as the source is
        // installed. The guard clears the source when this function ends.
        RunningSettings::SetAppConfigSource([config] { return config; });
        const auto noSource = qScopeGuard([] { RunningSettings::SetAppConfigSource({}); });
        // Cleared so that a menu which is never shown leaves nullopt, and the comparison fails
        // instead of seeing the old value.
        excluded.reset();
        QVERIFY(RunContextMenu(bubble, [&](QMenu *menu) {
            excluded = m_platform.isWindowExcludedFromCapture(menu->winId());
        }));
        QCOMPARE(excluded, false);

        // When the platform refuses to exclude the menu, the widget logs a critical message and
        // does not show it. The flag is reset because m_platform is shared by every test function.
        m_platform.refuseCaptureExclusion = true;
        QTest::ignoreMessage(QtCriticalMsg, "Failed to set NoCapture_Flag to menu, not gonna show it");
        QVERIFY(!RunContextMenu(bubble, [](QMenu *) {}));
        m_platform.refuseCaptureExclusion = false;
    }

    void deleteMessageEntry()
    {
        ChatMessageWidget bubble(Message(QStringLiteral("Hello")));
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        QSignalSpy deleteRequested(&bubble, &ChatMessageWidget::deleteRequested);
        // Triggers the last entry, "Delete Message", while the menu is open. That emits
        // deleteRequested exactly once.
        QVERIFY(RunContextMenu(bubble, [](QMenu *menu) { menu->actions().last()->trigger(); }));
        QCOMPARE(deleteRequested.size(), 1);
    }

private:
    // Installed as the current platform for the whole run. It reports the capture-exclusion state
    // per window id and can be told to refuse exclusion.
    Platform::FakePlatform m_platform;
    // Holds secret.png. The directory and its files are removed when the test object is destroyed.
    QTemporaryDir m_dir;
};

// Creates the QApplication and runs the private slots in declaration order, each _data slot
// feeding the test of the same name.
QTEST_MAIN(ChatMessageWidgetTest)
#include "tst_chat_message_widget.moc"
