#pragma once

#include "core/common/chat_message.h"
#include "core/common/optional_ref.h"

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <optional>

class ChatMessageWidget;
class InteractiveLabel;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The chat page: the conversation as a scrolling column of bubbles, a row of thumbnails of
// the screenshots waiting to be sent, and an input row for a follow-up prompt or files.
// Files can also be dropped on the page. The page tells its owner what the user did through
// its signals and never acts on it itself: a clicked preview stays until the owner deletes it.
//
// Every message shown gets an id from one counter shared by all chat pages (the first is 1);
// previews are addressed by their index in the order they were added.
class ChatWindow : public QWidget
{
    Q_OBJECT

public:
    // The size a screenshot preview is shown at; fewer previews get bigger thumbnails.
    enum ImageSize : quint8 {
        SmallSize,   // fits in 32 x 32
        AverageSize, // fits in 48 x 48
        LargeSize,   // fits in 64 x 64
        NoneSize,    // not in the previews row
    };
    Q_ENUM(ImageSize)

    struct ScreenshotPreviewEntry
    {
        QPixmap image;
        ImageSize currentSize = NoneSize;
        // Scaled once per size and kept, by SmallSize, AverageSize and LargeSize.
        std::array<std::optional<QPixmap>, 3> scaledImages;
        InteractiveLabel *label = nullptr;
    };

    explicit ChatWindow(QWidget *parent = nullptr);
    ~ChatWindow() override;

    // Adds a bubble at the bottom and returns the id it gave the message (the message's own
    // id is ignored).
    int appendChatMessage(const ChatMessage &message);
    // The bubble's own copy of the message, which it paints from; empty for an unknown id.
    OptionalRef<ChatMessage> findChatMessage(qlonglong id);
    // Removes every bubble; emits nothing, and ids keep counting.
    void clearChatMessages();

    void addScreenshotPreview(const QPixmap &screenshot);
    // Removes the preview at index, -1 meaning the last one; false when there is none there.
    bool deleteScreenshotPreview(int index);
    // Removes every preview; emits nothing.
    void clearChatPreviews();
    qsizetype screenshotPreviewsSize() const;

signals:
    void screenshotPreviewRemoved(int index);
    void screenshotPreviewClicked(int index);
    // The user sent a prompt: trimmed, never empty.
    void messageSent(QString prompt);
    // The user deleted a bubble; the message carries the id it was shown under.
    void messageRemoved(ChatMessage message);
    void filesChosen(QStringList filesPaths);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void onScreenshotPreviewLabelClicked();

private:
    void setupUi();
    QWidget *createInputRow();
    void createDropOverlay();
    void sendInput();
    void deleteChatMessage(qlonglong id);
    void openAttachFileDialog();
    void updatePreviewsLayout();
    void updatePreviewImage(ImageSize size, ScreenshotPreviewEntry &entry);
    static void releasePreviewLabel(QLabel *label);

    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_messagesContainer = nullptr;
    QWidget *m_previewsBar = nullptr;
    QHBoxLayout *m_previewsLayout = nullptr;
    QVBoxLayout *m_messagesLayout = nullptr;
    QLineEdit *m_inputField = nullptr;
    QPushButton *m_attachButton = nullptr;
    QPushButton *m_sendButton = nullptr;
    QLabel *m_dropOverlay = nullptr;
    QMap<qlonglong, ChatMessageWidget *> m_messageWidgets;
    QList<ScreenshotPreviewEntry> m_screenshotPreviews;
    bool m_followBottom = false;
};
