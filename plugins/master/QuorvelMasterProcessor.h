#pragma once

#include "AlignedBypass.h"
#include "ChainSettings.h"
#include "LoudnessProfile.h"
#include "MasterChain.h"
#include "MeterSnapshot.h"
#include "RawParameterValues.h"
#include "SequenceLock.h"
#include "TripleBuffer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Quorvel Master: the mastering chain as a plug-in, with 31 host parameters, the learn
// hand-over from the audio thread to the parameters, and meter publication for the editor.
class QuorvelMasterProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorParameter::Listener,
                               public juce::Timer
{
public:
    static constexpr int numParameters = 31;
    // Indexes of parameters the processor treats specially.
    static constexpr int numSettingParameters = numModuleSettings;  // 0..22 mirror ChainSettings
    static constexpr int pushIndex = 23;
    static constexpr int firstBypassIndex = 24;
    static constexpr int profileIndex = 29;
    static constexpr int learnIndex = 30;

    QuorvelMasterProcessor();
    ~QuorvelMasterProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static const std::array<const char*, numParameters>& parameterIds();
    // The bypass parameter of a module card: 0 stage ... 4 limit (any other value: limit).
    static int bypassParameterIndex(int module);

    const juce::String getName() const override { return "Quorvel Master"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    // While the host bypasses it the chain keeps running, and its input leaves delayed by the
    // latency the module reports.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void timerCallback() override;

    // For the editor (any thread / message thread).
    LearnStatus getLearnStatus() const;
    MeterSnapshot readMeters() const;

    ChainSettings readSettingsFromParameters() const;

    juce::AudioProcessorValueTreeState parameters;

private:
    template <typename Sample>
    void processBlockImpl(juce::AudioBuffer<Sample>& buffer);
    void pushParametersToChain();
    void startLearnIfRequested();
    void advanceLearn(int numSamples);
    void publishMeters();
    void applyLearnedToParameters();
    void writeParameter(int index, float value);
    LoudnessProfile selectedProfile() const;
    // The parameter's plain value, or its default when the value is not finite.
    float readParameter(int index) const;

    MasterChain chain;
    double hostSampleRate = 48000.0;
    RawParameterValues rawValues;
    std::array<float, numParameters> lastPushedValues {};
    bool lastPushedValid = false;
    std::vector<double> scratchLeft, scratchRight;
    AlignedBypass alignedBypass;

    // Learn request and hand-over (audio thread -> message thread).
    std::atomic<bool> learnRequested { false };
    // Raised while a restored state replaces the parameters: a saved "learn" of 1 must not
    // count as a click, even if audio runs in between.
    std::atomic<bool> restoringState { false };
    std::int64_t samplesListened = 0;
    // Learns the timer has written into the parameters, by TripleBuffer's published count.
    std::atomic<std::uint32_t> learnedSettingsApplied { 0 };
    std::atomic<int> uiLearnState { static_cast<int>(LearnState::idle) };
    std::atomic<double> learnProgress { 0.0 };
    TripleBuffer<ChainSettings> learnedSettings;
    std::atomic<bool> pushReady { false };
    std::atomic<double> learnedPushDb { 0.0 };

    // Meter publication (audio thread -> editor).
    SequenceLock<7> meters;
    std::array<std::atomic<double>, 4> measuredLevels;
    std::int64_t samplesUntilMeterPublish = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuorvelMasterProcessor)
};
