#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel
{

// The title strip across the top of every editor: the brand word at the left, the editor's
// title right-aligned after it, and an optional accessory (a read-out) at the far right.
class HeaderBar : public juce::Component
{
public:
    explicit HeaderBar(juce::String title);
    ~HeaderBar() override;

    // Shows `accessory` (not owned; null for none) in the right-most `width` px. A previous
    // accessory is removed from the bar but not deleted.
    void setAccessory(juce::Component* accessory, int width);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::String title;
    juce::Component::SafePointer<juce::Component> accessory;
    int accessoryWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HeaderBar)
};

} // namespace quorvel
