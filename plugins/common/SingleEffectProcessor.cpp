/*
 * Sets up what every single-effect processor shares. The buses are built from the identity's
 * side-chain flag before the parameter tree exists, the saved state goes through the
 * parameter-state helpers, and the layout test is also a free function that takes the side-chain
 * flag. It also provides a helper that adds one 0..1 float parameter to a layout.
 */
#include "SingleEffectProcessor.h"

#include "ParameterState.h"

namespace
{
bool isMonoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

juce::AudioProcessor::BusesProperties SingleEffectProcessor::busesFor(bool sideChain)
{
    // The third argument says whether the bus starts enabled: the main pair starts on and the side
    // chain off.
    auto buses = BusesProperties().withInput("Input", juce::AudioChannelSet::stereo(), true);
    if (sideChain)
        buses = buses.withInput("Sidechain", juce::AudioChannelSet::stereo(), false);
    return buses.withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

// busesFor is static because it runs in the base-class initializer, before any member exists.
SingleEffectProcessor::SingleEffectProcessor(const Identity& id, juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor(busesFor(id.sideChain)),
      parameters(*this, nullptr, juce::Identifier(id.stateTag), std::move(layout)),
      moduleIdentity(id)
{
}

SingleEffectProcessor::~SingleEffectProcessor() = default;

void SingleEffectProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    quorvel::saveParameterState(parameters, destData);
}

void SingleEffectProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    quorvel::restoreParameterState(parameters, data, sizeInBytes);
}

bool SingleEffectProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return isMonoOrStereoLayout(layouts, moduleIdentity.sideChain);
}

bool isMonoOrStereoLayout(const juce::AudioProcessor::BusesLayout& layouts, bool sideChain)
{
    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;
    const auto& in = layouts.inputBuses.getReference(0);
    const auto& out = layouts.outputBuses.getReference(0);
    // Output must have at least as many channels as input: mono in with stereo out passes, stereo
    // in with mono out fails.
    if (! isMonoOrStereo(in) || ! isMonoOrStereo(out) || out.size() < in.size())
        return false;
    if (layouts.inputBuses.size() > 1)
    {
        // A second input is allowed only for a module with a side chain; a disabled side-chain bus
        // passes whatever its channel set.
        if (! sideChain)
            return false;
        const auto& side = layouts.inputBuses.getReference(1);
        if (! side.isDisabled() && ! isMonoOrStereo(side))
            return false;
    }
    // A third input bus or a second output bus is rejected.
    return layouts.inputBuses.size() <= 2 && layouts.outputBuses.size() == 1;
}

void addParameter(juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
                  float defaultValue)
{
    // A range of 0..1 with no interval, so the value is continuous.
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, 1 }, name,
                                                           juce::NormalisableRange<float>(0.0f, 1.0f), defaultValue));
}
