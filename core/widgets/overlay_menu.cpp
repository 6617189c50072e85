/*
 * A dark QMenu that hands its moving and screen-capture exclusion to a BaseWidgetImpl it owns and
 * builds around itself. Construction creates that helper in the initializer list and passes it the
 * title and the starting exclusion flag. It then gives the menu its fixed style sheet; the
 * title-less constructor delegates with a fixed title. Each time the menu is shown, exclusion is
 * requested again for it and its submenus before the base class handles the show.
 */
#include "core/widgets/overlay_menu.h"

OverlayMenu::OverlayMenu(QWidget *parent, bool excludeFromCapture)
    : OverlayMenu(QStringLiteral("OverlayMenu"), parent, excludeFromCapture)
{
}

OverlayMenu::OverlayMenu(const QString &title, QWidget *parent, bool excludeFromCapture)
    : QMenu(title, parent)
    , m_impl(std::make_unique<BaseWidgetImpl>(this))
{
    m_impl->initialize(title, excludeFromCapture);
    // The sheet is set on the menu itself, so each instance carries it whatever its parent's sheet
    // says.
    setStyleSheet(darkStyleSheet());
}

OverlayMenu::~OverlayMenu() = default;

QString OverlayMenu::darkStyleSheet()
{
    return QStringLiteral(
        "QMenu {"
        " background-color: rgb(40, 40, 40);"
        " color: #e0e0e0;"
        " border: 1px solid #555;"
        " padding: 2px;"
        " font-size: 9pt;"
        " }"
        " QMenu::item {"
        " padding: 3px 20px 3px 20px;"
        " border-radius: 3px;"
        " margin: 0px;"
        " }"
        " QMenu::item:selected {"
        " background-color: #4da6ff;"
        " color: white;"
        " }"
        " QMenu::item:disabled {"
        " color: #777;"
        " }"
        " QMenu::separator {"
        " height: 1px;"
        " background-color: #555;"
        " margin: 3px 2px;"
        " }"
        " QMenu::indicator:checkable {"
        " width: 13px;"
        " height: 13px;"
        " padding-left: 3px;"
        " }"
        // Qt 6.4 matches ":checkable:checked" for unchecked entries too, which
        // then showed the tick in both states; ":checked" alone matches right.
        " QMenu::indicator:checked {"
        " image: url(:/qt-project.org/styles/commonstyle/images/standardbutton-apply-16.png);"
        " position: absolute;"
        " top: 2px;"
        " left: 3px;"
        " }"
        " QMenu::icon {"
        " padding-left: 5px;"
        " }");
}

void OverlayMenu::moveBy(int dx, int dy, bool recursive)
{
    m_impl->moveBy(dx, dy, recursive);
}

bool OverlayMenu::setExcludeFromCapture(bool value, bool recursive)
{
    return m_impl->setExcludeFromCapture(value, recursive);
}

bool OverlayMenu::isExcludedFromCapture() const
{
    return m_impl->isExcludedFromCapture();
}

// A refused request has already reported itself; the menu shows anyway.
void OverlayMenu::showEvent(QShowEvent *event)
{
    // Forced to true, with recursion, on every show and before QMenu sees the event, so a false
    // set earlier through setExcludeFromCapture does not outlast showing.
    m_impl->setExcludeFromCapture(true, true);
    QMenu::showEvent(event);
}
