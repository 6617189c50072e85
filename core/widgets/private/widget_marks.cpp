/*
 * Sets dynamic properties on widgets and re-polishes them through their style, so that style-sheet
 * rules selecting on those properties see a new value.
 */
#include "core/widgets/private/widget_marks.h"

#include <QLineEdit>
#include <QStyle>
#include <QWidget>

namespace {

void Repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

void SetPropertyAndRepolish(QWidget *widget, const char *name, const QVariant &value)
{
    const QVariant old = widget->property(name);
    widget->setProperty(name, value);
    // For example, a first SetDirtyProperty(widget, false) still re-polishes, because the old
    // value was invalid.
    if (!old.isValid() || old != value)
        Repolish(widget);
}

void SetDirtyProperty(QWidget *widget, bool isDirty)
{
    SetPropertyAndRepolish(widget, "isDirty", isDirty);
}

void SetValidProperty(QWidget *widget, bool isValid)
{
    SetPropertyAndRepolish(widget, "isValid", isValid);
}

void RepolishLineEdit(QWidget *widget)
{
    if (auto *lineEdit = widget->findChild<QLineEdit *>())
        Repolish(lineEdit);
}
