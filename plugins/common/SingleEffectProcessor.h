#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What the six single-effect processors share: identity, the standard overrides, the saved
// state (the parameter tree under the module's state tag) and the bus layouts they accept.
// Each module adds its parameter table, its own prepare steps, its block routine and its editor.
class SingleEffectProcessor : public juce::AudioProcessor
{
public:
    struct Identity
    {
        const char* name;      // what hosts list, "Quorvel Limit"
        const char* stateTag;  // root tag of the saved XML, "QuorvelLimit"
        bool sideChain;        // a "Sidechain" input bus (stereo, off by default)
    };

    ~SingleEffectProcessor() override;

    const juce::String getName() const override { return moduleIdentity.name; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    bool hasEditor() const override { return true; }

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Main input and output each mono or stereo, never fewer output than input channels; with
    // a side chain, its bus disabled, mono or stereo.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState parameters;

protected:
    SingleEffectProcessor(const Identity& identity, juce::AudioProcessorValueTreeState::ParameterLayout layout);

private:
    static BusesProperties busesFor(bool sideChain);

    const Identity moduleIdentity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SingleEffectProcessor)
};

// One parameter of the charge, glue, limit and clip tables: 0..1 with no snapping, ID version 1.
void addParameter(juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
                  float defaultValue);

// Whether `layouts` is a mono-or-stereo main pair (and, with `sideChain`, an acceptable side chain).
bool isMonoOrStereoLayout(const juce::AudioProcessor::BusesLayout& layouts, bool sideChain);
