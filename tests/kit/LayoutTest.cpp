// Layout rectangles of the card, the meter and the header bar, from the worked examples of the
// kit's design, and how the card and bar treat their non-owned components.

#include "HeaderBar.h"
#include "ModuleCard.h"
#include "NeedleMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using quorvel::HeaderBar;
using quorvel::ModuleCard;
using quorvel::NeedleMeter;

namespace
{

struct CardCase
{
    const char* name;
    int width;
    int height;
    int itemWidth;
    int itemCount;
    bool withMeter;
    juce::Rectangle<int> accessory;
    juce::Rectangle<int> meter;
    std::vector<juce::Rectangle<int>> items;
};

TEST(ModuleCardLayout, Table)
{
    const CardCase cases[] = {
        { "fixed items and meter", 300, 123, 84, 2, true, { 258, 2, 34, 16 }, { 230, 41, 62, 60 },
          { { 33, 24, 84, 95 }, { 117, 24, 84, 95 } } },
        { "shared items and meter", 300, 123, 0, 2, true, { 258, 2, 34, 16 }, { 230, 41, 62, 60 },
          { { 8, 24, 109, 95 }, { 117, 24, 109, 95 } } },
        // 200 px of content: the fixed widths do not fit, the block fills it and the last
        // item gets what is left.
        { "fixed items overflow", 216, 123, 84, 3, false, { 174, 2, 34, 16 }, {},
          { { 8, 24, 84, 95 }, { 92, 24, 84, 95 }, { 176, 24, 32, 95 } } },
        // Shared widths leave the remainder split at both sides: 200 / 3 = 66, offset 1.
        { "shared remainder", 216, 123, 0, 3, false, { 174, 2, 34, 16 }, {},
          { { 9, 24, 66, 95 }, { 75, 24, 66, 95 }, { 141, 24, 66, 95 } } },
        // The meter keeps its own size, centred on a slot narrower than itself.
        { "narrow card", 60, 123, 84, 1, true, { 18, 2, 34, 16 }, { -1, 41, 62, 60 },
          { { 8, 24, 0, 95 } } },
        // Too low for anything: every rectangle collapses to zero height.
        { "three px high", 300, 3, 84, 2, true, { 258, 2, 34, 0 }, { 230, 7, 62, 0 },
          { { 33, 7, 84, 0 }, { 117, 7, 84, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ModuleCard card("CHARGE");
        juce::Component accessory;
        juce::Component meter;
        std::vector<std::unique_ptr<juce::Component>> items;
        card.setSize(c.width, c.height);
        card.setHeaderAccessory(&accessory, 34);
        card.setItemWidth(c.itemWidth);
        for (int i = 0; i < c.itemCount; ++i)
        {
            items.push_back(std::make_unique<juce::Component>());
            card.addItem(items.back().get());
        }
        if (c.withMeter)
            card.setMeter(&meter, 62, 60);

        EXPECT_EQ(accessory.getBounds(), c.accessory);
        if (c.withMeter)
        {
            EXPECT_EQ(meter.getBounds(), c.meter);
        }
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ(items[i]->getBounds(), c.items[i]) << "item " << i;
            EXPECT_GE(items[i]->getWidth(), 0);
            EXPECT_GE(items[i]->getHeight(), 0);
        }
        card.removeAllChildren();
    }
}

TEST(ModuleCardLayout, MeterWithoutHeightFillsItsSlot)
{
    ModuleCard card("CLIP");
    juce::Component meter;
    card.setSize(300, 123);
    card.setMeter(&meter, 62, 0);
    EXPECT_EQ(meter.getBounds(), juce::Rectangle<int>(230, 24, 62, 95));
    card.removeAllChildren();
}

TEST(ModuleCardLayout, BypassDimsRowAndMeterButNotTheSwitch)
{
    ModuleCard card("LIMIT");
    juce::Component toggle, knob, meter;
    card.setSize(300, 123);
    card.setHeaderAccessory(&toggle, 34);
    card.addItem(&knob);
    card.setMeter(&meter, 62, 60);

    card.setBypassed(true);
    // Component alphas are stored in 8 bits.
    EXPECT_NEAR(knob.getAlpha(), 0.4f, 0.005f);
    EXPECT_NEAR(meter.getAlpha(), 0.4f, 0.005f);
    EXPECT_FLOAT_EQ(toggle.getAlpha(), 1.0f);

    // A second identical call changes nothing, even alphas changed by someone else meanwhile.
    knob.setAlpha(0.8f);
    card.setBypassed(true);
    EXPECT_NEAR(knob.getAlpha(), 0.8f, 0.005f);

    card.setBypassed(false);
    EXPECT_FLOAT_EQ(knob.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(meter.getAlpha(), 1.0f);
    card.removeAllChildren();
}

TEST(ModuleCardLayout, DeletedMeterIsSkipped)
{
    ModuleCard card("TONE");
    juce::Component knob;
    card.setItemWidth(84);
    card.addItem(&knob);
    {
        juce::Component meter;
        card.setMeter(&meter, 62, 60);
    }
    card.setSize(300, 123);
    card.setBypassed(true);
    // Without a live meter the whole content width is the row's.
    EXPECT_EQ(knob.getBounds(), juce::Rectangle<int>(108, 24, 84, 95));
    card.removeAllChildren();
}

struct GeometryCase
{
    const char* name;
    juce::Rectangle<float> area;
    bool hasLabel;
    juce::Rectangle<float> labelArea;
    float pivotX, pivotY, radius;
    bool visible;
};

TEST(NeedleMeterLayout, GeometryTable)
{
    const GeometryCase cases[] = {
        // The 62 x 60 card meter, moved in by 1 px: the height limits the radius.
        { "card meter", { 1, 1, 60, 58 }, true, { 1, 47, 60, 12 }, 31, 41, 34, true },
        { "card meter unlabelled", { 1, 1, 60, 58 }, false, {}, 31, 1 + 29 + 38.99368f / 2, 38.99368f, true },
        // Wide and low: the width no longer limits it.
        { "wide", { 0, 0, 200, 60 }, true, { 0, 48, 200, 12 }, 100, 24 + 18, 36, true },
        // Narrow: the sides limit it, (20 - 6) / sin(0.663).
        { "narrow", { 0, 0, 40, 100 }, false, {}, 20, 50 + 22.7466f / 2, 22.7466f, true },
        { "too small", { 0, 0, 30, 30 }, true, { 0, 18, 30, 12 }, 15, 9 + 3, 6, false },
        { "just visible", { 0, 0, 40, 32 }, true, { 0, 20, 40, 12 }, 20, 10 + 4, 8, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto g = NeedleMeter::computeGeometry(c.area, c.hasLabel);
        EXPECT_EQ(g.labelArea, c.labelArea);
        EXPECT_NEAR(g.pivotX, c.pivotX, 1e-3f);
        EXPECT_NEAR(g.radius, c.radius, 1e-3f);
        EXPECT_NEAR(g.pivotY, c.pivotY, 1e-3f);
        EXPECT_EQ(g.visible, c.visible);
    }
}

TEST(NeedleMeterLayout, AnglesSpanTheScaleInEitherDirection)
{
    struct AngleCase
    {
        int leftToRight;
        double start, end, value;
        float angle;
    };
    const AngleCase cases[] = {
        { 0, 0, 12, 0, 0.663f },     // 0 dB of reduction rests at the right
        { 0, 0, 12, 12, -0.663f },
        { 0, 0, 12, 6, 0.0f },
        { 0, 0, 12, -5, 0.663f },    // clamped
        { 0, 0, 12, 40, -0.663f },
        { 1, 0, 6, 0, -0.663f },
        { 1, 0, 6, 4.5, 0.3315f },
        { 0, 3, 3, 3, 0.663f },      // an empty range rests at its start
        { 0, 3, 3, 99, 0.663f },
    };
    for (const auto& c : cases)
    {
        NeedleMeter meter({}, c.leftToRight, { c.start, c.end }, "GR");
        EXPECT_NEAR(meter.valueToAngle(c.value), c.angle, 1e-6f)
            << c.leftToRight << " " << c.start << ".." << c.end << " at " << c.value;
    }
}

TEST(NeedleMeterBallistics, RiseFallAndStall)
{
    double target = 12.0;
    NeedleMeter meter([&target] { return target; }, 0, { 0.0, 12.0 }, "GR");

    // The first tick counts as one 33.3 ms frame: 1 - e^(-33.333/50) of the way up.
    meter.timerCallback();
    EXPECT_NEAR(meter.getDisplayedValue(), 12.0 * (1.0 - std::exp(-33.333333333333336 / 50.0)), 1e-9);
    EXPECT_NEAR(meter.getDisplayedValue() / 12.0, 0.4866, 1e-4);

    // A stalled message thread counts as 100 ms at most.
    target = 0.0;
    const double before = meter.getDisplayedValue();
    juce::Thread::sleep(250);
    meter.timerCallback();
    EXPECT_NEAR(meter.getDisplayedValue(), before * std::exp(-100.0 / 300.0), 1e-9);
}

TEST(NeedleMeterBallistics, FallingTargetTakesTheSlowTimeConstant)
{
    NeedleMeter meter([] { return -6.0; }, 0, { 0.0, 12.0 }, "GR");
    meter.timerCallback();
    EXPECT_NEAR(meter.getDisplayedValue() / -6.0, 0.1052, 1e-4);
}

TEST(NeedleMeterBallistics, EmptySourceShowsTheRangeStart)
{
    NeedleMeter meter({}, 0, { 2.0, 12.0 }, "GR");
    meter.timerCallback();
    EXPECT_DOUBLE_EQ(meter.getDisplayedValue(), 2.0);
}

TEST(HeaderBarLayout, AccessoryTakesTheRightEdge)
{
    HeaderBar bar("MASTER");
    juce::Component readout, other;
    bar.setSize(960, 26);
    bar.setAccessory(&readout, 250);
    EXPECT_EQ(readout.getBounds(), juce::Rectangle<int>(710, 0, 250, 26));
    EXPECT_TRUE(readout.isVisible());

    // Wider than the bar: the whole bar.
    bar.setAccessory(&readout, 2000);
    EXPECT_EQ(readout.getBounds(), juce::Rectangle<int>(0, 0, 960, 26));

    // Replacing removes the old accessory from the bar without deleting it.
    bar.setAccessory(&other, 130);
    EXPECT_EQ(readout.getParentComponent(), nullptr);
    EXPECT_EQ(other.getParentComponent(), &bar);
    EXPECT_EQ(other.getBounds(), juce::Rectangle<int>(830, 0, 130, 26));

    bar.setAccessory(nullptr, -5);
    EXPECT_EQ(other.getParentComponent(), nullptr);
    EXPECT_EQ(bar.getNumChildComponents(), 0);

    // The bar ignores the mouse; its accessory does not.
    bool selfClicks = true, childClicks = false;
    bar.getInterceptsMouseClicks(selfClicks, childClicks);
    EXPECT_FALSE(selfClicks);
    EXPECT_TRUE(childClicks);
}

} // namespace
