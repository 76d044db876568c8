// Quorvel Utility's editor on its processor, in process: where everything sits at 660 x 204,
// what the knobs show, the switches bound to their parameters and the two radio groups driven
// by their hidden combo boxes, from clicks, host automation and restored states.

#include "Input.h"
#include "KitLook.h"
#include "ParameterHost.h"
#include "QuorvelUtilityEditor.h"
#include "Snapshot.h"
#include "UtilityFixture.h"

#include <memory>

namespace
{
// Opens the processor's editor for one test and tears it down in the order the processor expects:
// editorBeingDeleted first, then deletion through the unique_ptr.
struct OpenEditor
{
    OpenEditor()
    {
        // createEditorIfNeeded returns a base-class pointer; a failed cast leaves null, which this
        // reports and each test then stops on with ASSERT_NE.
        editor.reset(dynamic_cast<QuorvelUtilityEditor*>(u.processor.createEditorIfNeeded()));
        EXPECT_NE(editor, nullptr);
    }

    ~OpenEditor()
    {
        // Telling the processor before deletion clears its record of the open editor, so a later
        // createEditorIfNeeded builds a fresh one.
        u.processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    // Only direct children are searched, in the editor's child order, so components nested inside
    // another child are not found.
    template <typename Type>
    std::vector<Type*> children()
    {
        std::vector<Type*> found;
        for (auto* child : editor->getChildren())
            if (auto* typed = dynamic_cast<Type*>(child))
                found.push_back(typed);
        return found;
    }

    // Captions must match exactly; on a miss the test is marked failed and the first toggle stands
    // in, so the caller still gets a reference.
    quorvel::QuorvelToggle& toggle(const juce::String& caption)
    {
        for (auto* t : children<quorvel::QuorvelToggle>())
            if (t->getButtonText() == caption)
                return *t;
        ADD_FAILURE() << "no toggle " << caption;
        return *children<quorvel::QuorvelToggle>().front();
    }

    // Which of the captions are lit.
    juce::StringArray lit(const juce::StringArray& captions)
    {
        // Keeps the order of `captions`, so comparing with a one-element array also checks that
        // exactly one toggle of the group is lit.
        juce::StringArray on;
        for (const auto& caption : captions)
            if (toggle(caption).getToggleState())
                on.add(caption);
        return on;
    }

    utilitytest::Instance u;
    std::unique_ptr<QuorvelUtilityEditor> editor;
};

// A press and release on the middle of a button, as the mouse delivers them.
void click(juce::Button& button)
{
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    // Component declares the mouse handlers public, so the call goes through the base; dispatch
    // still reaches the button's overrides.
    juce::Component& component = button;
    component.mouseDown(testkit::mouseEventAt(button, centre));
    component.mouseUp(testkit::mouseEventAt(button, centre));
}

// Listed in the order of their parameter's choices, so index i here is choice i and raw value i.
const juce::StringArray modeCaptions { "ST", "SW", "L", "R", "M" };
const juce::StringArray soloCaptions { "OFF", "MID", "SIDE" };
const juce::String phaseLeft = juce::String(juce::CharPointer_UTF8("\xc3\xb8 L"));
const juce::String phaseRight = juce::String(juce::CharPointer_UTF8("\xc3\xb8 R"));
} // namespace

TEST(UtilityEditor, GeometryAt660By204)
{
    OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    EXPECT_EQ(e.editor->getWidth(), 660);
    EXPECT_EQ(e.editor->getHeight(), 204);
    EXPECT_FALSE(e.editor->isResizable());

    struct Placed
    {
        juce::String caption;
        juce::Rectangle<int> bounds;
    };
    // Bounds relative to the editor, as getBounds reports them for direct children.
    const Placed toggles[] = {
        { "ST", { 22, 162, 45, 26 } },     { "SW", { 71, 162, 45, 26 } },      { "L", { 120, 162, 45, 26 } },
        { "R", { 169, 162, 45, 26 } },     { "M", { 218, 162, 45, 26 } },      { "OFF", { 278, 162, 55, 26 } },
        { "MID", { 337, 162, 55, 26 } },   { "SIDE", { 396, 162, 55, 26 } },   { "DC", { 464, 162, 85, 26 } },
        { "BASS M", { 553, 162, 85, 26 } }, { phaseLeft, { 502, 54, 96, 26 } }, { phaseRight, { 502, 84, 96, 26 } },
        { "MUTE", { 502, 118, 96, 26 } },
    };
    // Counting first catches an extra toggle, which the caption lookups below would not notice.
    EXPECT_EQ(e.children<quorvel::QuorvelToggle>().size(), std::size(toggles));
    for (const auto& t : toggles)
    {
        EXPECT_EQ(e.toggle(t.caption).getBounds(), t.bounds) << t.caption;
        EXPECT_TRUE(e.toggle(t.caption).isVisible()) << t.caption;
    }

    const auto& knobs = e.editor->getKnobs();
    ASSERT_EQ(knobs.size(), 5u);
    // Five knobs of 84 x 91 at a stride of 84 pixels, all at y 53.
    const int knobX[] = { 62, 146, 230, 314, 398 };
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(knobs[k]->getBounds(), juce::Rectangle<int>(knobX[k], 53, 84, 91)) << k;

    auto headers = e.children<quorvel::HeaderBar>();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0]->getBounds(), juce::Rectangle<int>(20, 14, 620, 26));
    auto chassis = e.children<quorvel::ChassisPanel>();
    ASSERT_EQ(chassis.size(), 1u);
    EXPECT_EQ(chassis[0]->getBounds(), juce::Rectangle<int>(0, 0, 660, 204));
    // Child 0 is painted first, so the chassis lies behind every other child.
    EXPECT_EQ(e.editor->getChildComponent(0), chassis[0]);  // beneath everything

    // The combo boxes only carry the choices; they are never shown.
    const auto boxes = e.children<juce::ComboBox>();
    ASSERT_EQ(boxes.size(), 2u);
    for (auto* box : boxes)
        EXPECT_FALSE(box->isVisible());
    const juce::StringArray items[] = { { "Stereo", "Swap", "Left", "Right", "Mono" }, { "Off", "Mid", "Side" } };
    for (size_t b = 0; b < 2; ++b)
    {
        ASSERT_EQ(boxes[b]->getNumItems(), items[b].size());
        for (int i = 0; i < items[b].size(); ++i)
        {
            EXPECT_EQ(boxes[b]->getItemText(i), items[b][i]);
            // IDs are index + 1, so ID 0, which a ComboBox uses for no selection, never names a
            // choice.
            EXPECT_EQ(boxes[b]->getItemId(i), i + 1);
        }
    }
}

