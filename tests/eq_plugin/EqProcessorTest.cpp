// The equaliser's processor driven in process as a host drives it: its parameter table, the
// values it hands the effect, its channel mapping and the analyser queue the editor reads.

#include "QuorvelEqProcessor.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace eq = fx::QuorvelEq;

using Layout = juce::AudioProcessor::BusesLayout;

// Builds a layout with one input bus and one output bus. This is the shape that
// checkBusesLayoutSupported and setBusesLayout take in these tests.
Layout layoutOf(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    Layout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

// Writes a normalised 0..1 value through the host-notifying path, as an automation write would. A
// missing id fails the test through ASSERT_NE, which returns only from this helper, so the caller
// carries on.
void setNormalised(QuorvelEqProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(value);
}

// A buffer of `channels` channels whose channel c holds a noise of its own.
juce::AudioBuffer<float> noiseBuffer(int channels, int numSamples, std::uint32_t seed)
{
    juce::AudioBuffer<float> buffer(channels, numSamples);
    for (int c = 0; c < channels; ++c)
    {
        // Each channel gets the seed plus its index, so the channels carry different noise and any
        // channel mix-up shows in exact comparisons.
        const auto noise = testkit::whiteNoise(numSamples, 0.5, seed + static_cast<std::uint32_t>(c));
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(c, i, static_cast<float>(noise[static_cast<size_t>(i)]));
    }
    return buffer;
}

void process(QuorvelEqProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    // processBlock needs a MIDI buffer, and an empty one is enough here.
    p.processBlock(buffer, midi);
}

// Everything the queue holds, oldest first.
std::vector<float> drainQueue(QuorvelEqProcessor& p)
{
    // The buffer is sized past analyserCapacity so that one read can take everything queued. The
    // queue tests show it holds at most 16383 samples.
    std::vector<float> all(QuorvelEqProcessor::analyserCapacity + 10);
    const int n = p.readAnalyserSamples(all.data(), static_cast<int>(all.size()));
    // Trims the vector to the count actually read, so an empty queue gives an empty vector.
    all.resize(static_cast<size_t>(n));
    return all;
}

float stereoMix(float left, float right)
{
    // The queue tests compare against this value with exact equality, so the rounding order
    // matters: sum and halve in double, then round to float once.
    return static_cast<float>((static_cast<double>(left) + static_cast<double>(right)) / 2.0);
}
} // namespace

