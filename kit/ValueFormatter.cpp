#include "ValueFormatter.h"

#include <cmath>

namespace quorvel
{

juce::String formatOnOff(double value)
{
    return value >= 0.5 ? "On" : "Off";
}

juce::String formatPercent(double value)
{
    const double percent = value * 100.0;
    // A non-finite value would make the rounding meaningless; it can only come from a broken
    // source, so it reads as nothing rather than as a random integer.
    if (!std::isfinite(percent))
        return "0%";
    return juce::String(static_cast<juce::int64>(std::llround(percent))) + "%";
}

} // namespace quorvel
