/*
 * Fills fixed-size caller text buffers for the effects and parses typed numbers, rejecting text
 * that does not convert, overflows or is not finite.
 */
#include "EffectText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool tryParseFloat(const char* text, float& value)
{
    if (text == nullptr)
        return false;

    char* end = nullptr;
    // Cleared first because strtof sets errno only on a range error, so a value left over from an
    // earlier call would reject a valid number.
    errno = 0;
    const float parsed = std::strtof(text, &end);

    // end == text means no characters converted.
    if (end == text || errno == ERANGE || ! std::isfinite(parsed))
        return false;

    value = parsed;
    return true;
}

namespace fx
{
void copyEffectText(char* dest, const char* word)
{
    std::strncpy(dest, word, kEffectTextSize);
}

void copyEffectWord(char* dest, const char* word)
{
    // A longer word is cut so the text still ends inside the buffer.
    const std::size_t length = std::min(std::strlen(word), kEffectTextSize - 1);
    std::memcpy(dest, word, length);
    dest[length] = '\0';
}

void printEffectText(char* dest, const char* format, double value)
{
    std::snprintf(dest, kEffectTextSize, format, value);
}
} // namespace fx
