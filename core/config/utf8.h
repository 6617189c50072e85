#pragma once

#include <QByteArrayView>

#include <optional>

// One character read from UTF-8 bytes.
struct Utf8Char
{
    char32_t codePoint = 0;
    qsizetype length = 0; // 0: the bytes there are not well-formed UTF-8
};

// The character that starts at `offset`, an index inside `bytes`. A stray
// continuation byte, a cut-off sequence, an overlong form, a surrogate or a
// value beyond U+10FFFF reads as a length of 0.
Utf8Char DecodeUtf8(QByteArrayView bytes, qsizetype offset);

// The offset of the first byte that is not part of well-formed UTF-8; none
// when the whole text is well-formed.
std::optional<qsizetype> FirstInvalidUtf8Byte(QByteArrayView bytes);
