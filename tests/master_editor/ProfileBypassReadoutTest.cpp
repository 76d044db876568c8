// The profile toggles, the bypass dimming and the loudness read-out of the chain-mastering
// editor, against the parameters and against an independent loudness meter.

#include "EditorFixture.h"
#include "NeedleMeter.h"
#include "ParameterHost.h"
#include "QuorvelKnob.h"
#include "ReferenceLoudness.h"
#include "Signals.h"

namespace
{
// Whether the toggle is drawn as selected, read from its toggle state.
bool lit(quorvel::QuorvelToggle* toggle)
{
    return toggle->getToggleState();
}
} // namespace

TEST(MasterEditorProfile, OpensShowingTheStoredProfile)
{
    for (const int profile : { 0, 1 })
    {
        QuorvelMasterProcessor processor;
        // The profile parameter is written with its normalised value before the editor exists.
        // With two choices, 0 selects Studio and 1 selects Reel, so the editor must pick the state
        // up at construction.
        processor.parameters.getParameter("profile")->setValueNotifyingHost(static_cast<float>(profile));
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        const auto toggles = editortest::childrenOfType<quorvel::QuorvelToggle>(*editor);
        ASSERT_EQ(toggles.size(), 2u);
        EXPECT_EQ(lit(toggles[0]), profile == 0) << profile;
        EXPECT_EQ(lit(toggles[1]), profile == 1) << profile;
        // The processor is told before the unique_ptr deletes the editor at the end of the
        // iteration, as a host's view does.
        processor.editorBeingDeleted(editor.get());
    }
}

TEST(MasterEditorProfile, ClicksSelectThroughTheParameter)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    e.parameter("profile").setValueNotifyingHost(1.0f);
    const auto toggles = e.profileToggles();
    ASSERT_EQ(toggles.size(), 2u);
    auto* studio = toggles[0];
    auto* reel = toggles[1];
    EXPECT_FALSE(lit(studio));
    EXPECT_TRUE(lit(reel));

    // Attached after the setup write to "profile", so only the clicks below are counted.
    testkit::HostRecorder host(e.parameter("profile"));
    // The lit toggle is not a switch: clicking it again changes nothing.
    reel->onClick();
    EXPECT_EQ(host.changes(), 0);
    EXPECT_TRUE(lit(reel));

    studio->onClick();
    EXPECT_EQ(host.changedValues(), std::vector<float>({ 0.0f }));
    EXPECT_TRUE(host.changesInsideGestures());
    EXPECT_EQ(e.raw("profile"), 0.0f);
    EXPECT_TRUE(lit(studio));
    EXPECT_FALSE(lit(reel));

    reel->onClick();
    EXPECT_EQ(e.raw("profile"), 1.0f);
    EXPECT_FALSE(lit(studio));
    EXPECT_TRUE(lit(reel));
}

// Dimming is applied on the editor's tick, not on the parameter change itself, so each check
// follows timerCallback(). Only the bypassed card's knobs and meters go to alpha 0.4. Its BYP
// toggle keeps alpha 1 and its own on state, and clearing the bypass with another tick restores
// alpha 1.
TEST(MasterEditorBypass, TicksDimTheBypassedCardOnly)
{
    const char* const ids[] = { "bypass_stage", "bypass_charge", "bypass_tone", "bypass_clip", "bypass_limit" };
    for (int bypassed = 0; bypassed < 5; ++bypassed)
    {
        editortest::OpenEditor e;
        ASSERT_NE(e.editor, nullptr);
        e.setPhysical(ids[bypassed], 1.0f);
        e.editor->timerCallback();

        const auto cards = e.cards();
        ASSERT_EQ(cards.size(), 5u);
        for (int c = 0; c < 5; ++c)
        {
            const float expected = c == bypassed ? 0.4f : 1.0f;
            auto& card = *cards[static_cast<size_t>(c)];
            for (auto* knob : editortest::childrenOfType<quorvel::QuorvelKnob>(card))
                EXPECT_FLOAT_EQ(knob->getAlpha(), expected) << ids[bypassed] << " card " << c;
            for (auto* meter : editortest::childrenOfType<quorvel::NeedleMeter>(card))
                EXPECT_FLOAT_EQ(meter->getAlpha(), expected) << ids[bypassed] << " card " << c;
            // The bypass switch stays readable, and shows its own parameter.
            auto* toggle = editortest::onlyChildOfType<quorvel::QuorvelToggle>(card);
            EXPECT_FLOAT_EQ(toggle->getAlpha(), 1.0f);
            EXPECT_EQ(toggle->getToggleState(), c == bypassed) << ids[bypassed] << " card " << c;
        }

        e.setPhysical(ids[bypassed], 0.0f);
        e.editor->timerCallback();
        for (auto* knob : editortest::childrenOfType<quorvel::QuorvelKnob>(*e.cards()[static_cast<size_t>(bypassed)]))
            EXPECT_FLOAT_EQ(knob->getAlpha(), 1.0f);
    }
}

