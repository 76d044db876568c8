/*
 * Builds the equaliser's parameter layout from the per-band defaults, hands the raw parameter
 * values to the effect at the start of every block, and runs the effect in place on the host's
 * first two channels. After processing, the audio thread queues a mono mix of the output into a
 * lock-free ring that only readAnalyserSamples drains on the message thread. readBand converts the
 * same raw values into physical units for the editor, and the sample rate is published atomically
 * for the same reader.
 */
#include "QuorvelEqProcessor.h"

#include "QuorvelEqEditor.h"

#include <cmath>

namespace
{
namespace eq = fx::QuorvelEq;

const SingleEffectProcessor::Identity eqIdentity { "Quorvel EQ", "QuorvelEq", false };

struct BandDefault
{
    int type;
    double frequencyMultiple;  // of 20 Hz: 2 gives 40 Hz
    bool on;
};

// The effect's own start-up settings, so a fresh plug-in sounds like a fresh effect.
const BandDefault bandDefaults[eq::numBands] = {
    { eq::lowCutType, 2.0, false },   { eq::lowShelfType, 6.0, false }, { eq::bellType, 17.5, true },
    { eq::bellType, 45.0, true },     { eq::bellType, 125.0, true },    { eq::bellType, 300.0, true },
    { eq::highShelfType, 500.0, false }, { eq::highCutType, 800.0, false },
};

// Every float parameter is a plain 0..1 range at version 1; the effect and readBand apply the real
// mappings, so the host only ever stores normalised values.
std::unique_ptr<juce::AudioParameterFloat> unitFloat(const juce::String& id, const juce::String& name, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, 1 }, name,
                                                       juce::NormalisableRange<float>(0.0f, 1.0f), defaultValue);
}
} // namespace

QuorvelEqProcessor::QuorvelEqProcessor()
    : SingleEffectProcessor(eqIdentity, createParameterLayout()), rawParameterValues(*this, parameters)
{
    // The layout's order (type, freq, gain, q, on per band, then output) must line up with the
    // effect's indices, because pushParametersToEffect reads and writes through the same index.
    jassert(rawParameterValues.size() == eq::numParameters);
}

QuorvelEqProcessor::~QuorvelEqProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout QuorvelEqProcessor::createParameterLayout()
{
    const juce::StringArray typeChoices { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch" };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int b = 0; b < eq::numBands; ++b)
    {
        const auto& d = bandDefaults[b];
        const juce::String name = "Band " + juce::String(b + 1);
        layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { bandParameterId(b, "type"), 1 },
                                                                name + " Type", typeChoices, d.type));
        // Stored as the base-1000 logarithm of the multiple: 2 gives ln 2 / ln 1000 ≈ 0.100 and
        // 800 gives ≈ 0.968.
        layout.add(unitFloat(bandParameterId(b, "freq"), name + " Freq",
                             static_cast<float>(std::log(d.frequencyMultiple) / std::log(1000.0))));
        layout.add(unitFloat(bandParameterId(b, "gain"), name + " Gain", 0.5f));
        layout.add(unitFloat(bandParameterId(b, "q"), name + " Q", 0.4f));
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { bandParameterId(b, "on"), 1 },
                                                              name + " On", d.on));
    }
    layout.add(unitFloat("output", "Output", 0.5f));
    return layout;
}

void QuorvelEqProcessor::prepareToPlay(double sampleRate, int)
{
    effect.sampleRate = static_cast<float>(sampleRate);
    // Atomic because getPublishedSampleRate reads it from the message thread while audio may be
    // running.
    publishedSampleRate.store(sampleRate, std::memory_order_relaxed);
}

void QuorvelEqProcessor::pushParametersToEffect() noexcept
{
    EffectBase& fx = effect;
    for (int b = 0; b < eq::numBands; ++b)
    {
        const int first = eq::parameterIndex(b, eq::typeField);
        // The choice's raw value is its index; the effect reads type k from 0.2 k.
        fx.setParameterValue(first, rawParameterValues.read(first) * 0.2f);
        // The remaining fields, frequency through on, pass unchanged as normalised values, so they
        // must follow the type field contiguously.
        for (int field = eq::frequencyField; field <= eq::onField; ++field)
            fx.setParameterValue(first + field, rawParameterValues.read(first + field));
    }
    fx.setParameterValue(eq::outputIndex, rawParameterValues.read(eq::outputIndex));
}

