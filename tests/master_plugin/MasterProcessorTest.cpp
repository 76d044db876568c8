// The chain-mastering processor driven in process, as its host would: parameters, blocks,
// state chunks, the learn hand-over through the timer, and meter publication.

#include "QuorvelMasterProcessor.h"

#include "Programme.h"
#include "ReferenceLoudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{
// Counts what reaches the host from one parameter: gestures and value changes.
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    // Registers on construction and unregisters on destruction. The tests declare their counters
    // after the processor, so each counter is destroyed, and leaves the listener list, before the
    // parameter it watches.
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }
    // Gesture starts and ends are counted separately, so a write wrapped in one gesture leaves
    // begins and ends at 1 each. changes counts every value write, with or without a gesture.
    int begins = 0, ends = 0, changes = 0;

private:
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    juce::AudioProcessorParameter& parameter;
};

// Returns the ranged parameter so callers can convert between physical units and the normalised
// 0..1 value the host sees.
juce::RangedAudioParameter& param(QuorvelMasterProcessor& p, const char* id)
{
    return *p.parameters.getParameter(id);
}

// Writes the way host automation would: the physical value goes through the parameter's own range
// into 0..1, so skew and steps are honoured. For a linear -24..24 range, 3 dB would become 27/48 =
// 0.5625.
void setPhysical(QuorvelMasterProcessor& p, const char* id, float value)
{
    auto& parameter = param(p, id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

// Reads the tree's raw atomic value in physical units rather than the normalised getValue().
// Expectations can then use dB, percent or choice indices straight from the table.
float physical(QuorvelMasterProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue(id)->load();
}

// Processes a stereo signal in host blocks; returns the output.
testkit::Stereo processAll(QuorvelMasterProcessor& p, const testkit::Stereo& input, int blockSize,
                           const std::function<void(int)>& afterBlock = {})
{
    // The output starts as a copy of the input, so both vectors already have the right length;
    // every sample is overwritten below.
    testkit::Stereo out = input;
    juce::AudioBuffer<double> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int blockIndex = 0;
    // The last block is shorter when the length is not a multiple of the block size. For example,
    // 48000 samples in 10000-sample blocks give four full blocks and one of 8000.
    for (size_t start = 0; start < input.left.size(); start += static_cast<size_t>(blockSize))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blockSize), input.left.size() - start));
        // Resizing without keeping contents, but avoiding reallocation, keeps one allocation for
        // the whole run. All n samples of each channel are written before processing, so stale
        // contents never reach the processor.
        buffer.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample(0, i, input.left[start + static_cast<size_t>(i)]);
            buffer.setSample(1, i, input.right[start + static_cast<size_t>(i)]);
        }
        // The buffer holds doubles, so this drives the processor's double-precision path.
        p.processBlock(buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            out.left[start + static_cast<size_t>(i)] = buffer.getSample(0, i);
            out.right[start + static_cast<size_t>(i)] = buffer.getSample(1, i);
        }
        // Runs between blocks and receives the block index, letting a test read the learn status
        // or call the timer at an exact point in the stream.
        if (afterBlock)
            afterBlock(blockIndex);
        ++blockIndex;
    }
    return out;
}

struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
    int choices;  // 0 for floats, 2 for switches, n for choices
};

