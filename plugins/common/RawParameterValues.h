#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

// Every parameter's raw value in parameter order (the effect's index order), looked up once on
// the message thread. The framework's lookup by ID allocates nothing, but it searches string keys
// for every parameter of every block, and the pointers it gives stay valid as long as the
// processor's parameter tree, which outlives every block: taken once, they cost nothing per
// block and give one place where a value that is not a finite number becomes the default.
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