TEST(UtilityEditor, FreshInstanceShows)
{
    OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    // The defaults traced through the ranges below: gain 0.5 lies midway between -35 and +35 dB,
    // width 0.25 of 400% gives 100%, and crossover 0.28 gives 99 Hz.
    const char* const texts[] = { "0.0 dB", "0", "0", "100%", "99 Hz" };
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(e.editor->getKnobs()[k]->getValueText(), texts[k]) << k;
    for (const auto* caption : { "MUTE", "DC", "BASS M" })
        EXPECT_FALSE(e.toggle(caption).getToggleState()) << caption;
    EXPECT_FALSE(e.toggle(phaseLeft).getToggleState());
    EXPECT_FALSE(e.toggle(phaseRight).getToggleState());
    EXPECT_EQ(e.lit(modeCaptions), juce::StringArray { "ST" });
    EXPECT_EQ(e.lit(soloCaptions), juce::StringArray { "OFF" });
}

// Each knob shows its own parameter, with the texts at both ends of its range.
TEST(UtilityEditor, KnobsShowTheirParameters)
{
    struct Row
    {
        const char* id;
        size_t knob;
        const char* atZero;
        const char* atOne;
    };
    const Row rows[] = {
        { "gain", 0, "-35.0 dB", "35.0 dB" }, { "balL", 1, "-100", "100" },     { "balR", 2, "-100", "100" },
        { "width", 3, "0%", "400%" },         { "bassmonofreq", 4, "40 Hz", "1000 Hz" },
    };
    OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    for (const auto& row : rows)
    {
        // No message loop runs between setting and reading, so the knob text must follow the
        // parameter synchronously.
        e.u.set(row.id, 0.0f);
        EXPECT_EQ(e.editor->getKnobs()[row.knob]->getValueText(), row.atZero) << row.id;
        e.u.set(row.id, 1.0f);
        EXPECT_EQ(e.editor->getKnobs()[row.knob]->getValueText(), row.atOne) << row.id;
    }
    // Whole numbers, never a signed zero: a value just below the centre reads 0.
    namespace text = quorvel::utilitytext;
    // Balance maps 0 to 1 onto -100 to 100: 0.75 gives 50, 0.4 gives -20, and 0.4999 gives -0.02,
    // which must print as 0 without a sign.
    EXPECT_EQ(text::balance(0.75), "50");
    EXPECT_EQ(text::balance(0.4999), "0");
    EXPECT_EQ(text::balance(0.4), "-20");
    EXPECT_EQ(text::crossover(0.28f), "99 Hz");
}

