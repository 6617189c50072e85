#pragma once

// What the tests of long lines share: a long line of hex digits (no break
// opportunity), where a document's blocks are, how much of the file lies
// before a position, and whether a document keeps the rules of LineChunks.

#include "core/widgets/private/line_chunks.h"

#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <random>

// `length` hex digits, the same for the same seed.
inline QString HexLine(qsizetype length, unsigned seed = 1)
{
    std::mt19937 random(seed);
    QString text(length, Qt::Uninitialized);
    for (QChar &c : text)
        c = QLatin1Char("0123456789abcdef"[random() % 16]);
    return text;
}

// Why the document breaks the rules of the chunks; empty when it keeps them.
inline QString Misshapen(const QTextDocument *document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (text.size() > LineChunks::LongestBlock)
            return QStringLiteral("block %1 holds %2 characters").arg(block.blockNumber()).arg(text.size());
        const bool chunk = LineChunks::ContinuesLine(block);
        if (text.isEmpty() && (chunk || LineChunks::ContinuesLine(block.next())))
            return QStringLiteral("block %1 is an empty chunk").arg(block.blockNumber());
        if (chunk && text.front().isLowSurrogate())
            return QStringLiteral("block %1 starts inside a surrogate pair").arg(block.blockNumber());
    }
    return {};
}

// The document position of a character of a block; -1 for the block's end.
inline int BlockPosition(const QTextDocument *document, int blockNumber, int offset)
{
    const QTextBlock block = document->findBlockByNumber(blockNumber);
    return block.position() + (offset < 0 ? block.length() - 1 : offset);
}

// How many characters of the file come before a document position.
inline qsizetype FileOffset(const QTextDocument *document, int position)
{
    QTextCursor before(const_cast<QTextDocument *>(document));
    before.setPosition(position, QTextCursor::KeepAnchor);
    return LineChunks::SelectedText(before).size();
}
