#pragma once

#include "AlignedBypass.h"
#include "EffectBase.h"
#include "EffectParameterTable.h"
#include "RawParameterValues.h"
#include "ScratchBuffers.h"
#include "SingleEffectProcessor.h"

#include <atomic>
#include <memory>
#include <vector>

// The processor of the charge, glue, limit and clip modules: every parameter pushed into the
// effect at each block, the host's buffer mapped onto the effect's two inputs and outputs
// (plus two side-chain inputs), and one in-place call of the effect per block.
//
// Channel mapping. A mono input is copied into the `mono` scratch, which serves as the right
// input; a mono output sends the right output into that scratch, where it is discarded. The side
// chain reads the side-chain bus (its one channel twice when mono) and the silent scratch
// whenever that bus is disabled or absent, so the detector never hears the output channels.
//
// What differs between the modules' effects, each hook given the module's own effect.
struct EffectHooks
{
    // Clears the processing state, on prepare and on a host reset; null where the effect keeps
    // its state (the glue compressor has no such operation).
    void (*resetState)(EffectBase&) = nullptr;
    // The latency to report once prepared and reset; null for none.
    int (*latencySamples)(EffectBase&) = nullptr;
    // The effect's meter in dB, read on the message thread (a relaxed atomic).
    double (*meterValue)(const EffectBase&) = nullptr;
};

class ScratchEffectProcessor : public SingleEffectProcessor
{
public:
    ~ScratchEffectProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    // A module with latency keeps processing while the host bypasses it and plays its input
    // delayed by that latency; one without keeps the framework's bypass.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    // The effect's meter value in dB for an editor (message thread); 0 without an effect.
    double getMeterValue() const;

    // The module's parameter table, the rows its layout was built from, in the effect's order.
    const std::vector<EffectParameter>& getParameterTable() const { return parameterTable; }

    // Length of the scratch buffers, the longest piece the effect is handed at once (0 until
    // prepared); longer host blocks are processed in pieces of this length.
    int getPreparedBlockSize() const { return preparedBlockSize; }

protected:
    ScratchEffectProcessor(const Identity& moduleId, const std::vector<EffectParameter>& table,
                           std::unique_ptr<EffectBase> effect, EffectHooks hooks);

    std::unique_ptr<EffectBase> effect;

private:
    template <typename Sample>
    void processBlockImpl(juce::AudioBuffer<Sample>& buffer, ScratchBuffers<Sample>& scratch);
    template <typename Sample>
    void processBypassedImpl(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, ScratchBuffers<Sample>& scratch);
    void pushParameters();

    const std::vector<EffectParameter>& parameterTable;
    RawParameterValues rawValues;
    EffectHooks effectHooks;
    bool withSideChain = false;
    int preparedBlockSize = 0;
    ScratchBuffers<float> floatScratch;
    ScratchBuffers<double> doubleScratch;
    AlignedBypass alignedBypass;  // prepared only in a module with latency

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScratchEffectProcessor)
};
