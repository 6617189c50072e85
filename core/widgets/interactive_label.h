#pragma once

#include <QLabel>

// A label that reports left-button presses as clicked(), before QLabel
// handles the press.
class InteractiveLabel : public QLabel
{
    Q_OBJECT

public:
    explicit InteractiveLabel(QWidget *parent = nullptr);
    InteractiveLabel(const QString &text, QWidget *parent);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
