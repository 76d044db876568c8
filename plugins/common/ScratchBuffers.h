#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// Stand-ins for channels a block does not have, sized once per prepare so the audio thread
// never allocates. `mono` takes the missing second channel of a mono bus (its contents are
// whatever the last block left there); `silence` is a side chain for a disabled side-chain
// bus, cleared once and never written.
template <typename Sample>
struct ScratchBuffers
{
    std::unique_ptr<juce::AudioBuffer<Sample>> mono;
    std::unique_ptr<juce::AudioBuffer<Sample>> silence;

    void allocate(int numSamples, bool withSilence)
    {
        const int n = juce::jmax(1, numSamples);
        mono = std::make_unique<juce::AudioBuffer<Sample>>(1, n);
        if (withSilence)
        {
            silence = std::make_unique<juce::AudioBuffer<Sample>>(2, n);
            silence->clear();
        }
        else
        {
            silence.reset();
        }
    }

    void free()
    {
        mono.reset();
        silence.reset();
    }

    ~ScratchBuffers()
    {
        silence.reset();
        mono.reset();
    }
};