TEST(EqProcessor, ParameterTableIdsKindsAndBandDefaults)
{
    QuorvelEqProcessor p;
    const auto& parameters = p.getParameters();
    // There are 8 bands of 5 parameters plus one output, giving 41. Band b's parameters sit at
    // indices 5b to 5b+4 in the order type, freq, gain, q, on.
    ASSERT_EQ(parameters.size(), 41);

    // These are choice indices into `choices`: band 1 is Low Cut, band 2 Low Shelf, bands 3 to 6
    // Bell, band 7 High Shelf and band 8 High Cut.
    const int types[8] = { 3, 1, 0, 0, 0, 0, 2, 4 };
    const double frequencies[8] = { 40, 120, 350, 900, 2500, 6000, 10000, 16000 };
    const bool on[8] = { false, false, true, true, true, true, false, false };
    const juce::StringArray choices { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch" };

    for (int b = 0; b < 8; ++b)
    {
        const juce::String n(b + 1);
        auto* type = dynamic_cast<juce::AudioParameterChoice*>(parameters[5 * b]);
        auto* freq = dynamic_cast<juce::AudioParameterFloat*>(parameters[5 * b + 1]);
        auto* gain = dynamic_cast<juce::AudioParameterFloat*>(parameters[5 * b + 2]);
        auto* q = dynamic_cast<juce::AudioParameterFloat*>(parameters[5 * b + 3]);
        auto* onSwitch = dynamic_cast<juce::AudioParameterBool*>(parameters[5 * b + 4]);
        ASSERT_TRUE(type && freq && gain && q && onSwitch) << "band " << n;

        EXPECT_EQ(type->paramID, "b" + n + "_type");
        EXPECT_EQ(type->name, "Band " + n + " Type");
        EXPECT_EQ(type->choices, choices);
        EXPECT_EQ(type->getIndex(), types[b]);
        EXPECT_EQ(freq->paramID, "b" + n + "_freq");
        EXPECT_EQ(freq->name, "Band " + n + " Freq");
        // The frequency is stored as a normalised float, so the check uses a relative tolerance of
        // one part per million rather than equality.
        EXPECT_NEAR(eq::frequencyFromNormalised(freq->get()), frequencies[b], frequencies[b] * 1e-6);
        EXPECT_EQ(gain->paramID, "b" + n + "_gain");
        EXPECT_EQ(gain->name, "Band " + n + " Gain");
        // A normalised gain of 0.5 is 0 dB. The gain test below reads 0.0 as -15 dB.
        EXPECT_EQ(gain->get(), 0.5f);
        EXPECT_EQ(q->paramID, "b" + n + "_q");
        EXPECT_EQ(q->name, "Band " + n + " Q");
        EXPECT_EQ(q->get(), 0.4f);
        EXPECT_EQ(onSwitch->paramID, "b" + n + "_on");
        EXPECT_EQ(onSwitch->name, "Band " + n + " On");
        EXPECT_EQ(onSwitch->get(), on[b]);
        // Freq, gain and q are linear 0..1 ranges with no step and no skew. The host therefore
        // sees exactly the normalised values the effect uses.
        for (auto* f : { freq, gain, q })
        {
            EXPECT_EQ(f->range.start, 0.0f);
            EXPECT_EQ(f->range.end, 1.0f);
            EXPECT_EQ(f->range.interval, 0.0f);
            EXPECT_EQ(f->range.skew, 1.0f);
        }
        // The processor's defaults are the effect's own.
        eq::QuorvelEq effect;
        // The tolerance is zero, so the processor's frequency default must equal the effect's own
        // default bit for bit.
        EXPECT_NEAR(effect.getParameterValue(5 * b + 1), freq->get(), 0.0f);
        // The effect takes a type as index / 5. For example, band 1's Low Cut (index 3) is 0.6 and
        // band 8's High Cut (index 4) is 0.8.
        EXPECT_NEAR(effect.getParameterValue(5 * b), 0.2f * static_cast<float>(types[b]), 1e-7f);
    }
    // The output parameter follows the 40 band parameters as the last entry, index 40.
    auto* output = dynamic_cast<juce::AudioParameterFloat*>(parameters[40]);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->paramID, "output");
    EXPECT_EQ(output->name, "Output");
    EXPECT_EQ(output->get(), 0.5f);
    // Every parameter, band and output alike, is expected to carry version hint 1.
    for (auto* parameter : parameters)
        EXPECT_EQ(dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter)->getVersionHint(), 1);
}

TEST(EqProcessor, IdentityAndBuses)
{
    QuorvelEqProcessor p;
    EXPECT_EQ(p.getName(), "Quorvel EQ");
    EXPECT_EQ(p.getLatencySamples(), 0);
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(p.supportsDoublePrecisionProcessing());
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    // A mono input is accepted with either a mono or a stereo output. Stereo into mono and a 5.1
    // input are refused.
    EXPECT_TRUE(p.checkBusesLayoutSupported(layoutOf(mono, mono)));
    EXPECT_TRUE(p.checkBusesLayoutSupported(layoutOf(mono, stereo)));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layoutOf(stereo, mono)));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layoutOf(juce::AudioChannelSet::create5point1(), stereo)));
}

