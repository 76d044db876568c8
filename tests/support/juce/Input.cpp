/*
 * Builds a mouse event that reads as a press by the main mouse source at one point on a component,
 * so tests can call its mouse handlers directly.
 */
#include "Input.h"

namespace testkit
{

juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // One timestamp serves as both event time and press time, the press position equals the
    // position, and one click with no drag makes the event a fresh single press.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1,
                            false);
}

} // namespace testkit
