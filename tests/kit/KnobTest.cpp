// The knob against real parameters: what reaches the host for each user action (counted by a
// parameter listener), its layout, keyboard focus through Tab, and typed entry end to end.

#include "KitFixture.h"

#include "Input.h"
#include "KitLook.h"
#include "QuorvelKnob.h"

#include <gtest/gtest.h>

#include <functional>

using quorvel::QuorvelKnob;

namespace
{

// Relies on the knob's child order: child 0 is the rotary and child 1 the value editor.
QuorvelKnob::Rotary& rotaryOf(QuorvelKnob& knob)
{
    return *dynamic_cast<QuorvelKnob::Rotary*>(knob.getChildComponent(0));
}

QuorvelKnob::ValueEditor& editorOf(QuorvelKnob& knob)
{
    return *dynamic_cast<QuorvelKnob::ValueEditor*>(knob.getChildComponent(1));
}

void pressValueRow(QuorvelKnob& knob)
{
    // Presses at half the width and 20 pixels above the bottom: on an 84 by 91 knob that is 42,
    // 71, inside the value row, which runs from y 64 to 77.
    knob.mouseDown(testkit::mouseEventAt(knob, { knob.getWidth() / 2.0f, knob.getHeight() - 20.0f }));
}

// Types `text` into the open field and presses `key`, then lets the framework deliver the
// messages that follow (return, escape and focus-loss notifications arrive asynchronously).
void typeAndPress(QuorvelKnob& knob, const juce::String& text, int keyCode)
{
    auto& editor = editorOf(knob);
    // The true sends a text-changed notification, as typing would.
    editor.setText(text, true);
    editor.keyPressed(juce::KeyPress(keyCode));
    testkit::pumpMessages(60);
}

// Presses `key` in the open field without typing anything.
void pressInField(QuorvelKnob& knob, int keyCode)
{
    editorOf(knob).keyPressed(juce::KeyPress(keyCode));
    testkit::pumpMessages(60);
}

void pressKey(QuorvelKnob& knob, int keyCode, juce::ModifierKeys mods = {})
{
    // Keys go straight to the rotary, as they would when it holds the focus.
    rotaryOf(knob).keyPressed(juce::KeyPress(keyCode, mods, 0));
    testkit::pumpMessages(20);
}

class KnobOnParameters : public ::testing::Test
{
protected:
    // Each test gets a fresh window; onScreen stays false without a display, and the tests that
    // need keyboard focus skip then.
    void SetUp() override
    {
        window = std::make_unique<kittest::Window>(400, 120);
        onScreen = window->show();
    }

    QuorvelKnob& addKnob(const juce::String& id, quorvel::ValueFormatter formatter)
    {
        // The label is the id in capitals.
        knobs.push_back(std::make_unique<QuorvelKnob>(host.state, id, id.toUpperCase(), std::move(formatter)));
        auto& knob = *knobs.back();
        // Each knob is 84 by 91 and sits 90 pixels right of the one before, so the third starts at
        // x 180.
        knob.setBounds(static_cast<int>(knobs.size() - 1) * 90, 10, 84, 91);
        window->addAndMakeVisible(knob);
        return knob;
    }

    juce::RangedAudioParameter& parameter(const juce::String& id) { return *host.state.getParameter(id); }

    // Declared first, so it is destroyed after the window and knobs that are built on its state.
    testkit::ParameterHost host { kittest::kitParameters() };
    std::unique_ptr<kittest::Window> window;
    std::vector<std::unique_ptr<QuorvelKnob>> knobs;
    bool onScreen = false;