// Rows are in the processor's parameter order, so row i is checked against getParameters()[i]. The
// five bypass switches sit at 24 to 28, and "learn" is last, at 30.
const ParameterRow parameterTable[] = {
    { "stage_gain", "Stage Gain", -24, 24, 0, 0 },
    { "stage_width", "Stage Width", 0, 1, 1, 0 },
    { "charge_compression", "Charge Compression", 1, 10, 5.5f, 0 },
    { "charge_attack", "Charge Attack", 1, 10, 4.5f, 0 },
    { "charge_release", "Charge Release", 1, 10, 4, 0 },
    { "charge_saturation", "Charge Saturation", 1, 10, 4.5f, 0 },
    { "charge_satmode", "Charge Sat Mode", 0, 2, 1, 3 },
    { "charge_character", "Charge Character", 1, 10, 6.5f, 0 },
    { "charge_charmode", "Charge Char Mode", 0, 2, 2, 3 },
    { "charge_hp", "Charge Detector HP", 0, 2, 1, 3 },
    { "charge_mix", "Charge Mix", 0, 100, 70, 0 },
    { "tone_low", "Tone Low Shelf", -12, 0, 0, 0 },
    { "tone_presence", "Tone Presence", -6, 6, 0, 0 },
    { "tone_presenceq", "Tone Presence Q", 0.3f, 3, 0.9f, 0 },
    { "tone_high", "Tone High Shelf", 0, 6, 0, 0 },
    { "clip_ceiling", "Clip Ceiling", -24, 0, -1, 0 },
    { "clip_knee", "Clip Knee", 0, 100, 35, 0 },
    { "clip_tilt", "Clip Tilt", 0, 100, 50, 0 },
    { "clip_bias", "Clip Bias", -100, 100, 0, 0 },
    { "limit_ceiling", "Limit Ceiling", -24, 0, -1.5f, 0 },
    { "limit_attack", "Limit Attack", 10, 300, 60, 0 },
    { "limit_release", "Limit Release", 0.25f, 4, 1, 0 },
    { "limit_truepeak", "Limit True Peak", 0, 1, 1, 2 },
    { "push_db", "Push", -24, 24, 0, 0 },
    { "bypass_stage", "Bypass Stage", 0, 1, 0, 2 },
    { "bypass_charge", "Bypass Charge", 0, 1, 0, 2 },
    { "bypass_tone", "Bypass Tone", 0, 1, 0, 2 },
    { "bypass_clip", "Bypass Clip", 0, 1, 0, 2 },
    { "bypass_limit", "Bypass Limit", 0, 1, 0, 2 },
    { "profile", "Profile", 0, 1, 0, 2 },
    { "learn", "Learn", 0, 1, 0, 2 },
};
} // namespace

TEST(MasterProcessor, ParameterTableIdsNamesRangesAndDefaults)
{
    QuorvelMasterProcessor p;
    const auto& parameters = p.getParameters();
    ASSERT_EQ(parameters.size(), 31);
    for (int i = 0; i < 31; ++i)
    {
        const auto& row = parameterTable[i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), juce::String(row.id)) << i;
        EXPECT_EQ(juce::String(QuorvelMasterProcessor::parameterIds()[static_cast<size_t>(i)]), row.id);
        EXPECT_EQ(ranged->getName(64), juce::String(row.name)) << row.id;
        EXPECT_EQ(ranged->getNormalisableRange().start, row.minimum) << row.id;
        EXPECT_EQ(ranged->getNormalisableRange().end, row.maximum) << row.id;
        // Compared with EXPECT_EQ, so the physical default must match the table exactly, not just
        // within rounding.
        EXPECT_EQ(physical(p, row.id), row.defaultValue) << row.id;
        // Switches get no step check; only the three-way choices must report exactly their number
        // of steps.
        if (row.choices > 2)
        {
            EXPECT_EQ(ranged->getNumSteps(), row.choices) << row.id;
        }
    }
    // Modules 0 to 4 map to the bypass parameters at 24 to 28, with 4 being the limiter's. The
    // expectation for -1 is the last one, 28.
    EXPECT_EQ(QuorvelMasterProcessor::bypassParameterIndex(0), 24);
    EXPECT_EQ(QuorvelMasterProcessor::bypassParameterIndex(3), 27);
    EXPECT_EQ(QuorvelMasterProcessor::bypassParameterIndex(4), 28);
    EXPECT_EQ(QuorvelMasterProcessor::bypassParameterIndex(-1), 28);
}

