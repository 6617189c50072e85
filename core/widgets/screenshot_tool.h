#pragma once

#include "core/widgets/overlay_widget.h"

#include <QPixmap>

// Cuts a rectangle out of the primary screen. Every showing grabs the screen
// anew and covers it with the dimmed, frozen image; a left-button drag marks
// the rectangle. Releasing the button hides the tool and hands the picture
// on with screenshotTaken(); a rectangle smaller than 5 x 5 or the Esc key
// hides it with cancelled(). Hiding it otherwise emits nothing.
class ScreenshotTool : public OverlayWidget
{
    Q_OBJECT

public:
    explicit ScreenshotTool(QWidget *parent = nullptr, bool excludeFromCapture = false);

signals:
    void screenshotTaken(const QPixmap &pixmap);
    void cancelled();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPoint m_origin;
    QRect m_selection;
    bool m_selecting = false;
    QPixmap m_screenPixmap;
};
