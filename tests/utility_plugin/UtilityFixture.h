#pragma once

// Quorvel Utility's processor driven in process: a layout chosen as a host's track would,
// parameters set as host automation sets them, and blocks of constant or generated samples.

#include "QuorvelUtilityProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace utilitytest
{

inline const juce::AudioChannelSet mono = juce::AudioChannelSet::mono();
inline const juce::AudioChannelSet stereo = juce::AudioChannelSet::stereo();

struct Instance
{
    explicit Instance(const juce::AudioChannelSet& in = stereo, const juce::AudioChannelSet& out = stereo,
                      double rate = 48000.0)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference(0) = in;
        layout.outputBuses.getReference(0) = out;
        EXPECT_TRUE(processor.setBusesLayout(layout)) << in.getDescription() << " -> " << out.getDescription();
        processor.setRateAndBufferSizeDetails(rate, 512);
        processor.prepareToPlay(rate, 512);
    }

    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* p = processor.parameters.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    // The normalised value, as a host automates it.
    void set(const char* id, float normalised) { parameter(id).setValueNotifyingHost(normalised); }
    float raw(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }

    // One block of `channels` (each the same length), processed in place; returns the block.
    template <typename Sample>
    juce::AudioBuffer<Sample> process(const std::vector<std::vector<double>>& channels)
    {
        const int n = static_cast<int>(channels[0].size());
        juce::AudioBuffer<Sample> buffer(static_cast<int>(channels.size()), n);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, static_cast<Sample>(channels[static_cast<size_t>(c)][static_cast<size_t>(i)]));
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
        return buffer;
    }

    QuorvelUtilityProcessor processor;
};

inline std::vector<double> constant(int n, double value)
{
    return std::vector<double>(static_cast<size_t>(n), value);
}

} // namespace utilitytest
