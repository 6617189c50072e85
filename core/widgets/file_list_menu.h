#pragma once

#include "core/widgets/overlay_widget.h"

#include <QStringList>

class InteractiveLabel;
class QLabel;
class QVBoxLayout;

// The pop-up list of the pending attachments' names. A click on a name
// reports it with itemSelected() and hides the list. The list grows and
// shrinks upwards: its bottom edge stays where it is while it is resized.
class FileListMenu : public OverlayWidget
{
    Q_OBJECT

public:
    explicit FileListMenu(QWidget *parent);

signals:
    void itemSelected(const QString &item);

public slots:
    void setItems(const QStringList &items);
    // Removes the first line that shows exactly this text; false if none does.
    bool deleteItem(const QString &item);
    void addItem(const QString &item);
    void clearItems();
    // Shows the list with its top-left corner at a global point and raises it.
    void showAt(const QPoint &pos);
    // The lines of the list, the placeholder included: an empty list has 1.
    qsizetype size() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    InteractiveLabel *createItemLabel(const QString &text);
    void takeItemLabels();
    void updatePlaceholder();

    QVBoxLayout *m_itemsLayout;
    QLabel *m_placeholderLabel;
};
