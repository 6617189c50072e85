#include "core/widgets/private/abridged.h"

QString Abridged(const QString &text, qsizetype longest)
{
    if (text.size() <= longest)
        return text;
    // Two thirds of what is kept from the start, the rest from the end.
    const qsizetype kept = longest - 1;
    qsizetype head = kept * 2 / 3;
    qsizetype tail = kept - head;
    if (head > 0 && text.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}
