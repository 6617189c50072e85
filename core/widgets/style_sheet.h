#pragma once

class QString;
class QWidget;

// Sets the style sheet read from a file or a resource on the widget; a text
// that cannot be read leaves the widget with an empty style sheet.
void LoadStyleSheet(QWidget *widget, const QString &path);

// Creates the folder that holds filePath with every missing folder above it;
// true when that folder exists afterwards.
bool CreateParentDirectory(const QString &filePath);
