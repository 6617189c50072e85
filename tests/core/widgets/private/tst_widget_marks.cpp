// The dynamic-property marks: a re-polish only when a mark changes.

#include "core/widgets/private/widget_marks.h"

#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QProxyStyle>
#include <QTest>

namespace {

// Counts the polish calls per widget.
class CountingStyle : public QProxyStyle
{
public:
    using QProxyStyle::polish;
    // The count is taken before forwarding, so the base style still polishes the widget. Counts
    // are keyed by pointer, so QHash::value reads a widget that was never polished as zero.
    void polish(QWidget *widget) override
    {
        ++polished[widget];
        QProxyStyle::polish(widget);
    }
    QHash<QWidget *, int> polished;
};

} // namespace

class TestWidgetMarks : public QObject
{
    Q_OBJECT

private slots:
    void repolishesOnlyOnChange_data()
    {
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("polishes");
        // A widget with no mark yet is polished once even when the new value is false, because an
        // invalid QVariant differs from any set value.
        QTest::newRow("never set") << QVariant() << QVariant(false) << 1;
        QTest::newRow("same value") << QVariant(true) << QVariant(true) << 0;
        QTest::newRow("changed") << QVariant(true) << QVariant(false) << 1;
        QTest::newRow("same text") << QVariant(QStringLiteral("Idle")) << QVariant(QStringLiteral("Idle")) << 0;
    }

    void repolishesOnlyOnChange()
    {
        QFETCH(QVariant, before);
        QFETCH(QVariant, value);
        QFETCH(int, polishes);
        CountingStyle style;
        QWidget widget;
        widget.setStyle(&style);
        if (before.isValid())
            widget.setProperty("mark", before);
        // The counts are cleared after setStyle and the starting mark, so they hold only the
        // polishes done by SetPropertyAndRepolish.
        style.polished.clear();
        SetPropertyAndRepolish(&widget, "mark", value);
        QCOMPARE(widget.property("mark"), value);
        QCOMPARE(style.polished.value(&widget), polishes);
    }

    void dirtyAndValidMarks()
    {
        QWidget widget;
        SetDirtyProperty(&widget, true);
        SetValidProperty(&widget, false);
        QCOMPARE(widget.property("isDirty"), QVariant(true));
        QCOMPARE(widget.property("isValid"), QVariant(false));
    }

    void repolishLineEditReachesTheInnerEdit()
    {
        CountingStyle style;
        QKeySequenceEdit edit;
        // QKeySequenceEdit builds its own QLineEdit child, and the counting style is set on that
        // child alone. A polish counted here shows that RepolishLineEdit reached the inner edit
        // and not just the outer widget.
        auto *inner = edit.findChild<QLineEdit *>();
        QVERIFY(inner);
        inner->setStyle(&style);
        style.polished.clear();
        RepolishLineEdit(&edit);
        QCOMPARE(style.polished.value(inner), 1);

        QWidget plain; // no line edit: nothing happens
        RepolishLineEdit(&plain);
    }
};

QTEST_MAIN(TestWidgetMarks)
#include "tst_widget_marks.moc"