TEST(EqProcessor, BandHelpers)
{
    QuorvelEqProcessor p;
    // The band argument is zero-based while ids are one-based, so band 0 gives b1 and band 7 gives
    // b8.
    EXPECT_EQ(QuorvelEqProcessor::bandParameterId(0, "freq"), "b1_freq");
    EXPECT_EQ(QuorvelEqProcessor::bandParameterId(7, "on"), "b8_on");
    EXPECT_NE(p.parameters.getParameter(QuorvelEqProcessor::bandParameterId(7, "on")), nullptr);
    const char* const names[] = { "Bell", "LoShelf", "HiShelf", "LoCut", "HiCut", "Notch" };
    for (int t = 0; t < 6; ++t)
        EXPECT_STREQ(QuorvelEqProcessor::bandTypeShortName(t), names[t]);
    // Indices just outside 0..5 on either side fall back to "?".
    EXPECT_STREQ(QuorvelEqProcessor::bandTypeShortName(6), "?");
    EXPECT_STREQ(QuorvelEqProcessor::bandTypeShortName(-1), "?");

    const auto first = p.readBand(0);
    EXPECT_EQ(first.type, 3);
    EXPECT_NEAR(first.frequencyHz, 40.0, 40.0 * 1e-6);  // the default is stored as a float
    EXPECT_EQ(first.gainDb, 0.0);
    // The default normalised q of 0.4 reads back as 0.1 · 180^0.4.
    EXPECT_NEAR(first.q, 0.1 * std::pow(180.0, 0.4), 1e-6);
    EXPECT_FALSE(first.enabled);
    EXPECT_TRUE(p.readBand(2).enabled);

    // A normalised 1.0 selects the last choice, Notch (index 5), and a normalised gain of 0.0
    // reads back as -15 dB.
    setNormalised(p, "b4_type", 1.0f);
    setNormalised(p, "b4_gain", 0.0f);
    setNormalised(p, "b4_on", 0.0f);
    const auto changed = p.readBand(3);
    EXPECT_EQ(changed.type, 5);
    EXPECT_EQ(changed.gainDb, -15.0);
    EXPECT_FALSE(changed.enabled);

    // The published rate is 0 until prepareToPlay runs, and it follows each later call.
    EXPECT_EQ(p.getPublishedSampleRate(), 0.0);
    p.prepareToPlay(44100.0, 256);
    EXPECT_EQ(p.getPublishedSampleRate(), 44100.0);
    p.prepareToPlay(96000.0, 256);
    EXPECT_EQ(p.getPublishedSampleRate(), 96000.0);
}

TEST(EqProcessor, TypeChoicesReachTheEffectAsFifths)
{
    QuorvelEqProcessor p;
    p.prepareToPlay(48000.0, 64);
    auto buffer = noiseBuffer(2, 64, 1);
    const float expected[6] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f };
    auto* type = p.parameters.getParameter("b2_type");
    for (int t = 0; t < 6; ++t)
    {
        // convertTo0to1 turns choice index t into the choice's normalised value. Band 2's type is
        // effect index 5, which must then read exactly t / 5.
        type->setValueNotifyingHost(type->convertTo0to1(static_cast<float>(t)));
        process(p, buffer);
        EXPECT_EQ(p.effectParameterValue(5), expected[t]) << t;
    }
    // Every other value arrives unchanged, the switch as 0 or 1.
    setNormalised(p, "b2_freq", 0.3f);
    setNormalised(p, "b2_on", 1.0f);
    setNormalised(p, "output", 0.25f);
    process(p, buffer);
    // Effect index 6 is b2_freq, index 9 is b2_on and index 40 is output, each passed through
    // unchanged.
    EXPECT_EQ(p.effectParameterValue(6), 0.3f);
    EXPECT_EQ(p.effectParameterValue(9), 1.0f);
    EXPECT_EQ(p.effectParameterValue(40), 0.25f);
}

TEST(EqProcessor, NonFiniteParameterValueReachesTheEffectAsItsDefault)
{
    QuorvelEqProcessor p;
    p.prepareToPlay(48000.0, 256);
    // A value written straight into the tree, as a careless host or a broken chunk can leave it.
    for (const char* id : { "b3_gain", "b3_q", "b3_freq", "output" })
        p.parameters.getRawParameterValue(id)->store(std::numeric_limits<float>::quiet_NaN());
    p.parameters.getRawParameterValue("b3_type")->store(std::numeric_limits<float>::infinity());

    auto buffer = noiseBuffer(2, 256, 7);
    const auto input = buffer;
    process(p, buffer);
    // Effect index 10 is b3_type. The infinity arrives as 0.0, which is Bell, the band's default
    // index. Indices 12, 13 and 40 fall back to 0.5, 0.4 and 0.5.
    EXPECT_EQ(p.effectParameterValue(10), 0.0f);
    EXPECT_EQ(p.effectParameterValue(12), 0.5f);
    EXPECT_EQ(p.effectParameterValue(13), 0.4f);
    EXPECT_EQ(p.effectParameterValue(40), 0.5f);
    // Still the transparent default, and it keeps working when the values are sane again.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(buffer.getSample(c, i), input.getSample(c, i), 1e-6f);
    setNormalised(p, "b3_gain", 1.0f);
    setNormalised(p, "b3_q", 0.4f);
    // Here log(50)/log(1000) is about 0.566 as a normalised frequency.
    setNormalised(p, "b3_freq", static_cast<float>(std::log(50.0) / std::log(1000.0)));  // 1 kHz
    setNormalised(p, "output", 0.5f);
    // At 48 kHz, 4800 samples are 0.1 s, or 100 cycles of the 1 kHz tone.
    auto tone = juce::AudioBuffer<float>(2, 4800);
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample(c, i, 0.1f * std::sin(2.0f * juce::MathConstants<float>::pi * 1000.0f * i / 48000.0f));
    process(p, tone);
    EXPECT_TRUE(std::isfinite(tone.getMagnitude(0, 4800)));
    // The +15 dB bell at work on its centre frequency (5.6 times, less the first cycles).
    EXPECT_GT(tone.getMagnitude(0, 4800), 0.1f * 5.0f);
}

