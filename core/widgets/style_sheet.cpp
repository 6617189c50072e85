/*
 * Loads a widget's style sheet through ReadTextFile, logging a failure and falling back to an
 * empty sheet, and creates the folder that a file path lives in.
 */
#include "core/widgets/style_sheet.h"

#include "core/config/service_config_loader.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

void LoadStyleSheet(QWidget *widget, const QString &path)
{
    const std::optional<QString> text = ReadTextFile(path);
    if (!text)
        qCritical() << "Failed to load style at" << path << ". Contact developers.";
    widget->setStyleSheet(text.value_or(QString()));
}

bool CreateParentDirectory(const QString &filePath)
{
    // Calling mkpath on "." creates the folder itself along with any missing parents.
    return QFileInfo(filePath).dir().mkpath(QStringLiteral("."));
}
