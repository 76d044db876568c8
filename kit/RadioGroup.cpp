/*
 * Ties toggles to a combo box: a click selects that toggle's index synchronously, and the box's
 * change handler lights only the toggle matching the selection.
 */
#include "RadioGroup.h"

namespace quorvel
{

void bindRadioGroup(juce::ComboBox& box, const std::vector<QuorvelToggle*>& toggles)
{
    for (size_t i = 0; i < toggles.size(); ++i)
    {
        const int index = static_cast<int>(i);
        toggles[i]->onClick = [&box, index] { box.setSelectedItemIndex(index, juce::sendNotificationSync); };
    }

    // The vector is captured by copy, so the handler does not depend on the caller's vector
    // staying alive.
    box.onChange = [&box, toggles] {
        const int selected = box.getSelectedItemIndex();
        for (size_t j = 0; j < toggles.size(); ++j)
            toggles[j]->setToggleState(static_cast<int>(j) == selected, juce::dontSendNotification);
    };
    // Runs the handler once now, so the toggles show the current selection before any change
    // arrives.
    box.onChange();
}

} // namespace quorvel
