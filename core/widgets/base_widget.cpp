/*
 * Carries out the IBaseWidget abilities for one widget through BaseWidgetImpl, which BaseWidget
 * owns and forwards every call to. A recursive move or exclusion change is applied to the widget
 * itself first, then to each implementer found among its descendants with recursion off. Only a
 * window reaches the platform's SetWindowExcludeFromCapture, through NativeWindowId, which makes a
 * native handle without making the window's siblings native. The recorded exclusion state changes
 * only after the platform accepts the change.
 */
#include "core/widgets/base_widget.h"

#include "core/platform/platform.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

// Every implementer below the widget, depth first in child order. Plain
// widgets in between are passed over, their descendants are not.
QList<IBaseWidget *> DescendantImplementers(QWidget *widget)
{
    QList<IBaseWidget *> result;
    // The search is recursive, so the list holds implementers at every depth, including those
    // under plain widgets.
    const QList<QObject *> descendants = widget->findChildren<QObject *>(Qt::FindChildrenRecursively);
    for (QObject *object : descendants) {
        if (auto *implementer = qobject_cast<IBaseWidget *>(object))
            result.append(implementer);
    }
    return result;
}

} // namespace

WId NativeWindowId(QWidget *window)
{
    // A window that already has a native handle returns it without touching the application
    // attribute.
    if (window->internalWinId())
        return window->internalWinId();
    // winId() marks the window native, and unless told otherwise Qt then makes
    // every plain child of the window's parent native as well.
    const bool siblingsKept = QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    const WId id = window->winId();
    // Puts the attribute back as it was, so the rest of the application keeps its own setting.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, siblingsKept);
    return id;
}

BaseWidgetImpl::BaseWidgetImpl(QWidget *widget)
    : m_widget(widget)
{
}

bool BaseWidgetImpl::initialize(const QString &objectName, bool excludeFromCapture)
{
    m_widget->setObjectName(objectName);
    return setExcludeFromCapture(excludeFromCapture, false);
}

void BaseWidgetImpl::moveBy(int dx, int dy, bool recursive)
{
    m_widget->move(m_widget->pos() + QPoint(dx, dy));
    if (!recursive)
        return;
    // Each one moves with recursion off: the list already holds every level, so passing true would
    // move a grandchild once for itself and again for each implementer above it.
    for (IBaseWidget *implementer : DescendantImplementers(m_widget))
        implementer->moveBy(dx, dy, false);
}

bool BaseWidgetImpl::setExcludeFromCapture(bool value, bool recursive)
{
    // An unchanged value makes no platform call, but a recursive call still walks the descendants,
    // whose states may differ from this one.
    if (value != m_excludedFromCapture && !applyExcludeFromCapture(value))
        return false;
    if (!recursive)
        return true;
    for (IBaseWidget *implementer : DescendantImplementers(m_widget)) {
        // Descendants after the first refusal are not tried.
        if (!implementer->setExcludeFromCapture(value, false))
            return false;
    }
    return true;
}

bool BaseWidgetImpl::applyExcludeFromCapture(bool value)
{
    // A widget inside a window skips the platform call and only records the value.
    if (m_widget->isWindow() && !SetWindowExcludeFromCapture(NativeWindowId(m_widget), value)) {
        qCritical() << (value ? "Failed to exclude from capture window "
                              : "Failed to UNexclude from capture window ")
                    << m_widget->objectName();
        return false;
    }
    m_excludedFromCapture = value;
    return true;
}

BaseWidget::BaseWidget(QWidget *parent, bool excludeFromCapture)
    : BaseWidget(QString(), parent, excludeFromCapture)
{
}

BaseWidget::BaseWidget(const QString &objectName, QWidget *parent, bool excludeFromCapture)
    : QWidget(parent)
    , m_impl(std::make_unique<BaseWidgetImpl>(this))
{
    // With excludeFromCapture false no platform call is made, since the recorded state already
    // starts false.
    m_impl->initialize(objectName, excludeFromCapture);
}

// The exclusion object goes before the QWidget part deletes the children.
BaseWidget::~BaseWidget() = default;

void BaseWidget::moveBy(int dx, int dy, bool recursive)
{
    m_impl->moveBy(dx, dy, recursive);
}

bool BaseWidget::setExcludeFromCapture(bool value, bool recursive)
{
    return m_impl->setExcludeFromCapture(value, recursive);
}

bool BaseWidget::isExcludedFromCapture() const
{
    return m_impl->isExcludedFromCapture();
}

bool BaseWidget::toggleExcludeFromCapture(bool recursive)
{
    return m_impl->setExcludeFromCapture(!m_impl->isExcludedFromCapture(), recursive);
}
