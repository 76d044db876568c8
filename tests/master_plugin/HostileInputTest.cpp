// Quorvel Master against what a hostile host or a damaged project can hand it: non-finite
// values in a state chunk or in automation, rates below what the limiter runs at, and learns
// finishing faster than the message thread can take them.

#include "FrameworkAssertions.h"
#include "QuorvelMasterProcessor.h"

#include "Programme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
juce::MemoryBlock chunkWith(QuorvelMasterProcessor& source, const juce::String& id, const juce::String& value)
{
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);
    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    for (auto* element : xml->getChildIterator())
        if (element->getStringAttribute("id") == id)
            element->setAttribute("value", value);
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*xml, result);
    return result;
}

// Runs the programme through in 512-sample blocks; true when every output sample is finite
// and something was heard.
bool processesFinite(QuorvelMasterProcessor& p, double seconds)
{
    auto input = testkit::programme(48000.0, seconds, 3);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    double loudest = 0.0;
    for (size_t start = 0; start + 512 <= input.left.size(); start += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample(0, i, static_cast<float>(input.left[start + static_cast<size_t>(i)]));
            buffer.setSample(1, i, static_cast<float>(input.right[start + static_cast<size_t>(i)]));
        }
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float y = buffer.getSample(c, i);
                if (! std::isfinite(y))
                    return false;
                loudest = std::max(loudest, static_cast<double>(std::fabs(y)));
            }
    }
    return loudest > 1e-3;
}
} // namespace

// A value that cannot be a parameter value takes the parameter's default; a finite value out
// of range is clamped as any value is; the audio stays finite for good.
TEST(MasterHostileInput, NonFiniteStateValuesTakeTheDefault)
{
    QuorvelMasterProcessor source;
    const char* const nonFinite[] = { "nan", "inf", "-inf", "" };
    for (int index = 0; index < QuorvelMasterProcessor::numParameters - 1; ++index)  // not "learn"
    {
        const juce::String id = QuorvelMasterProcessor::parameterIds()[static_cast<size_t>(index)];
        for (const char* text : nonFinite)
        {
            SCOPED_TRACE(id + " = " + text);
            QuorvelMasterProcessor p;
            p.prepareToPlay(48000.0, 512);
            auto* parameter = p.getParameters()[index];
            parameter->setValueNotifyingHost(parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
            const auto chunk = chunkWith(source, id, text);
            p.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
            EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue());
            EXPECT_TRUE(processesFinite(p, 0.1));
        }
    }

    QuorvelMasterProcessor p;
    const auto chunk = chunkWith(source, "tone_presenceq", "-1e30");
    p.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    EXPECT_EQ(p.parameters.getRawParameterValue("tone_presenceq")->load(), 0.3f);
}

// The framework's parameters pass a NaN from host automation through unchanged; the chain
// must never see it.
TEST(MasterHostileInput, NonFiniteAutomationLeavesTheOutputFinite)
{
    QuorvelMasterProcessor p;
    p.prepareToPlay(48000.0, 512);
    {
        // The framework's parameters assert that a value lies in 0..1; a careless host is the
        // reason for this test.
        testkit::ExpectedFrameworkAssertions outOfRange("juce_NormalisableRange.h");
        for (int index = 0; index < QuorvelMasterProcessor::numParameters - 1; ++index)
            p.getParameters()[index]->setValue(std::numeric_limits<float>::quiet_NaN());
    }
    EXPECT_TRUE(processesFinite(p, 0.5));
}

// Below the rates the limiter works at it runs as at 48 kHz; the reported latency and the
// delay of the dry path in its bypass must be what it really applies. Measured with an
// impulse through the limiter at every rate a host may ask for. The modules before it are
// bypassed: the stage, charge and tone filters are minimum-phase and the clipper's allpass
// half-band oversampler puts an impulse's peak one sample after its 6-sample alignment, so
// through them the peak is not the delay (their dry paths delay by exactly their latency).
TEST(MasterHostileInput, ReportedLatencyIsTheMeasuredDelayAtLowRates)
{
    for (double rate : { 2000.0, 4000.0, 6000.0, 7999.0, 8000.0, 11025.0, 44100.0 })
    {
        SCOPED_TRACE(rate);
        QuorvelMasterProcessor p;
        p.prepareToPlay(rate, 512);
        const int reported = p.getLatencySamples();
        for (int module = 0; module < 4; ++module)
            p.getParameters()[QuorvelMasterProcessor::bypassParameterIndex(module)]->setValueNotifyingHost(1.0f);

        for (bool limitBypassed : { false, true })
        {
            SCOPED_TRACE(limitBypassed ? "limit bypassed" : "limit on");
            p.getParameters()[QuorvelMasterProcessor::bypassParameterIndex(4)]->setValueNotifyingHost(limitBypassed ? 1.0f : 0.0f);
            p.reset();
            const int length = 4096, at = 1000;
            juce::AudioBuffer<float> buffer(2, length);
            buffer.clear();
            buffer.setSample(0, at, 0.25f);
            buffer.setSample(1, at, 0.25f);
            juce::MidiBuffer midi;
            // Let the bypass fade settle on silence first.
            juce::AudioBuffer<float> silence(2, length);
            for (int pass = 0; pass < 4; ++pass)
            {
                silence.clear();
                p.processBlock(silence, midi);
            }
            p.processBlock(buffer, midi);
            int loudest = 0;
            for (int i = 0; i < length; ++i)
                if (std::fabs(buffer.getSample(0, i)) > std::fabs(buffer.getSample(0, loudest)))
                    loudest = i;
            EXPECT_EQ(loudest - at, reported);
        }
    }
}

