#pragma once

// The charge and glue processors driven in process, as their host would drive them.

#include "QuorvelChargeProcessor.h"
#include "QuorvelGlueProcessor.h"
#include "QuorvelCharge.h"
#include "QuorvelGlue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace compressortest
{
// One of the two modules, made fresh for each case.
struct Module
{
    const char* name;
    std::function<std::unique_ptr<ScratchEffectProcessor>()> make;
    // A setting that compresses a loud signal on the main input.
    std::vector<std::pair<const char*, float>> compressing;
    // The module's effect class alone.
    std::function<std::unique_ptr<EffectBase>()> makeEffect;
    // Whether prepare and reset clear the effect's state (Glue's has no reset).
    bool clearsOnPrepare;
};

inline const std::vector<Module>& modules()
{
    static const std::vector<Module> all {
        { "Quorvel Charge", [] { return std::make_unique<QuorvelChargeProcessor>(); }, { { "compression", 0.7f } },
          [] { return std::make_unique<fx::QuorvelCharge::QuorvelCharge>(); }, true },
        { "Quorvel Glue", [] { return std::make_unique<QuorvelGlueProcessor>(); }, {},
          [] { return std::make_unique<fx::QuorvelGlue::QuorvelGlue>(); }, false },
    };
    return all;
}

inline void setValue(juce::AudioProcessorValueTreeState& parameters, const char* id, float normalised)
{
    auto* p = parameters.getParameter(id);
    ASSERT_NE(p, nullptr) << id;
    p->setValueNotifyingHost(normalised);
}

inline void applySettings(ScratchEffectProcessor& p, const std::vector<std::pair<const char*, float>>& settings)
{
    for (const auto& [id, value] : settings)
        setValue(p.parameters, id, value);
}

// A sine on every channel of a block buffer, phase-continuous across blocks.
struct Tone
{
    double frequency = 1000.0;
    double amplitude = 0.5;
    double rate = 48000.0;
    long long position = 0;

    template <typename Sample>
    void fill(juce::AudioBuffer<Sample>& buffer, int channel)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(channel, i,
                             static_cast<Sample>(amplitude * std::sin(0.3 + 2.0 * 3.14159265358979323846 * frequency
                                                                               * static_cast<double>(position + i) / rate)));
    }
};

// Runs `blocks` blocks of a stereo tone through the processor in double precision; calls
// `afterBlock` with the block index and the processed buffer.
inline void runTone(ScratchEffectProcessor& p, Tone tone, int blocks, int blockSize,
                    const std::function<void(int, const juce::AudioBuffer<double>&)>& afterBlock = {})
{
    juce::AudioBuffer<double> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        tone.fill(buffer, 0);
        tone.fill(buffer, 1);
        tone.position += blockSize;
        p.processBlock(buffer, midi);
        if (afterBlock)
            afterBlock(b, buffer);
    }
}
} // namespace compressortest
