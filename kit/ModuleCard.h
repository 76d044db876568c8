#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quorvel
{

// The titled panel that holds one module: a 20 px title strip with the module name at the left
// and an accessory (its bypass switch) at the right, and under it a row of controls, optionally
// followed by a meter. None of the components it shows is owned; the owner keeps them alive for
// the card's lifetime.
class ModuleCard : public juce::Component
{
public:
    explicit ModuleCard(const juce::String& title);
    ~ModuleCard() override;

    void addItem(juce::Component* item);
    void setHeaderAccessory(juce::Component* accessory, int width);
    // Fixed width for every item; 0 shares the row equally.
    void setItemWidth(int width);
    // A height of 0 or less gives the meter the full row height.
    void setMeter(juce::Component* meter, int width, int height);
    // Dims the row and the meter (never the header accessory) and greys the title.
    void setBypassed(bool bypassed);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::String title;
    std::vector<juce::Component*> items;
    juce::Component::SafePointer<juce::Component> headerAccessory;
    juce::Component::SafePointer<juce::Component> meter;
    int headerAccessoryWidth = 0;
    int meterWidth = 0;
    int meterHeight = 0;
    int itemWidth = 0;
    bool bypassed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModuleCard)
};

} // namespace quorvel