    void TearDown() override
    {
        // Knobs are detached from the window before they are destroyed, and then the window goes.
        for (auto& knob : knobs)
            window->removeChildComponent(knob.get());
        knobs.clear();
        window.reset();
    }
};

// One user action on one knob and what the host must see afterwards.
struct GestureCase
{
    const char* name;
    const char* parameterID;
    quorvel::ValueFormatter formatter;
    float startValue; // plain value
    std::function<void(QuorvelKnob&)> action;
    int gestures;     // begins, changes and ends each
    float endValue;   // plain value afterwards
};

// The end values follow the parameters: trim moves in steps of 0.5, so an arrow gives 0.5 and a
// shifted arrow 5.0; mix's arrow moves 0.005 and a shifted arrow 0.05; trim's "99" clamps to its
// maximum of 12; and an arrow at either end, garbage text or Escape sends nothing.
const GestureCase gestureCases[] = {
    { "typed value", "gain", kittest::decibels, 0.0f,
      [](QuorvelKnob& k) { pressValueRow(k); typeAndPress(k, "-12", juce::KeyPress::returnKey); }, 1, -12.049805f },
    // -0.0498046875 is what "0.0 dB" reads as (the first fine point whose text is 0.0 dB).
    { "typed same value", "gain", kittest::decibels, -0.0498046875f,
      [](QuorvelKnob& k) { pressValueRow(k); typeAndPress(k, "0.0 dB", juce::KeyPress::returnKey); }, 0,
      -0.0498046875f },
    // Opening the field and committing its text unchanged is no edit: the text is the value
    // rounded for reading, and reading it back would move the value to another point.
    { "return on unchanged text", "gain", kittest::decibels, 0.0f,
      [](QuorvelKnob& k) { pressValueRow(k); pressInField(k, juce::KeyPress::returnKey); }, 0, 0.0f },
    { "tab on unchanged text", "gain", kittest::decibels, 0.03f,
      [](QuorvelKnob& k) { pressValueRow(k); pressInField(k, juce::KeyPress::tabKey); }, 0, 0.03f },
    { "unchanged word", "drive", kittest::driveName, 1.0f,
      [](QuorvelKnob& k) { pressValueRow(k); pressInField(k, juce::KeyPress::returnKey); }, 0, 1.0f },
    { "typed snapped value", "trim", kittest::decibels, 0.0f,
      [](QuorvelKnob& k) { pressValueRow(k); typeAndPress(k, "6 dB", juce::KeyPress::returnKey); }, 1, 6.0f },
    { "typed out of range", "trim", kittest::decibels, 0.0f,
      [](QuorvelKnob& k) { pressValueRow(k); typeAndPress(k, "99", juce::KeyPress::returnKey); }, 1, 12.0f },
    { "typed garbage", "gain", kittest::decibels, 3.0f,
      [](QuorvelKnob& k) { pressValueRow(k); typeAndPress(k, "loud", juce::KeyPress::returnKey); }, 0, 3.0f },
    { "escape", "gain", kittest::decibels, 3.0f,
      [](QuorvelKnob& k) { pressValueRow(k); typeAndPress(k, "12", juce::KeyPress::escapeKey); }, 0, 3.0f },
    { "tab commits", "gain", kittest::decibels, 0.0f,
      [](QuorvelKnob& k) { pressValueRow(k); typeAndPress(k, "12", juce::KeyPress::tabKey); }, 1, 11.950195f },
    { "typed word", "drive", kittest::driveName, 1.0f,
      [](QuorvelKnob& k) { pressValueRow(k); typeAndPress(k, "hot", juce::KeyPress::returnKey); }, 1, 2.0f },
    { "arrow up", "mix", quorvel::formatPercent, 0.5f, [](QuorvelKnob& k) { pressKey(k, juce::KeyPress::upKey); }, 1,
      0.505f },
    { "arrow left", "mix", quorvel::formatPercent, 0.5f, [](QuorvelKnob& k) { pressKey(k, juce::KeyPress::leftKey); },
      1, 0.495f },
    { "shift arrow down", "mix", quorvel::formatPercent, 0.5f,
      [](QuorvelKnob& k) { pressKey(k, juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier); }, 1, 0.45f },
    { "arrow up at the end", "mix", quorvel::formatPercent, 1.0f,
      [](QuorvelKnob& k) { pressKey(k, juce::KeyPress::upKey); }, 0, 1.0f },
    { "arrow down at the start", "mix", quorvel::formatPercent, 0.0f,
      [](QuorvelKnob& k) { pressKey(k, juce::KeyPress::downKey); }, 0, 0.0f },
    { "arrow near the end clamps", "mix", quorvel::formatPercent, 0.998f,
      [](QuorvelKnob& k) { pressKey(k, juce::KeyPress::rightKey); }, 1, 1.0f },
    { "arrow on interval", "trim", kittest::decibels, 0.0f,
      [](QuorvelKnob& k) { pressKey(k, juce::KeyPress::upKey); }, 1, 0.5f },
    { "shift arrow on interval", "trim", kittest::decibels, 0.0f,
      [](QuorvelKnob& k) { pressKey(k, juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier); }, 1, 5.0f },
};

TEST_F(KnobOnParameters, EachUserActionIsOneGestureOrNothing)
{
    for (const auto& c : gestureCases)
    {
        SCOPED_TRACE(c.name);
        auto& knob = addKnob(c.parameterID, c.formatter);
        auto& p = parameter(c.parameterID);
        // Set before the recorder exists, so the setup is not counted.
        p.setValueNotifyingHost(p.convertTo0to1(c.startValue));

        testkit::HostRecorder recorder(p);
        c.action(knob);

        // For an edit, begins, changes and ends are one each, and for no edit none at all.
        EXPECT_EQ(recorder.begins(), c.gestures);
        EXPECT_EQ(recorder.changes(), c.gestures);
        EXPECT_EQ(recorder.ends(), c.gestures);
        EXPECT_TRUE(recorder.changesInsideGestures());
        EXPECT_NEAR(p.convertFrom0to1(p.getValue()), c.endValue, 1e-4f);
        EXPECT_FALSE(editorOf(knob).isVisible());
        // The value row follows the parameter.
        EXPECT_EQ(knob.getValueText(), c.formatter(rotaryOf(knob).getValue()));
        EXPECT_NEAR(rotaryOf(knob).getValue(), p.convertFrom0to1(p.getValue()), 1e-4);

        // Removing the knob each round puts the next case's knob back at x 0.
        window->removeChildComponent(&knob);
        knobs.pop_back();
    }
}

TEST_F(KnobOnParameters, CommittingTheSameTextTwiceSendsOnce)
{
    auto& knob = addKnob("gain", kittest::decibels);
    testkit::HostRecorder recorder(parameter("gain"));

    pressValueRow(knob);
    typeAndPress(knob, "7.5", juce::KeyPress::returnKey);
    pressValueRow(knob);
    EXPECT_EQ(editorOf(knob).getText(), "7.5 dB");
    // The second "7.5" equals the committed value, shown as "7.5 dB", so it sends nothing and
    // every total stays at one.
    typeAndPress(knob, "7.5", juce::KeyPress::returnKey);

    EXPECT_EQ(recorder.begins(), 1);
    EXPECT_EQ(recorder.changes(), 1);
    EXPECT_EQ(recorder.ends(), 1);
}

// Escape hides the field, which takes the keyboard focus away from it; the framework reports
// that loss later, and it must not commit what Escape discarded.
TEST_F(KnobOnParameters, EscapeWithFocusNeverCommits)
{
    if (!onScreen)
        GTEST_SKIP() << "needs a display for keyboard focus";
    auto& knob = addKnob("gain", kittest::decibels);
    testkit::HostRecorder recorder(parameter("gain"));

    pressValueRow(knob);
    testkit::pumpMessages(50);
    // Precondition: without the focus in the field, Escape would cause no focus loss to check.
    ASSERT_TRUE(editorOf(knob).hasKeyboardFocus(true)) << "the open field must hold the focus for this check";
    typeAndPress(knob, "12", juce::KeyPress::escapeKey);
    testkit::pumpMessages(100);

    EXPECT_FALSE(editorOf(knob).isVisible());
    // Focus returns to the knob's rotary, and the row still shows gain's default.
    EXPECT_TRUE(rotaryOf(knob).hasKeyboardFocus(false));
    EXPECT_EQ(recorder.changes(), 0);
    EXPECT_EQ(recorder.begins(), 0);
    EXPECT_EQ(knob.getValueText(), "0.0 dB");
}

// A click elsewhere takes the focus from an open field: that commits and closes it.
TEST_F(KnobOnParameters, LosingFocusToAnotherControlCommits)
{
    if (!onScreen)
        GTEST_SKIP() << "needs a display for keyboard focus";
    auto& knob = addKnob("gain", kittest::decibels);
    auto& other = addKnob("mix", quorvel::formatPercent);
    testkit::HostRecorder recorder(parameter("gain"));

    pressValueRow(knob);
    testkit::pumpMessages(50);
    editorOf(knob).setText("-3", true);
    // Takes the focus the way a click on the other knob would.
    rotaryOf(other).grabKeyboardFocus();
    testkit::pumpMessages(100);

    EXPECT_FALSE(editorOf(knob).isVisible());
    EXPECT_EQ(recorder.begins(), 1);
    EXPECT_EQ(recorder.changes(), 1);
    // The typed "-3" is committed and shown with one decimal place.
    EXPECT_EQ(knob.getValueText(), "-3.0 dB");
}

TEST_F(KnobOnParameters, ReopeningTheFieldBeforeTheFocusLossArrivesKeepsItOpen)
{
    if (!onScreen)
        GTEST_SKIP() << "needs a display for keyboard focus";
    auto& knob = addKnob("gain", kittest::decibels);

    pressValueRow(knob);
    testkit::pumpMessages(50);
    editorOf(knob).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    // The short pump lets the second press reopen the field before Escape's focus-loss notice
    // arrives; that late notice must not close it.
    testkit::pumpMessages(5);
    pressValueRow(knob);
    testkit::pumpMessages(100);

    EXPECT_TRUE(editorOf(knob).isVisible());
}

TEST_F(KnobOnParameters, TabWalksTheKnobsInChildOrderAndWraps)
{
    auto& first = addKnob("gain", kittest::decibels);
    auto& second = addKnob("mix", quorvel::formatPercent);
    // A knob inside a container comes in the container's place in the order.
    juce::Component box;
    // The box sits right of the second knob, which ends at x 174.
    box.setBounds(190, 0, 100, 110);
    window->addAndMakeVisible(box);
    QuorvelKnob third(host.state, "trim", "TRIM", kittest::decibels);
    third.setBounds(0, 10, 84, 91);
    box.addAndMakeVisible(third);

    std::vector<QuorvelKnob*> order;
    // collectKnobs also finds the knob inside the box, in the box's place.
    quorvel::collectKnobs(*window, order);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], &first);
    EXPECT_EQ(order[1], &second);
    EXPECT_EQ(order[2], &third);

    pressValueRow(first);
    // Tab commits 6 to gain and opens mix's field, which shows its default 0.5 as "50%".
    typeAndPress(first, "6", juce::KeyPress::tabKey);
    EXPECT_FALSE(editorOf(first).isVisible());
    EXPECT_TRUE(editorOf(second).isVisible());
    EXPECT_EQ(editorOf(second).getText(), "50%");

    editorOf(second).keyPressed(juce::KeyPress(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    testkit::pumpMessages(60);
    EXPECT_TRUE(editorOf(third).isVisible());

    // Tab from the last knob wraps round to the first, whose field shows the 6 committed earlier,
    // while trim takes -2.
    typeAndPress(third, "-2", juce::KeyPress::tabKey);
    EXPECT_FALSE(editorOf(third).isVisible());
    EXPECT_TRUE(editorOf(first).isVisible());
    EXPECT_EQ(editorOf(first).getText(), "6.0 dB");
    EXPECT_NEAR(parameter("trim").convertFrom0to1(parameter("trim").getValue()), -2.0f, 1e-6f);

    // Closes the open field; box and third are locals that go before the window, which lives until
    // TearDown, so they are detached first.
    typeAndPress(first, "", juce::KeyPress::escapeKey);
    box.removeChildComponent(&third);
    window->removeChildComponent(&box);
}

// Tab walks every knob's field; without typing nothing reaches the host.
TEST_F(KnobOnParameters, TabbingThroughUntouchedFieldsSendsNothing)
{
    auto& gain = addKnob("gain", kittest::decibels);
    addKnob("mix", quorvel::formatPercent);
    addKnob("trim", kittest::decibels);
    // 0.02 dB shows as "0.0 dB", which reads back as -0.0498046875, so committing untouched text
    // would move the value.
    parameter("gain").setValueNotifyingHost(parameter("gain").convertTo0to1(0.02f));
    testkit::HostRecorder gainRecorder(parameter("gain")), mixRecorder(parameter("mix")), trimRecorder(parameter("trim"));

    pressValueRow(gain);
    // Each Tab goes to whichever field is open: starting at gain, i % 3 runs 0, 1, 2, 0, 1, 2, 0,
    // so after seven presses knobs[1] has the open field and Escape closes it.
    for (int i = 0; i < 7; ++i)
        pressInField(*knobs[static_cast<size_t>(i % 3)], juce::KeyPress::tabKey);
    pressInField(*knobs[1], juce::KeyPress::escapeKey);

    for (auto* recorder : { &gainRecorder, &mixRecorder, &trimRecorder })
    {
        EXPECT_EQ(recorder->begins(), 0);
        EXPECT_EQ(recorder->changes(), 0);
    }
    // Gain keeps its 0.02.
    EXPECT_NEAR(parameter("gain").convertFrom0to1(parameter("gain").getValue()), 0.02f, 1e-6f);
}

// With one field open, a press on another knob's value row opens that knob's field: the first
// field's late focus-loss notice must not take the focus back to its own knob.
TEST_F(KnobOnParameters, PressOnAnotherValueRowWhileAFieldIsOpenOpensThatField)
{
    if (!onScreen)
        GTEST_SKIP() << "needs a display for keyboard focus";
    auto& first = addKnob("gain", kittest::decibels);
    auto& second = addKnob("mix", quorvel::formatPercent);
    testkit::HostRecorder recorder(parameter("gain"));

    pressValueRow(first);
    testkit::pumpMessages(50);
    // The -6 is typed but not yet committed when the second knob is pressed.
    editorOf(first).setText("-6", true);
    pressValueRow(second);
    testkit::pumpMessages(150);

    EXPECT_FALSE(editorOf(first).isVisible());
    EXPECT_EQ(recorder.begins(), 1);  // the typed -6 is committed by the focus loss
    EXPECT_EQ(first.getValueText(), "-6.0 dB");
    EXPECT_TRUE(editorOf(second).isVisible());
    // The second field keeps the focus despite the first field's late notice.
    EXPECT_TRUE(editorOf(second).hasKeyboardFocus(true));
}

// A field that loses the focus to another window commits and closes, and leaves the focus
// where the user put it.
TEST_F(KnobOnParameters, FieldLosingFocusToAnotherWindowLeavesTheFocusThere)
{
    if (!onScreen)
        GTEST_SKIP() << "needs a display for keyboard focus";
    auto& knob = addKnob("gain", kittest::decibels);
    // A second window whose text editor takes the focus away from the knob's window.
    kittest::Window otherWindow(200, 100);
    juce::TextEditor elsewhere;
    elsewhere.setBounds(10, 10, 150, 24);
    otherWindow.addAndMakeVisible(elsewhere);

    pressValueRow(knob);
    testkit::pumpMessages(50);
    ASSERT_TRUE(editorOf(knob).hasKeyboardFocus(true));
    editorOf(knob).setText("-3", true);
    ASSERT_TRUE(otherWindow.show());
    elsewhere.grabKeyboardFocus();
    testkit::pumpMessages(150);

    EXPECT_FALSE(editorOf(knob).isVisible());
    EXPECT_EQ(knob.getValueText(), "-3.0 dB");
    EXPECT_TRUE(elsewhere.hasKeyboardFocus(false));
    EXPECT_FALSE(rotaryOf(knob).hasKeyboardFocus(false));
    // The focus stays at window level too: the other window's peer holds it, and the knob's window
    // does not.
    EXPECT_TRUE(otherWindow.getPeer()->isFocused());
    EXPECT_FALSE(window->getPeer()->isFocused());
    otherWindow.removeChildComponent(&elsewhere);
}

// A host closes an editor whenever it likes, also while the user drags a knob: the gesture the
// drag began must still end, or the host's automation stays in touch mode.
TEST_F(KnobOnParameters, KnobDestroyedDuringADragEndsItsGesture)
{
    auto& knob = addKnob("gain", kittest::decibels);
    testkit::HostRecorder recorder(parameter("gain"));
    auto& rotary = rotaryOf(knob);
    // The point 32, 32 is the middle of the 64 by 64 rotary on an 84 by 91 knob; dragging 20
    // pixels up starts a gesture and changes the value.
    const juce::Point<float> from { 32, 32 }, to { 32, 12 };
    rotary.mouseDown(testkit::mouseEventAt(rotary, from));
    const auto now = juce::Time::getCurrentTime();
    // A hand-built drag event from the main mouse source, at to, with the mouse-down at from, one
    // click and marked as dragged; no mouseUp follows, so the gesture stays open.
    rotary.mouseDrag(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), to, {},
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, &rotary, &rotary, now, from, now, 1, true));
    ASSERT_EQ(recorder.begins(), 1);
    ASSERT_GT(recorder.changes(), 0);
    EXPECT_EQ(recorder.ends(), 0);

    window->removeChildComponent(&knob);
    // Clearing knobs destroys the only knob in mid-drag; destroying it must send the gesture's
    // end.
    knobs.clear();
    EXPECT_EQ(recorder.ends(), 1);
    EXPECT_TRUE(recorder.changesInsideGestures());
}