TEST(MasterProcessor, OnlyStereoInAndOutIsAccepted)
{
    QuorvelMasterProcessor p;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    struct Case
    {
        juce::AudioChannelSet in, out;
        bool accepted;
    };
    // Every mix of mono and stereo is tried, and only stereo in with stereo out may be accepted.
    for (const auto& c : { Case { stereo, stereo, true }, Case { mono, stereo, false }, Case { stereo, mono, false },
                           Case { mono, mono, false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    // A layout with an output bus but no input bus is rejected too.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add(stereo);
    EXPECT_FALSE(p.checkBusesLayoutSupported(noInput));
}

TEST(MasterProcessor, LatencyFollowsTheRate)
{
    QuorvelMasterProcessor p;
    // The same processor is prepared three times, so latency must follow each prepareToPlay: 105
    // samples at 44.1 kHz, 113 at 48 kHz and 209 at 96 kHz.
    for (auto [rate, latency] : { std::pair { 44100.0, 105 }, { 48000.0, 113 }, { 96000.0, 209 } })
    {
        p.prepareToPlay(rate, 512);
        EXPECT_EQ(p.getLatencySamples(), latency) << rate;
    }
}

TEST(MasterProcessor, BlocksPassUntouchedWhenNotPreparedOrReleased)
{
    QuorvelMasterProcessor p;
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
        buffer.setSample(0, i, 0.25f), buffer.setSample(1, i, -0.5f);

    p.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, 10), 0.25f);

    // After prepare and release, the block passes through again, just as it does before any
    // prepare.
    p.prepareToPlay(48000.0, 64);
    p.releaseResources();
    p.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(1, 10), -0.5f);
}

TEST(MasterProcessor, LongHostBlocksRunInSubBlocksAndNonFiniteInputIsSilence)
{
    const double rate = 48000.0;
    auto input = testkit::programme(rate, 1.0);
    testkit::scaleToLufs(input, rate, -14.0);
    // Both copies differ from the input only at samples 20000 and 20001, which fall inside the
    // second 10000-sample host block. One holds NaN and infinity there, the other zeros.
    auto withNan = input;
    withNan.left[20000] = std::numeric_limits<double>::quiet_NaN();
    withNan.left[20001] = std::numeric_limits<double>::infinity();
    auto withZeros = input;
    withZeros.left[20000] = withZeros.left[20001] = 0.0;

    // A 10000-sample host block over a prepared maximum of 4096 equals the same audio in
    // blocks that fit, and a NaN is processed exactly as a zero would be.
    QuorvelMasterProcessor a, b, c;
    // All three are prepared for 4096-sample blocks, so each 10000-sample host block exceeds the
    // prepared maximum.
    a.prepareToPlay(rate, 4096);
    b.prepareToPlay(rate, 4096);
    c.prepareToPlay(rate, 4096);
    // Processors a and b differ only in NaN versus zero; b and c differ only in how the host cuts
    // the stream into blocks.
    const auto longBlocks = processAll(a, withNan, 10000);
    const auto fitting = processAll(b, withZeros, 10000);
    const auto small = processAll(c, withZeros, 4096);

    for (size_t i = 0; i < input.left.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(longBlocks.left[i])) << i;
        // Exact equality, not nearness: a NaN or infinity may leave no trace anywhere in the
        // output, before or after its position.
        ASSERT_EQ(longBlocks.left[i], fitting.left[i]) << i;
        ASSERT_EQ(longBlocks.right[i], fitting.right[i]) << i;
    }
    // The chain itself runs in 4096-sample pieces in both cases.
    EXPECT_EQ(fitting.left, small.left);
}

