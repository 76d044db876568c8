#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel
{

// The ten colours of every editor. mutedText is the only one with an alpha of its own.
namespace Palette
{
inline const juce::Colour background { 0xff050505 };
inline const juce::Colour panelTop { 0xff181210 };
inline const juce::Colour panelBottom { 0xff0d0908 };
inline const juce::Colour surface { 0xff130e0b };
inline const juce::Colour meterFace { 0xffd9b98a };
inline const juce::Colour outline { 0xff3a2c20 };
inline const juce::Colour track { 0xff2b2118 };
inline const juce::Colour accent { 0xffe8902a };
inline const juce::Colour mutedText { 0x998a7666 };
inline const juce::Colour text { 0xffefe6d8 };
} // namespace Palette

// The word at the left of every header bar.
extern const juce::String brandWord;

// Captions and labels spread their letters by 12 % of the height; numbers and editable text
// stay unspread so that columns of digits line up.
constexpr float kitFontKerning = 0.12f;

// Shared layout measures in component pixels.
constexpr int knobTextHeight = 27;       // a 14 px value row above a 13 px label row
constexpr int knobValueRowHeight = 14;
constexpr int knobLabelRowHeight = 13;
constexpr int knobHorizontalPadding = 20;
constexpr int minKnobSize = 40;
constexpr int maxKnobSize = 64;
constexpr int headerBarHeight = 26;
constexpr int editorSideMargin = 20;
constexpr int editorTopMargin = 14;
constexpr int sectionGap = 8;

// Corner radius of the kit's button faces.
constexpr float buttonCornerRadius = 3.0f;

// The kit typeface: the framework's default monospaced face at `height` component pixels,
// with juce::Font::bold or juce::Font::plain, and an extra kerning factor (0 for numbers).
juce::Font makeKitFont(float height, int styleFlags, float kerning = 0.0f);

// Width of `text` in `font`, kerning included, in component pixels.
float kitStringWidth(const juce::Font& font, const juce::String& text);

// How many physical pixels one component pixel covers in this context (1 for a plain
// snapshot, 2 on a doubled display or in a snapshot taken at scale 2).
float physicalPixelScale(juce::Graphics& g);

// The face of a kit button: the bounds moved in by 1 px on every side, never negative.
juce::Rectangle<float> buttonFaceArea(juce::Rectangle<int> localBounds);

} // namespace quorvel