TEST_F(KnobOnParameters, TabWithOneKnobCommitsAndCloses)
{
    auto& knob = addKnob("gain", kittest::decibels);
    pressValueRow(knob);
    // With one knob, Tab has no other field to open, so it commits the 4 and closes the field.
    typeAndPress(knob, "4", juce::KeyPress::tabKey);
    testkit::pumpMessages(60);
    EXPECT_FALSE(editorOf(knob).isVisible());
    EXPECT_EQ(knob.getValueText(), "4.0 dB");
}

TEST_F(KnobOnParameters, HostChangeWhileTypingUpdatesTheRowButNotTheField)
{
    auto& knob = addKnob("gain", kittest::decibels);
    pressValueRow(knob);
    // The false sends no text-changed notification.
    editorOf(knob).setText("5", false);

    auto& p = parameter("gain");
    p.setValueNotifyingHost(p.convertTo0to1(-9.0f));

    EXPECT_EQ(knob.getValueText(), "-9.0 dB");
    EXPECT_EQ(editorOf(knob).getText(), "5");
    EXPECT_TRUE(editorOf(knob).isVisible());
    // Escape closes the field without committing the 5.
    typeAndPress(knob, "5", juce::KeyPress::escapeKey);
}

TEST_F(KnobOnParameters, EmptyFormatterLeavesTheRowEmptyAndRefusesTypedEntry)
{
    auto& knob = addKnob("gain", {});
    testkit::HostRecorder recorder(parameter("gain"));
    // With no formatter the row has no text, and typed entry is refused.
    EXPECT_TRUE(knob.getValueText().isEmpty());
    pressValueRow(knob);
    typeAndPress(knob, "12", juce::KeyPress::returnKey);
    EXPECT_EQ(recorder.changes(), 0);
    // Arrow keys still work: they need no text.
    pressKey(knob, juce::KeyPress::upKey);
    EXPECT_EQ(recorder.changes(), 1);
}

