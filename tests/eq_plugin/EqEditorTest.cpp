// The equaliser's editor opened on its processor as a host opens it: the band it starts on,
// the band knobs that follow the graph's selection, the label that follows automation, the
// knob texts and the layout.

#include "GraphFixture.h"

#include "QuorvelEqEditor.h"
#include "QuorvelEqProcessor.h"
#include "Snapshot.h"

#include <gtest/gtest.h>

namespace
{
// Holds a processor and the editor it creates for one scope. The setup function runs before the
// editor is created, so the editor is built on the parameter values it leaves. Members are
// destroyed in reverse order, so the processor outlives the editor.
struct OpenEditor
{
    // An empty `before` (the default) leaves the processor at its parameter defaults.
    explicit OpenEditor(const std::function<void(QuorvelEqProcessor&)>& before = {})
    {
        if (before)
            before(processor);
        // createEditorIfNeeded returns the base editor type. The dynamic_cast gives null if the
        // editor is some other class, and the EXPECT on the next line reports that. From here the
        // unique_ptr owns the editor.
        editor.reset(dynamic_cast<QuorvelEqEditor*>(processor.createEditorIfNeeded()));
        EXPECT_NE(editor, nullptr);
    }

    ~OpenEditor()
    {
        // The processor is told first, so that it drops its pointer to the editor before the
        // unique_ptr deletes it.
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    // `band` is a 0-based index, so click(4) selects the band labelled "BAND 5". Down and up at
    // the same point with no drag between them is a plain click.
    void click(int band)
    {
        auto& graph = editor->getGraph();
        const auto at = graph.handlePosition(band);
        graph.mouseDown(graphtest::mouseAt(graph, at));
        graph.mouseUp(graphtest::mouseAt(graph, at));
    }

    // Raw pointers, with ownership left to the editor. Comparing two results by identity shows
    // whether the knobs were rebuilt between the calls.
    std::vector<quorvel::QuorvelKnob*> bandKnobs() const
    {
        std::vector<quorvel::QuorvelKnob*> knobs;
        for (const auto& k : editor->getBandKnobs())
            knobs.push_back(k.get());
        return knobs;
    }

    QuorvelEqProcessor processor;
    std::unique_ptr<QuorvelEqEditor> editor;
};

// Takes a value in the parameter's own units and sets its normalised form with host notification,
// as automation would. Every id passed here exists; getParameter returns null for an unknown id.
void setPlain(QuorvelEqProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

// The separator between band number and type name in the band label. fromUTF8 makes its non-ASCII
// bytes read as UTF-8 whatever the source encoding is.
const juce::String dot = juce::String::fromUTF8("  \xc2\xb7  ");
} // namespace

// With default settings the editor opens on index 2, so bands 1 and 2 start off. The parameter ids
// count from 1: "b2_on" is band index 1.
TEST(EqEditor, OpensOnTheFirstEnabledBand)
{
    {
        OpenEditor open;
        EXPECT_EQ(open.editor->getGraph().getSelectedBand(), 2);
        EXPECT_EQ(open.editor->getBandLabelText(), "BAND 3" + dot + "BELL");
    }
    {
        // With no band enabled the editor falls back to band 1, and the label marks it "(OFF)".
        OpenEditor open([](QuorvelEqProcessor& p) {
            for (int b = 0; b < 8; ++b)
                setPlain(p, QuorvelEqProcessor::bandParameterId(b, "on"), 0.0f);
        });
        EXPECT_EQ(open.editor->getGraph().getSelectedBand(), 0);
        EXPECT_EQ(open.editor->getBandLabelText(), "BAND 1" + dot + "LOCUT  (OFF)");
    }
    {
        // Switching band 2 on makes it the first enabled band, ahead of the default band 3.
        OpenEditor open([](QuorvelEqProcessor& p) { setPlain(p, "b2_on", 1.0f); });
        EXPECT_EQ(open.editor->getBandLabelText(), "BAND 2" + dot + "LOSHELF");
    }
}

TEST(EqEditor, ClickingAHandleRebuildsTheBandKnobsOnce)
{
    OpenEditor open;
    const auto before = open.bandKnobs();
    // Three knobs per band, in the order frequency, gain, Q, as the texts below show.
    ASSERT_EQ(before.size(), 3u);
    // Band 3's knobs: 350 Hz.
    EXPECT_EQ(before[0]->getValueText(), "350 Hz");

    open.click(4);
    const auto after = open.bandKnobs();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(open.editor->getBandLabelText(), "BAND 5" + dot + "BELL");
    EXPECT_EQ(after[0]->getValueText(), "2.50 k");
    EXPECT_EQ(after[1]->getValueText(), "0.0 dB");
    EXPECT_EQ(after[2]->getValueText(), "0.80");
    for (auto* knob : after)
    {
        EXPECT_EQ(knob->getParentComponent(), open.editor.get());
        EXPECT_FALSE(knob->getBounds().isEmpty());
    }
    // The old knobs are gone from the editor.
    int knobsInEditor = 0;
    // Three band knobs plus the output knob make four. A higher count would mean the knobs of band
    // 3 were still children of the editor.
    for (auto* child : open.editor->getChildren())
        knobsInEditor += dynamic_cast<quorvel::QuorvelKnob*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(knobsInEditor, 4);

    // The knob now edits band 5.
    setPlain(open.processor, "b5_gain", 0.6f);
    EXPECT_EQ(after[1]->getValueText(), "3.0 dB");

    open.click(4);
    // Clicking the band that is already selected keeps the same knob objects. Rebuilding happens
    // only when the selection changes.
    EXPECT_EQ(open.bandKnobs(), after);
}

TEST(EqEditor, AutomatedTypeShowsInTheLabelOnTheNextTick)
{
    OpenEditor open;
    EXPECT_EQ(open.editor->getTimerInterval(), 100);
    const auto knobs = open.bandKnobs();
    // Type 5 is NOTCH. Types run Bell, LoShelf, HiShelf, LoCut, HiCut, Notch from 0.
    setPlain(open.processor, "b3_type", 5.0f);
    setPlain(open.processor, "b3_on", 0.0f);
    const auto expected = "BAND 3" + dot + "NOTCH  (OFF)";
    // The refresh runs on the editor's timer; wait for it with a generous limit.
    for (int waited = 0; waited < 2000 && open.editor->getBandLabelText() != expected; waited += 10)
        testkit::pumpMessages(10);
    EXPECT_EQ(open.editor->getBandLabelText(), expected);
    // Changing the type or switching the shown band off updates the label only; the knobs are not
    // rebuilt.
    EXPECT_EQ(open.bandKnobs(), knobs);
}

TEST(EqEditor, KnobTexts)
{
    // Inverts f = 20 · 1000^v. The formatters take normalised values: gain spans ±15 dB, Q is 0.1
    // · 180^v, and output gain spans ±12 dB.
    auto value = [](double hz) { return std::log(hz / 20.0) / std::log(1000.0); };
    // 999.6 Hz prints as "1000 Hz" although it rounds to 1000. The change to kilohertz is decided
    // on the unrounded frequency.
    EXPECT_EQ(formatBandFrequency(value(999.6)), "1000 Hz");
    // The tiny nudge keeps the round trip through log and pow from landing just below 1000 Hz.
    EXPECT_EQ(formatBandFrequency(value(1000.0) + 1e-12), "1.00 k");
    EXPECT_EQ(formatBandFrequency(1.0), "20.00 k");
    EXPECT_EQ(formatBandFrequency(0.0), "20 Hz");
    EXPECT_EQ(formatBandGain(0.5), "0.0 dB");
    EXPECT_EQ(formatBandGain(0.0), "-15.0 dB");
    EXPECT_EQ(formatBandQ(0.0), "0.10");
    EXPECT_EQ(formatBandQ(1.0), "18.00");
    EXPECT_EQ(formatOutputGain(0.0), "-12.0 dB");
    EXPECT_EQ(formatOutputGain(1.0), "12.0 dB");

    OpenEditor open;
    EXPECT_EQ(open.editor->getOutputKnob()->getValueText(), "0.0 dB");
}

TEST(EqEditor, LayoutAt900By520)
{
    OpenEditor open;
    auto& e = *open.editor;
    EXPECT_EQ(e.getWidth(), 900);
    EXPECT_EQ(e.getHeight(), 520);
    // The margin is 20 px on every side of the 900-wide editor, which leaves the graph 860 px
    // wide.
    EXPECT_EQ(e.getGraph().getBounds(), juce::Rectangle<int>(20, 48, 860, 345));
    // The output knob sits at the right margin: 880 − 84 = 796.
    EXPECT_EQ(e.getOutputKnob()->getBounds(), juce::Rectangle<int>(796, 415, 84, 91));
    const auto knobs = open.bandKnobs();
    // The band knobs sit edge to edge, 84 px apart, in the knob row that starts at y 415 below the
    // 14 px label row.
    EXPECT_EQ(knobs[0]->getBounds(), juce::Rectangle<int>(20, 415, 84, 91));
    EXPECT_EQ(knobs[1]->getBounds(), juce::Rectangle<int>(104, 415, 84, 91));
    EXPECT_EQ(knobs[2]->getBounds(), juce::Rectangle<int>(188, 415, 84, 91));
    juce::Label* label = nullptr;
    // Keeps the last Label child found; the editor is expected to have just one.
    for (auto* child : e.getChildren())
        if (auto* l = dynamic_cast<juce::Label*>(child))
            label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(20, 401, 860, 14));

