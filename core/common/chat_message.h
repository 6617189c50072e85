#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QString>
#include <QtGlobal>

// One image that went with a chat message: its thumbnail and the name of its source.
// A hidden attachment stays part of the message but gets no thumbnail in the chat.
struct ChatAttachment
{
    QPixmap preview;
    QString name;
    bool hidden = false;
};

// One turn of the chat conversation. The chat page gives each message it shows an id of
// its own; the message's text is Markdown and its colour fills the message's bubble.
struct ChatMessage
{
    enum Role {
        Role_None = 0,
        Role_User = 1,
        Role_Reply = 2,
    };

    qint64 id = 0;
    QString text;
    QColor color;
    int role = Role_None;
    QList<ChatAttachment> attachments;
    QDateTime time;
};

Q_DECLARE_METATYPE(ChatAttachment)
Q_DECLARE_METATYPE(ChatMessage)
