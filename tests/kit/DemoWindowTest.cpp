// Every widget of the kit in one window, bound to real parameters, on the (virtual) display;
// the window is saved as kit-demo.png (and a doubled kit-demo-x2.png) under the build
// directory's test-artefacts folder for a look by eye.

#include "KitFixture.h"

#include "HeaderBar.h"
#include "KitLook.h"
#include "LearnButton.h"
#include "ModuleCard.h"
#include "NeedleMeter.h"
#include "QuorvelKnob.h"
#include "QuorvelToggle.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace quorvel;

namespace
{

// A 760 by 300 window that holds one of each kit widget, laid out by hand from the kit's size
// constants; the test reaches its members directly.
class DemoEditor : public kittest::Window
{
public:
    // Members are built in declaration order, so reduction exists before chargeMeter, whose source
    // lambda reads it; the card knobs share "gain", "mix" and "trim" with the top-row knobs, so
    // each of those parameters has two controls with different labels.
    explicit DemoEditor(juce::AudioProcessorValueTreeState& s)
        : kittest::Window(760, 300),
          state(s),
          header("KIT DEMO"),
          gain(s, "gain", "GAIN", kittest::decibels),
          mix(s, "mix", "MIX", formatPercent),
          trim(s, "trim", "TRIM", kittest::decibels),
          freq(s, "freq", "FREQ", kittest::bandFrequency),
          drive(s, "drive", "DRIVE", kittest::driveName),
          chargeCard("CHARGE"),
          limitCard("LIMIT"),
          chargeBypass("BYP"),
          limitBypass("BYP"),
          cardKnobA(s, "gain", "THRESHOLD", kittest::decibels),
          cardKnobB(s, "mix", "MIX", formatPercent),
          cardKnobC(s, "trim", "CEILING", kittest::decibels),
          chargeMeter([this] { return reduction.load(); }, 0, { 0.0, 12.0 }, "GR"),
          limitMeter([] { return 2.0; }, 0, { 0.0, 6.0 }, "SHAVE"),
          studio("STUDIO"),
          reel("REEL"),
          mute("MUTE"),
          disabled("OFF LINE")
    {
        readout.setText("GR -3.2 dB", juce::dontSendNotification);
        readout.setFont(makeKitFont(11.0f, juce::Font::plain));
        readout.setColour(juce::Label::textColourId, Palette::accent);
        readout.setJustificationType(juce::Justification::centredRight);
        // The readout sits in the header as an accessory 130 pixels wide.
        header.setAccessory(&readout, 130);
        addAndMakeVisible(header);

        for (auto* knob : { &gain, &mix, &trim, &freq, &drive })
            addAndMakeVisible(*knob);

        // chargeBypass writes "bypass", which the test reads back after clicking it.
        chargeBypass.attachToParameter(state, "bypass");
        chargeCard.setHeaderAccessory(&chargeBypass, 34);
        chargeCard.setItemWidth(maxKnobSize + knobHorizontalPadding);
        chargeCard.addItem(&cardKnobA);
        chargeCard.addItem(&cardKnobB);
        chargeCard.setMeter(&chargeMeter, 62, 60);
        addAndMakeVisible(chargeCard);

        // limitBypass and the mute toggle are both bound to the one "mute" parameter.
        limitBypass.attachToParameter(state, "mute");
        limitCard.setHeaderAccessory(&limitBypass, 34);
        limitCard.setItemWidth(maxKnobSize + knobHorizontalPadding);
        limitCard.addItem(&cardKnobC);
        limitCard.setMeter(&limitMeter, 62, 60);
        addAndMakeVisible(limitCard);

        // A radio pair the editor handles itself, a bound switch and a disabled one.
        studio.setToggleState(true, juce::dontSendNotification);
        // studio and reel are bound to no parameter; selectProfile keeps exactly one of them on.
        studio.onClick = [this] { selectProfile(0); };
        reel.onClick = [this] { selectProfile(1); };
        mute.attachToParameter(state, "mute");
        disabled.setEnabled(false);
        for (auto* toggle : { &studio, &reel, &mute, &disabled })
            addAndMakeVisible(*toggle);

        learn.setState(LearnButton::listening, 0.6);
        addAndMakeVisible(learn);

        const int side = editorSideMargin;
        // The header spans the width less a side margin on each side.
        header.setBounds(side, editorTopMargin, getWidth() - 2 * side, headerBarHeight);
        const int knobTop = editorTopMargin + headerBarHeight + sectionGap;
        int x = side;
        // Each knob moves x on by its width plus sectionGap, so after the loop x is where the
        // toggle column starts.
        for (auto* knob : { &gain, &mix, &trim, &freq, &drive })
        {
            knob->setBounds(x, knobTop, maxKnobSize + knobHorizontalPadding, maxKnobSize + knobTextHeight);
            x += maxKnobSize + knobHorizontalPadding + sectionGap;
        }
        studio.setBounds(x + 10, knobTop + 4, 70, 22);
        reel.setBounds(x + 84, knobTop + 4, 70, 22);
        mute.setBounds(x + 10, knobTop + 34, 44, 18);
        disabled.setBounds(x + 60, knobTop + 34, 94, 18);
        learn.setBounds(x + 10, knobTop + 62, 144, 28);

        // The cards start one sectionGap below the knobs' value text.
        const int cardTop = knobTop + maxKnobSize + knobTextHeight + sectionGap;
        chargeCard.setBounds(side, cardTop, 300, 123);
        limitCard.setBounds(side + 300 + sectionGap, cardTop, 220, 123);
        // The cards do not read their bypass parameters themselves; syncCards sets them from the
        // current values, and "mute" starts on, so the limit card starts bypassed.
        syncCards();
    }

