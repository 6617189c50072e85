#include "core/widgets/pop_up_list.h"

#include "core/widgets/interactive_label.h"
#include "core/widgets/private/abridged.h"

#include <QVBoxLayout>

namespace PopUpList {

namespace {

constexpr char kItemTextProperty[] = "popUpListItem";

} // namespace

QVBoxLayout *SetUpWindow(QWidget *window)
{
    auto *layout = new QVBoxLayout(window);
    layout->setSpacing(2);
    layout->setContentsMargins(5, 5, 5, 5);
    window->setStyleSheet(QStringLiteral("background-color: rgba(40, 40, 40, 200); border-radius: 6px;"));
    return layout;
}

InteractiveLabel *CreateItemLabel(const QString &text)
{
    auto *label = new InteractiveLabel(Abridged(text), nullptr);
    label->setProperty(kItemTextProperty, text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: white; padding: 4px 8px; border-radius: 4px;"));
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QString ItemText(const QWidget *label)
{
    return label->property(kItemTextProperty).toString();
}

void AppendItemLabel(QVBoxLayout *layout, InteractiveLabel *label)
{
    layout->addWidget(label);
    // A widget added to a shown window would otherwise appear only once the
    // event loop runs, after the window has been sized without it.
    label->show();
}

void ReleaseItemLabel(QWidget *label)
{
    label->hide();
    label->deleteLater();
}

} // namespace PopUpList
