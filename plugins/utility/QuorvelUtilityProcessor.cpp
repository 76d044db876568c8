#include "QuorvelUtilityProcessor.h"

#include "QuorvelUtilityEditor.h"

#include <type_traits>

namespace
{
using Utility = fx::QuorvelUtility::QuorvelUtility;

const SingleEffectProcessor::Identity utilityIdentity { "Quorvel Utility", "QuorvelUtility", false };

constexpr const char* ids[Utility::numParameters] = { "gain",  "mute",  "phaseL", "phaseR", "chanmode", "balL",
                                                      "balR",  "width", "mssolo", "dc",     "bassmono", "bassmonofreq" };

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
    auto addBool = [](Layout& layout, int index, const char* name) {
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { ids[index], 1 }, name, false));
    };
    auto addChoice = [](Layout& layout, int index, const char* name, const juce::StringArray& choices) {
        layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { ids[index], 1 }, name, choices, 0));
    };

    // In the effect's index order: the position in the layout is the index the value is pushed to.
    Layout layout;
    addParameter(layout, ids[Utility::gain], "Gain", 0.5f);
    addBool(layout, Utility::mute, "Mute");
    addBool(layout, Utility::phaseLeft, "Phase L");
    addBool(layout, Utility::phaseRight, "Phase R");
    addChoice(layout, Utility::mode, "Channel Mode", { "Stereo", "Swap", "Left", "Right", "Mono" });
    addParameter(layout, ids[Utility::balanceLeft], "Balance L", 0.5f);
    addParameter(layout, ids[Utility::balanceRight], "Balance R", 0.5f);
    addParameter(layout, ids[Utility::width], "Width", 0.25f);
    addChoice(layout, Utility::solo, "M/S Solo", { "Off", "Mid", "Side" });
    addBool(layout, Utility::dcFilter, "DC Filter");
    addBool(layout, Utility::bassMono, "Bass Mono");
    addParameter(layout, ids[Utility::bassMonoFrequency], "Bass Mono Freq", 0.28f);
    return layout;
}

// A choice's raw value is its index; the effect reads index x step and rounds it back.
float pushScale(int index)
{
    if (index == Utility::mode)
        return 0.25f;
    if (index == Utility::solo)
        return 0.5f;
    return 1.0f;
}
} // namespace

QuorvelUtilityProcessor::QuorvelUtilityProcessor()
    : SingleEffectProcessor(utilityIdentity, createParameterLayout()), rawValues(*this, parameters)
{
}

QuorvelUtilityProcessor::~QuorvelUtilityProcessor() = default;

void QuorvelUtilityProcessor::prepareToPlay(double sampleRate, int)
{
    effect.sampleRate = static_cast<float>(sampleRate);
}

void QuorvelUtilityProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockImpl(buffer);
}

void QuorvelUtilityProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBlockImpl(buffer);
}

void QuorvelUtilityProcessor::pushParametersToEffect()
{
    EffectBase& target = effect;
    for (int i = 0; i < rawValues.size(); ++i)
        target.setParameterValue(i, rawValues.read(i) * pushScale(i));
}

template <typename Sample>
void QuorvelUtilityProcessor::processBlockImpl(juce::AudioBuffer<Sample>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    pushParametersToEffect();

    const int inputChannels = getMainBusNumInputChannels();
    const int outputChannels = getMainBusNumOutputChannels();
    if (inputChannels == 0 || buffer.getNumChannels() < juce::jmax(inputChannels, outputChannels))
        return;

    // A mono input feeds both sides of the effect. A stereo output always receives both results,
    // so a mono source leaves as a proper pair (the channel beyond the input holds whatever the
    // host left there otherwise); a mono output keeps the right result, written last. The effect
    // reads both inputs of a sample before it writes that sample, so the aliasing is safe.
    Sample* left = buffer.getWritePointer(0);
    Sample* inputs[2] { left, inputChannels >= 2 ? buffer.getWritePointer(1) : left };
    Sample* outputs[2] { left, outputChannels >= 2 ? buffer.getWritePointer(1) : left };

    EffectBase& target = effect;
    if constexpr (std::is_same_v<Sample, float>)
        target.processFloatBlock(inputs, outputs, buffer.getNumSamples());
    else
        target.processDoubleBlock(inputs, outputs, buffer.getNumSamples());
}

juce::AudioProcessorEditor* QuorvelUtilityProcessor::createEditor()
{
    return new QuorvelUtilityEditor(*this);
}
