// The file list and request list pop-ups: their lines, the placeholder,
// clicks, placement while shown, lines released during their own click, and
// names too long to show whole.

#include "core/widgets/file_list_menu.h"
#include "core/widgets/interactive_label.h"
#include "core/widgets/request_info_menu.h"

#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>

namespace {

// The texts of the lines a list shows, in layout order.
QStringList ShownLines(QWidget &list)
{
    QStringList texts;
    // Only shown labels count, so a hidden placeholder line and layout entries without a widget
    // (where qobject_cast gets a null pointer) are left out.
    QLayout *layout = list.layout();
    for (int i = 0; i < layout->count(); ++i) {
        auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
        if (label && !label->isHidden())
            texts.append(label->text());
    }
    return texts;
}

// Indexes the layout directly, so hidden lines count. In a FileListMenu index 0 is the placeholder
// and the first name is at 1; in a RequestInfoMenu the first request is at 0. The index must be
// within the layout's count.
InteractiveLabel *LineAt(QWidget &list, int index)
{
    return qobject_cast<InteractiveLabel *>(list.layout()->itemAt(index)->widget());
}

// Must match the placeholder line's text exactly, both for ShownLines comparisons and for the
// check that deleteItem refuses to remove it.
const QString kPlaceholder = QStringLiteral("No files uploaded.");

// The fields go in provider, service, request order, which is the order the request list joins
// with " > ".
ServiceRequestLookUpData Request(const char *provider, const char *service, const char *request)
{
    return {QString::fromUtf8(provider), QString::fromUtf8(service), QString::fromUtf8(request)};
}

} // namespace