TEST(UtilityEditor, SwitchesWriteTheirBoolParameters)
{
    OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    const std::pair<juce::String, const char*> switches[] = {
        { "MUTE", "mute" }, { phaseLeft, "phaseL" }, { phaseRight, "phaseR" }, { "DC", "dc" }, { "BASS M", "bassmono" },
    };
    for (const auto& [caption, id] : switches)
    {
        // A fresh recorder for each switch is destroyed at the end of its iteration, so counts
        // never carry over between switches.
        testkit::HostRecorder host(e.u.parameter(id));
        click(e.toggle(caption));
        // A bool parameter holds 1 when on.
        EXPECT_EQ(e.u.raw(id), 1.0f) << id;
        EXPECT_TRUE(e.toggle(caption).getToggleState()) << id;
        // One click opens exactly one gesture, and every value change falls inside it.
        EXPECT_EQ(host.begins(), 1) << id;
        EXPECT_TRUE(host.changesInsideGestures()) << id;
        // Host automation moves the switch back.
        e.u.set(id, 0.0f);
        EXPECT_FALSE(e.toggle(caption).getToggleState()) << id;
    }
}

TEST(UtilityEditor, ClickingAModeSelectsItAlone)
{
    OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    // Attached before the first click, so the recorder sees the whole gesture.
    testkit::HostRecorder host(e.u.parameter("chanmode"));

    click(e.toggle("SW"));
    // Raw holds the choice index (Swap is 1), while the host sees it normalised over five choices:
    // 1 / 4 = 0.25.
    EXPECT_EQ(e.u.raw("chanmode"), 1.0f);
    EXPECT_EQ(e.u.parameter("chanmode").getCurrentValueAsText(), "Swap");
    EXPECT_EQ(e.lit(modeCaptions), juce::StringArray { "SW" });
    // Exactly one value reaches the host, so the selection does not pass through another choice on
    // the way.
    EXPECT_EQ(host.changedValues(), std::vector<float> { 0.25f });
    EXPECT_TRUE(host.changesInsideGestures());

    // The effect receives 0.25: left and right change places.
    const auto out = e.u.process<float>({ utilitytest::constant(4, 0.5), utilitytest::constant(4, 0.25) });
    // Four samples of left 0.5 and right 0.25; after the swap, each channel's last sample holds
    // the other channel's value.
    EXPECT_EQ(out.getSample(0, 3), 0.25f);
    EXPECT_EQ(out.getSample(1, 3), 0.5f);

    // The lit toggle is not a switch: a second click changes nothing.
    host.clear();
    click(e.toggle("SW"));
    // Not only an unchanged value: the second click opens no gesture either.
    EXPECT_EQ(host.changes(), 0);
    EXPECT_EQ(host.begins(), 0);
    EXPECT_EQ(e.u.raw("chanmode"), 1.0f);
    EXPECT_EQ(e.lit(modeCaptions), juce::StringArray { "SW" });

    // Every mode and every solo, clicked in turn.
    for (int i = 0; i < modeCaptions.size(); ++i)
    {
        // The loop starts at ST while SW is lit, so every click changes the mode; raw i
        // corresponds to normalised i / 4.
        click(e.toggle(modeCaptions[i]));
        EXPECT_EQ(e.u.raw("chanmode"), static_cast<float>(i));
        EXPECT_EQ(e.lit(modeCaptions), juce::StringArray { modeCaptions[i] });
    }
    for (int i = 0; i < soloCaptions.size(); ++i)
    {
        click(e.toggle(soloCaptions[i]));
        // Solo has three choices, so raw i corresponds to normalised i / 2.
        EXPECT_EQ(e.u.raw("mssolo"), static_cast<float>(i));
        EXPECT_EQ(e.lit(soloCaptions), juce::StringArray { soloCaptions[i] });
    }
}

