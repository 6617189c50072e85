#include "core/widgets/screenshot_tool.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {

constexpr int kMinimumSide = 5;

// The part of the grab under a rectangle of the tool: the grab holds device
// pixels, the rectangle is in the tool's logical coordinates.
QPixmap CopyLogicalRect(const QPixmap &pixmap, const QRect &rect)
{
    const qreal ratio = pixmap.devicePixelRatio();
    if (qFuzzyCompare(ratio, 1.0))
        return pixmap.copy(rect);
    const QRect device = QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toAlignedRect();
    return pixmap.copy(device);
}

} // namespace

ScreenshotTool::ScreenshotTool(QWidget *parent, bool excludeFromCapture)
    : OverlayWidget(QStringLiteral("ScreenshotTool"), parent, excludeFromCapture)
{
    setCursor(Qt::CrossCursor);
    hide();
}

void ScreenshotTool::showEvent(QShowEvent *event)
{
    OverlayWidget::showEvent(event);
    // Grabbed before the tool's own window appears, so the tool is not in it.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        m_screenPixmap = screen->grabWindow(0);
        setGeometry(screen->geometry());
    }
    m_selection = QRect();
    activateWindow();
}

void ScreenshotTool::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_selecting = true;
    m_origin = event->position().toPoint();
    m_selection = QRect(m_origin, QSize());
    update();
}

void ScreenshotTool::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting)
        return;
    // Both corners belong to the selection, whichever way the drag goes.
    const QPoint pos = event->position().toPoint();
    m_selection = QRect(QPoint(qMin(m_origin.x(), pos.x()), qMin(m_origin.y(), pos.y())),
                        QPoint(qMax(m_origin.x(), pos.x()), qMax(m_origin.y(), pos.y())));
    update();
}

void ScreenshotTool::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting)
        return;
    m_selecting = false;
    hide();
    if (m_selection.width() < kMinimumSide || m_selection.height() < kMinimumSide)
        emit cancelled();
    else
        emit screenshotTaken(CopyLogicalRect(m_screenPixmap, m_selection));
}

void ScreenshotTool::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return;
    m_selecting = false;
    hide();
    emit cancelled();
}

void ScreenshotTool::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, m_screenPixmap);

    // Odd-even: everything but the selection is dimmed.
    QPainterPath dimmed;
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(rect());
    if (!m_selection.isNull())
        dimmed.addRect(m_selection);
    painter.fillPath(dimmed, QColor(0, 0, 0, 120));

    if (!m_selection.isNull()) {
        painter.setPen(QPen(QBrush(Qt::white), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(m_selection);
    }
}
