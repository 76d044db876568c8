// The charge and glue editors on their processors, in process: where everything sits, what the
// knobs read at the mode and band boundaries, and what the gain-reduction needle follows.

#include "CompressorFixture.h"

#include "HeaderBar.h"
#include "KitLook.h"
#include "NeedleMeter.h"
#include "QuorvelCharge.h"
#include "QuorvelChargeEditor.h"
#include "QuorvelGlue.h"
#include "QuorvelGlueEditor.h"
#include "Snapshot.h"

#include <cstdlib>

using namespace compressortest;

namespace
{
// The editor a host opens, deleted as its view deletes it.
struct OpenEditor
{
    explicit OpenEditor(ScratchEffectProcessor& p) : processor(p)
    {
        editor.reset(dynamic_cast<MeterGridEditor*>(p.createEditorIfNeeded()));
        EXPECT_NE(editor, nullptr);
    }
    ~OpenEditor()
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    // The text of the knob of parameter `index` (the knobs stand in parameter order).
    juce::String knobText(int index) const { return editor->getKnobs()[static_cast<size_t>(index)]->getValueText(); }

    ScratchEffectProcessor& processor;
    std::unique_ptr<MeterGridEditor> editor;
};

struct LayoutCase
{
    const char* module;
    int width, height, columns;
    juce::Rectangle<int> meter;
    int firstKnobX;
};

// Content (20, 48, w - 40, 194). The meter column is its right-most 132 px less 4 px top and
// bottom; 12 px further left the knob area ends. Seven (five) columns of 84 px cells at the
// largest rotary size, 64, centred: two rows 99 px apart, 91 px high, from y = 48 + (194 - 190) / 2.
const LayoutCase layouts[] = {
    { "Quorvel Charge", 780, 256, 7, { 628, 52, 132, 186 }, 20 + (596 - 7 * 84) / 2 },
    { "Quorvel Glue", 620, 256, 5, { 468, 52, 132, 186 }, 20 + (436 - 5 * 84) / 2 },
};
} // namespace

TEST(CompressorEditor, MeterBesideTwoRowsOfKnobs)
{
    for (size_t m = 0; m < modules().size(); ++m)
    {
        const auto& module = modules()[m];
        const auto& expected = layouts[m];
        SCOPED_TRACE(module.name);
        auto p = module.make();
        OpenEditor e(*p);
        auto& editor = *e.editor;
        EXPECT_EQ(editor.getWidth(), expected.width);
        EXPECT_EQ(editor.getHeight(), expected.height);
        EXPECT_FALSE(editor.isResizable());

        // Children bottom to top: chassis, header, meter, then the knobs.
        const auto& children = editor.getChildren();
        ASSERT_EQ(children.size(), 3 + p->getParameters().size());
        EXPECT_NE(dynamic_cast<quorvel::ChassisPanel*>(children[0]), nullptr);
        EXPECT_EQ(children[0]->getBounds(), editor.getLocalBounds());
        EXPECT_NE(dynamic_cast<quorvel::HeaderBar*>(children[1]), nullptr);
        EXPECT_EQ(children[1]->getBounds(), juce::Rectangle<int>(20, 14, expected.width - 40, 26));
        EXPECT_EQ(children[2], &editor.getMeter());
        EXPECT_EQ(editor.getMeter().getBounds(), expected.meter);

        const auto& knobs = editor.getKnobs();
        ASSERT_EQ(static_cast<int>(knobs.size()), p->getParameters().size());
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            EXPECT_EQ(children[static_cast<int>(3 + i)], knobs[i].get());
            const int column = static_cast<int>(i) % expected.columns;
            const int row = static_cast<int>(i) / expected.columns;
            EXPECT_EQ(knobs[i]->getBounds(), juce::Rectangle<int>(expected.firstKnobX + 84 * column, 50 + 99 * row, 84, 91))
                << "knob " << i;
        }
        EXPECT_LT(knobs.back()->getRight(), editor.getMeter().getX() - 12 + 1);
    }
}

// The header shows the module's title: the bar drawn by the editor is the bar drawn alone with
// that title.
TEST(CompressorEditor, HeaderTitles)
{
    const char* titles[] = { "CHARGE / HIGH OCTANE LEVELLING COMPRESSOR", "GLUE / STEREO BUS COMPRESSOR" };
    for (size_t m = 0; m < modules().size(); ++m)
    {
        SCOPED_TRACE(modules()[m].name);
        auto p = modules()[m].make();
        OpenEditor e(*p);
        auto* header = dynamic_cast<quorvel::HeaderBar*>(e.editor->getChildren()[1]);
        ASSERT_NE(header, nullptr);
        quorvel::HeaderBar reference(titles[m]);
        reference.setBounds(header->getBounds());
        quorvel::HeaderBar other("GLUE / SOMETHING ELSE");
        other.setBounds(header->getBounds());
        const auto shown = testkit::renderComponent(*header);
        const auto expected = testkit::renderComponent(reference);
        const auto unexpected = testkit::renderComponent(other);
        int same = 0, differentFromOther = 0;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
            {
                same += shown.getPixelAt(x, y) == expected.getPixelAt(x, y) ? 1 : 0;
                differentFromOther += shown.getPixelAt(x, y) != unexpected.getPixelAt(x, y) ? 1 : 0;
            }
        EXPECT_EQ(same, shown.getWidth() * shown.getHeight());
        // The title's text is really drawn (a wrong title would differ).
        EXPECT_GT(differentFromOther, 100);
    }
}

