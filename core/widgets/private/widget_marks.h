#pragma once

#include <QVariant>

class QWidget;

// Dynamic-property marks of the settings dialog. Its style sheet selects on
// "isDirty" and "isValid"; a property rule only takes effect once the widget
// is polished again, and polishing is not free, so it happens only when a
// mark actually changes.

// Sets the property and re-polishes the widget when the value changed (a
// property that was never set counts as changed).
void SetPropertyAndRepolish(QWidget *widget, const char *name, const QVariant &value);
void SetDirtyProperty(QWidget *widget, bool isDirty);
void SetValidProperty(QWidget *widget, bool isValid);
// Re-polishes the widget's first QLineEdit descendant, if it has one: rules
// such as "QKeySequenceEdit[isDirty=\"true\"] QLineEdit" style the inner
// line edit from the outer widget's property.
void RepolishLineEdit(QWidget *widget);
