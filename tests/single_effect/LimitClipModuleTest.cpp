// Quorvel Limit and Quorvel Clip in process: their tables, latency, block handling, meters and
// editors.

#include "HeaderBar.h"
#include "QuorvelClipEditor.h"
#include "QuorvelClipProcessor.h"
#include "QuorvelLimitEditor.h"
#include "QuorvelLimitProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Holds a processor together with the editor it creates, cast to PeakReadoutEditor; the
// dynamic_cast yields null if the editor is of another type, which the tests check with ASSERT_NE
// before using it.
template <typename Processor>
struct OpenEditor
{
    Processor processor;
    std::unique_ptr<PeakReadoutEditor> editor { dynamic_cast<PeakReadoutEditor*>(processor.createEditorIfNeeded()) };

    // The destructor body runs before any member is destroyed, so the processor is still alive
    // when it is handed the editor pointer; the editor is then destroyed explicitly while the
    // processor still exists.
    ~OpenEditor()
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }
};

// Keeps each knob's value text in knob order, so comparing against a StringArray also checks the
// order of the knobs.
juce::StringArray knobTexts(const PeakReadoutEditor& editor)
{
    juce::StringArray texts;
    for (const auto& knob : editor.getKnobs())
        texts.add(knob->getValueText());
    return texts;
}

// Stereo noise loud enough that the limiter reduces and the clipper shaves.
juce::AudioBuffer<float> loudNoise(int length)
{
    juce::AudioBuffer<float> buffer(2, length);
    // The fixed seed gives identical noise on every call, which LongBlockEqualsPreparedBlocks
    // relies on so that both runs get the same input; values reach 1.5, beyond full scale.
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> uniform(-1.5f, 1.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample(c, i, uniform(generator));
    return buffer;
}

// Finds the row whose id matches and formats a normalised value with that row's formatter; an
// unknown id returns a text that no case expects, so a mistyped id fails the test.
juce::String formatted(const std::vector<EffectParameter>& table, const char* id, double value)
{
    for (const auto& row : table)
        if (juce::String(row.id) == id)
            return row.formatter(value);
    return "no such parameter";
}
} // namespace

TEST(LimitClipModules, FreshKnobTextsAndLayout)
{
    OpenEditor<QuorvelLimitProcessor> limit;
    ASSERT_NE(limit.editor, nullptr);
    EXPECT_EQ(knobTexts(*limit.editor), juce::StringArray({ "+0.0 dB", "0.0 dB", "60.0404 ms", "1.00x", "70%", "On", "Off",
                                                            "0.0 dB" }));
    OpenEditor<QuorvelClipProcessor> clip;
    ASSERT_NE(clip.editor, nullptr);
    EXPECT_EQ(knobTexts(*clip.editor),
              juce::StringArray({ "0.0 dB", "0.0 dB", "35%", "50%", "0%", "100%", "0.0 dB", "Off", "Off" }));

    // One row each: the limit's eight and the clip's nine knobs, 84 x 91 at y = 51.
    struct Case
    {
        PeakReadoutEditor& editor;
        int width, height, count, firstX;
    };
    // Knob k sits at firstX + 84k: the limit's last knob, k = 7, starts at 24 + 588 = 612 and ends
    // at 696 inside 720; the clip's k = 8 starts at 22 + 672 = 694 and ends at 778 inside 800.
    for (const auto& c : { Case { *limit.editor, 720, 160, 8, 24 }, Case { *clip.editor, 800, 160, 9, 22 } })
    {
        EXPECT_EQ(c.editor.getWidth(), c.width);
        EXPECT_EQ(c.editor.getHeight(), c.height);
        ASSERT_EQ(static_cast<int>(c.editor.getKnobs().size()), c.count);
        for (int k = 0; k < c.count; ++k)
            EXPECT_EQ(c.editor.getKnobs()[static_cast<size_t>(k)]->getBounds(),
                      juce::Rectangle<int>(c.firstX + 84 * k, 51, 84, 91))
                << c.width << " knob " << k;
    }
}