TEST(MasterEditorBypass, ClickingBypassWritesTheModulesParameter)
{
    const char* const ids[] = { "bypass_stage", "bypass_charge", "bypass_tone", "bypass_clip", "bypass_limit" };
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    const auto cards = e.cards();
    ASSERT_EQ(cards.size(), 5u);
    // Cards are never un-bypassed within the loop, so after card c every bypass parameter up to
    // and including c reads 1 and the rest read 0.
    for (int c = 0; c < 5; ++c)
    {
        auto* toggle = editortest::onlyChildOfType<quorvel::QuorvelToggle>(*cards[static_cast<size_t>(c)]);
        toggle->setToggleState(true, juce::sendNotificationSync);
        for (int other = 0; other < 5; ++other)
            EXPECT_EQ(e.raw(ids[other]), other <= c ? 1.0f : 0.0f) << "after card " << c;
    }
}

namespace
{
// Feeds both channels in 512-sample blocks and runs the processor's timer after every fifth block,
// about every 53 ms at 48 kHz. A final timer call after the loop publishes whatever was measured
// since the last one.
void process(QuorvelMasterProcessor& processor, const std::vector<double>& left, const std::vector<double>& right)
{
    const int block = 512;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const int total = static_cast<int>(left.size());
    for (int offset = 0; offset < total; offset += block)
    {
        const int n = std::min(block, total - offset);
        buffer.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample(0, i, static_cast<float>(left[static_cast<size_t>(offset + i)]));
            buffer.setSample(1, i, static_cast<float>(right[static_cast<size_t>(offset + i)]));
        }
        processor.processBlock(buffer, midi);
        // The meters are read every 50 ms on the message thread.
        if ((offset / block) % 5 == 4)
            processor.timerCallback();
    }
    processor.timerCallback();
}

// Reads "<prefix> <loudness> LUFS  <true peak> TP" back into its two numbers.
bool parseReadout(const juce::String& line, const char* prefix, double& lufs, double& truePeak)
{
    // Splitting on single spaces turns the double space into an empty token, which is removed. For
    // example, "IN -14.2 LUFS  -1.3 TP" becomes exactly five tokens.
    auto tokens = juce::StringArray::fromTokens(line, " ", "");
    tokens.removeEmptyStrings();
    if (tokens.size() != 5 || tokens[0] != prefix || tokens[2] != "LUFS" || tokens[4] != "TP")
        return false;
    // Two spaces part the loudness from the true peak.
    if (!line.contains("LUFS  "))
        return false;
    lufs = tokens[1].getDoubleValue();
    truePeak = tokens[3].getDoubleValue();
    return true;
}
} // namespace

TEST(MasterEditorReadout, ShowsDefaultsBeforeAnyMeasurement)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    // Before the first tick the read-out holds a placeholder. A tick with nothing processed shows
    // -100.0 for both loudness and true peak.
    EXPECT_EQ(e.readout().inputLine, "--");
    EXPECT_EQ(e.readout().outputLine, "--");
    e.editor->timerCallback();
    EXPECT_EQ(e.readout().inputLine, "IN -100.0 LUFS  -100.0 TP");
    EXPECT_EQ(e.readout().outputLine, "OUT -100.0 LUFS  -100.0 TP");
}