// A double-precision host can hand over finite samples far beyond anything a float holds. The
// stage's filters, the chain's gains and the analysers' squares would carry them past the
// largest double, and a compressor or limiter would take thousands of decibels of reduction
// from them, so they are processed as silence: the output and every meter are those of a run
// that saw zeros there.
TEST(MasterProcessor, HugeFiniteInputIsSilenceAndLeavesTheMetersFinite)
{
    const double rate = 48000.0;
    auto input = testkit::programme(rate, 3.0);
    testkit::scaleToLufs(input, rate, -14.0);
    auto withZeros = input;
    // The burst starts one second in and lasts 512 samples. Since 48000 is not a multiple of 512,
    // it spans two host blocks.
    const size_t at = 48000, burst = 512;
    for (size_t i = at; i < at + burst; ++i)
        withZeros.left[i] = withZeros.right[i] = 0.0;

    QuorvelMasterProcessor clean;
    clean.prepareToPlay(rate, 512);
    // This is the reference run, with zeros where the burst goes. Its meters are read only after a
    // timer tick and one further run, the same sequence the hostile runs follow below.
    const auto expected = processAll(clean, withZeros, 512);
    clean.timerCallback();
    processAll(clean, withZeros, 512);
    const auto expectedMeters = clean.readMeters();

    const double largest = std::numeric_limits<double>::max();
    // 1e39 lies just beyond the largest float, and the largest double is the extreme. The burst
    // alternates each value with minus half of it, so both signs occur.
    for (const double value : { 1e300, -1e300, largest, largest / 2, 1e39 })
    {
        SCOPED_TRACE(value);
        auto withHuge = input;
        for (size_t i = at; i < at + burst; ++i)
            withHuge.left[i] = withHuge.right[i] = (i % 2 == 0 ? value : -value / 2);

        QuorvelMasterProcessor p;
        p.prepareToPlay(rate, 512);
        const auto output = processAll(p, withHuge, 512);
        // The outputs must be equal bit for bit: each huge sample is handled exactly as the zero
        // in the same place in the reference.
        EXPECT_EQ(output.left, expected.left);
        EXPECT_EQ(output.right, expected.right);
        p.timerCallback();                 // measures levels
        processAll(p, withZeros, 512);     // publishes them with the next snapshot
        const auto m = p.readMeters();
        // All seven readings must be finite. Charge gain reduction and clip shave are only checked
        // for that; the other five must also equal the reference's.
        for (const double reading : { m.inputLufs, m.inputTruePeakDb, m.outputLufs, m.outputTruePeakDb,
                                      m.chargeGainReductionDb, m.clipShaveDb, m.limitGainReductionDb })
            EXPECT_TRUE(std::isfinite(reading));
        EXPECT_EQ(m.inputLufs, expectedMeters.inputLufs);
        EXPECT_EQ(m.inputTruePeakDb, expectedMeters.inputTruePeakDb);
        EXPECT_EQ(m.outputLufs, expectedMeters.outputLufs);
        EXPECT_EQ(m.outputTruePeakDb, expectedMeters.outputTruePeakDb);
        EXPECT_EQ(m.limitGainReductionDb, expectedMeters.limitGainReductionDb);
    }
}

TEST(MasterProcessor, StateRoundTripRestoresEveryParameterAndIgnoresOtherTags)
{
    QuorvelMasterProcessor source;
    // Only the first 30 parameters are changed. "learn", at index 30, keeps its default in the
    // source and must still round-trip.
    for (int i = 0; i < 30; ++i)
    {
        auto* parameter = source.getParameters()[i];
        // The far end of each range is a valid value for floats, choices and switches alike.
        parameter->setValueNotifyingHost(parameter->getValue() > 0.5f ? 0.0f : 1.0f);
    }
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);

    QuorvelMasterProcessor restored;
    restored.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(restored.getParameters()[i]->getValue(), source.getParameters()[i]->getValue()) << i;

    // The chunk is the parameter tree under the deliverable's tag and nothing else.
    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("QuorvelMaster"));
    // One child element per parameter, 31 in all, and no other state.
    EXPECT_EQ(xml->getNumChildElements(), 31);

    // Another deliverable's chunk, or no XML at all, changes nothing.
    QuorvelMasterProcessor untouched;
    // The same tree under another tag must be refused, as must bytes that are not a binary XML
    // chunk. Afterwards every parameter still holds its table default.
    xml->setTagName("QuorvelLimit");
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary(*xml, foreign);
    untouched.setStateInformation(foreign.getData(), static_cast<int>(foreign.getSize()));
    const char garbage[] = "not a chunk";
    untouched.setStateInformation(garbage, sizeof(garbage));
    for (const auto& row : parameterTable)
        EXPECT_EQ(physical(untouched, row.id), row.defaultValue) << row.id;
}

