// Style sheets from files and resources, the settings dialog's style and
// its property rules as they paint, and parent-folder creation.

#include "core/widgets/style_sheet.h"

#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The style sheet compiled into the program's resources, read by every test below.
const QString kSettingsStyle = QStringLiteral(":/styles/settings.style");

QColor PixelAt(QWidget *widget, QPoint point)
{
    // Grabs the widget's own painting, so the point is in widget coordinates.
    return widget->grab().toImage().pixelColor(point);
}

// Property selectors in a style sheet are matched when a widget is polished, so a new value shows
// only after unpolish and polish.
void SetPropertyAndRepolish(QWidget *widget, const char *name, const QVariant &value)
{
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

class TestStyleSheet : public QObject
{
    Q_OBJECT

private slots:
    void resourcesAreCompiledIn()
    {
        QFile style(kSettingsStyle);
        QVERIFY(style.open(QIODevice::ReadOnly));
        const QByteArray bytes = style.readAll();
        // The resource keeps CRLF line ends as bytes.
        QVERIFY(bytes.startsWith("/* General Dialog Style */\r\nQWidget {\r\n"));
        QVERIFY(bytes.endsWith("}\r\n"));
        // Every "\n" belongs to a "\r\n", so no line ends in a bare LF.
        QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
        // No zero byte and, where char is signed, no byte outside ASCII.
        QVERIFY(std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0; }));
        QVERIFY(bytes.contains("QLineEdit[isValid=\"false\"] {\r\n    background-color: #582828;\r\n"));

        QVERIFY(QFile::exists(QStringLiteral(":/styles/markdown-viewer.style")));
        QVERIFY(!QIcon(QStringLiteral(":/icons/settings.png")).isNull());
        // Qt's own standard button images have to be linked in too.
        QVERIFY(QFile::exists(QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-apply-16.png")));
    }

    void loadStyleSheetFromResource()
    {
        QWidget widget;
        LoadStyleSheet(&widget, kSettingsStyle);
        // LoadStyleSheet turns CRLF into LF, as the next line confirms.
        QVERIFY(widget.styleSheet().startsWith(QStringLiteral("/* General Dialog Style */\nQWidget {")));
        QVERIFY(!widget.styleSheet().contains(QLatin1Char('\r')));
    }

    void missingStyleSheetEmptiesTheWidgets()
    {
        QWidget widget;
        widget.setStyleSheet(QStringLiteral("QWidget { color: red; }"));
        const QString path = QStringLiteral("/nonexistent/style.qss");
        // ignoreMessage hides these two critical messages and fails the test if either is missing.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Failed to read file at ") + path));
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Failed to load style at \"%1\" . Contact developers.").arg(path)));
        LoadStyleSheet(&widget, path);
        // A file that can't be read empties the sheet instead of keeping the old one.
        QVERIFY(widget.styleSheet().isEmpty());
    }

    // The marks the dialog sets show as the colours of the style, once the
    // widget is re-polished.
    void propertyRulesPaint_data()
    {
        QTest::addColumn<QString>("widgetType");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        // The colour at the widget's left and right edges, and the colour just inside its top
        // edge.
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("inside");

        const QColor plain("#555555");
        const QColor editor("#1e1e1e");
        const QColor line("#252525");
        // The service configuration's editor is a plain text edit; the rules hold for both kinds.
        for (const char *type : {"QTextEdit", "QPlainTextEdit"}) {
            // Returns the row so the two colours can be appended after the shared columns.
            const auto row = [type](const char *status) -> QTestData & {
                return QTest::addRow("%s %s", type, status) << QString::fromLatin1(type) << QByteArray("checkStatus")
                                                              << QVariant(QString::fromLatin1(status));
            };
            // Idle and Canceled keep the plain border; the other states each have their own.
            row("Idle") << plain << editor;
            row("Canceled") << plain << editor;
            row("Changed") << QColor("#c8a032") << editor;
            row("Processing") << QColor("#648CC8") << editor;
            row("Succeeded") << QColor("#64A064") << editor;
            row("Failed") << QColor("#BE5050") << editor;
        }
        QTest::newRow("line invalid") << "QLineEdit" << QByteArray("isValid") << QVariant(false) << QColor("#BE5050") << QColor("#582828");
        QTest::newRow("spin box dirty") << "QSpinBox" << QByteArray("isDirty") << QVariant(true) << QColor("#c8a032") << line;
        QTest::newRow("spin box clean") << "QSpinBox" << QByteArray("isDirty") << QVariant(false) << plain << line;
    }

    void propertyRulesPaint()
    {
        QFETCH(QString, widgetType);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QColor, border);
        QFETCH(QColor, inside);

        QDialog dialog;
        // The sheet is set on the dialog, so the child widget is styled by inheritance.
        LoadStyleSheet(&dialog, kSettingsStyle);
        auto *layout = new QVBoxLayout(&dialog);
        QWidget *widget = nullptr;
        if (widgetType == QLatin1String("QTextEdit"))
            widget = new QTextEdit;
        else if (widgetType == QLatin1String("QPlainTextEdit"))
            widget = new QPlainTextEdit;
        else if (widgetType == QLatin1String("QLineEdit"))
            widget = new QLineEdit;
        else
            widget = new QSpinBox;
        layout->addWidget(widget);
        dialog.resize(300, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Set only after the dialog is shown, so the repolish itself has to bring the new colour.
        SetPropertyAndRepolish(widget, property.constData(), value);
        const int middle = widget->height() / 2;
        // Both outer columns at half height show the border.
        QCOMPARE(PixelAt(widget, QPoint(0, middle)), border);
        QCOMPARE(PixelAt(widget, QPoint(widget->width() - 1, middle)), border);
        // Ten pixels in from the right and two down, a point the test reads as the widget's inside
        // colour.
        QCOMPARE(PixelAt(widget, QPoint(widget->width() - 10, 2)), inside);
    }

    void createParentDirectory()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString existing = dir.filePath(QStringLiteral("shot.png"));
        // A folder that already exists counts as success.
        QVERIFY(CreateParentDirectory(existing));

        const QString nested = dir.filePath(QStringLiteral("Screenshots/2024/shot.png"));
        // Missing folders are created one level after another.
        QVERIFY(CreateParentDirectory(nested));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Screenshots/2024"))).isDir());

        // A bare file name has no folder to create and still succeeds.
        QVERIFY(CreateParentDirectory(QStringLiteral("shot.png")));

        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A path through a regular file fails, and the file is left as it was.
        QVERIFY(!CreateParentDirectory(dir.filePath(QStringLiteral("file/sub/shot.png"))));
        QVERIFY(QFileInfo(file.fileName()).isFile());
    }
};

QTEST_MAIN(TestStyleSheet)
#include "tst_style_sheet.moc"
