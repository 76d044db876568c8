#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

// Every parameter's raw value in parameter order (the effect's index order), looked up once on
// the message thread: a lookup by ID on the audio thread would build strings.
class RawParameterValues
{
public:
    RawParameterValues(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);

    int size() const { return static_cast<int>(values.size()); }

    // The current raw value of parameter `index`, or its default when the value is not a finite
    // number (a restored chunk or a careless host can leave one; an effect would carry it in its
    // smoothing and filters for good).
    float read(int index) const
    {
        const auto i = static_cast<size_t>(index);
        const float value = values[i]->load(std::memory_order_relaxed);
        return std::isfinite(value) ? value : defaults[i];
    }

private:
    std::vector<std::atomic<float>*> values;
    std::vector<float> defaults;
};
