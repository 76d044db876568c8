/*
 * Runs one effect object as a plug-in. At the start of each block the table's raw parameter values
 * are pushed to the effect in index order. The host buffer's channels are then mapped onto the
 * effect's input and output pointers, and a block longer than the prepared size goes in pieces.
 * Optional hooks supply the state reset, the latency and the meter reading. With a latency hook,
 * bypass goes through AlignedBypass, which needs each processed block remembered before it is
 * changed in place. Float and double blocks share one template, each with its own scratch buffers.
 */
#include "ScratchEffectProcessor.h"

#include <cmath>
#include <type_traits>

ScratchEffectProcessor::ScratchEffectProcessor(const Identity& moduleId, const std::vector<EffectParameter>& table,
                                               std::unique_ptr<EffectBase> effectToUse, EffectHooks hooks)
    : SingleEffectProcessor(moduleId, createParameterLayout(table)),
      effect(std::move(effectToUse)),
      parameterTable(table),
      rawValues(*this, parameters),
      effectHooks(hooks),
      withSideChain(moduleId.sideChain)
{
}

ScratchEffectProcessor::~ScratchEffectProcessor()
{
    doubleScratch.free();
    floatScratch.free();
    effect.reset();
}

void ScratchEffectProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // At least one, so the piece loop always advances.
    preparedBlockSize = juce::jmax(1, maximumExpectedSamplesPerBlock);
    floatScratch.allocate(preparedBlockSize, withSideChain);
    doubleScratch.allocate(preparedBlockSize, withSideChain);
    // Scratch is sized even without an effect.
    if (effect == nullptr)
        return;
    effect->sampleRate = static_cast<float>(sampleRate);
    // The reset runs after the sample rate is set, and the latency is asked only after the reset.
    reset();
    if (effectHooks.latencySamples != nullptr)
    {
        setLatencySamples(effectHooks.latencySamples(*effect));
        // The bypass history is sized from the latency just reported, so the two always agree.
        alignedBypass.prepare(getLatencySamples(), preparedBlockSize);
    }
}

void ScratchEffectProcessor::reset()
{
    if (effect != nullptr && effectHooks.resetState != nullptr)
        effectHooks.resetState(*effect);
    // The history is silenced with the effect, so a bypass right after a reset plays silence
    // rather than older input.
    alignedBypass.clear();
}

double ScratchEffectProcessor::getMeterValue() const
{
    return effect != nullptr && effectHooks.meterValue != nullptr ? effectHooks.meterValue(*effect) : 0.0;
}

void ScratchEffectProcessor::releaseResources()
{
    floatScratch.free();
    doubleScratch.free();
    alignedBypass.release();
    // With no prepared size a whole block is one piece, and the missing scratch makes
    // processBlockImpl skip blocks that need it.
    preparedBlockSize = 0;
}

void ScratchEffectProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Taken before processing, since the effect overwrites the input in place.
    alignedBypass.remember(buffer, getMainBusNumInputChannels());
    processBlockImpl(buffer, floatScratch);
}

void ScratchEffectProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    alignedBypass.remember(buffer, getMainBusNumInputChannels());
    processBlockImpl(buffer, doubleScratch);
}

void ScratchEffectProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBypassedImpl(buffer, midi, floatScratch);
}

void ScratchEffectProcessor::processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processBypassedImpl(buffer, midi, doubleScratch);
}

template <typename Sample>
void ScratchEffectProcessor::processBypassedImpl(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi,
                                                 ScratchBuffers<Sample>& scratch)
{
    if (effectHooks.latencySamples == nullptr)
    {
        // Without latency the framework's straight copy stays in time.
        AudioProcessor::processBlockBypassed(buffer, midi);
        return;
    }
    // Bypassed pieces still run the effect, but the history is written by AlignedBypass itself
    // rather than by remember.
    alignedBypass.processBypassed(buffer, getMainBusNumInputChannels(), getMainBusNumOutputChannels(),
                                  [this, &scratch](juce::AudioBuffer<Sample>& piece) { processBlockImpl(piece, scratch); });
}