TEST(MasterProcessor, RestoredLearnValueNeverStartsALearn)
{
    QuorvelMasterProcessor source;
    param(source, "learn").setValueNotifyingHost(1.0f);
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);

    QuorvelMasterProcessor p;
    p.prepareToPlay(48000.0, 512);
    p.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    // The restored "learn" lands in the tree as 1, yet half a second of processing leaves learning
    // idle, so a restored value does not count as a click.
    EXPECT_EQ(physical(p, "learn"), 1.0f);

    auto input = testkit::programme(48000.0, 0.5);
    processAll(p, input, 512);
    EXPECT_EQ(p.getLearnStatus().state, LearnState::idle);
}

TEST(MasterProcessor, RestoringStateWhileAudioRunsNeverStartsALearn)
{
    // Hosts restore state while the audio thread keeps processing: the restored "learn"
    // must not be taken as a click between the tree's replacement and the request's clearing.
    QuorvelMasterProcessor source;
    param(source, "learn").setValueNotifyingHost(1.0f);
    juce::MemoryBlock learnOn, learnOff;
    source.getStateInformation(learnOn);
    param(source, "learn").setValueNotifyingHost(0.0f);
    source.getStateInformation(learnOff);

    QuorvelMasterProcessor p;
    p.prepareToPlay(48000.0, 64);
    std::atomic<bool> stop { false }, learnSeen { false };
    // The audio thread processes 64-sample blocks of silence without pause and records any moment
    // the learn state leaves idle.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        while (! stop)
        {
            buffer.clear();
            p.processBlock(buffer, midi);
            if (p.getLearnStatus().state != LearnState::idle)
                learnSeen = true;
        }
    });
    // Runs 300 restores that alternate "learn" on and off, so each on chunk after an off chunk
    // moves it from 0 to 1. None of them may start a learn, however the restores interleave with
    // the audio thread.
    for (int i = 0; i < 300; ++i)
    {
        const auto& chunk = (i % 2 == 0) ? learnOn : learnOff;
        p.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    }
    stop = true;
    audio.join();
    EXPECT_FALSE(learnSeen);
}

TEST(MasterProcessor, LearnListensTenSecondsThenHandsOverSettingsAndPush)
{
    const double rate = 48000.0;
    auto input = testkit::programme(rate, 16.0);
    testkit::scaleToLufs(input, rate, -20.0);

    QuorvelMasterProcessor p;
    p.prepareToPlay(rate, 512);

    std::vector<std::unique_ptr<GestureCounter>> counters;
    // Counters cover the first 24 parameters, up to push_db at index 23. The learned settings are
    // indices 0 to 22 and the push is 23.
    for (int i = 0; i < 24; ++i)
        counters.push_back(std::make_unique<GestureCounter>(*p.getParameters()[i]));

    // Clicked before the first block, so block 0 must already report listening.
    param(p, "learn").setValueNotifyingHost(1.0f);

    int listeningEndedAt = -1;
    bool handedOver = false;
    LearnState previous = LearnState::idle;
    processAll(p, input, 512, [&](int block) {
        const auto status = p.getLearnStatus();
        if (block == 0)
        {
            EXPECT_EQ(status.state, LearnState::listening);
        }
        // This fires in the first block after listening ends. The timer runs right here, so the
        // settings are written while the level phase is under way.
        if (previous == LearnState::listening && status.state != LearnState::listening)
        {
            listeningEndedAt = block;
            EXPECT_EQ(status.progress, 1.0);
            EXPECT_EQ(status.state, LearnState::settingLevels);
            // While the hand-over is pending the settings stay as learned: the timer writes them.
            p.timerCallback();
            handedOver = true;
        }
        previous = status.state;
    });

    // 48 kHz in 512-sample blocks: ten seconds are reached in the 938th block.
    EXPECT_EQ(listeningEndedAt, 937);
    ASSERT_TRUE(handedOver);
    // Each of the 23 learned settings is written inside exactly one begin/end gesture.
    for (int i = 0; i < 23; ++i)
    {
        EXPECT_EQ(counters[static_cast<size_t>(i)]->begins, 1) << i;
        EXPECT_EQ(counters[static_cast<size_t>(i)]->ends, 1) << i;
    }
    // The stage gain aims the programme at the profile's stage target.
    EXPECT_NEAR(physical(p, "stage_gain"), -16.0 - (-20.0), 0.3);
    EXPECT_EQ(physical(p, "tone_presence"), 1.5f);
    EXPECT_EQ(physical(p, "clip_ceiling"), -1.0f);

    // Four seconds of level measurement later the push is handed over by the next tick.
    EXPECT_EQ(p.getLearnStatus().state, LearnState::idle);
    EXPECT_EQ(counters[23]->begins, 0);
    p.timerCallback();
    EXPECT_EQ(counters[23]->begins, 1);
    EXPECT_GT(physical(p, "push_db"), 3.0f);
}

