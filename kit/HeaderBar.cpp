/*
 * Paints a header strip: the brand word in bold at the left, the title in the accent colour
 * right-aligned in the space after it, and an unowned accessory component in a slice at the right
 * edge. paint and resized both clamp that slice to the bar's width, so the text never runs under
 * the accessory. The accessory is held by a SafePointer, so once it is deleted elsewhere the bar
 * treats it as absent.
 */
#include "HeaderBar.h"

#include "KitLook.h"

#include <cmath>

namespace quorvel
{
namespace
{
constexpr int titleGap = 12;
} // namespace

HeaderBar::HeaderBar(juce::String titleText) : title(std::move(titleText))
{
    // The bar is decoration; only its accessory takes the mouse.
    setInterceptsMouseClicks(false, true);
}

HeaderBar::~HeaderBar() = default;

void HeaderBar::setAccessory(juce::Component* newAccessory, int width)
{
    if (accessory != nullptr)
        removeChildComponent(accessory.getComponent());
    accessory = newAccessory;
    accessoryWidth = juce::jmax(width, 0);
    if (newAccessory != nullptr)
        addAndMakeVisible(newAccessory);
    // Lays out the new accessory at once; the repaint is needed because paint reserves the
    // accessory's slice.
    resized();
    repaint();
}

void HeaderBar::paint(juce::Graphics& g)
{
    auto area = getLocalBounds();
    // Example: a 300 px bar with an 80 px accessory leaves 220 px for the brand word and the
    // title.
    if (accessory != nullptr)
        area.removeFromRight(juce::jmin(accessoryWidth, area.getWidth()));

    const auto brandFont = makeKitFont(18.0f, juce::Font::bold, kitFontKerning);
    const int brandWidth = static_cast<int>(std::ceil(kitStringWidth(brandFont, brandWord)));
    g.setColour(Palette::text);
    g.setFont(brandFont);
    g.drawText(brandWord, area.removeFromLeft(juce::jmin(brandWidth, area.getWidth())),
               juce::Justification::centredLeft, false);

    if (title.isNotEmpty() && area.getWidth() > 0)
    {
        area.removeFromLeft(juce::jmin(titleGap, area.getWidth()));
        g.setColour(Palette::accent);
        g.setFont(makeKitFont(13.0f, juce::Font::plain, kitFontKerning));
        // One line, squeezed to as little as 70 % of its natural width before it is truncated.
        g.drawFittedText(title, area, juce::Justification::centredRight, 1, 0.7f);
    }
}

void HeaderBar::resized()
{
    if (accessory == nullptr)
        return;
    const auto bounds = getLocalBounds();
    const int width = juce::jmin(accessoryWidth, bounds.getWidth());
    accessory->setBounds(bounds.getX() + bounds.getWidth() - width, bounds.getY(), width,
                         bounds.getHeight());
}

} // namespace quorvel
