/*
 * Decodes one UTF-8 character at a time, and finds the first malformed byte by stepping through
 * the text by each decoded length.
 */
#include "core/config/utf8.h"

Utf8Char DecodeUtf8(QByteArrayView bytes, qsizetype offset)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[offset + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};

    // The lead byte gives the length and the range the second byte must lie
    // in; the ranges rule out overlong forms, surrogates and values past U+10FFFF.
    qsizetype length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // E0 80 80 would be an overlong U+0000, so after E0 the second byte starts at A0; after ED
        // it stops at 9F, which keeps out surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    if (offset + length > bytes.size())
        return {};
    for (qsizetype i = 1; i < length; ++i) {
        const unsigned char next = byte(i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return {};
        // For C3 A9: value starts at 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

std::optional<qsizetype> FirstInvalidUtf8Byte(QByteArrayView bytes)
{
    for (qsizetype offset = 0; offset < bytes.size();) {
        const Utf8Char next = DecodeUtf8(bytes, offset);
        // A failed decode stops the scan at the start of that sequence.
        if (next.length == 0)
            return offset;
        offset += next.length;
    }
    return std::nullopt;
}
