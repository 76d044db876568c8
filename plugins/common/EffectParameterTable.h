#pragma once

#include "ValueFormatter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// One row of a single-effect module's parameter table: a 0..1 host parameter in the effect's
// index order and the knob that shows it. The layout, the per-block push and the editor all
// read the same rows.
struct EffectParameter
{
    const char* id;
    const char* name;
    float defaultValue;
    const char* caption;
    quorvel::ValueFormatter formatter;
};

// The layout of a table: every row a 0..1 float with no snapping.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout(const std::vector<EffectParameter>& table);

// Knob texts shared by several modules.
namespace quorvel
{
// A level with one decimal, "-3.0 dB".
juce::String formatDecibels(double db);
// A ceiling 24 dB deep: 0 at -24.0 dB, 1 at 0.0 dB.
juce::String formatCeiling(double value);
// A trim of +-24 dB centred on 0.5.
juce::String formatTrimDecibels(double value);
} // namespace quorvel
