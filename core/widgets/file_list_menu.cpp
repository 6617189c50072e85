/*
 * Keeps a vertical list of clickable lines, made through PopUpList inside an overlay, plus one
 * placeholder label that stays in the layout for the list's whole life. Every change to the lines
 * ends in updatePlaceholder, which shows the placeholder only when it is the only item left and
 * fits the overlay to its contents.
 */
#include "core/widgets/file_list_menu.h"

#include "core/widgets/interactive_label.h"
#include "core/widgets/pop_up_list.h"

#include <QDebug>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

FileListMenu::FileListMenu(QWidget *parent)
    : OverlayWidget(QStringLiteral("FileListMenu"), parent, false)
    , m_itemsLayout(PopUpList::SetUpWindow(this))
    , m_placeholderLabel(new QLabel(tr("No files uploaded.")))
{
    m_placeholderLabel->setStyleSheet(QStringLiteral("color: gray; padding: 4px; font-style: italic;"));
    m_itemsLayout->addWidget(m_placeholderLabel);
    // Sized now, so that whoever places the list before its first showing
    // reads its real height.
    updatePlaceholder();
}

void FileListMenu::addItem(const QString &item)
{
    PopUpList::AppendItemLabel(m_itemsLayout, createItemLabel(item));
    updatePlaceholder();
}

bool FileListMenu::deleteItem(const QString &item)
{
    // The placeholder is a plain QLabel, so the cast fails for it and it is skipped.
    for (int i = 0; i < m_itemsLayout->count(); ++i) {
        auto *label = qobject_cast<InteractiveLabel *>(m_itemsLayout->itemAt(i)->widget());
        if (!label || PopUpList::ItemText(label) != item)
            continue;
        // The layout item is deleted before its label is released, so count() has already dropped
        // when updatePlaceholder runs.
        delete m_itemsLayout->takeAt(i);
        PopUpList::ReleaseItemLabel(label);
        updatePlaceholder();
        return true;
    }
    return false;
}

void FileListMenu::clearItems()
{
    takeItemLabels();
    updatePlaceholder();
}

void FileListMenu::setItems(const QStringList &items)
{
    takeItemLabels();
    for (const QString &item : items)
        PopUpList::AppendItemLabel(m_itemsLayout, createItemLabel(item));
    updatePlaceholder();
}

void FileListMenu::showAt(const QPoint &pos)
{
    move(pos);
    show();
    raise();
}

qsizetype FileListMenu::size() const
{
    return m_itemsLayout->count();
}

// The bottom edge stays put: the list grows and shrinks upwards.
void FileListMenu::resizeEvent(QResizeEvent *event)
{
    OverlayWidget::resizeEvent(event);
    const int oldHeight = event->oldSize().height();
    const int newHeight = event->size().height();
    // The first resize has an invalid old size (height -1) and is skipped, so the first placement
    // stays; growing from 100 to 130 moves the list up by 30.
    if (oldHeight > 0 && newHeight != oldHeight)
        move(pos() + QPoint(0, oldHeight - newHeight));
}

InteractiveLabel *FileListMenu::createItemLabel(const QString &text)
{
    InteractiveLabel *label = PopUpList::CreateItemLabel(text);
    qInfo() << "Created item label with text:" << text;
    // The lambda captures the text, so the line reports the text it was created with; it hides the
    // list only after the signal's slots have run.
    connect(label, &InteractiveLabel::clicked, label, [this, text] {
        emit itemSelected(text);
        hide();
    }, Qt::DirectConnection);
    return label;
}

void FileListMenu::takeItemLabels()
{
    // Walks backwards, so taking item i does not shift the items still to be visited.
    for (int i = m_itemsLayout->count() - 1; i >= 0; --i) {
        QWidget *widget = m_itemsLayout->itemAt(i)->widget();
        // The placeholder stays in the layout and is reused.
        if (widget == m_placeholderLabel)
            continue;
        delete m_itemsLayout->takeAt(i);
        if (widget)
            PopUpList::ReleaseItemLabel(widget);
    }
}

void FileListMenu::updatePlaceholder()
{
    // A count below 2 means the placeholder is the only item left.
    m_placeholderLabel->setVisible(m_itemsLayout->count() < 2);
    adjustSize();
    updateGeometry();
}
