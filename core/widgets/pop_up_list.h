#pragma once

// What the two pop-up lists (the file list and the request list) share: the
// window's look, the look of a line, and how a line is released. A line shows
// its item abridged (Abridged); the item itself stays with the line.

class InteractiveLabel;
class QString;
class QVBoxLayout;
class QWidget;

namespace PopUpList {

// Gives the window its style and a column layout, and returns the layout.
QVBoxLayout *SetUpWindow(QWidget *window);
// A clickable line without a parent; the text shows as typed, never as markup.
InteractiveLabel *CreateItemLabel(const QString &text);
// The whole text of the item a line shows.
QString ItemText(const QWidget *label);
// Appends a line to the list. It counts for the list's size at once, also
// while the list is shown.
void AppendItemLabel(QVBoxLayout *layout, InteractiveLabel *label);
// Releases a line that was taken out of the layout. Deletion waits for the
// event loop: the line's own click may be what led here.
void ReleaseItemLabel(QWidget *label);

} // namespace PopUpList