TEST(MasterProcessor, LearnOverSilenceRewritesTheSameValuesAndNoPush)
{
    QuorvelMasterProcessor p;
    p.prepareToPlay(48000.0, 512);
    // A non-default stage gain is set before learning, to see what a learn over silence leaves it
    // at.
    setPhysical(p, "stage_gain", 3.0f);

    std::vector<std::unique_ptr<GestureCounter>> counters;
    for (int i = 0; i < 24; ++i)
        counters.push_back(std::make_unique<GestureCounter>(*p.getParameters()[i]));

    param(p, "learn").setValueNotifyingHost(1.0f);
    testkit::Stereo silence { testkit::silence(48000 * 11), testkit::silence(48000 * 11) };
    processAll(p, silence, 512);
    // Learning is idle after 11 s, where a learn over programme needs about 14 s, so over silence
    // it ends without a full four-second level phase.
    EXPECT_EQ(p.getLearnStatus().state, LearnState::idle);

    p.timerCallback();
    // The timer still writes all 23 learned settings, each in one gesture, but the push gets no
    // gesture.
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(counters[static_cast<size_t>(i)]->begins, 1) << i;
    EXPECT_EQ(counters[23]->begins, 0);
    // Stage gain keeps the 3 dB set before, and every other setting comes back at its default.
    EXPECT_EQ(physical(p, "stage_gain"), 3.0f);
    for (const auto& row : parameterTable)
        if (std::string(row.id) != "stage_gain" && std::string(row.id) != "learn")
        {
            EXPECT_EQ(physical(p, row.id), row.defaultValue) << row.id;
        }
}

TEST(MasterProcessor, LearnClickDuringALearnIsDropped)
{
    QuorvelMasterProcessor p;
    p.prepareToPlay(48000.0, 512);
    param(p, "learn").setValueNotifyingHost(1.0f);
    auto input = testkit::programme(48000.0, 6.0);
    processAll(p, input, 512);
    const double progress = p.getLearnStatus().progress;
    // Six seconds of a ten-second listen give progress near 0.6.
    EXPECT_NEAR(progress, 0.6, 0.01);

    // Off then on makes a fresh click, sent in the middle of a learn.
    param(p, "learn").setValueNotifyingHost(0.0f);
    param(p, "learn").setValueNotifyingHost(1.0f);
    processAll(p, testkit::Stereo { testkit::silence(512), testkit::silence(512) }, 512);
    // Progress after one more block is above the earlier value, so the click did not restart the
    // learn from zero.
    EXPECT_GT(p.getLearnStatus().progress, progress);
}