TEST_F(KnobOnParameters, FrequencyKnobReadsKilohertz)
{
    auto& knob = addKnob("freq", kittest::bandFrequency);
    for (const char* typed : { "2000", "2000 Hz", "2k", "2.00 k" })
    {
        SCOPED_TRACE(typed);
        // 0.1 maps to about 40 Hz, so each typed form must move the value to 2000 Hz, which is 2/3
        // and reads "2.00 k".
        parameter("freq").setValueNotifyingHost(0.1f);
        pressValueRow(knob);
        typeAndPress(knob, typed, juce::KeyPress::returnKey);
        EXPECT_EQ(knob.getValueText(), "2.00 k");
    }
}

struct KnobLayoutCase
{
    int width;
    int height;
    juce::Rectangle<int> rotary;
    juce::Rectangle<int> valueRow;
};

TEST_F(KnobOnParameters, LayoutRectangles)
{
    // The expected rectangles follow one rule: the value row is 14 high at y = height - 27 (at
    // least 0), and the rotary is the largest square that fits above it, centred; e.g. 84 by 120
    // leaves 93 rows, giving an 84 square at y (93 - 84) / 2 = 4.
    const KnobLayoutCase layoutCases[] = {
        { 84, 91, { 10, 0, 64, 64 }, { 0, 64, 84, 14 } },   // the chain-mastering cards' knob
        { 60, 67, { 10, 0, 40, 40 }, { 0, 40, 60, 14 } },   // the smallest grid knob
        { 104, 91, { 20, 0, 64, 64 }, { 0, 64, 104, 14 } }, // wider than the rotary: centred
        { 84, 120, { 0, 4, 84, 84 }, { 0, 93, 84, 14 } },   // taller: the square is centred
        { 40, 20, { 20, 0, 0, 0 }, { 0, 0, 40, 14 } },      // no room for the rotary
    };
    auto& knob = addKnob("gain", kittest::decibels);
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE(juce::String(c.width) + "x" + juce::String(c.height));
        knob.setSize(c.width, c.height);
        EXPECT_EQ(rotaryOf(knob).getBounds(), c.rotary);
        EXPECT_EQ(editorOf(knob).getBounds(), c.valueRow);
    }
    // The first case's size, 84 by 91, is the kit's standard knob built from these constants.
    EXPECT_EQ(quorvel::maxKnobSize + quorvel::knobHorizontalPadding, 84);
    EXPECT_EQ(quorvel::maxKnobSize + quorvel::knobTextHeight, 91);
}