void ScratchEffectProcessor::pushParameters()
{
    for (int i = 0; i < rawValues.size(); ++i)
        effect->setParameterValue(i, rawValues.read(i));
}

template <typename Sample>
void ScratchEffectProcessor::processBlockImpl(juce::AudioBuffer<Sample>& buffer, ScratchBuffers<Sample>& scratch)
{
    juce::ScopedNoDenormals noDenormals;
    if (effect == nullptr)
        return;
    // Pushed before the bus checks, so even a block that is then skipped updates the effect.
    pushParameters();

    const auto* inputBus = getBus(true, 0);
    const auto* outputBus = getBus(false, 0);
    if (inputBus == nullptr || outputBus == nullptr)
        return;
    const int inputChannels = inputBus->getNumberOfChannels();
    const int outputChannels = outputBus->getNumberOfChannels();
    // The buffer must hold every main channel the pointers below will take.
    if (inputChannels == 0 || buffer.getNumChannels() < juce::jmax(inputChannels, outputChannels))
        return;

    // The side chain: the bus's own channels, or silence when it is disabled or absent.
    int sideLeft = -1, sideRight = -1;
    if (withSideChain)
    {
        const auto* sideBus = getBus(true, 1);
        const int sideChannels = sideBus != nullptr && sideBus->isEnabled() ? sideBus->getNumberOfChannels() : 0;
        if (sideChannels > 0)
        {
            sideLeft = getChannelIndexInProcessBlockBuffer(true, 1, 0);
            // A mono side chain feeds both side inputs.
            sideRight = sideChannels > 1 ? sideLeft + 1 : sideLeft;
            if (sideRight >= buffer.getNumChannels())
                return;
        }
        else if (scratch.silence == nullptr)
        {
            // The side chain is disabled and no silence has been allocated (unprepared), so the
            // block is skipped.
            return;
        }
    }
    const bool needsMono = inputChannels == 1 || outputChannels == 1;
    if (needsMono && scratch.mono == nullptr)
        return;

    const int numSamples = buffer.getNumSamples();
    // Never hand the effect more than the scratch holds: a longer block goes in pieces.
    const int piece = preparedBlockSize > 0 ? preparedBlockSize : juce::jmax(numSamples, 0);
    int offset = 0;
    do
    {
        const int n = juce::jmin(piece, numSamples - offset);
        if (inputChannels == 1 && n > 0)
            scratch.mono->copyFrom(0, 0, buffer, 0, offset, n);

        // The offset is added here, not asked of the buffer: an empty block (hosts send them to
        // hand over parameter changes) has no sample 0 to point at, yet still reaches the effect.
        auto blockChannel = [&buffer, offset](int channel) { return buffer.getWritePointer(channel) + offset; };
        Sample* monoChannel = needsMono ? scratch.mono->getWritePointer(0) : nullptr;
        Sample* inputs[4] {};
        Sample* outputs[2] {};
        inputs[0] = blockChannel(0);
        inputs[1] = inputChannels == 2 ? blockChannel(1) : monoChannel;
        // The effect works in place: its left output overwrites the input's first channel.
        outputs[0] = inputs[0];
        // A mono output sends the right output into scratch, where it is dropped.
        outputs[1] = outputChannels == 2 ? blockChannel(1) : monoChannel;
        if (withSideChain)
        {
            if (sideLeft >= 0)
            {
                inputs[2] = blockChannel(sideLeft);
                inputs[3] = blockChannel(sideRight);
            }
            else
            {
                inputs[2] = scratch.silence->getWritePointer(0);
                inputs[3] = scratch.silence->getWritePointer(1);
            }
        }

        // The sample type picks the effect's entry point at compile time.
        if constexpr (std::is_same_v<Sample, float>)
            effect->processFloatBlock(inputs, outputs, n);
        else
            effect->processDoubleBlock(inputs, outputs, n);
        offset += n;
    } while (offset < numSamples);
}