TEST(LimitClipModules, KnobTextsAtTheEdges)
{
    const auto& limit = QuorvelLimitProcessor::parameterTable();
    const auto& clip = QuorvelClipProcessor::parameterTable();
    struct Case
    {
        const std::vector<EffectParameter>& table;
        const char* id;
        double value;
        const char* text;
    };
    // Values are normalised 0..1; the bias cases fit a linear map around 0.5 (0.25 to -50%, 0.75
    // to +50%), so 0.503 gives 0.6%, which is shown rounded as +1%.
    const Case cases[] = {
        { clip, "bias", 0.75, "+50%" },      { clip, "bias", 0.25, "-50%" },      { clip, "bias", 0.5, "0%" },
        { clip, "bias", 0.503, "+1%" },     { clip, "input", 0.0, "-24.0 dB" }, { clip, "input", 1.0, "24.0 dB" },
        { clip, "ceiling", 0.0, "-24.0 dB" }, { clip, "knee", 0.35f, "35%" },    { clip, "autogain", 0.5, "On" },
        { limit, "gain", 1.0, "+24.0 dB" },  { limit, "attack", 0.0, "10 ms" },  { limit, "attack", 1.0, "300.001 ms" },
        { limit, "release", 0.0, "0.25x" },  { limit, "release", 1.0, "4.00x" }, { limit, "output", 0.0, "-24.0 dB" },
        { limit, "translink", 0.005, "1%" }, { limit, "truepeak", 0.49, "Off" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatted(c.table, c.id, c.value), c.text) << c.id << " at " << c.value;
}

TEST(LimitClipModules, ReadoutsHoldAndFall)
{
    // The header read-out of each editor, fed a scripted meter.
    struct ScriptedEditor : PeakReadoutEditor
    {
        // The meter source is a lambda that pulls the next scripted value, so each timerCallback
        // consumes exactly one script entry.
        ScriptedEditor(SingleEffectProcessor& p, const juce::String& readoutPrefix, std::vector<double> values)
            : PeakReadoutEditor(p, "TEST", {}, readoutPrefix, 130, [this] { return next(); }), script(std::move(values))
        {
        }
        // Returns the script in order, then 0.0 for every tick after it runs out.
        double next() { return position < script.size() ? script[position++] : 0.0; }
        std::vector<double> script;
        size_t position = 0;
    };
    struct Case
    {
        const char* prefix;
        std::vector<double> meter;
        std::vector<const char*> shown;
    };
    // Once the meter drops, the shown hold falls by 0.85 per tick: 10 becomes 8.5, then 7.225,
    // shown as 7.2; 6 becomes 5.1, then 4.335, shown as 4.3.
    const Case cases[] = {
        { "GR ", { 10.0, 0.0, 0.0 }, { "GR 10.0 dB", "GR 8.5 dB", "GR 7.2 dB" } },
        { "SHAVE ", { 6.0, 0.0, 0.0 }, { "SHAVE 6.0 dB", "SHAVE 5.1 dB", "SHAVE 4.3 dB" } },
        // A new maximum shows at once; a smaller value under the falling hold does not (0.85 x 5
        // is just under 4.25 in binary).
        { "GR ", { 2.0, 5.0, 4.0, 1.0 }, { "GR 2.0 dB", "GR 5.0 dB", "GR 4.2 dB", "GR 3.6 dB" } },
        // A meter that is not a number reads as no reduction.
        { "GR ", { std::nan(""), 3.0 }, { "GR 0.0 dB", "GR 3.0 dB" } },
    };
    for (const auto& c : cases)
    {
        QuorvelLimitProcessor processor;
        ScriptedEditor editor(processor, c.prefix, c.meter);
        // Before the first tick the read-out holds no text at all.
        EXPECT_EQ(editor.getReadoutText(), "");
        for (const auto* text : c.shown)
        {
            editor.timerCallback();
            EXPECT_EQ(editor.getReadoutText(), text);
        }
        // The editor lives on the stack, so the processor is told about it before it goes out of
        // scope.
        processor.editorBeingDeleted(&editor);
    }

    // Before any audio, the real editors' first tick shows no reduction.
    OpenEditor<QuorvelLimitProcessor> limit;
    limit.editor->timerCallback();
    EXPECT_EQ(limit.editor->getReadoutText(), "GR 0.0 dB");
    EXPECT_TRUE(limit.editor->isTimerRunning());
    EXPECT_EQ(limit.editor->getTimerInterval(), 66);
    OpenEditor<QuorvelClipProcessor> clip;
    clip.editor->timerCallback();
    EXPECT_EQ(clip.editor->getReadoutText(), "SHAVE 0.0 dB");
}

TEST(LimitClipModules, LatencyAsTheEffectsRunIt)
{
    struct Case
    {
        double rate;
        int limit;
    };
    // Below 8 kHz the limiter works as at 48 kHz, and so does its delay.
    for (const auto c : { Case { 44100.0, 99 }, Case { 48000.0, 107 }, Case { 96000.0, 203 }, Case { 192000.0, 395 },
                          Case { 6000.0, 107 } })
    {
        QuorvelLimitProcessor limit;
        limit.prepareToPlay(c.rate, 512);
        EXPECT_EQ(limit.getLatencySamples(), c.limit) << c.rate;

        // An impulse below the ceiling comes out unchanged, exactly that late.
        juce::AudioBuffer<double> block(2, 512);
        block.clear();
        block.setSample(0, 10, 0.5);
        block.setSample(1, 10, 0.5);
        juce::MidiBuffer midi;
        limit.processBlock(block, midi);
        // Keeps the last index above 0.25; at 192 kHz the delayed impulse falls at 10 + 395 = 405,
        // still inside the 512-sample block. If the impulse were lowered below 0.25, peakAt would
        // stay -1.
        int peakAt = -1;
        for (int i = 0; i < 512; ++i)
            if (std::abs(block.getSample(0, i)) > 0.25)
                peakAt = i;
        EXPECT_EQ(peakAt, 10 + c.limit) << c.rate;

        QuorvelClipProcessor clip;
        clip.prepareToPlay(c.rate, 512);
        EXPECT_EQ(clip.getLatencySamples(), 6) << c.rate;
    }
}

TEST(LimitClipModules, LongBlockEqualsPreparedBlocks)
{
    // Both processors are prepared for blocks of 512, so the 4096-sample run feeds a block eight
    // times larger than prepared; it must still match the 512-sample run sample for sample.
    auto run = [](juce::AudioProcessor& processor, int blockSize) {
        processor.prepareToPlay(48000.0, 512);
        auto audio = loudNoise(4096);
        juce::MidiBuffer midi;
        for (int start = 0; start < 4096; start += blockSize)
        {
            // This JUCE constructor refers to the existing channel data at offset start, so
            // processing each view writes straight back into audio.
            juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), 2, start, blockSize);
            processor.processBlock(view, midi);
        }
        return audio;
    };
    for (int module = 0; module < 2; ++module)
    {
        std::unique_ptr<juce::AudioProcessor> a, b;
        if (module == 0)
            a = std::make_unique<QuorvelLimitProcessor>(), b = std::make_unique<QuorvelLimitProcessor>();
        else
            a = std::make_unique<QuorvelClipProcessor>(), b = std::make_unique<QuorvelClipProcessor>();
        const auto whole = run(*a, 4096);
        const auto pieces = run(*b, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ(whole.getSample(c, i), pieces.getSample(c, i)) << a->getName() << " channel " << c << " sample " << i;
        // The signal was changed: the limiter reduced and the clipper shaved.
        EXPECT_GT(dynamic_cast<ScratchEffectProcessor&>(*a).getMeterValue(), 1.0) << a->getName();
    }
}

TEST(LimitClipModules, MeterAndResetFollowTheEffect)
{
    QuorvelLimitProcessor limit;
    limit.prepareToPlay(48000.0, 1024);
    // The meter reads 0.0 after prepare and before any audio.
    EXPECT_EQ(limit.getMeterValue(), 0.0);
    auto audio = loudNoise(1024);
    juce::MidiBuffer midi;
    limit.processBlock(audio, midi);
    EXPECT_GT(limit.getMeterValue(), 1.0);

    // After a reset the delay line is empty again: silence in, silence out.
    limit.reset();
    juce::AudioBuffer<float> silence(2, 1024);
    silence.clear();
    limit.processBlock(silence, midi);
    EXPECT_EQ(silence.getMagnitude(0, 1024), 0.0f);
}