TEST_F(KnobOnParameters, OnlyAPressOnTheValueRowOpensTheField)
{
    auto& knob = addKnob("gain", kittest::decibels);
    struct Press
    {
        float x, y;
        bool opens;
    };
    // Value row (0, 64, 84, 14): left and top edges inside, right and bottom outside.
    const Press presses[] = { { 0, 64, true }, { 83, 77, true }, { 42, 63, false }, { 42, 78, false },
                              { 42, 90, false } };
    // The points 0, 64 and 83, 77 are the row's first and last pixels; y 63 and 78 lie one pixel
    // outside it, and 90 lies in the strip below the row.
    for (const auto& p : presses)
    {
        SCOPED_TRACE(juce::String(p.x) + "," + juce::String(p.y));
        knob.mouseDown(testkit::mouseEventAt(knob, { p.x, p.y }));
        EXPECT_EQ(editorOf(knob).isVisible(), p.opens);
        // Hides the field directly, so each press starts with it closed.
        editorOf(knob).setVisible(false);
    }
}

TEST_F(KnobOnParameters, ShiftPressGivesFineDragThenNormalAgain)
{
    auto& knob = addKnob("gain", kittest::decibels);
    auto& rotary = rotaryOf(knob);
    rotary.mouseDown(testkit::mouseEventAt(rotary, { 32, 32 }, juce::ModifierKeys::shiftModifier));
    // A shift press sets 2500, ten times the normal 250, for fine dragging; the release restores
    // 250.
    EXPECT_EQ(rotary.getMouseDragSensitivity(), 2500);
    rotary.mouseUp(testkit::mouseEventAt(rotary, { 32, 32 }, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ(rotary.getMouseDragSensitivity(), 250);
}

} // namespace
