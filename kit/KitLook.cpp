#include "KitLook.h"

namespace quorvel
{

const juce::String brandWord { "QUORVEL" };

juce::Font makeKitFont(float height, int styleFlags, float kerning)
{
    // Asked for by the placeholder name, never by a family name, so every text of the kit
    // lands on the same face whatever fonts the machine offers.
    juce::Font font(juce::Font::getDefaultMonospacedFontName(), height, styleFlags);
    if (kerning != 0.0f)
        font = font.withExtraKerningFactor(kerning);
    return font;
}

float kitStringWidth(const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat(text);
}

float physicalPixelScale(juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

juce::Rectangle<float> buttonFaceArea(juce::Rectangle<int> localBounds)
{
    const auto b = localBounds.toFloat();
    return { b.getX() + 1.0f, b.getY() + 1.0f, juce::jmax(b.getWidth() - 2.0f, 0.0f),
             juce::jmax(b.getHeight() - 2.0f, 0.0f) };
}

} // namespace quorvel
