/*
 * Builds a host parameter layout from a module's table, and the decibel texts several modules
 * share.
 */
#include "EffectParameterTable.h"

#include "SingleEffectProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout(const std::vector<EffectParameter>& table)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : table)
        addParameter(layout, row.id, row.name, row.defaultValue);
    return layout;
}

namespace quorvel
{
juce::String formatDecibels(double db)
{
    return juce::String(db, 1) + " dB";
}

juce::String formatCeiling(double value)
{
    // Value 0.5 reads -12.0 dB.
    return formatDecibels(24.0 * value - 24.0);
}

juce::String formatTrimDecibels(double value)
{
    // Value 0.75 reads 48 * 0.25 = 12.0 dB.
    return formatDecibels(48.0 * (value - 0.5));
}
} // namespace quorvel
