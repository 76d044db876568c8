#include "QuorvelToggle.h"

#include "KitLook.h"

namespace quorvel
{

QuorvelToggle::QuorvelToggle(const juce::String& caption) : juce::Button(caption)
{
    setButtonText(caption);
}

QuorvelToggle::~QuorvelToggle()
{
    attachment.reset();
}

void QuorvelToggle::attachToParameter(juce::AudioProcessorValueTreeState& state,
                                      const juce::String& parameterID)
{
    setClickingTogglesState(true);
    // The new binding exists before the old one goes, so the button is never unbound.
    auto replacement =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, parameterID, *this);
    std::swap(attachment, replacement);
}

void QuorvelToggle::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto face = buttonFaceArea(getLocalBounds());
    const bool on = getToggleState();

    auto faceColour = on ? Palette::accent : Palette::surface;
    if (highlighted || down)
        faceColour = faceColour.brighter(0.08f);
    g.setColour(faceColour);
    g.fillRoundedRectangle(face, buttonCornerRadius);

    if (!on)
    {
        g.setColour(Palette::outline);
        g.drawRoundedRectangle(face, buttonCornerRadius, 1.0f);
    }

    const auto font = makeKitFont(10.0f, juce::Font::bold, kitFontKerning);
    g.setFont(font);
    g.setColour((on ? Palette::surface : Palette::mutedText).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));

    // The caption sits where the framework's own text button puts it, with room left for
    // the rounded corners on edges that are not joined to a neighbour.
    const int w = getWidth();
    const int h = getHeight();
    const int yIndent = juce::jmin(4, juce::roundToInt(static_cast<float>(h) * 0.3f));
    const int cornerSize = juce::jmin(w, h) / 2;
    const int fontHeight = juce::roundToInt(font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin(fontHeight, 2 + cornerSize / (isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin(fontHeight, 2 + cornerSize / (isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - leftIndent - rightIndent;
    if (textWidth > 0)
        g.drawFittedText(getButtonText(), leftIndent, yIndent, textWidth, h - 2 * yIndent,
                         juce::Justification::centred, 2);
}

} // namespace quorvel
