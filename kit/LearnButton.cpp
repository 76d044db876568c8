/*
 * Draws the learn button from a state and a progress value pushed in through setState, and
 * animates the learned flash on a 30 Hz timer. setState limits repaints: progress changes under
 * 0.005 within one state are dropped, and entering learned records a start time and starts the
 * timer. timerCallback fades fadeAlpha from 1 to 0 over 900 ms and then forces the state back to
 * idle. paintButton blends the surface towards the accent by the largest of the flash, press and
 * hover amounts, then adds a growing fill while listening or a flat tint while setting levels.
 */
#include "LearnButton.h"

#include "KitLook.h"

#include <cmath>

namespace quorvel
{
namespace
{

constexpr double fadeMs = 900.0;
constexpr int fadeHz = 30;
constexpr double progressResolution = 0.005;
constexpr float pressedHighlight = 0.35f;
constexpr float hoverHighlight = 0.12f;

// Any value outside the three named states, idle included, shows LEARN.
juce::String captionFor(int state)
{
    switch (state)
    {
        case LearnButton::listening: return "LISTENING";
        case LearnButton::settingLevels: return "SETTING LEVELS";
        case LearnButton::learned: return "LEARNED";
        default: return "LEARN";
    }
}

} // namespace

LearnButton::LearnButton() : juce::Button("LEARN")
{
    setButtonText("LEARN");
}

LearnButton::~LearnButton()
{
    stopTimer();
}

void LearnButton::setState(int newState, double newProgress)
{
    // Clamping comes before the comparison, so repeated out-of-range values that land on the same
    // limit cause no repaint.
    const double p = juce::jlimit(0.0, 1.0, newProgress);
    if (newState == state)
    {
        // Compared with the last stored progress: 0.400 then 0.403 is ignored and leaves 0.400
        // stored, so a later 0.406 repaints.
        if (std::abs(p - progress) < progressResolution)
            return;
        progress = p;
    }
    else
    {
        state = newState;
        progress = p;
        // Sending learned again while already learned goes through the same-state branch and does
        // not restart the flash.
        if (newState == learned)
        {
            fadeStartMs = juce::Time::getMillisecondCounterHiRes();
            fadeAlpha = 1.0f;
            startTimerHz(fadeHz);
        }
    }
    setButtonText(captionFor(state));
    repaint();
}

void LearnButton::timerCallback()
{
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - fadeStartMs;
    if (elapsed >= fadeMs)
    {
        // The flash ends in idle whatever was set meanwhile; the editor's next tick takes over.
        stopTimer();
        fadeAlpha = 0.0f;
        state = idle;
        setButtonText(captionFor(idle));
    }
    else
    {
        // Example: 450 ms into the flash gives fadeAlpha 0.5.
        fadeAlpha = static_cast<float>(1.0 - elapsed / fadeMs);
    }
    repaint();
}

void LearnButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto face = buttonFaceArea(getLocalBounds());
    const float faceWidth = face.getWidth();
    const float faceHeight = face.getHeight();
    const bool busy = state == listening || state == settingLevels;

    float k = state == learned ? fadeAlpha : 0.0f;
    // A press always shows; hover is suppressed while a run is busy so the face does not suggest a
    // click target.
    if (down)
        k = juce::jmax(k, pressedHighlight);
    else if (highlighted && !busy)
        k = juce::jmax(k, hoverHighlight);

    g.setColour(Palette::surface.interpolatedWith(Palette::accent, k));
    g.fillRoundedRectangle(face, buttonCornerRadius);

    g.setColour(Palette::accent.withAlpha(busy ? 0.55f : 0.9f));
    g.drawRoundedRectangle(face.getX() + 0.5f, face.getY() + 0.5f, juce::jmax(faceWidth - 1.0f, 0.0f),
                           juce::jmax(faceHeight - 1.0f, 0.0f), buttonCornerRadius, 1.5f);

    const juce::Rectangle<float> inner { face.getX() + 2.0f, face.getY() + 2.0f, juce::jmax(faceWidth - 4.0f, 0.0f),
                                         juce::jmax(faceHeight - 4.0f, 0.0f) };
    if (state == listening)
    {
        const float bar = juce::jmax(0.0f, static_cast<float>(progress) * inner.getWidth());
        // Fills of 2 px or less are skipped.
        if (bar > 2.0f)
        {
            // The whole rounded inner face, clipped to the filled part: rounded at the left,
            // a straight edge where it grows.
            juce::Graphics::ScopedSaveState clipped(g);
            g.reduceClipRegion(inner.withWidth(bar).getSmallestIntegerContainer());
            g.setColour(Palette::accent.withAlpha(0.35f));
            g.fillRoundedRectangle(inner, buttonCornerRadius);
        }
    }
    else if (state == settingLevels)
    {
        g.setColour(Palette::accent.withAlpha(0.18f));
        g.fillRoundedRectangle(inner, buttonCornerRadius);
    }

    // The caption turns dark while the face is more accent than surface, which during the flash is
    // its first 450 ms.
    g.setColour(k > 0.5f ? Palette::surface : Palette::accent);
    g.setFont(makeKitFont(12.0f, juce::Font::bold, kitFontKerning));
    // Allowed to squeeze to 80 % so the longer captions, such as SETTING LEVELS, fit on one line.
    g.drawFittedText(getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.8f);
}

} // namespace quorvel
