#include "MasterFormatters.h"

#include <cmath>
#include <limits>

namespace masterformat
{
namespace
{
// Half away from zero, as std::lround, but defined for every input: a non-finite value (only a
// broken source gives one) reads as 0 and a value beyond int saturates instead of overflowing.
int roundToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    constexpr double lowest = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<int>::max());
    const double rounded = std::round(value);
    if (rounded <= lowest)
        return std::numeric_limits<int>::min();
    if (rounded >= highest)
        return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}
} // namespace

juce::String formatDecibels(double value)
{
    return juce::String(value, 1) + " dB";
}

juce::String formatTruePeakDecibels(double value)
{
    return juce::String(value, 1) + " dBTP";
}

juce::String formatOneDecimal(double value)
{
    return juce::String(value, 1);
}

juce::String formatMilliseconds(double value)
{
    return juce::String(roundToInt(value)) + " ms";
}

juce::String formatRoundedPercent(double value)
{
    return juce::String(roundToInt(value)) + "%";
}

juce::String formatTwoDecimals(double value)
{
    return juce::String(value, 2);
}

juce::String formatTimes(double value)
{
    return juce::String(value, 2) + "x";
}

juce::String formatSignedDecibels(double value)
{
    return (value >= 0.0 ? "+" : "") + juce::String(value, 1) + " dB";
}

juce::String formatSignedPercent(double value)
{
    return (value >= 0.0 ? "+" : "") + juce::String(roundToInt(value)) + "%";
}

quorvel::ValueFormatter formatChoice(std::array<juce::String, 3> names)
{
    return [names](double value) { return names[static_cast<size_t>(juce::jlimit(0, 2, roundToInt(value)))]; };
}
} // namespace masterformat