TEST(MasterEditorReadout, DigitalSilenceReadsMinus600TruePeak)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    const double rate = 48000.0;
    e.processor.prepareToPlay(rate, 512);
    const auto quiet = testkit::silence(static_cast<int>(rate));
    process(e.processor, quiet, quiet);
    e.editor->timerCallback();
    double lufs = 0.0, truePeak = 0.0;
    ASSERT_TRUE(parseReadout(e.readout().inputLine, "IN", lufs, truePeak)) << e.readout().inputLine;
    // Levels of silence: 10 log10(1e-30) - 0.691 LUFS and 20 log10(1e-30) dB.
    EXPECT_EQ(lufs, -300.7);
    // Exact comparison holds because the read-out prints one decimal, and parsing "-300.7" yields
    // the same double as the literal.
    EXPECT_EQ(truePeak, -600.0);
}

TEST(MasterEditorReadout, ShowsMeasuredLevelsOfInputAndOutput)
{
    const double rate = 48000.0;
    const int length = static_cast<int>(rate * 4.0);
    // A 1 kHz tone whose crests fall on samples and a quieter tone beside it, different per
    // channel, so loudness and true peak differ and both channels count.
    const auto left = testkit::multiTone({ { 1000.0, 0.12 }, { 330.0, 0.05 } }, rate, length);
    const auto right = testkit::multiTone({ { 1000.0, 0.08 }, { 2500.0, 0.04 } }, rate, length);

    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    e.processor.prepareToPlay(rate, 512);

    // Keep the processed copy to measure the output the same way.
    std::vector<double> outLeft, outRight;
    {
        const int block = 512;
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (int offset = 0; offset < length; offset += block)
        {
            const int n = std::min(block, length - offset);
            buffer.setSize(2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                buffer.setSample(0, i, static_cast<float>(left[static_cast<size_t>(offset + i)]));
                buffer.setSample(1, i, static_cast<float>(right[static_cast<size_t>(offset + i)]));
            }
            e.processor.processBlock(buffer, midi);
            // The processed samples are copied out of the buffer after each block, so the output
            // line can be checked against the reference meter over the same audio.
            for (int i = 0; i < n; ++i)
            {
                outLeft.push_back(buffer.getSample(0, i));
                outRight.push_back(buffer.getSample(1, i));
            }
            if ((offset / block) % 5 == 4)
                e.processor.timerCallback();
        }
        e.processor.timerCallback();
    }
    e.editor->timerCallback();

    // The input read as single precision, as the processor received it.
    std::vector<double> inLeft(left.begin(), left.end()), inRight(right.begin(), right.end());
    // Each sample is rounded through float, so the reference measures exactly what processBlock
    // received rather than the double-precision signal.
    for (auto* channel : { &inLeft, &inRight })
        for (auto& x : *channel)
            x = static_cast<float>(x);

    // Holds references only. The read-out strings and the four vectors all outlive the loop, so
    // the temporaries in the initializer list stay valid.
    struct Line
    {
        const juce::String& text;
        const char* prefix;
        const std::vector<double>& l;
        const std::vector<double>& r;
    };
    for (const auto& line : { Line { e.readout().inputLine, "IN", inLeft, inRight },
                              Line { e.readout().outputLine, "OUT", outLeft, outRight } })
    {
        double lufs = 0.0, truePeak = 0.0;
        ASSERT_TRUE(parseReadout(line.text, line.prefix, lufs, truePeak)) << line.text;
        // Each line is compared with the independent meter: within 0.15 for integrated loudness
        // and 0.25 dB for true peak.
        EXPECT_NEAR(lufs, testkit::referenceIntegratedLufs(line.l, line.r, rate), 0.15) << line.text;
        EXPECT_NEAR(truePeak, testkit::referenceTruePeakDb(line.l, line.r, rate), 0.25) << line.text;
    }
}
