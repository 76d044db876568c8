#include "RawParameterValues.h"

RawParameterValues::RawParameterValues(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        auto* raw = ranged != nullptr ? parameters.getRawParameterValue(ranged->paramID) : nullptr;
        // Parameters the tree does not hold cannot be read; the list stays in index order.
        static std::atomic<float> missing { 0.0f };
        values.push_back(raw != nullptr ? raw : &missing);
        defaults.push_back(ranged != nullptr ? ranged->convertFrom0to1(ranged->getDefaultValue()) : 0.0f);
    }
}
