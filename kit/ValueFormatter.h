#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace quorvel
{

// Turns a parameter value (in the parameter's own range) into the text a knob shows. Knobs
// also search it backwards to read typed text, so it must be a plain, side-effect-free
// conversion.
using ValueFormatter = std::function<juce::String(double)>;

// "On" from 0.5 up, else "Off".
juce::String formatOnOff(double value);

// The value times 100, rounded to the nearest integer with halves away from zero, then "%".
juce::String formatPercent(double value);

} // namespace quorvel
