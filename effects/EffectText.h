#pragma once

#include <cstddef>

// Every effect text goes into a caller buffer of this many characters, NUL-terminated.
constexpr std::size_t kEffectTextSize = 32;

// Reads a number with the standard strtof rules (leading blanks skipped, longest valid
// prefix taken, trailing text ignored). Returns false and leaves `value` untouched when
// nothing converts, on a range error, or when the result is not finite: a typed "nan" or
// "inf" must never reach an effect's parameters.
bool tryParseFloat(const char* text, float& value);

namespace fx
{
// Copies a fixed word with a bounded copy of exactly kEffectTextSize characters, padding the
// rest of the buffer with NULs.
void copyEffectText(char* dest, const char* word);

// Copies a word and its terminating NUL only; the rest of the
// buffer keeps whatever it held. For effects whose texts are defined that way.
void copyEffectWord(char* dest, const char* word);

// Prints a formatted number into at most kEffectTextSize - 1 characters plus the NUL.
void printEffectText(char* dest, const char* format, double value);
} // namespace fx