TEST(UtilityEditor, AutomationLightsTheChoiceWithoutAClick)
{
    OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    // Normalised 1.0 is the last of three solo choices and 0.5 the middle one; for the mode, 0.75
    // times 4 gives index 3, R.
    e.u.set("mssolo", 1.0f);
    EXPECT_EQ(e.lit(soloCaptions), juce::StringArray { "SIDE" });
    e.u.set("mssolo", 0.5f);
    EXPECT_EQ(e.lit(soloCaptions), juce::StringArray { "MID" });
    e.u.set("chanmode", 0.75f);
    EXPECT_EQ(e.lit(modeCaptions), juce::StringArray { "R" });
    // Setting one choice parameter leaves the other group's lit toggle as it was.
    EXPECT_EQ(e.lit(soloCaptions), juce::StringArray { "MID" });
}

TEST(UtilityEditor, RestoredStateLightsItsChoices)
{
    // A state saved with channel mode Mono and solo Side.
    juce::MemoryBlock saved;
    {
        // A separate instance, destroyed after saving, so the state reaches the editor only
        // through setStateInformation.
        utilitytest::Instance source;
        source.set("chanmode", 1.0f);
        source.set("mssolo", 1.0f);
        source.set("dc", 1.0f);
        source.processor.getStateInformation(saved);
    }

    OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    // Restored while the editor is open: the toggles must follow the restored parameters without
    // the editor being rebuilt.
    e.u.processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(e.lit(modeCaptions), juce::StringArray { "M" });
    EXPECT_EQ(e.lit(soloCaptions), juce::StringArray { "SIDE" });
    EXPECT_TRUE(e.toggle("DC").getToggleState());

    // An editor opened on the restored state shows the same from the start.
    e.u.processor.editorBeingDeleted(e.editor.get());
    // The fixture's pointer now owns the second editor, so the fixture's destructor tears this one
    // down.
    e.editor.reset(dynamic_cast<QuorvelUtilityEditor*>(e.u.processor.createEditorIfNeeded()));
    ASSERT_NE(e.editor, nullptr);
    EXPECT_EQ(e.lit(modeCaptions), juce::StringArray { "M" });
    EXPECT_EQ(e.lit(soloCaptions), juce::StringArray { "SIDE" });
}

// The pixels a user sees: the lit choices in the accent colour, the title and captions drawn.
TEST(UtilityEditor, RendersLitChoicesAndText)
{
    OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    // 0.25 selects Swap, so SW is lit, and solo stays at its default, OFF.
    e.u.set("chanmode", 0.25f);
    const auto image = testkit::renderComponent(*e.editor);
    // Saved before the size checks, so an image is kept for inspection even when they fail.
    testkit::saveArtefactPng(image, "utility-editor.png");
    ASSERT_EQ(image.getWidth(), 660);
    ASSERT_EQ(image.getHeight(), 204);

    // Samples a point 5 pixels inside each toggle's top-left corner, clear of the edge; editor
    // pixels equal image pixels at the default scale of 1.
    auto face = [&](const juce::String& caption) {
        const auto b = e.toggle(caption).getBounds();
        return image.getPixelAt(b.getX() + 5, b.getY() + 5);
    };
    EXPECT_TRUE(testkit::coloursClose(face("SW"), quorvel::Palette::accent)) << face("SW").toDisplayString(true);
    EXPECT_TRUE(testkit::coloursClose(face("OFF"), quorvel::Palette::accent));
    for (const auto* unlit : { "ST", "M", "MID", "DC", "MUTE" })
        EXPECT_TRUE(testkit::coloursClose(face(unlit), quorvel::Palette::surface)) << unlit;

    // The header's title in the accent colour, right-aligned, and a knob's caption drawn.
    const auto titleInk = testkit::countPixels(image, { 200, 14, 440, 26 }, testkit::inkOf(quorvel::Palette::accent));
    EXPECT_GT(titleInk, 100);
    // The muted caption is partly transparent: its ink is the colour over the dark chassis.
    const auto captionInk = testkit::countPixels(
        image, { 62, 131, 84, 13 }, testkit::inkOf(quorvel::Palette::panelBottom.overlaidWith(quorvel::Palette::mutedText)));
    EXPECT_GT(captionInk, 10);
}
