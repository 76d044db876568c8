#pragma once

#include "QuorvelEq.h"
#include "RawParameterValues.h"
#include "SingleEffectProcessor.h"

#include <array>
#include <atomic>

// Quorvel EQ: eight parametric bands and an output gain, with a queue of the processed signal
// (mono) for the editor's spectrum analyser. Its block routine needs no scratch buffers: the
// effect runs in place on the host's channels.
class QuorvelEqProcessor : public SingleEffectProcessor
{
public:
    // One band's settings in physical units, as the editor shows them.
    struct BandState
    {
        int type = 0;  // 0 Bell, 1 LoShelf, 2 HiShelf, 3 LoCut, 4 HiCut, 5 Notch
        double frequencyHz = 1000.0;
        double gainDb = 0.0;
        double q = 1.0;
        bool enabled = false;
    };

    static constexpr int analyserCapacity = 16384;  // the queue keeps one slot free: 16383 samples

    QuorvelEqProcessor();
    ~QuorvelEqProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    juce::AudioProcessorEditor* createEditor() override;

    // Moves up to `maximum` queued analyser samples, oldest first, into `destination` and
    // returns how many. The queue's only consumer (the editor's graph, message thread).
    int readAnalyserSamples(float* destination, int maximum);

    // Band 0..7 from the parameters' current values (message thread).
    BandState readBand(int band) const;

    // "b" + (band + 1) + "_" + suffix: band 0 with "freq" is "b1_freq".
    static juce::String bandParameterId(int band, const char* suffix);
    // "Bell", "LoShelf", "HiShelf", "LoCut", "HiCut", "Notch"; "?" for any other value.
    static const char* bandTypeShortName(int type);

    // The rate of the last prepareToPlay, 0 before the first.
    double getPublishedSampleRate() const { return publishedSampleRate.load(std::memory_order_relaxed); }

    // What the effect was last given (for tests of the parameter hand-over).
    float effectParameterValue(int index) { return effect.getParameterValue(index); }

private:
    template <typename Sample>
    void processBlockImpl(juce::AudioBuffer<Sample>& buffer);
    void pushParametersToEffect() noexcept;
    template <typename Sample>
    void feedAnalyser(const juce::AudioBuffer<Sample>& buffer, int channelsToMix) noexcept;

    RawParameterValues rawParameterValues;
    juce::AbstractFifo analyserFifo { analyserCapacity };
    std::array<float, analyserCapacity> analyserBuffer {};
    fx::QuorvelEq::QuorvelEq effect;
    std::atomic<double> publishedSampleRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuorvelEqProcessor)
};
