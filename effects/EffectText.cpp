#include "EffectText.h"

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
    errno = 0;
    const float parsed = std::strtof(text, &end);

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

void printEffectText(char* dest, const char* format, double value)
{
    std::snprintf(dest, kEffectTextSize, format, value);
}
} // namespace fx
