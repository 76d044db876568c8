#pragma once

#include "QuorvelUtility.h"
#include "RawParameterValues.h"
#include "SingleEffectProcessor.h"

// Quorvel Utility: gain, mute, polarity, routing, balance, mid/side width and solo, DC filter
// and bass mono. The effect reads both inputs of a sample before it writes that sample, so it
// runs in place on the host's channels, without scratch buffers, whichever of them alias; its
// filters keep their state for the life of the instance (there is nothing to reset).
class QuorvelUtilityProcessor : public SingleEffectProcessor
{
public:
    QuorvelUtilityProcessor();
    ~QuorvelUtilityProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void reset() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    juce::AudioProcessorEditor* createEditor() override;

private:
    template <typename Sample>
    void processBlockImpl(juce::AudioBuffer<Sample>& buffer);
    void pushParametersToEffect();

    fx::QuorvelUtility::QuorvelUtility effect;
    RawParameterValues rawValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuorvelUtilityProcessor)
};
