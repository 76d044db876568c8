// Where every child of the chain-mastering editor sits at its fixed 1000 x 239 size.

#include "EditorFixture.h"
#include "KitLook.h"
#include "NeedleMeter.h"
#include "QuorvelKnob.h"

namespace
{
struct CardRow
{
    juce::Rectangle<int> bounds;  // in the strip
    int knobs;
    bool meter;
};

// x advances by each card's width and a 10 px gap; a card is 84 px per knob plus 16, or 82
// with a meter.
const CardRow cardRows[] = {
    { { 8, 8, 184, 119 }, 2, false },    // STAGE
    { { 202, 8, 838, 119 }, 9, true },   // CHARGE
    { { 1050, 8, 352, 119 }, 4, false }, // TONE
    { { 1412, 8, 418, 119 }, 4, true },  // CLIP
    { { 1840, 8, 418, 119 }, 4, true },  // LIMIT
};
} // namespace

TEST(MasterEditorLayout, EditorHeaderStripAndBottomRow)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    EXPECT_EQ(e.editor->getWidth(), 1000);
    EXPECT_EQ(e.editor->getHeight(), 239);
    EXPECT_FALSE(e.editor->isResizable());

    EXPECT_EQ(e.header().getBounds(), juce::Rectangle<int>(20, 14, 960, 26));
    // The read-out is the header's accessory: the right-most 250 px.
    EXPECT_EQ(e.readout().getBounds(), juce::Rectangle<int>(710, 0, 250, 26));
    EXPECT_EQ(e.viewport().getBounds(), juce::Rectangle<int>(20, 48, 960, 135));
    EXPECT_EQ(e.strip().getBounds(), juce::Rectangle<int>(0, 0, 2266, 135));
    EXPECT_FALSE(e.viewport().isHorizontalScrollBarShown());
    EXPECT_FALSE(e.viewport().isVerticalScrollBarShown());

    const auto toggles = e.profileToggles();
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0]->getButtonText(), "STUDIO");
    EXPECT_EQ(toggles[0]->getBounds(), juce::Rectangle<int>(21, 198, 68, 24));
    EXPECT_EQ(toggles[1]->getButtonText(), "REEL");
    EXPECT_EQ(toggles[1]->getBounds(), juce::Rectangle<int>(91, 198, 68, 24));
    EXPECT_EQ(e.learnButton().getButtonText(), "LEARN");
    EXPECT_EQ(e.learnButton().getBounds(), juce::Rectangle<int>(177, 198, 218, 24));

    // The profile combo box only carries the parameter; it is never shown.
    EXPECT_FALSE(e.profileBox().isVisible());
    EXPECT_EQ(e.profileBox().getNumItems(), 2);
    EXPECT_EQ(e.profileBox().getItemText(0), "Studio");
    EXPECT_EQ(e.profileBox().getItemId(0), 1);
    EXPECT_EQ(e.profileBox().getItemText(1), "Reel");
    EXPECT_EQ(e.profileBox().getItemId(1), 2);
}

TEST(MasterEditorLayout, CardsKnobsMetersAndBypassToggles)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    const auto cards = e.cards();
    ASSERT_EQ(cards.size(), std::size(cardRows));

    for (size_t c = 0; c < cards.size(); ++c)
    {
        const auto& row = cardRows[c];
        auto& card = *cards[c];
        SCOPED_TRACE("card " + std::to_string(c));
        EXPECT_EQ(card.getBounds(), row.bounds);

        const auto knobs = editortest::childrenOfType<quorvel::QuorvelKnob>(card);
        ASSERT_EQ(static_cast<int>(knobs.size()), row.knobs);
        // Knobs fill the content row from its left edge, 84 x 91 each.
        for (size_t k = 0; k < knobs.size(); ++k)
            EXPECT_EQ(knobs[k]->getBounds(), juce::Rectangle<int>(8 + 84 * static_cast<int>(k), 24, 84, 91)) << k;

        // The bypass toggle sits in the title strip, 8 px from the right edge.
        const auto toggles = editortest::childrenOfType<quorvel::QuorvelToggle>(card);
        ASSERT_EQ(toggles.size(), 1u);
        EXPECT_EQ(toggles[0]->getButtonText(), "BYP");
        EXPECT_EQ(toggles[0]->getBounds(), juce::Rectangle<int>(row.bounds.getWidth() - 42, 2, 34, 16));

        // A 62 x 60 meter at the right end of the row, centred in its height.
        const auto meters = editortest::childrenOfType<quorvel::NeedleMeter>(card);
        ASSERT_EQ(meters.size(), row.meter ? 1u : 0u);
        if (row.meter)
        {
            EXPECT_EQ(meters[0]->getBounds(), juce::Rectangle<int>(row.bounds.getWidth() - 70, 39, 62, 60));
        }
    }
}

TEST(MasterEditorLayout, StripScrollsSidewaysOnly)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    auto& viewport = e.viewport();
    viewport.setViewPosition(10000, 10000);
    // The last card ends 8 px before the strip's end, which then meets the viewport's edge.
    EXPECT_EQ(viewport.getViewPositionX(), 2266 - 960);
    EXPECT_EQ(viewport.getViewPositionY(), 0);
}

TEST(MasterEditorLayout, PaintsBackgroundAndStripTrack)
{
    editortest::OpenEditor e;
    ASSERT_NE(e.editor, nullptr);
    const auto image = testkit::renderComponent(*e.editor);
    testkit::saveArtefactPng(image, "master-editor.png");

    // Margins in the background colour; the strip's 8 px margin shows the track under a
    // half-transparent background line on the strip's edge.
    for (const auto p : { juce::Point<int>(5, 5), juce::Point<int>(995, 233), juce::Point<int>(10, 120),
                          juce::Point<int>(600, 210) })
        EXPECT_EQ(image.getPixelAt(p.x, p.y).getARGB(), 0xff050505u) << p.toString();
    EXPECT_EQ(image.getPixelAt(24, 52).getARGB(), quorvel::Palette::track.getARGB());
    EXPECT_TRUE(testkit::coloursClose(image.getPixelAt(20, 100),
                                      quorvel::Palette::track.overlaidWith(quorvel::Palette::background.withAlpha(0.5f)), 1));
}
