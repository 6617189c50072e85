#pragma once

#include "core/config/service_config.h"
#include "core/widgets/overlay_widget.h"

#include <QList>

class InteractiveLabel;
class QVBoxLayout;

// The pop-up list of every request of the service configuration, each shown
// as "provider > service > request". A click reports the request with
// itemSelected() and hides the list.
class RequestInfoMenu : public OverlayWidget
{
    Q_OBJECT

public:
    explicit RequestInfoMenu(QWidget *parent = nullptr, bool excludeFromCapture = false);

signals:
    void itemSelected(const ServiceRequestLookUpData &item);

public slots:
    void setItems(const QList<ServiceRequestLookUpData> &items);
    // Shows the list with its top-left corner at a global point.
    void showAt(const QPoint &pos);

private:
    QVBoxLayout *m_itemsLayout;
    QList<InteractiveLabel *> m_itemLabels;
    QList<ServiceRequestLookUpData> m_requestItems;
};