template <typename Sample>
void QuorvelEqProcessor::processBlockImpl(juce::AudioBuffer<Sample>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    // Pushed before the channel check, so the effect always holds the latest values, even for a
    // block it does not process.
    pushParametersToEffect();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels < 1)
        return;

    const auto* inputBus = getBus(true, 0);
    // With no input bus, stereo input is assumed.
    const int inputChannels = inputBus != nullptr ? inputBus->getNumberOfChannels() : 2;
    const bool stereoInput = inputChannels >= 2 && numChannels >= 2;

    Sample* left = buffer.getWritePointer(0);
    // With one channel, both pointers name channel 0, so the effect reads and writes that single
    // channel through both.
    Sample* right = left;
    if (stereoInput)
        right = buffer.getWritePointer(1);
    else if (numChannels >= 2 && getMainBusNumOutputChannels() >= 2)
    {
        // Mono in, stereo out: channel 1 holds nothing defined on entry. Both outputs carry the
        // equalised input, so the right input is a copy of the left one.
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);
        right = buffer.getWritePointer(1);
    }

    // The same array is both input and output: the effect runs in place.
    Sample* channels[2] = { left, right };
    EffectBase& fx = effect;
    if constexpr (std::is_same_v<Sample, float>)
        fx.processFloatBlock(channels, channels, numSamples);
    else
        fx.processDoubleBlock(channels, channels, numSamples);

    // Mono input was copied to both channels, so channel 0 alone already carries the signal.
    feedAnalyser(buffer, stereoInput ? 2 : 1);
}

template <typename Sample>
void QuorvelEqProcessor::feedAnalyser(const juce::AudioBuffer<Sample>& buffer, int channelsToMix) noexcept
{
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;
    const Sample* first = buffer.getReadPointer(0);
    const Sample* second = channelsToMix >= 2 ? buffer.getReadPointer(1) : nullptr;

    // When the queue is full the newest samples are dropped: what is queued stays in order.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // Grants at most the free space, split across the ring's wrap: 100 samples with the write
    // position at 16350 give 34 at 16350 and 66 at 0.
    analyserFifo.prepareToWrite(numSamples, start1, size1, start2, size2);
    auto mix = [&](int from, int count, int sampleOffset) {
        for (int i = 0; i < count; ++i)
        {
            const int s = sampleOffset + i;
            const double sum = second != nullptr ? static_cast<double>(first[s]) + static_cast<double>(second[s])
                                                 : static_cast<double>(first[s]);
            // Averaged in double, so 0.5 and 0.3 queue 0.4.
            analyserBuffer[static_cast<size_t>(from + i)] = static_cast<float>(sum / channelsToMix);
        }
    };
    mix(start1, size1, 0);
    // The second region continues from block sample size1.
    mix(start2, size2, size1);
    // Only the granted count is published, so the reader never sees unwritten slots.
    analyserFifo.finishedWrite(size1 + size2);
}

void QuorvelEqProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockImpl(buffer);
}

void QuorvelEqProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBlockImpl(buffer);
}

int QuorvelEqProcessor::readAnalyserSamples(float* destination, int maximum)
{
    if (destination == nullptr || maximum <= 0)
        return 0;
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // Returns fewer than `maximum` when less is queued, and two regions when the data wraps.
    analyserFifo.prepareToRead(maximum, start1, size1, start2, size2);
    std::copy_n(analyserBuffer.data() + start1, size1, destination);
    std::copy_n(analyserBuffer.data() + start2, size2, destination + size1);
    analyserFifo.finishedRead(size1 + size2);
    return size1 + size2;
}

QuorvelEqProcessor::BandState QuorvelEqProcessor::readBand(int band) const
{
    BandState s;
    // An out-of-range band returns the BandState defaults: a disabled 1000 Hz Bell at 0 dB with Q
    // 1.
    if (band < 0 || band >= eq::numBands)
        return s;
    // The same finite-or-default values the audio thread uses.
    auto value = [&](int field) { return rawParameterValues.read(eq::parameterIndex(band, field)); };
    // Clamped, then truncated: a raw 5.0 is 5 (Notch), and anything above 5 is also 5.
    s.type = static_cast<int>(juce::jlimit(0.0f, static_cast<float>(eq::numTypes - 1), value(eq::typeField)));
    s.frequencyHz = eq::frequencyFromNormalised(value(eq::frequencyField));
    s.gainDb = eq::gainFromNormalised(value(eq::gainField));
    s.q = eq::qFromNormalised(value(eq::qField));
    s.enabled = value(eq::onField) >= 0.5f;
    return s;
}

juce::String QuorvelEqProcessor::bandParameterId(int band, const char* suffix)
{
    return "b" + juce::String(band + 1) + "_" + suffix;
}

const char* QuorvelEqProcessor::bandTypeShortName(int type)
{
    static const char* const names[eq::numTypes] = { "Bell", "LoShelf", "HiShelf", "LoCut", "HiCut", "Notch" };
    return type >= 0 && type < eq::numTypes ? names[type] : "?";
}

juce::AudioProcessorEditor* QuorvelEqProcessor::createEditor()
{
    return new QuorvelEqEditor(*this);
}
