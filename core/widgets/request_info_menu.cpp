/*
 * Pop-up list of requests built with the PopUpList helpers. setItems() releases the old labels and
 * makes one InteractiveLabel per request, and each click reports its request and hides the list.
 */
#include "core/widgets/request_info_menu.h"

#include "core/widgets/interactive_label.h"
#include "core/widgets/pop_up_list.h"

#include <QVBoxLayout>

RequestInfoMenu::RequestInfoMenu(QWidget *parent, bool excludeFromCapture)
    : OverlayWidget(QStringLiteral("RequestInfoMenu"), parent, excludeFromCapture)
    , m_itemsLayout(PopUpList::SetUpWindow(this))
{
    // Sized now, so that whoever places the list before its first showing
    // reads its real height.
    adjustSize();
}

void RequestInfoMenu::setItems(const QList<ServiceRequestLookUpData> &items)
{
    // The old labels leave the layout before they are released, so the layout never keeps a
    // released widget.
    for (InteractiveLabel *label : std::as_const(m_itemLabels)) {
        m_itemsLayout->removeWidget(label);
        PopUpList::ReleaseItemLabel(label);
    }
    m_itemLabels.clear();
    m_requestItems = items;

    for (const ServiceRequestLookUpData &item : items) {
        InteractiveLabel *label = PopUpList::CreateItemLabel(item.toString());
        PopUpList::AppendItemLabel(m_itemsLayout, label);
        m_itemLabels.append(label);
        // The label is the connection's context, so the connection goes with the label, and the
        // item is captured by value. With DirectConnection, the signal is emitted before hide()
        // runs.
        connect(label, &InteractiveLabel::clicked, label, [this, item] {
            emit itemSelected(item);
            hide();
        }, Qt::DirectConnection);
    }
    // Re-sized after the rows change, so the height read by whoever places the list matches the
    // new item count.
    adjustSize();
}

void RequestInfoMenu::showAt(const QPoint &pos)
{
    move(pos);
    show();
}
