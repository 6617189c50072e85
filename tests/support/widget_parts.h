#pragma once

#include <QLatin1String>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

// The descendant of that type and object name; null when there is none.
template <typename T>
T *Part(const QObject &parent, const char *name)
{
    return parent.findChild<T *>(QLatin1String(name));
}

// Triggers the menu's action of that text and closes the menu, as a click
// would; fails the test when the menu has no such action.
inline void Trigger(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            menu->close();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no action ") + text));
}

// The text of each block, top to bottom; none for an empty document.
inline QStringList BlockTexts(const QTextDocument *document)
{
    QStringList texts;
    if (document->isEmpty())
        return texts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        texts.append(block.text());
    return texts;
}