namespace
{
// Feeds a programme to the processor block by block from where it left off.
struct Feeder
{
    testkit::Stereo signal;
    size_t position = 0;

    void blocks(QuorvelMasterProcessor& p, int count)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < count; ++b)
        {
            for (int i = 0; i < 512; ++i, ++position)
            {
                buffer.setSample(0, i, static_cast<float>(signal.left[position % signal.left.size()]));
                buffer.setSample(1, i, static_cast<float>(signal.right[position % signal.right.size()]));
            }
            p.processBlock(buffer, midi);
        }
    }
};

Feeder programmeAt(double lufs, std::uint32_t seed)
{
    Feeder f { testkit::programme(48000.0, 15.0, seed) };
    testkit::scaleToLufs(f.signal, 48000.0, lufs);
    return f;
}

// Runs once, from inside the first value change the hand-over writes.
class OnFirstChange : private juce::AudioProcessorParameter::Listener
{
public:
    OnFirstChange(juce::AudioProcessorParameter& p, std::function<void()> f) : parameter(p), action(std::move(f))
    {
        parameter.addListener(this);
    }
    ~OnFirstChange() override { parameter.removeListener(this); }

private:
    void parameterValueChanged(int, float) override
    {
        if (auto f = std::exchange(action, nullptr))
            f();
    }
    void parameterGestureChanged(int, bool) override {}
    juce::AudioProcessorParameter& parameter;
    std::function<void()> action;
};

void clickLearn(QuorvelMasterProcessor& p)
{
    p.parameters.getParameter("learn")->setValueNotifyingHost(0.0f);
    p.parameters.getParameter("learn")->setValueNotifyingHost(1.0f);
}

float physicalValue(QuorvelMasterProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue(id)->load();
}
} // namespace

// An offline render can finish a second learn while the message thread is still writing the
// first one's settings. The second must reach the parameters, and the chain must keep running
// the settings it learned (not the first learn's, just written) while it measures the levels
// for its push.
TEST(MasterHostileInput, SecondLearnPublishedWhileTheFirstIsTakenIsKept)
{
    // 10 s of listening end in the 938th 512-sample block, the 4 s level phase in 375 more.
    constexpr int listenBlocks = 938, levelBlocks = 376;

    // What learning the louder programme alone gives.
    QuorvelMasterProcessor reference;
    reference.prepareToPlay(48000.0, 512);
    auto loud = programmeAt(-14.0, 7);
    clickLearn(reference);
    loud.blocks(reference, listenBlocks + levelBlocks);
    reference.timerCallback();
    const float expectedStage = physicalValue(reference, "stage_gain");
    const float expectedPush = physicalValue(reference, "push_db");

    QuorvelMasterProcessor p;
    p.prepareToPlay(48000.0, 512);
    auto quiet = programmeAt(-26.0, 5);
    loud = programmeAt(-14.0, 7);
    clickLearn(p);
    quiet.blocks(p, listenBlocks + levelBlocks);  // the first learn, not yet taken
    clickLearn(p);
    loud.blocks(p, listenBlocks - 1);
    {
        // The second learn ends while the timer writes the first one's settings.
        OnFirstChange interleave(*p.getParameters()[0], [&] { loud.blocks(p, 1); });
        p.timerCallback();
    }
    loud.blocks(p, levelBlocks);
    p.timerCallback();

    EXPECT_NEAR(physicalValue(p, "stage_gain"), expectedStage, 1e-3f);
    // The level phases ran on the same settings and the same last four seconds; only the
    // compressor and limiter memory of what came before differs.
    EXPECT_NEAR(physicalValue(p, "push_db"), expectedPush, 0.1f);
    EXPECT_EQ(p.getLearnStatus().state, LearnState::idle);
}
