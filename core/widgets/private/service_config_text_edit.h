#pragma once

#include <QTextEdit>

// The plain-text editor of the service configuration's YAML.
//
// Tab inserts spaces (YAML refuses tab indentation); Control+Tab and
// Shift+Tab stay with the text edit. Whatever is pasted or dropped arrives
// as plain text, so no formatting can hide in the configuration.
class ServiceConfigTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit ServiceConfigTextEdit(QWidget *parent = nullptr);

    int spacesPerTab() const { return m_spacesPerTab; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    int m_spacesPerTab = 4;
};
