#include "core/widgets/private/service_config_text_edit.h"

#include <QKeyEvent>
#include <QMimeData>

ServiceConfigTextEdit::ServiceConfigTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
}

void ServiceConfigTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ControlModifier)) {
        insertPlainText(QString(m_spacesPerTab, QLatin1Char(' ')));
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool ServiceConfigTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void ServiceConfigTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (source->hasText())
        insertPlainText(source->text());
}