    // Every child is a member of this class; detaching all of them first leaves the window with no
    // links to the members as they are destroyed.
    ~DemoEditor() override { removeAllChildren(); }

    // Bool parameters read 0 or 1 raw, so a value above 0.5 means on; the test calls this again
    // after clicking a bypass switch.
    void syncCards()
    {
        chargeCard.setBypassed(state.getRawParameterValue("bypass")->load() > 0.5f);
        limitCard.setBypassed(state.getRawParameterValue("mute")->load() > 0.5f);
    }

    // dontSendNotification sets the pair without firing either onClick again.
    void selectProfile(int index)
    {
        studio.setToggleState(index == 0, juce::dontSendNotification);
        reel.setToggleState(index == 1, juce::dontSendNotification);
    }

    juce::AudioProcessorValueTreeState& state;
    // The charge meter's source value; the test expects the meter to settle at 7.5.
    std::atomic<double> reduction { 7.5 };
    HeaderBar header;
    juce::Label readout;
    QuorvelKnob gain, mix, trim, freq, drive;
    ModuleCard chargeCard, limitCard;
    QuorvelToggle chargeBypass, limitBypass;
    QuorvelKnob cardKnobA, cardKnobB, cardKnobC;
    NeedleMeter chargeMeter, limitMeter;
    QuorvelToggle studio, reel, mute, disabled;
    LearnButton learn;
};

TEST(DemoWindow, EveryWidgetOnParametersSavedAsPng)
{
    testkit::ParameterHost host { kittest::kitParameters() };
    auto& state = host.state;
    // Gain goes to -6 dB, checked later as "-6.0 dB"; freq is set directly as a 0 to 1 value.
    state.getParameter("gain")->setValueNotifyingHost(state.getParameter("gain")->convertTo0to1(-6.0f));
    state.getParameter("freq")->setValueNotifyingHost(0.62f);

    DemoEditor editor(state);
    // Without a display, show returns false and the window is only rendered, so the on-screen
    // checks run only where there is a display.
    const bool onScreen = editor.show();
    if (testkit::haveDisplay())
    {
        EXPECT_TRUE(onScreen);
        EXPECT_NE(editor.getPeer(), nullptr);
    }

    // Let the meters run and the parameters reach their controls, then edit like a user.
    testkit::pumpMessages(500);
    // The reel click turns studio off through selectProfile; the bypass click flips "bypass" from
    // its default off to on.
    editor.reel.triggerClick();
    editor.chargeBypass.triggerClick();
    testkit::pumpMessages(200);
    // Brings the cards up to date with the new bypass value.
    editor.syncCards();
    testkit::pumpMessages(100);

    EXPECT_GT(state.getRawParameterValue("bypass")->load(), 0.5f) << "the card's switch wrote its parameter";
    EXPECT_TRUE(editor.reel.getToggleState());
    EXPECT_FALSE(editor.studio.getToggleState());
    EXPECT_NEAR(editor.chargeMeter.getDisplayedValue(), 7.5, 0.1) << "the meter followed its source";
    EXPECT_EQ(editor.gain.getValueText(), "-6.0 dB");
    // drive's default index 1 reads "Warm".
    EXPECT_EQ(editor.drive.getValueText(), "Warm");

    const auto image = testkit::renderComponent(editor);
    const auto file = testkit::saveArtefactPng(image, "kit-demo.png");
    // The doubled picture is only saved; the checks below use the single-scale image.
    testkit::saveArtefactPng(testkit::renderComponent(editor, 2.0f), "kit-demo-x2.png");
    ASSERT_TRUE(file.existsAsFile());
    // Reloading the file proves that a readable PNG of the same size was written.
    const auto reloaded = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(reloaded.isValid());
    EXPECT_EQ(reloaded.getBounds(), image.getBounds());

    // Text reached the picture: the brand word in the header, amber values under the knobs.
    EXPECT_GT(testkit::countPixels(image, editor.header.getBounds(), testkit::inkOf(Palette::text, 30)), 40);
    // withTrimmedTop(64) keeps the part of the gain knob below a 64-pixel rotary, where its value
    // row is drawn.
    EXPECT_GT(testkit::countPixels(image, editor.gain.getBounds().withTrimmedTop(64), testkit::inkOf(Palette::accent, 30)),
              10);
}

} // namespace