TEST(MasterProcessor, MetersReadDefaultsThenMeasuredLevels)
{
    QuorvelMasterProcessor p;
    // Before any processing, the meters read -100 dB for levels and 0 dB for gain reduction.
    const auto fresh = p.readMeters();
    EXPECT_EQ(fresh.inputLufs, -100.0);
    EXPECT_EQ(fresh.outputTruePeakDb, -100.0);
    EXPECT_EQ(fresh.limitGainReductionDb, 0.0);

    const double rate = 48000.0;
    auto input = testkit::programme(rate, 3.0);
    testkit::scaleToLufs(input, rate, -12.0);
    p.prepareToPlay(rate, 512);
    processAll(p, input, 512);
    p.timerCallback();                            // measures levels
    processAll(p, testkit::programme(rate, 0.1), 512);  // publishes them with the next snapshot

    const auto m = p.readMeters();
    EXPECT_NEAR(m.inputLufs, testkit::referenceIntegratedLufs(input.left, input.right, rate), 0.5);
    EXPECT_GT(m.outputLufs, -30.0);
    // The default limit ceiling is -1.5 dB, with half a dB of slack on the measured true peak.
    EXPECT_LE(m.outputTruePeakDb, -1.5 + 0.5);
    // The -12 LUFS input must cause some reduction in at least one of the three dynamics stages.
    EXPECT_GT(m.limitGainReductionDb + m.clipShaveDb + m.chargeGainReductionDb, 0.0);
}

TEST(ConcurrentMasterProcessor, ProcessingAgainstTimerMetersAndLearnStatus)
{
    // Run under ThreadSanitizer in the test script: the audio thread processes and learns
    // while the message thread runs the timer's work and the editor's reads.
    const double rate = 48000.0;
    QuorvelMasterProcessor p;
    p.prepareToPlay(rate, 256);
    auto input = testkit::programme(rate, 2.0);
    param(p, "learn").setValueNotifyingHost(1.0f);

    // Atomic because the audio thread writes it while this thread polls it.
    std::atomic<bool> done { false };
    // Eight passes of the two-second programme make 16 s, enough for the ten-second listen and the
    // four-second level phase. The hand-over therefore runs while the message thread is reading.
    std::thread audio([&] {
        for (int pass = 0; pass < 8; ++pass)
            processAll(p, input, 256);
        done = true;
    });

    int reads = 0;
    // The timer tick, meter read and status read repeat for as long as audio runs. Every status
    // read must show progress within 0..1.
    while (! done)
    {
        p.timerCallback();
        const auto m = p.readMeters();
        const auto status = p.getLearnStatus();
        EXPECT_GE(status.progress, 0.0);
        EXPECT_LE(status.progress, 1.0);
        EXPECT_TRUE(std::isfinite(m.outputLufs));
        ++reads;
    }
    audio.join();
    // At least one loop iteration must have started before the audio thread finished.
    EXPECT_GT(reads, 0);
}

TEST(MasterProcessor, StateSavedByVersion020StillLoads)
{
    // A chunk as version 0.2.0 saved it; projects hold such chunks, so every later build must
    // restore them to the same values.
    juce::MemoryBlock chunk;
    // The fixture chunk is loaded from disk, and a missing file ends the test at once.
    ASSERT_TRUE(juce::File(QUORVEL_FIXTURE_DIR "/quorvel-master-0.2.0.state").loadFileAsData(chunk));

    QuorvelMasterProcessor p;
    p.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));

    // These are the fixture's values that differ from the defaults. Every other parameter must
    // come back at its table default, within 1e-5.
    const std::map<std::string, float> saved = {
        { "stage_gain", 3.5f }, { "charge_satmode", 2.0f }, { "tone_presence", -2.0f }, { "limit_ceiling", -0.8f },
        { "bypass_clip", 1.0f }, { "profile", 1.0f },       { "push_db", 6.25f },
    };
    for (const auto& row : parameterTable)
    {
        const auto it = saved.find(row.id);
        EXPECT_NEAR(physical(p, row.id), it != saved.end() ? it->second : row.defaultValue, 1e-5) << row.id;
    }
    // The restored profile selects the reel target for the chain.
    EXPECT_EQ(p.readSettingsFromParameters().targetLufs, -8.5);
}
