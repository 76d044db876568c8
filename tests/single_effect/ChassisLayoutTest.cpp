// The chassis panel and the layout helpers every single-effect editor is placed with.

#include "ChassisPanel.h"
#include "KitLook.h"
#include "ParameterHost.h"
#include "Snapshot.h"

#include <gtest/gtest.h>

using juce::Rectangle;

TEST(ChassisLayout, ChassisHeaderAndContentAreas)
{
    struct Case
    {
        Rectangle<int> area, header, content;
    };
    const Case cases[] = {
        { { 0, 0, 900, 520 }, { 20, 14, 860, 26 }, { 20, 48, 860, 458 } },
        { { 0, 0, 800, 160 }, { 20, 14, 760, 26 }, { 20, 48, 760, 98 } },
        { { 10, 5, 300, 200 }, { 30, 19, 260, 26 }, { 30, 53, 260, 138 } },
        // Too narrow: header and content have no width; too low: nothing is left below.
        { { 0, 0, 40, 100 }, { 20, 14, 0, 26 }, { 20, 48, 0, 38 } },
        { { 0, 0, 300, 28 }, { 20, 14, 260, 0 }, { 20, 14, 260, 0 } },
        { { 0, 0, 300, 50 }, { 20, 14, 260, 22 }, { 20, 36, 260, 0 } },
        { { 0, 0, 300, 62 }, { 20, 14, 260, 26 }, { 20, 48, 260, 0 } },
        { { 0, 0, 300, 66 }, { 20, 14, 260, 26 }, { 20, 48, 260, 4 } },
    };
    for (const auto& c : cases)
    {
        juce::Component chassis, header;
        const auto content = quorvel::layoutChassis(c.area, chassis, header);
        EXPECT_EQ(chassis.getBounds(), c.area) << c.area.toString();
        EXPECT_EQ(header.getBounds(), c.header) << c.area.toString();
        EXPECT_EQ(content, c.content) << c.area.toString();
    }
}

TEST(ChassisLayout, KnobGridSizeAndPlacement)
{
    EXPECT_EQ(quorvel::knobGridSize({ 0, 0, 860, 91 }, 4, 1), 64);
    EXPECT_EQ(quorvel::knobGridSize({ 0, 0, 860, 400 }, 0, -3), 64);  // counts below 1 count as 1
    EXPECT_EQ(quorvel::knobGridSize({ 0, 0, 200, 400 }, 4, 1), 40);   // never below 40
    EXPECT_EQ(quorvel::knobGridSize({ 0, 0, 300, 200 }, 4, 2), 55);   // 300 / 4 - 20

    testkit::ParameterHost host([] {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        for (int i = 0; i < 9; ++i)  // as many as the longest row below
            layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "p" + juce::String(i), 1 },
                                                                   "P", 0.0f, 1.0f, 0.5f));
        return layout;
    }());
    auto knobsOf = [&](int n) {
        std::vector<std::unique_ptr<quorvel::QuorvelKnob>> knobs;
        for (int i = 0; i < n; ++i)
            knobs.push_back(std::make_unique<quorvel::QuorvelKnob>(host.state, "p" + juce::String(i), "P",
                                                                   quorvel::formatPercent));
        return knobs;
    };

    struct Case
    {
        Rectangle<int> area;
        int knobs, maxColumns, size;
        std::vector<Rectangle<int>> bounds;
    };
    const Case cases[] = {
        { { 20, 415, 252, 91 }, 3, 3, 64, { { 20, 415, 84, 91 }, { 104, 415, 84, 91 }, { 188, 415, 84, 91 } } },
        // Clip: nine in one row of the 760 x 98 content.
        { { 20, 48, 760, 98 }, 9, 9, 64, { { 22, 51, 84, 91 }, { 106, 51, 84, 91 }, { 694, 51, 84, 91 } } },
        // Odd spare width and height: the extra pixel stays on the right and bottom.
        { { 0, 0, 171, 94 }, 2, 2, 64, { { 1, 1, 84, 91 }, { 85, 1, 84, 91 } } },
        // Columns below 1: one column; more columns than knobs: one row of all.
        { { 0, 0, 84, 190 }, 2, 0, 64, { { 0, 0, 84, 91 }, { 0, 99, 84, 91 } } },
        { { 0, 0, 400, 91 }, 2, 10, 64, { { 116, 0, 84, 91 }, { 200, 0, 84, 91 } } },
        // Two rows of three, then of one.
        { { 0, 0, 300, 200 }, 4, 3, 64, { { 24, 5, 84, 91 }, { 108, 5, 84, 91 }, { 192, 5, 84, 91 }, { 24, 104, 84, 91 } } },
        // Larger than the area: from the area's corner, overflowing.
        { { 5, 5, 100, 50 }, 3, 3, 40, { { 5, 5, 60, 67 }, { 65, 5, 60, 67 }, { 125, 5, 60, 67 } } },
    };
    for (const auto& c : cases)
    {
        auto knobs = knobsOf(c.knobs);
        EXPECT_EQ(quorvel::layoutKnobGrid(c.area, knobs, c.maxColumns), c.size) << c.area.toString();
        const size_t last = knobs.size() - 1;
        for (size_t i = 0; i < c.bounds.size(); ++i)
        {
            // A short list names the first knobs and, last, the last knob.
            const size_t k = i + 1 == c.bounds.size() && c.bounds.size() < knobs.size() ? last : i;
            EXPECT_EQ(knobs[k]->getBounds(), c.bounds[i]) << c.area.toString() << " knob " << k;
        }
    }
    std::vector<std::unique_ptr<quorvel::QuorvelKnob>> none;
    EXPECT_EQ(quorvel::layoutKnobGrid({ 0, 0, 10, 10 }, none, 3), 64);
}

TEST(ChassisLayout, PanelPaintsAGradientInsideItsFrameAndLetsClicksThrough)
{
    quorvel::ChassisPanel panel;
    bool self = true, children = true;
    panel.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);

    panel.setBounds(0, 0, 200, 100);
    const auto image = testkit::renderComponent(panel);
    const auto top = image.getPixelAt(100, 4), bottom = image.getPixelAt(100, 95);
    // Light at the top, dark at the bottom, the palette's two ends within a step of the gradient.
    EXPECT_TRUE(testkit::coloursClose(top, quorvel::Palette::panelTop, 3)) << top.toDisplayString(true);
    EXPECT_TRUE(testkit::coloursClose(bottom, quorvel::Palette::panelBottom, 3)) << bottom.toDisplayString(true);
    EXPECT_GT(top.getPerceivedBrightness(), image.getPixelAt(100, 50).getPerceivedBrightness());
    EXPECT_GT(image.getPixelAt(100, 50).getPerceivedBrightness(), bottom.getPerceivedBrightness());
    // The outer frame in the surface colour at the very edge.
    EXPECT_TRUE(testkit::coloursClose(image.getPixelAt(0, 50), quorvel::Palette::surface, 2));
    EXPECT_TRUE(testkit::coloursClose(image.getPixelAt(199, 50), quorvel::Palette::surface, 2));

    for (auto size : { juce::Point<int>(3, 100), juce::Point<int>(100, 3) })
    {
        panel.setBounds(0, 0, size.x, size.y);
        const auto tiny = testkit::renderComponent(panel);
        EXPECT_EQ(testkit::countPixels(tiny, tiny.getBounds(), [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
    }
}