    const auto image = testkit::renderComponent(e);
    testkit::saveArtefactPng(image, "eq-editor.png");
    // The band label's text is drawn.
    EXPECT_GT(testkit::countPixels(image, label->getBounds(), [](juce::Colour c) { return c.getBrightness() > 0.25f; }), 20);
}

TEST(EqEditor, GraphFeedsOnTheProcessorsQueueAndRate)
{
    OpenEditor open;
    open.processor.prepareToPlay(44100.0, 512);
    auto& graph = open.editor->getGraph();
    juce::AudioBuffer<float> buffer(2, 4096);
    // 100 cycles per 2048 samples puts the sine exactly on bin 100 of a 2048-point spectrum,
    // whatever the sample rate.
    for (int i = 0; i < 4096; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample(c, i, 0.5f * std::sin(2.0f * juce::MathConstants<float>::pi * 100.0f * i / 2048.0f));
    juce::MidiBuffer midi;
    open.processor.processBlock(buffer, midi);
    graph.timerCallback();
    ASSERT_TRUE(graph.hasSpectrum());
    // 0.5 amplitude times the window's coherent gain of 1/2 gives 0.25, which is about −12.04 dB.
    EXPECT_NEAR(graph.spectrumLevelDb(100), 20.0 * std::log10(0.25), 0.05);
    float empty[4];
    // Zero samples left means the graph's single tick drained everything processBlock queued for
    // the analyser.
    EXPECT_EQ(open.processor.readAnalyserSamples(empty, 4), 0);
}

TEST(EqEditor, OpaqueGraphDrawsTheChassisBeneathItAsTheChassisWould)
{
    // The graph paints the chassis around its plot itself, so that the editor need not paint the
    // chassis under it. The window must look as it does with a see-through graph over the chassis.
    OpenEditor open;
    open.processor.prepareToPlay(48000.0, 4096);
    auto& graph = open.editor->getGraph();
    // With the timer stopped, no tick can change the spectrum between the two renders that are
    // compared.
    graph.stopTimer();
    juce::AudioBuffer<float> buffer(2, 4096);
    // A fixed seed gives the same noise on every run.
    juce::Random random(7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            buffer.setSample(c, i, 0.9f * (random.nextFloat() - 0.5f));
    juce::MidiBuffer midi;
    open.processor.processBlock(buffer, midi);
    graph.timerCallback();
    ASSERT_TRUE(graph.isOpaque());

    // A copy of the backdrop painter, used to restore it in each pass and at the end.
    const auto backdrop = graph.paintBackdrop;
    // Scale 1.5 adds a fractional pixel mapping to the two whole-number scales.
    for (float scale : { 1.0f, 2.0f, 1.5f })
    {
        graph.setOpaque(true);
        graph.paintBackdrop = backdrop;
        const auto opaque = testkit::renderComponent(*open.editor, scale);
        graph.setOpaque(false);
        graph.paintBackdrop = nullptr;
        const auto seeThrough = testkit::renderComponent(*open.editor, scale);
        int largest = 0;
        for (int y = 0; y < opaque.getHeight(); ++y)
            for (int x = 0; x < opaque.getWidth(); ++x)
            {
                const auto a = opaque.getPixelAt(x, y), b = seeThrough.getPixelAt(x, y);
                largest = std::max({ largest, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha()) });
            }
        // Zero means an exact match in every channel of every pixel.
        EXPECT_EQ(largest, 0) << "scale " << scale;
    }
    // Restores the opaque graph and its backdrop, so the editor is left as it was opened.
    graph.setOpaque(true);
    graph.paintBackdrop = backdrop;
}
