// A row of toggles shown as a radio group by a combo box: the box holds the choice, the toggles
// select it and light the current one alone.

#include "QuorvelToggle.h"
#include "RadioGroup.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
struct Group
{
    Group()
    {
        box.addItemList({ "Off", "Mid", "Side" }, 1);
        quorvel::bindRadioGroup(box, { &toggles[0], &toggles[1], &toggles[2] });
    }

    std::vector<bool> lit() const
    {
        return { toggles[0].getToggleState(), toggles[1].getToggleState(), toggles[2].getToggleState() };
    }

    std::array<quorvel::QuorvelToggle, 3> toggles;
    juce::ComboBox box;
};
} // namespace

TEST(RadioGroup, ShowsTheBoxSelection)
{
    Group g;
    // Nothing selected yet: nothing lit.
    EXPECT_EQ(g.lit(), std::vector<bool>({ false, false, false }));

    g.box.setSelectedItemIndex(2, juce::sendNotificationSync);
    EXPECT_EQ(g.lit(), std::vector<bool>({ false, false, true }));

    // A selection cleared by its owner turns the whole group off.
    g.box.setSelectedId(0, juce::sendNotificationSync);
    EXPECT_EQ(g.lit(), std::vector<bool>({ false, false, false }));
}

TEST(RadioGroup, ClicksSelectThroughTheBox)
{
    Group g;
    int changes = 0;
    auto show = g.box.onChange;
    g.box.onChange = [&] {
        ++changes;
        show();
    };

    g.toggles[1].onClick();
    EXPECT_EQ(g.box.getSelectedItemIndex(), 1);
    EXPECT_EQ(g.lit(), std::vector<bool>({ false, true, false }));
    EXPECT_EQ(changes, 1);

    // The lit toggle selects what is already selected: no change.
    g.toggles[1].onClick();
    EXPECT_EQ(changes, 1);

    g.toggles[0].onClick();
    EXPECT_EQ(g.box.getSelectedItemIndex(), 0);
    EXPECT_EQ(g.lit(), std::vector<bool>({ true, false, false }));
    // A click never flips a toggle by itself.
    EXPECT_FALSE(g.toggles[0].getClickingTogglesState());
}
