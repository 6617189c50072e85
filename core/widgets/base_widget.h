#pragma once

#include <QWidget>
#include <QtPlugin>

#include <memory>

// The two abilities every window of the overlay shares: moving together with
// the windows below it, and staying out of screen captures. Implementers are
// found among a window's descendants with qobject_cast<IBaseWidget *>.
class IBaseWidget
{
public:
    virtual ~IBaseWidget() = default;

    // Moves by (dx, dy); with recursive, every implementer below moves too.
    virtual void moveBy(int dx, int dy, bool recursive) = 0;
    // Keeps the window out of screen captures (or lets it back in); with
    // recursive, the implementers below follow. False when the system refused
    // a change; the windows reached before the refusal keep their new state.
    virtual bool setExcludeFromCapture(bool value, bool recursive) = 0;
    // The state last set successfully; never read back from the system.
    virtual bool isExcludedFromCapture() const = 0;
};

Q_DECLARE_INTERFACE(IBaseWidget, "IBaseWidget")

// The native handle of a window, made if it has none yet. Plain
// QWidget::winId() would also turn every plain widget beside the window under
// the same parent (the overlay's bars and pages) into a native child window,
// which costs paints and breaks translucent windows on some systems.
WId NativeWindowId(QWidget *window);

// Carries out IBaseWidget for one widget. The owner creates it in its
// constructor, calls initialize() once and deletes it in its destructor.
//
// Only a window has a native handle to exclude: a widget inside a window is
// never given one (winId() would turn it into a native child window); it is
// captured with its window and only records the state it was asked for.
class BaseWidgetImpl
{
public:
    explicit BaseWidgetImpl(QWidget *widget);

    // Sets the object name and the initial exclusion of the widget alone.
    bool initialize(const QString &objectName, bool excludeFromCapture);

    void moveBy(int dx, int dy, bool recursive);
    bool setExcludeFromCapture(bool value, bool recursive);
    bool isExcludedFromCapture() const { return m_excludedFromCapture; }

private:
    bool applyExcludeFromCapture(bool value);

    QWidget *m_widget;
    bool m_excludedFromCapture = false;
};

// A plain widget that implements IBaseWidget; the base of the overlay windows.
class BaseWidget : public QWidget, public IBaseWidget
{
    Q_OBJECT
    Q_INTERFACES(IBaseWidget)

public:
    explicit BaseWidget(QWidget *parent = nullptr, bool excludeFromCapture = true);
    BaseWidget(const QString &objectName, QWidget *parent, bool excludeFromCapture);
    ~BaseWidget() override;

    bool isExcludedFromCapture() const override;

public slots:
    void moveBy(int dx, int dy, bool recursive = true) override;
    bool setExcludeFromCapture(bool value, bool recursive = true) override;
    // Asks for the opposite of this window's state; with recursive, the
    // implementers below get this window's new state, not their own opposite.
    bool toggleExcludeFromCapture(bool recursive = true);

private:
    std::unique_ptr<BaseWidgetImpl> m_impl;
};
