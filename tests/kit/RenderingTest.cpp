// What the kit draws, read back from images rendered in process: flat fills of known colours
// at known pixels, text inside the areas the layout gives it, the meter's cached face, and the
// learn button's progress bar and fade.

#include "KitFixture.h"

#include "HeaderBar.h"
#include "KitLook.h"
#include "LearnButton.h"
#include "ModuleCard.h"
#include "NeedleMeter.h"
#include "QuorvelKnob.h"
#include "QuorvelToggle.h"

#include <gtest/gtest.h>

using namespace quorvel;
using testkit::coloursClose;

namespace
{

juce::Image paintButtonImage(juce::Button& button, bool highlighted, bool down)
{
    juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g(image);
    if (auto* toggle = dynamic_cast<QuorvelToggle*>(&button))
        toggle->paintButton(g, highlighted, down);
    else if (auto* learn = dynamic_cast<LearnButton*>(&button))
        learn->paintButton(g, highlighted, down);
    return image;
}

bool anyInk(juce::Colour c)
{
    return c.getAlpha() > 0;
}

// ---------------------------------------------------------------------------------------------
TEST(KitFont, MonospacedFaceWithKerningInItsWidth)
{
    const auto plain = makeKitFont(18.0f, juce::Font::bold);
    const auto spread = makeKitFont(18.0f, juce::Font::bold, kitFontKerning);
    EXPECT_TRUE(plain.isBold());
    EXPECT_FALSE(makeKitFont(11.0f, juce::Font::plain).isBold());
    EXPECT_FLOAT_EQ(plain.getHeight(), 18.0f);
    // Found a real face: with none, text silently disappears.
    EXPECT_FALSE(plain.getTypefacePtr()->getName().isEmpty());
    EXPECT_GT(kitStringWidth(plain, "M"), 5.0f);
    // Monospaced: every letter advances the same.
    EXPECT_NEAR(kitStringWidth(plain, "iiii"), kitStringWidth(plain, "MMMM"), 0.01f);
    // The extra kerning adds 12 % of the height per letter.
    EXPECT_NEAR(kitStringWidth(spread, brandWord) - kitStringWidth(plain, brandWord), 7 * 0.12f * 18.0f, 0.05f);
}

TEST(KitFont, PhysicalPixelScaleFollowsTheContext)
{
    struct Probe : juce::Component
    {
        float seen = 0.0f;
        void paint(juce::Graphics& g) override { seen = physicalPixelScale(g); }
    } probe;
    probe.setSize(10, 10);
    for (float scale : { 1.0f, 2.0f, 0.5f })
    {
        testkit::renderComponent(probe, scale);
        EXPECT_FLOAT_EQ(probe.seen, scale);
    }
}

// ---------------------------------------------------------------------------------------------
class KnobRendering : public ::testing::Test
{
protected:
    testkit::ParameterHost host { kittest::kitParameters() };
};

TEST_F(KnobRendering, TrackAccentAndTextWhereTheLayoutPutsThem)
{
    QuorvelKnob knob(host.state, "gain", "GAIN", kittest::decibels);
    knob.setSize(84, 91);
    auto& p = *host.state.getParameter("gain");

    // The top of the arc: rotary centre (42, 32), arc radius 29.3, stroke 5.4 px.
    p.setValueNotifyingHost(0.0f);
    auto atStart = testkit::renderComponent(knob);
    EXPECT_TRUE(coloursClose(atStart.getPixelAt(42, 2), Palette::track)) << atStart.getPixelAt(42, 2).toString();
    // Nothing amber at the range start but the pointer, which points to seven o'clock.
    EXPECT_EQ(testkit::countPixels(atStart, { 0, 0, 84, 30 }, testkit::inkOf(Palette::accent, 8)), 0);
    EXPECT_GT(testkit::countPixels(atStart, { 0, 30, 42, 34 }, testkit::inkOf(Palette::accent, 8)), 5);

    p.setValueNotifyingHost(1.0f);
    auto atEnd = testkit::renderComponent(knob);
    testkit::saveArtefactPng(atEnd, "knob-end.png");
    EXPECT_TRUE(coloursClose(atEnd.getPixelAt(42, 2), Palette::accent)) << atEnd.getPixelAt(42, 2).toString();
    // 15 degrees after the start of the arc (at 225 degrees) is amber too; the gap below is empty.
    EXPECT_TRUE(coloursClose(atEnd.getPixelAt(16, 46), Palette::accent, 12)) << atEnd.getPixelAt(16, 46).toString();
    EXPECT_EQ(atEnd.getPixelAt(42, 62).getAlpha(), 0);

    // Value text in the value row, the caption in the label row, nothing else outside the rotary.
    const auto valueInk = testkit::boundsOfPixels(atEnd, { 0, 64, 84, 27 }, testkit::inkOf(Palette::accent, 30));
    EXPECT_FALSE(valueInk.isEmpty());
    EXPECT_TRUE(juce::Rectangle<int>(0, 64, 84, 14).contains(valueInk)) << valueInk.toString();
    const auto labelInk = testkit::boundsOfPixels(atEnd, { 0, 78, 84, 13 }, anyInk);
    EXPECT_FALSE(labelInk.isEmpty());
    EXPECT_GT(testkit::countPixels(atEnd, { 0, 78, 84, 13 }, anyInk), 20);
    EXPECT_EQ(testkit::countPixels(atEnd, { 0, 78, 84, 13 }, testkit::inkOf(Palette::accent, 30)), 0);
}

TEST_F(KnobRendering, TinyRotaryDrawsNothingButTheRowsStillDo)
{
    QuorvelKnob knob(host.state, "gain", "GAIN", kittest::decibels);
    knob.setSize(84, 34); // rotary 7 x 7
    const auto image = testkit::renderComponent(knob);
    EXPECT_EQ(testkit::countPixels(image, { 0, 0, 84, 7 }, anyInk), 0);
    EXPECT_GT(testkit::countPixels(image, { 0, 7, 84, 27 }, anyInk), 20);
}

// ---------------------------------------------------------------------------------------------
struct ToggleCase
{
    const char* name;
    bool on;
    bool highlighted;
    juce::Colour face;
};

TEST(ToggleRendering, FaceColourByState)
{
    const ToggleCase cases[] = {
        { "off", false, false, Palette::surface },
        { "on", true, false, Palette::accent },
        { "off, hovered", false, true, Palette::surface.brighter(0.08f) },
        { "on, hovered", true, true, Palette::accent.brighter(0.08f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QuorvelToggle toggle("M");
        toggle.setSize(44, 18);
        toggle.setToggleState(c.on, juce::dontSendNotification);
        const auto image = paintButtonImage(toggle, c.highlighted, false);
        // Inside the face, left of the caption area.
        EXPECT_TRUE(coloursClose(image.getPixelAt(3, 9), c.face)) << image.getPixelAt(3, 9).toString();
        // The outline only when off: on its 1 px line at the face edge it covers half the pixel.
        const auto edge = image.getPixelAt(1, 9);
        if (c.on)
        {
            EXPECT_TRUE(coloursClose(edge, c.face)) << edge.toString();
        }
        else
        {
            EXPECT_TRUE(coloursClose(edge, c.face.interpolatedWith(Palette::outline, 0.5f), 3)) << edge.toString();
        }
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
    }
}

TEST(ToggleRendering, CaptionStaysInItsTextArea)
{
    // 44 x 18: text area (6, 4, 32, 10).
    QuorvelToggle toggle("BYPASS");
    toggle.setSize(44, 18);
    toggle.setToggleState(true, juce::dontSendNotification);
    const auto image = paintButtonImage(toggle, false, false);
    // Opaque pixels only: the anti-aliased corners of the face are partly transparent.
    const auto notFace = [](juce::Colour c) { return c.getAlpha() == 255 && !coloursClose(c, Palette::accent, 40); };
    const auto ink = testkit::boundsOfPixels(image, image.getBounds(), notFace);
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_TRUE(juce::Rectangle<int>(6, 4, 32, 10).contains(ink)) << ink.toString();

    // 8 px wide: both indents are 4, no room for text, only the face.
    toggle.setSize(8, 18);
    const auto narrow = paintButtonImage(toggle, false, false);
    EXPECT_EQ(testkit::countPixels(narrow, narrow.getBounds(), notFace), 0);
}

TEST(ToggleRendering, DisabledCaptionAtHalfAlpha)
{
    // Off and disabled: the muted caption's alpha 0x99 halves to 0x4c (halves to even).
    EXPECT_EQ(Palette::mutedText.withMultipliedAlpha(0.5f).getAlpha(), 0x4c);
    QuorvelToggle toggle("MUTE");
    toggle.setSize(60, 18);
    const auto enabled = paintButtonImage(toggle, false, false);
    toggle.setEnabled(false);
    const auto disabled = paintButtonImage(toggle, false, false);
    // The caption is fainter: its brightest pixel is closer to the face.
    auto brightest = [](const juce::Image& image) {
        float best = 0.0f;
        for (int y = 4; y < 14; ++y)
            for (int x = 6; x < 54; ++x)
                best = juce::jmax(best, image.getPixelAt(x, y).getBrightness());
        return best;
    };
    EXPECT_LT(brightest(disabled), brightest(enabled) - 0.05f);
    EXPECT_GT(brightest(disabled), Palette::surface.getBrightness() + 0.02f);
}

// ---------------------------------------------------------------------------------------------
TEST(HeaderBarRendering, BrandAtTheLeftTitleAgainstTheAccessory)
{
    HeaderBar bar("QUORVEL MASTER");
    juce::Component readout;
    bar.setSize(960, 26);
    bar.setAccessory(&readout, 250);
    auto image = testkit::renderComponent(bar);

    const auto brand = testkit::boundsOfPixels(image, image.getBounds(), testkit::inkOf(Palette::text, 30));
    const auto title = testkit::boundsOfPixels(image, image.getBounds(), testkit::inkOf(Palette::accent, 30));
    ASSERT_FALSE(brand.isEmpty());
    ASSERT_FALSE(title.isEmpty());
    EXPECT_LE(brand.getX(), 2);
    EXPECT_LT(brand.getRight(), 120);
    EXPECT_LE(title.getRight(), 710);
    EXPECT_GE(title.getRight(), 700);
    EXPECT_GT(title.getX(), brand.getRight() + 12);

    // Once the accessory is gone its width is no longer reserved.
    bar.removeChildComponent(&readout);
    {
        auto* temporary = new juce::Component();
        bar.setAccessory(temporary, 250);
        delete temporary;
    }
    image = testkit::renderComponent(bar);
    EXPECT_GE(testkit::boundsOfPixels(image, image.getBounds(), testkit::inkOf(Palette::accent, 30)).getRight(), 950);
}

TEST(HeaderBarRendering, NarrowOrUntitledBarDrawsOnlyTheBrand)
{
    HeaderBar untitled("");
    untitled.setSize(400, 26);
    auto image = testkit::renderComponent(untitled);
    EXPECT_GT(testkit::countPixels(image, image.getBounds(), testkit::inkOf(Palette::text, 30)), 20);
    EXPECT_EQ(testkit::countPixels(image, image.getBounds(), testkit::inkOf(Palette::accent, 30)), 0);

    HeaderBar narrow("TITLE");
    narrow.setSize(50, 26);
    image = testkit::renderComponent(narrow);
    EXPECT_GT(testkit::countPixels(image, image.getBounds(), testkit::inkOf(Palette::text, 30)), 20);
    EXPECT_EQ(testkit::countPixels(image, image.getBounds(), testkit::inkOf(Palette::accent, 30)), 0);
}

// ---------------------------------------------------------------------------------------------
TEST(ModuleCardRendering, FramesDividerAndTitle)
{
    ModuleCard card("CHARGE");
    card.setSize(300, 123);
    auto image = testkit::renderComponent(card);
    testkit::saveArtefactPng(image, "module-card.png");

    EXPECT_TRUE(coloursClose(image.getPixelAt(150, 1), Palette::surface)) << "outer frame";
    EXPECT_TRUE(coloursClose(image.getPixelAt(1, 60), Palette::surface)) << "outer frame";
    EXPECT_TRUE(coloursClose(image.getPixelAt(150, 19), Palette::surface)) << "divider";
    EXPECT_FALSE(coloursClose(image.getPixelAt(5, 19), Palette::surface)) << "divider keeps 8 px margins";
    // The gradient runs from panelTop at the top to panelBottom at the bottom.
    EXPECT_TRUE(coloursClose(image.getPixelAt(150, 0), Palette::panelTop, 3)) << image.getPixelAt(150, 0).toString();
    EXPECT_TRUE(coloursClose(image.getPixelAt(150, 122), Palette::panelBottom, 3));
    EXPECT_TRUE(coloursClose(image.getPixelAt(150, 61), Palette::panelTop.interpolatedWith(Palette::panelBottom, 0.5f), 3));

    const auto title = testkit::boundsOfPixels(image, { 0, 0, 300, 20 }, testkit::inkOf(Palette::text, 30));
    ASSERT_FALSE(title.isEmpty());
    EXPECT_GE(title.getX(), 8);
    EXPECT_LT(title.getRight(), 120);

    card.setBypassed(true);
    image = testkit::renderComponent(card);
    EXPECT_EQ(testkit::countPixels(image, { 0, 0, 300, 20 }, testkit::inkOf(Palette::text, 30)), 0);
    EXPECT_GT(testkit::countPixels(image, { 8, 0, 100, 19 }, [](juce::Colour c) { return c.getBrightness() > 0.3f; }), 5);

    ModuleCard tiny("X");
    tiny.setSize(300, 3);
    image = testkit::renderComponent(tiny);
    EXPECT_EQ(testkit::countPixels(image, image.getBounds(), anyInk), 0);
}

// ---------------------------------------------------------------------------------------------
bool sameImages(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

TEST(NeedleMeterRendering, TwoMetersRenderIdenticalFaces)
{
    NeedleMeter first({}, 0, { 0.0, 12.0 }, "GR");
    NeedleMeter second({}, 0, { 0.0, 12.0 }, "GR");
    first.setSize(62, 60);
    second.setSize(62, 60);
    const auto a = testkit::renderComponent(first);
    const auto b = testkit::renderComponent(second);
    testkit::saveArtefactPng(testkit::renderComponent(first, 4.0f), "needle-meter-x4.png");
    EXPECT_TRUE(sameImages(a, b));

    // Not trivially equal: a different caption changes the face.
    NeedleMeter shave({}, 0, { 0.0, 6.0 }, "SHAVE");
    shave.setSize(62, 60);
    EXPECT_FALSE(sameImages(a, testkit::renderComponent(shave)));
}

TEST(NeedleMeterRendering, PanelFaceNeedleAndCap)
{
    NeedleMeter meter({}, 0, { 0.0, 12.0 }, "GR");
    meter.setSize(62, 60);
    const auto image = testkit::renderComponent(meter);

    // Outside the panel's rounded corner and outside the 1 px inset: nothing.
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(1, 1).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(0, 30).getAlpha(), 0);
    // The face is lit parchment and amber: opaque, warm.
    const auto face = image.getPixelAt(12, 12);
    EXPECT_EQ(face.getAlpha(), 255);
    EXPECT_GT(face.getRed(), face.getBlue() + 60);
    // The cap on the pivot (31, 41) is the needle's near-black.
    EXPECT_TRUE(coloursClose(image.getPixelAt(31, 41), Palette::background, 12)) << image.getPixelAt(31, 41).toString();
    // At rest the needle points up and to the right (0 dB at the right end).
    const float angle = meter.valueToAngle(0.0);
    const int nx = juce::roundToInt(31 + 12 * std::sin(angle));
    const int ny = juce::roundToInt(41 - 12 * std::cos(angle));
    EXPECT_LT(image.getPixelAt(nx, ny).getBrightness(), 0.2f) << image.getPixelAt(nx, ny).toString();
    // Its mirror image, up and to the left, is bare face.
    const int mx = juce::roundToInt(31 - 12 * std::sin(angle));
    EXPECT_GT(image.getPixelAt(mx, ny).getBrightness(), 0.4f) << image.getPixelAt(mx, ny).toString();
}

TEST(NeedleMeterRendering, FaceFollowsSizeAndScale)
{
    NeedleMeter meter({}, 0, { 0.0, 12.0 }, "GR");
    meter.setSize(62, 60);
    const auto at1 = testkit::renderComponent(meter);
    const auto at2 = testkit::renderComponent(meter, 2.0f);
    EXPECT_EQ(at2.getWidth(), 124);
    // Back at scale 1 the face is rendered for scale 1 again, not the doubled one squeezed.
    EXPECT_TRUE(sameImages(at1, testkit::renderComponent(meter)));
    // Scales below 1 render the face at 1, above 4 at 4: the same as a fresh meter would.
    NeedleMeter fresh({}, 0, { 0.0, 12.0 }, "GR");
    fresh.setSize(62, 60);
    testkit::renderComponent(fresh, 4.0f);
    EXPECT_TRUE(sameImages(testkit::renderComponent(meter, 5.0f), testkit::renderComponent(fresh, 5.0f)));

    meter.setSize(80, 70);
    NeedleMeter resized({}, 0, { 0.0, 12.0 }, "GR");
    resized.setSize(80, 70);
    EXPECT_TRUE(sameImages(testkit::renderComponent(meter), testkit::renderComponent(resized)));
}

TEST(NeedleMeterRendering, TooSmallDrawsNothing)
{
    NeedleMeter meter({}, 0, { 0.0, 12.0 }, "GR");
    meter.setSize(30, 30);
    const auto image = testkit::renderComponent(meter);
    EXPECT_EQ(testkit::countPixels(image, image.getBounds(), anyInk), 0);
}

// ---------------------------------------------------------------------------------------------
bool tinted(juce::Colour c)
{
    // Surface with amber at 0.35 over it, well apart from the plain surface face.
    return coloursClose(c, Palette::surface.overlaidWith(Palette::accent.withAlpha(0.35f)), 4);
}

TEST(LearnButtonRendering, ProgressBarClippedToItsWidth)
{
    LearnButton button;
    button.setSize(120, 28);
    struct BarCase
    {
        double progress;
        int lastTintedColumn; // -1: no bar
    };
    // Inner (3, 3, 114, 22); at 0.5 the bar is 57 px: columns 3 .. 59.
    const BarCase cases[] = { { 0.5, 59 }, { 0.25, 31 }, { 1.0, 116 }, { 0.01, -1 }, { 0.02, 5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.progress);
        button.setState(LearnButton::idle, 0.0);
        button.setState(LearnButton::listening, c.progress);
        const auto image = paintButtonImage(button, false, false);
        int last = -1;
        for (int x = 0; x < 120; ++x)
            if (tinted(image.getPixelAt(x, 6))) // above the caption, below the rounded corners
                last = x;
        EXPECT_EQ(last, c.lastTintedColumn);
    }
}

TEST(LearnButtonRendering, SmallProgressStepsAreIgnored)
{
    LearnButton button;
    button.setSize(120, 28);
    auto lastTinted = [&button] {
        const auto image = paintButtonImage(button, false, false);
        int last = -1;
        for (int x = 0; x < 120; ++x)
            if (tinted(image.getPixelAt(x, 6)))
                last = x;
        return last;
    };
    button.setState(LearnButton::listening, 0.5);
    EXPECT_EQ(lastTinted(), 59);
    button.setState(LearnButton::listening, 0.503);
    EXPECT_EQ(lastTinted(), 59);
    button.setState(LearnButton::listening, 0.506);
    EXPECT_EQ(lastTinted(), 60);
}

TEST(LearnButtonRendering, FacesByState)
{
    struct FaceCase
    {
        const char* name;
        int state;
        bool highlighted;
        bool down;
        juce::Colour face;
        const char* caption;
    };
    const auto mix = [](float k) { return Palette::surface.interpolatedWith(Palette::accent, k); };
    const FaceCase cases[] = {
        { "idle", LearnButton::idle, false, false, Palette::surface, "LEARN" },
        { "idle pressed", LearnButton::idle, false, true, mix(0.35f), "LEARN" },
        { "idle hovered", LearnButton::idle, true, false, mix(0.12f), "LEARN" },
        { "listening hovered", LearnButton::listening, true, false, Palette::surface, "LISTENING" },
        { "listening pressed", LearnButton::listening, false, true, mix(0.35f), "LISTENING" },
        { "setting levels", LearnButton::settingLevels, false, false,
          Palette::surface.overlaidWith(Palette::accent.withAlpha(0.18f)), "SETTING LEVELS" },
        { "unknown state", 7, true, false, mix(0.12f), "LEARN" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LearnButton button;
        button.setSize(120, 28);
        button.setState(c.state, 0.0);
        EXPECT_EQ(button.getState(), c.state);
        EXPECT_EQ(button.getButtonText(), juce::String(c.caption));
        const auto image = paintButtonImage(button, c.highlighted, c.down);
        EXPECT_TRUE(coloursClose(image.getPixelAt(6, 14), c.face, 3)) << image.getPixelAt(6, 14).toString();
    }
}

// Runs the message loop until the button is idle again (at most 3 s); returns the time since
// `startMs`.
double waitForIdle(const LearnButton& button, double startMs)
{
    while (button.getState() != LearnButton::idle && juce::Time::getMillisecondCounterHiRes() - startMs < 3000.0)
        testkit::pumpMessages(10);
    return juce::Time::getMillisecondCounterHiRes() - startMs;
}

TEST(LearnButtonRendering, FlashFadesBackToIdleAfter900Ms)
{
    LearnButton button;
    button.setSize(120, 28);
    auto start = juce::Time::getMillisecondCounterHiRes();
    button.setState(LearnButton::learned, 0.0);
    EXPECT_EQ(button.getState(), LearnButton::learned);
    EXPECT_EQ(button.getButtonText(), "LEARNED");
    // At the start of the flash the face is full amber.
    EXPECT_TRUE(coloursClose(paintButtonImage(button, false, false).getPixelAt(6, 14), Palette::accent, 3));

    testkit::pumpMessages(300);
    if (juce::Time::getMillisecondCounterHiRes() - start < 800.0)
    {
        // Partway: still learned, the face between amber and the idle face.
        EXPECT_EQ(button.getState(), LearnButton::learned);
        const auto face = paintButtonImage(button, false, false).getPixelAt(6, 14);
        EXPECT_FALSE(coloursClose(face, Palette::accent, 3));
        EXPECT_FALSE(coloursClose(face, Palette::surface, 3));
    }
    // Another state set meanwhile does not stop the flash from ending in idle.
    button.setState(LearnButton::listening, 0.3);
    EXPECT_GE(waitForIdle(button, start), 900.0);
    EXPECT_EQ(button.getState(), LearnButton::idle);
    EXPECT_EQ(button.getButtonText(), "LEARN");
    EXPECT_TRUE(coloursClose(paintButtonImage(button, false, false).getPixelAt(6, 14), Palette::surface, 3));

    // Setting learned again while learned does not restart the flash (a restart would end it
    // 1400 ms after the first start at the earliest).
    start = juce::Time::getMillisecondCounterHiRes();
    button.setState(LearnButton::learned, 0.0);
    testkit::pumpMessages(500);
    button.setState(LearnButton::learned, 0.0);
    const double ended = waitForIdle(button, start);
    EXPECT_GE(ended, 900.0);
    EXPECT_LT(ended, 1350.0);
    EXPECT_EQ(button.getState(), LearnButton::idle);
}

} // namespace