// What each knob reads, set as the host sets it: the defaults, the three-way modes on both sides
// of their thirds, Glue's ratio bands and automatic release on both sides of their bounds.
TEST(CompressorEditor, KnobTextsAtDefaultsAndBoundaries)
{
    struct Case
    {
        size_t module;
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { 0, "input", 0.0f, "-20.0 dB" },     { 0, "input", 1.0f, "20.0 dB" },
        { 0, "compression", 1.0f, "10.00" },  { 0, "attack", 0.5f, "5.50" },
        { 0, "satmode", 0.3333f, "Mild" },    { 0, "satmode", 0.3334f, "Moderate" },
        { 0, "satmode", 0.6666f, "Moderate" }, { 0, "satmode", 0.6667f, "Hot" },
        { 0, "satmode", 1.0f, "Hot" },        { 0, "charmode", 0.3333f, "Fat" },
        { 0, "charmode", 0.3334f, "Warm" },   { 0, "charmode", 1.0f, "Bright" },
        { 0, "detectorhp", 0.3333f, "Off" },  { 0, "detectorhp", 0.3334f, "100 Hz" },
        { 0, "detectorhp", 1.0f, "300 Hz" },  { 0, "stereomode", 0.3333f, "Link" },
        { 0, "stereomode", 0.3334f, "Dual" }, { 0, "stereomode", 1.0f, "M/S" },
        { 0, "sidechain", 0.4999f, "Off" },   { 0, "sidechain", 0.5f, "On" },
        { 0, "scgain", 0.25f, "-10.0 dB" },   { 0, "mix", 0.0051f, "1%" },
        { 0, "mix", 0.0049f, "0%" },           { 0, "output", 0.75f, "10.0 dB" },
        { 1, "threshold", 0.0f, "-40.0 dB" }, { 1, "threshold", 1.0f, "0.0 dB" },
        { 1, "ratio", 0.3299f, "2:1" },       { 1, "ratio", 0.33f, "4:1" },
        { 1, "ratio", 0.6699f, "4:1" },       { 1, "ratio", 0.67f, "10:1" },
        { 1, "ratio", 1.0f, "10:1" },         { 1, "attack", 0.0f, "0.03 ms" },
        { 1, "attack", 1.0f, "30.00 ms" },    { 1, "release", 0.0f, "0.10 s" },
        { 1, "release", 0.8999f, "1.20 s" },  { 1, "release", 0.9f, "Auto" },
        { 1, "release", 1.0f, "Auto" },       { 1, "makeup", 1.0f, "24.0 dB" },
        { 1, "range", 0.5f, "30 dB" },        { 1, "range", 0.125f, "7.5 dB" },
        { 1, "range", 0.0f, "0 dB" },         { 1, "drywet", 0.5f, "50%" },
        { 1, "sidechain", 0.5f, "On" },       { 1, "schpf", 0.0f, "20 Hz" },
        { 1, "schpf", 1.0f, "500 Hz" },       { 1, "softclip", 0.5f, "On" },
    };

    std::vector<std::unique_ptr<ScratchEffectProcessor>> processors;
    std::vector<std::unique_ptr<OpenEditor>> editors;
    for (const auto& module : modules())
    {
        processors.push_back(module.make());
        editors.push_back(std::make_unique<OpenEditor>(*processors.back()));
    }
    for (const auto& c : cases)
    {
        auto& p = *processors[c.module];
        const int index = p.parameters.getParameter(c.id)->getParameterIndex();
        setValue(p.parameters, c.id, c.value);
        EXPECT_EQ(editors[c.module]->knobText(index), c.text) << c.id << " at " << c.value;
        setValue(p.parameters, c.id, p.parameters.getParameter(c.id)->getDefaultValue());
    }
}