TEST(EqProcessor, FreshInstanceIsTransparentInBothPrecisions)
{
    QuorvelEqProcessor p;
    p.prepareToPlay(48000.0, 512);
    auto f = noiseBuffer(2, 512, 3);
    const auto input = f;
    process(p, f);
    juce::AudioBuffer<double> d(2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            d.setSample(c, i, input.getSample(c, i));
    juce::MidiBuffer midi;
    // The same instance continues on the double-precision path, so both precisions must pass the
    // signal through unchanged.
    p.processBlock(d, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
        {
            // Bells at 0 dB design to b0 = 1 and a1 = b1, a2 = b2: every section passes samples unchanged.
            ASSERT_EQ(f.getSample(c, i), input.getSample(c, i));
            ASSERT_EQ(d.getSample(c, i), static_cast<double>(input.getSample(c, i)));
        }
}

TEST(EqProcessor, QueueWithoutReaderKeepsTheFirstSamplesInOrder)
{
    QuorvelEqProcessor p;
    p.prepareToPlay(48000.0, 500);
    // No reader runs during these 20000 samples, so the queue fills and everything after its
    // 16383rd sample is lost.
    setNormalised(p, "output", 1.0f);  // +12 dB: the queue carries the processed signal
    std::vector<float> mixed;
    for (int block = 0; block < 40; ++block)  // 20000 samples
    {
        auto buffer = noiseBuffer(2, 500, 100u + static_cast<std::uint32_t>(block));
        process(p, buffer);
        for (int i = 0; i < 500; ++i)
            mixed.push_back(stereoMix(buffer.getSample(0, i), buffer.getSample(1, i)));
    }

    // A reader taking 2048 at a time receives the oldest samples first.
    std::vector<float> read;
    std::vector<float> chunk(2048);
    // The reader keeps reading in chunks of 2048 until a read returns 0. A partial chunk
    // contributes only its first n samples.
    for (int n; (n = p.readAnalyserSamples(chunk.data(), 2048)) > 0;)
        read.insert(read.end(), chunk.begin(), chunk.begin() + n);
    // Only the first 16383 of the 20000 mixed samples survive, in order.
    ASSERT_EQ(read.size(), 16383u);
    for (size_t i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i], mixed[i]) << i;
    EXPECT_EQ(p.readAnalyserSamples(chunk.data(), 2048), 0);
    // A zero or negative request returns 0 and reads nothing.
    EXPECT_EQ(p.readAnalyserSamples(chunk.data(), 0), 0);
    EXPECT_EQ(p.readAnalyserSamples(chunk.data(), -5), 0);
}

TEST(EqProcessor, FullQueueDropsTheNewestSamplesOfABlock)
{
    QuorvelEqProcessor p;
    p.prepareToPlay(48000.0, 512);
    std::vector<float> mixed;
    auto run = [&](int numSamples, std::uint32_t seed) {
        auto buffer = noiseBuffer(2, numSamples, seed);
        process(p, buffer);
        for (int i = 0; i < numSamples; ++i)
            mixed.push_back(stereoMix(buffer.getSample(0, i), buffer.getSample(1, i)));
    };
    for (int block = 0; block < 4; ++block)
        run(4071, 10u + static_cast<std::uint32_t>(block));  // 16284 queued
    // Only the first 99 samples of this 512-sample block fit. The remaining 413, the newest, are
    // dropped while the older contents stay.
    run(512, 99);
    const auto queued = drainQueue(p);
    ASSERT_EQ(queued.size(), 16383u);
    for (size_t i = 0; i < queued.size(); ++i)
        ASSERT_EQ(queued[i], mixed[i]) << i;  // 16284 + the first 99 of the last block
}

TEST(EqProcessor, QueueAfterPartialReadsWrapsAroundInOrder)
{
    QuorvelEqProcessor p;
    p.prepareToPlay(48000.0, 1000);
    std::vector<float> mixed, read(3000);
    size_t consumed = 0;
    // Each block writes 1000 samples and reads 900, so the backlog grows by 100 per block to 4000.
    // The queue never fills, yet the 40000 samples written wrap its storage more than twice.
    for (int block = 0; block < 40; ++block)
    {
        auto buffer = noiseBuffer(2, 1000, 500u + static_cast<std::uint32_t>(block));
        process(p, buffer);
        for (int i = 0; i < 1000; ++i)
            mixed.push_back(stereoMix(buffer.getSample(0, i), buffer.getSample(1, i)));
        const int n = p.readAnalyserSamples(read.data(), 900);
        // At least 1000 samples are pending before each read, so every request for 900 is met in
        // full.
        ASSERT_EQ(n, 900);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(read[static_cast<size_t>(i)], mixed[consumed + static_cast<size_t>(i)]);
        consumed += static_cast<size_t>(n);
    }
}

TEST(EqProcessor, MonoInputFeedsChannelZero)
{
    QuorvelEqProcessor p;
    ASSERT_TRUE(p.setBusesLayout(layoutOf(juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    p.prepareToPlay(48000.0, 256);
    // A gain of 0.9 makes the output differ from the input. The exact match below therefore shows
    // that the queue carries the processed channel 0.
    setNormalised(p, "b3_gain", 0.9f);
    auto buffer = noiseBuffer(1, 256, 5);
    process(p, buffer);
    const auto queued = drainQueue(p);
    ASSERT_EQ(queued.size(), 256u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(queued[static_cast<size_t>(i)], buffer.getSample(0, i));
}

TEST(EqProcessor, MonoInputIsEqualisedLikeEitherStereoChannel)
{
    // Reference: the same settings on a stereo instance with the same signal on both sides.
    auto configure = [](QuorvelEqProcessor& p) {
        p.prepareToPlay(48000.0, 256);
        // b4 gets a gain boost, and b1, a Low Cut by default, is switched on at a normalised
        // frequency of 0.3, so both filters shape the result.
        setNormalised(p, "b4_gain", 0.95f);
        setNormalised(p, "b1_on", 1.0f);
        setNormalised(p, "b1_freq", 0.3f);
    };
    QuorvelEqProcessor stereo, monoMono, monoStereo;
    ASSERT_TRUE(monoMono.setBusesLayout(layoutOf(juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    ASSERT_TRUE(monoStereo.setBusesLayout(layoutOf(juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    for (auto* p : { &stereo, &monoMono, &monoStereo })
        configure(*p);

    for (int block = 0; block < 4; ++block)
    {
        const auto source = noiseBuffer(1, 256, 40u + static_cast<std::uint32_t>(block));
        juce::AudioBuffer<float> s(2, 256), mm(1, 256), ms(2, 256);
        for (int c = 0; c < 2; ++c)
            s.copyFrom(c, 0, source, 0, 0, 256);
        mm.copyFrom(0, 0, source, 0, 0, 256);
        ms.copyFrom(0, 0, source, 0, 0, 256);
        // What a host leaves in the output-only channel: nothing meaningful.
        for (int i = 0; i < 256; ++i)
            ms.setSample(1, i, 0.75f);
        process(stereo, s);
        process(monoMono, mm);
        process(monoStereo, ms);
        for (int i = 0; i < 256; ++i)
        {
            // With identical input on both sides, the stereo reference's channels must come out
            // equal.
            ASSERT_EQ(s.getSample(0, i), s.getSample(1, i));
            ASSERT_EQ(mm.getSample(0, i), s.getSample(0, i)) << i;
            ASSERT_EQ(ms.getSample(0, i), s.getSample(0, i)) << i;
            // Channel 1 of a mono-to-stereo instance carries the equalised signal too.
            ASSERT_EQ(ms.getSample(1, i), s.getSample(1, i)) << i;
        }
    }
    // The analyser of a mono input takes channel 0 only.
    EXPECT_EQ(drainQueue(monoStereo).size(), 1024u);
}
