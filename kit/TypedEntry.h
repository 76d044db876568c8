#pragma once

#include "ValueFormatter.h"

#include <optional>

namespace quorvel
{

// The first number in `text`: it starts at the first decimal digit, or at a '+', '-' or '.'
// directly followed by one; everything before it is skipped. Read locale-independently and
// clamped to -1e9 ... 1e9. Nothing when there is no number or it reads as NaN.
std::optional<double> parseLeadingNumber(const juce::String& text);

// parseLeadingNumber, scaled by 1000 when the number is followed (after optional spaces) by
// the unit multiplier "k" or "K", so "2k", "2.00 k" and "2.00 kHz" all read 2000.
std::optional<double> parseScaledNumber(const juce::String& text);

// Of 257 evenly spaced values from lo to hi, the first whose formatted text reads closest to
// `target`; lo when no text holds a number.
double findClosestValue(const ValueFormatter& formatter, double target, double lo, double hi);

// Reads typed text in the words and units that `formatter` writes, by searching the formatter
// backwards over min ... max; the result is snapped to `interval` (when > 0) and clamped.
// Nothing when the text, the formatter or the range is empty, or nothing matches.
std::optional<double> valueFromText(const juce::String& text, const ValueFormatter& formatter,
                                    double min, double max, double interval);

} // namespace quorvel