// The names the knobs give the modes, ratios and the automatic release are the ones the
// effects run: every value on a fine sweep, pushed into the effect as the processor pushes it.
TEST(CompressorEditor, ModeTextsNameWhatTheEffectRuns)
{
    QuorvelChargeProcessor charge;
    QuorvelGlueProcessor glue;
    OpenEditor chargeEditor(charge), glueEditor(glue);
    fx::QuorvelCharge::QuorvelCharge chargeEffect;
    fx::QuorvelGlue::QuorvelGlue glueEffect;

    // The charge effect's words for its choices, in index order, beside the editor's shorter
    // words where it has them ("Dual" for "Dual Mono").
    struct Mode
    {
        const char* id;
        std::vector<std::pair<const char*, const char*>> words;  // effect, knob
    };
    const Mode modes[] = {
        { "satmode", { { "Mild", "Mild" }, { "Moderate", "Moderate" }, { "Hot", "Hot" } } },
        { "charmode", { { "Fat", "Fat" }, { "Warm", "Warm" }, { "Bright", "Bright" } } },
        { "detectorhp", { { "Off", "Off" }, { "100 Hz", "100 Hz" }, { "300 Hz", "300 Hz" } } },
        { "stereomode", { { "Link", "Link" }, { "Dual Mono", "Dual" }, { "M/S", "M/S" } } },
    };
    char text[32];
    for (const auto& mode : modes)
    {
        const int index = charge.parameters.getParameter(mode.id)->getParameterIndex();
        for (int k = 0; k <= 3000; ++k)
        {
            const float v = static_cast<float>(k) / 3000.0f;
            setValue(charge.parameters, mode.id, v);
            chargeEffect.setParameterValue(index, charge.parameters.getRawParameterValue(mode.id)->load());
            chargeEffect.formatParameterValue(index, text);
            juce::String expected;
            for (const auto& [effectWord, knobWord] : mode.words)
                if (juce::String(text) == effectWord)
                    expected = knobWord;
            ASSERT_EQ(chargeEditor.knobText(index), expected) << mode.id << " at " << v;
        }
    }

    for (const char* id : { "ratio", "release" })
    {
        const int index = glue.parameters.getParameter(id)->getParameterIndex();
        for (int k = 0; k <= 3000; ++k)
        {
            const float v = static_cast<float>(k) / 3000.0f;
            setValue(glue.parameters, id, v);
            glueEffect.setParameterValue(index, glue.parameters.getRawParameterValue(id)->load());
            glueEffect.formatParameterValue(index, text);
            const juce::String effectText = juce::String(text).trim();
            const auto shown = glueEditor.knobText(index);
            if (juce::String(id) == "ratio")
                ASSERT_EQ(shown, juce::String(effectText.getIntValue()) + ":1") << "ratio at " << v;
            else if (effectText == "Auto")
                ASSERT_EQ(shown, "Auto") << "release at " << v;
            else
            {
                // The same time, the knob's two decimals against the effect's four.
                ASSERT_TRUE(shown.endsWith(" s")) << "release at " << v << ": " << shown;
                ASSERT_NEAR(shown.getDoubleValue(), effectText.getDoubleValue(), 0.00505) << "release at " << v;
            }
        }
    }
}

// The needle follows the processor's meter: it rises while the effect reduces; Charge's prepare
// drops it back to rest, Glue's leaves the reduction standing.
TEST(CompressorEditor, NeedleFollowsTheReduction)
{
    // Lets the meter's 30 Hz timer run until the needle is within 1 % of the range of `target`,
    // for at most five seconds (a busy machine delays ticks; the needle's movement does not
    // depend on how many there are). Returns whether it got there.
    auto settlesAt = [](const quorvel::NeedleMeter& meter, double target) {
        for (int waited = 0; waited < 5000; waited += 50)
        {
            if (std::abs(meter.getDisplayedValue() - target) < 0.12)
                return true;
            testkit::pumpMessages(50);
        }
        return std::abs(meter.getDisplayedValue() - target) < 0.12;
    };
    for (const auto& module : modules())
    {
        SCOPED_TRACE(module.name);
        auto p = module.make();
        applySettings(*p, module.compressing);
        OpenEditor e(*p);
        const auto& meter = e.editor->getMeter();
        p->prepareToPlay(48000.0, 512);
        testkit::pumpMessages(150);
        EXPECT_EQ(meter.getDisplayedValue(), 0.0);

        runTone(*p, { 1000.0, 0.9 }, 100, 512);
        const double reduction = p->getMeterValue();
        ASSERT_GT(reduction, 3.0);
        EXPECT_TRUE(settlesAt(meter, reduction)) << meter.getDisplayedValue() << " for " << reduction;

        p->prepareToPlay(48000.0, 512);
        if (module.clearsOnPrepare)
        {
            EXPECT_TRUE(settlesAt(meter, 0.0)) << meter.getDisplayedValue();
        }
        else
        {
            // Five fall time constants: a needle heading for 0 would have moved 99 % of the way.
            testkit::pumpMessages(1500);
            EXPECT_NEAR(meter.getDisplayedValue(), reduction, 0.12);
        }
    }
}
