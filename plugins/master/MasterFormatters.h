#pragma once

#include "ValueFormatter.h"

#include <array>

// Value texts of the chain-mastering editor's knobs that no other editor uses. Each takes the
// parameter's value in its own range (decibels, percent, milliseconds...), not the normalised
// value. Roundings go half away from zero, so a value exactly between two steps reads as the
// larger magnitude whichever its sign.
namespace masterformat
{
juce::String formatDecibels(double value);
juce::String formatTruePeakDecibels(double value);
juce::String formatOneDecimal(double value);
juce::String formatMilliseconds(double value);
juce::String formatRoundedPercent(double value);
juce::String formatTwoDecimals(double value);
juce::String formatTimes(double value);
juce::String formatSignedDecibels(double value);
// The sign follows the unrounded value: -0.4 reads "0%", not "-0%" nor "+0%".
juce::String formatSignedPercent(double value);

// The name of a three-way choice: the value rounded to the nearest index, held inside 0..2.
quorvel::ValueFormatter formatChoice(std::array<juce::String, 3> names);
} // namespace masterformat