class TestPopUpLists : public QObject
{
    Q_OBJECT

private slots:
    void newFileListShowsPlaceholder()
    {
        FileListMenu list(nullptr);
        QCOMPARE(list.objectName(), QStringLiteral("FileListMenu"));
        QVERIFY(list.isHidden());
        // size() counts layout lines, including the placeholder, so an empty list has 1.
        QCOMPARE(list.size(), 1);
        QCOMPARE(ShownLines(list), QStringList{kPlaceholder});
        // Laid out from the start: a list placed by its height before its
        // first showing lands where it was meant to.
        QCOMPARE(list.height(), list.sizeHint().height());
        // The bottom edge is the top plus the height, so showing at y = 500 - height leaves
        // geometry().bottom() at 499; the +1 turns that back into 500.
        const int bottom = 500;
        list.showAt(QPoint(100, bottom - list.height()));
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.geometry().bottom() + 1, bottom);
    }

    void fileListEditing()
    {
        FileListMenu list(nullptr);
        list.addItem(QStringLiteral("a.png"));
        // Two lines: the placeholder, now hidden, and a.png.
        QCOMPARE(list.size(), 2);
        QCOMPARE(ShownLines(list), QStringList{QStringLiteral("a.png")});

        QVERIFY(!list.deleteItem(QStringLiteral("b.png")));
        QVERIFY(!list.deleteItem(kPlaceholder));
        QCOMPARE(list.size(), 2);

        QVERIFY(list.deleteItem(QStringLiteral("a.png")));
        QCOMPARE(list.size(), 1);
        QCOMPARE(ShownLines(list), QStringList{kPlaceholder});

        // setItems replaces the lines rather than appending: after two calls there are 3 lines,
        // the placeholder plus c.png and d.png.
        list.setItems({QStringLiteral("x"), QStringLiteral("y")});
        list.setItems({QStringLiteral("c.png"), QStringLiteral("d.png")});
        QCOMPARE(ShownLines(list), (QStringList{QStringLiteral("c.png"), QStringLiteral("d.png")}));
        QCOMPARE(list.size(), 3);

        list.clearItems();
        QCOMPARE(list.size(), 1);
        QCOMPARE(ShownLines(list), QStringList{kPlaceholder});
        // Adding after clearItems hides the placeholder again.
        list.addItem(QStringLiteral("e.png"));
        QCOMPARE(ShownLines(list), QStringList{QStringLiteral("e.png")});
    }

    void duplicateNamesGoFirstInListOrder()
    {
        FileListMenu list(nullptr);
        list.setItems({QStringLiteral("same"), QStringLiteral("other"), QStringLiteral("same")});
        // The layout holds placeholder, same, other, same at 0 to 3. Deleting "same" removes index
        // 1, so this label object moves to index 2.
        InteractiveLabel *last = LineAt(list, 3);
        QVERIFY(list.deleteItem(QStringLiteral("same")));
        QCOMPARE(ShownLines(list), (QStringList{QStringLiteral("other"), QStringLiteral("same")}));
        QCOMPARE(LineAt(list, 2), last);
    }

    // Names come from outside: they show as typed and can load nothing.
    void namesShowAsPlainText()
    {
        FileListMenu files(nullptr);
        files.addItem(QStringLiteral("<b>x</b>.png"));
        // PlainText keeps markup in a name from being rendered, for example the img tag loading a
        // file.
        QCOMPARE(LineAt(files, 1)->textFormat(), Qt::PlainText);
        QCOMPARE(ShownLines(files), QStringList{QStringLiteral("<b>x</b>.png")});

        RequestInfoMenu requests(nullptr, false);
        requests.setItems({Request("<img src=\"/etc/x.png\">", "a > b", "c")});
        QCOMPARE(LineAt(requests, 0)->textFormat(), Qt::PlainText);
        // Pieces are joined with " > " even when a piece itself contains " > ", so the line cannot
        // be split back into its parts.
        QCOMPARE(ShownLines(requests), QStringList{QStringLiteral("<img src=\"/etc/x.png\"> > a > b > c")});
    }

    // The label is still alive while its click is delivered, however the
    // receiver changes the list.
    void clickReportsTheNameAndHides_data()
    {
        // 0 leaves the list alone; 1, 2 and 3 remove the clicked line by deleteItem, clearItems or
        // setItems.
        QTest::addColumn<int>("reaction");
        QTest::newRow("nothing") << 0;
        QTest::newRow("deleteItem") << 1;
        QTest::newRow("clearItems") << 2;
        QTest::newRow("setItems") << 3;
    }

    void clickReportsTheNameAndHides()
    {
        QFETCH(int, reaction);
        FileListMenu list(nullptr);
        list.setItems({QStringLiteral("a.png"), QStringLiteral("b.png")});
        list.showAt(QPoint(100, 300));
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Index 2 is b.png, after the placeholder and a.png. QPointer turns null once the label is
        // destroyed.
        QPointer<InteractiveLabel> clicked = LineAt(list, 2);
        // A QVERIFY in this lambda only returns from the lambda; a failure still marks the test as
        // failed.
        connect(&list, &FileListMenu::itemSelected, &list, [&](const QString &item) {
            if (reaction == 1)
                QVERIFY(list.deleteItem(item));
            else if (reaction == 2)
                list.clearItems();
            else if (reaction == 3)
                list.setItems({QStringLiteral("c.png")});
        });
        QSignalSpy spy(&list, &FileListMenu::itemSelected);
        QTest::mouseClick(clicked, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("b.png"));
        QVERIFY(list.isHidden());
        // The label survives the click even when the receiver removed it, so its deletion must be
        // deferred.
        QVERIFY(clicked);
        // Running the deferred deletions here destroys the line only when the reaction removed it,
        // so it is null for every row but "nothing".
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(clicked.isNull(), reaction != 0);
    }

    // Placed once before its first showing, the list's bottom edge is where
    // it was meant to be; while shown, it grows and shrinks upwards.
    void fileListKeepsItsBottomEdge()
    {
        FileListMenu list(nullptr);
        list.addItem(QStringLiteral("a.png"));
        const int bottom = 500;
        list.showAt(QPoint(100, bottom - list.height()));
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.geometry().bottom() + 1, bottom);
        const int oneLine = list.height();

        // Growing while shown moves the top edge up by the added height and keeps the bottom at
        // 500 and x at 100.
        list.addItem(QStringLiteral("b.png"));
        QVERIFY(list.height() > oneLine);
        QCOMPARE(list.geometry().bottom() + 1, bottom);
        QCOMPARE(list.x(), 100);

        QVERIFY(list.deleteItem(QStringLiteral("b.png")));
        QCOMPARE(list.height(), oneLine);
        QCOMPARE(list.geometry().bottom() + 1, bottom);
    }

    void requestListShowsEveryRequest()
    {
        RequestInfoMenu list(nullptr, false);
        QCOMPARE(list.objectName(), QStringLiteral("RequestInfoMenu"));
        const QMargins margins = list.layout()->contentsMargins();
        // With no placeholder, an empty request list is exactly as large as its layout margins.
        QCOMPARE(list.size(), QSize(margins.left() + margins.right(), margins.top() + margins.bottom()));

        list.setItems({Request("Google", "Gemini", "Describe")});
        const QList<ServiceRequestLookUpData> second{Request("Google", "Gemini", "Solve"),
                                                     Request("Local", "Ollama", "Describe")};
        list.setItems(second);
        QCOMPARE(ShownLines(list),
                 (QStringList{QStringLiteral("Google > Gemini > Solve"), QStringLiteral("Local > Ollama > Describe")}));

        list.showAt(QPoint(50, 60));
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Unlike the file list placed from its bottom, showAt puts this list's top-left corner at
        // the given point.
        QCOMPARE(list.pos(), QPoint(50, 60));
        QSignalSpy spy(&list, &RequestInfoMenu::itemSelected);
        QTest::mouseClick(LineAt(list, 1), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // The signal carries the whole request, compared by value, for the line clicked at index
        // 1.
        QCOMPARE(spy.at(0).at(0).value<ServiceRequestLookUpData>(), second.at(1));
        QVERIFY(list.isHidden());

        // An empty setItems shrinks the list back to its margins.
        list.setItems({});
        QCOMPARE(ShownLines(list), QStringList());
        QCOMPARE(list.size(), QSize(margins.left() + margins.right(), margins.top() + margins.bottom()));
    }

    // A name of a mebibyte shows abridged; a click and a removal still name it whole.
    void longNamesShowAbridged()
    {
        // 16 characters repeated 65,536 times gives 1,048,576 characters.
        const QString name = QStringLiteral("0123456789abcdef").repeated(1 << 16);
        RequestInfoMenu requests(nullptr, false);
        const ServiceRequestLookUpData request{QStringLiteral("P"), QStringLiteral("S"), name};
        requests.setItems({request});
        const QString shown = ShownLines(requests).value(0);
        QVERIFY(shown.size() <= 256);
        QVERIFY(shown.startsWith(QStringLiteral("P > S > 0123")));
        // U+2026 is the ellipsis that marks where the displayed text was cut.
        QVERIFY(shown.contains(QChar(0x2026)));
        requests.show();
        QSignalSpy chosen(&requests, &RequestInfoMenu::itemSelected);
        QTest::mouseClick(LineAt(requests, 0), Qt::LeftButton);
        // The emitted request holds the full name, not the abridged text.
        QCOMPARE(chosen.at(0).at(0).value<ServiceRequestLookUpData>(), request);

        FileListMenu files(nullptr);
        files.addItem(name);
        QVERIFY(ShownLines(files).value(0).size() <= 256);
        // Removal matches the full name, not the abridged line.
        QVERIFY(files.deleteItem(name));
        QCOMPARE(ShownLines(files), QStringList{kPlaceholder});
    }

    void requestListReleasesLinesDuringTheirClick()
    {
        RequestInfoMenu list(nullptr, false);
        list.setItems({Request("P", "S", "R")});
        list.show();
        QPointer<InteractiveLabel> line = LineAt(list, 0);
        // The receiver replaces the clicked line while its own click is still being delivered.
        connect(&list, &RequestInfoMenu::itemSelected, &list, [&] { list.setItems({Request("P", "S", "Other")}); });
        QTest::mouseClick(line, Qt::LeftButton);
        QVERIFY(line);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The old line goes only once the deferred deletions run, and the new request is shown in
        // its place.
        QVERIFY(line.isNull());
        QCOMPARE(ShownLines(list), QStringList{QStringLiteral("P > S > Other")});
    }
};

// Creates the application object and runs the private slots in declaration order, once for each
// data row where a _data slot exists.
QTEST_MAIN(TestPopUpLists)
#include "tst_pop_up_lists.moc"
